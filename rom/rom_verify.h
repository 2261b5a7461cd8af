// Checks of a dumped or user-supplied ROM file: byte order, boot code
// identity, the header checksums, whole-image hashes and mirroring.
#pragma once

#include "n64_image.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>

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
class ImageDigester;
VerifyReport verify_rom(QIODevice &dev);
VerifyReport verify_rom(const QByteArray &data);
VerifyReport verify_rom_file(const QString &path);
// The same report from digests taken while the image streamed (a dump), so
// the file need not be read again. file_order is the order the file holds.
// Mirroring is told from the pieces' fingerprints instead of the bytes.
VerifyReport verify_digested(const ImageDigester &digests, ByteOrder file_order);

// A size as the file checks and the catalogue line show it: whole MiB, or
// bytes, in the user's language.
QString size_text(qint64 bytes);
