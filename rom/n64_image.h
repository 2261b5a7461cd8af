// What a Nintendo 64 ROM image is made of: the three byte orders images are
// kept in, the header's fields, the boot code and the header checksum it
// checks, and the whole-image hashes that catalogues list. The flash job, the
// Info report and the file verification share these mechanics; each keeps its
// own rule for which images it accepts.
#pragma once

#include "digest.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Big-endian (.z64) is the order the header fields and the checksum are
// defined in; .v64 files have every 16-bit pair exchanged, .n64 files every
// 32-bit word reversed.
enum class ByteOrder { Unknown, Z64, V64, N64 };

// The first word of every image, read in each order: 80 37 12 40 (z64),
// 37 80 40 12 (v64), 40 12 37 80 (n64).
constexpr int FIRST_WORD_SIZE = 4;

// The order whose first word begins with the compared (1 to 4) bytes at data;
// Unknown when it is none of the three.
ByteOrder match_first_bytes(const uint8_t *data, int compared);
// The order told by an image's whole first word; Unknown for fewer than four
// bytes.
ByteOrder detect_byte_order(const QByteArray &data);
QString byte_order_name(ByteOrder order);

// The order a file's name asks for: .z64, .v64 or .n64 (any case); Unknown
// for any other name.
ByteOrder order_for_file_name(const QString &path);

// Rewrites count bytes at data from one order into another, in place. Only
// whole units move (16-bit pairs between z64 and v64, 32-bit words otherwise);
// bytes after the last whole unit stay as they are. Unknown on either side
// leaves the bytes untouched.
void convert_byte_order(uint8_t *data, int64_t count, ByteOrder from, ByteOrder to);
void convert_byte_order(char *data, int64_t count, ByteOrder from, ByteOrder to);
// A copy in big-endian (.z64) order; Unknown is returned unchanged.
QByteArray to_big_endian(const QByteArray &data, ByteOrder order);

// Header fields, as offsets into a big-endian image.
constexpr int ROM_HEADER_SIZE = 0x40;
constexpr int ROM_CRC1_OFFSET = 0x10; // header checksum, first word
constexpr int ROM_CRC2_OFFSET = 0x14; // header checksum, second word
constexpr int ROM_NAME_OFFSET = 0x20; // image name, usually space padded
constexpr int ROM_NAME_LENGTH = 20;
constexpr int ROM_GAME_CODE_OFFSET = 0x3B; // media letter, two-letter id, region
constexpr int ROM_GAME_CODE_LENGTH = 4;
constexpr int ROM_VERSION_OFFSET = 0x3F;
static_assert(ROM_NAME_OFFSET + ROM_NAME_LENGTH <= ROM_GAME_CODE_OFFSET, "name before the code");
static_assert(ROM_GAME_CODE_OFFSET + ROM_GAME_CODE_LENGTH == ROM_VERSION_OFFSET,
              "the version follows the game code");
static_assert(ROM_VERSION_OFFSET < ROM_HEADER_SIZE, "the version ends the header");

// The boot code follows the header; the CRC-32 of its bytes tells which one
// an image carries.
constexpr int BOOT_CODE_START = ROM_HEADER_SIZE;
constexpr int BOOT_CODE_END = 0x1000;

// Boot code kinds that fix the checksum's seed and final step.
enum class BootCode { Unknown, Cic6101, Cic6102, Cic6103, Cic6105, Cic6106 };
QString boot_code_name(BootCode code);
BootCode identify_boot_code(uint32_t boot_crc32);
// CRC-32 of bytes BOOT_CODE_START..BOOT_CODE_END-1 of a big-endian image of
// at least BOOT_CODE_END bytes.
uint32_t boot_code_crc32(const QByteArray &big_endian);

constexpr int CHECKSUM_START = BOOT_CODE_END;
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
// The checksum the header claims, from a big-endian image of at least
// ROM_HEADER_SIZE bytes.
HeaderChecksum stored_header_checksum(const QByteArray &big_endian);

// Eight upper-case hex digits, the way CRCs are shown.
QString hex32(uint32_t value);

// CRC-32 (the zlib one), MD5 and SHA-1 of an image handed over piece by
// piece. Catalogues list them over the big-endian bytes, so pieces are
// converted before they are added.
class ImageHashes {
public:
    ImageHashes();
    void add(const char *data, int64_t count);
    QString crc32() const; // upper-case hex
    QString md5() const;   // lower-case hex
    QString sha1() const;  // lower-case hex

private:
    Crc32 crc_;
    Digest md5_{Digest::Md5};
    Digest sha1_{Digest::Sha1};
};
