// Checks of a dumped or user-supplied ROM file: byte order, boot code
// identity, the header checksums, whole-image hashes and mirroring.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

enum class ByteOrder { Unknown, Z64, V64, N64 };

ByteOrder detect_byte_order(const QByteArray &data);
QString byte_order_name(ByteOrder order);
// A copy in big-endian (.z64) order; Unknown is returned unchanged.
QByteArray to_big_endian(const QByteArray &data, ByteOrder order);

// Boot code kinds that fix the checksum's seed and final step.
enum class BootCode { Unknown, Cic6101, Cic6102, Cic6103, Cic6105, Cic6106 };
QString boot_code_name(BootCode code);
BootCode identify_boot_code(uint32_t boot_crc32);

constexpr int CHECKSUM_START = 0x1000;
constexpr int CHECKSUM_LENGTH = 0x100000;
constexpr int CHECKSUM_END =
    CHECKSUM_START + CHECKSUM_LENGTH; // 0x101000, the shortest image checked

struct HeaderChecksum {
    uint32_t crc1 = 0;
    uint32_t crc2 = 0;
};
// The checksum the boot code computes over 0x1000..0x100FFF of a big-endian
// image of at least CHECKSUM_END bytes. code must not be Unknown.
HeaderChecksum compute_header_checksum(const QByteArray &big_endian, BootCode code);

struct VerifyReport {
    bool readable = false; // false when the file could not be read at all
    QString error;         // why it could not be checked
    qint64 size = 0;
    ByteOrder order = ByteOrder::Unknown;
    uint32_t boot_crc32 = 0; // CRC-32 of bytes 0x40..0xFFF, big-endian order
    BootCode boot_code = BootCode::Unknown;
    bool checksum_checked = false;
    bool checksum_matches = false;
    HeaderChecksum header, computed;
    QString crc32, md5, sha1; // of the whole image in big-endian order
    qint64 repeats_every = 0; // smallest mirrored size >= 1 MiB, 0 when the content does not repeat
    bool ok() const;          // readable, known order, and no checksum mismatch
    QStringList lines() const; // human-readable, one finding per line
};

class QIODevice;
VerifyReport verify_rom(QIODevice &dev);
VerifyReport verify_rom(const QByteArray &data);
VerifyReport verify_rom_file(const QString &path);
