/*
 * Recognises an image's byte order, converts between the orders, and works out the checksum its
 * header should carry. A check runs in a fixed order: detect_byte_order, to_big_endian,
 * boot_code_crc32, identify_boot_code, then compute_header_checksum, whose result is compared with
 * stored_header_checksum. Those offsets count in big-endian data, and the functions that read at
 * them leave the length to the caller. ImageHashes alone keeps state between calls.
 */
#include "n64_image.h"

#include "bytes.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

namespace {

struct FirstWord {
    ByteOrder order;
    uint8_t bytes[FIRST_WORD_SIZE];
};
// The three rows differ in their very first byte (0x80, 0x37, 0x40), so match_first_bytes can tell
// the order from a single byte.
constexpr FirstWord FIRST_WORDS[] = {
    {ByteOrder::Z64, {0x80, 0x37, 0x12, 0x40}},
    {ByteOrder::V64, {0x37, 0x80, 0x40, 0x12}},
    {ByteOrder::N64, {0x40, 0x12, 0x37, 0x80}},
};

// The 6105 boot code mixes each checked word with one of 64 words it reads
// from its own bytes here.
constexpr int CIC6105_TABLE_OFFSET = 0x750;
// 64 words of four bytes put the table at 0x750..0x84F.
constexpr int CIC6105_TABLE_WORDS = 64;
static_assert(CIC6105_TABLE_OFFSET + 4 * CIC6105_TABLE_WORDS <= BOOT_CODE_END,
              "the table lies inside the boot code");

// Zero is handled apart because shifting a 32-bit value by 32 is undefined. rotl(0x80000001, 1)
// gives 3.
uint32_t rotl(uint32_t v, unsigned n) {
    n &= 31;
    return n == 0 ? v : (v << n) | (v >> (32 - n));
}

// at is a byte offset, not a word index, and the four bytes from it must exist.
uint32_t word_at(const QByteArray &d, int at) {
    return load_be32(reinterpret_cast<const uint8_t *>(d.constData()) + at);
}

// 80 37 12 40 becomes 37 80 40 12; an odd last byte stays where it is.
void swap_pairs(uint8_t *p, int64_t n) {
    for (int64_t i = 0; i + 1 < n; i += 2)
        std::swap(p[i], p[i + 1]);
}

// 80 37 12 40 becomes 40 12 37 80; up to three bytes after the last whole word stay.
void reverse_words(uint8_t *p, int64_t n) {
    for (int64_t i = 0; i + 3 < n; i += 4) {
        std::swap(p[i], p[i + 3]);
        std::swap(p[i + 1], p[i + 2]);
    }
}

// v64 <-> n64: the two 16-bit halves of every word change places.
void exchange_halves(uint8_t *p, int64_t n) {
    for (int64_t i = 0; i + 3 < n; i += 4) {
        std::swap(p[i], p[i + 2]);
        std::swap(p[i + 1], p[i + 3]);
    }
}

} // namespace

ByteOrder match_first_bytes(const uint8_t *data, int compared) {
    // A longer comparison would read past the four bytes of a table row, and one of zero bytes
    // would match the first row whatever the data.
    if (compared < 1 || compared > FIRST_WORD_SIZE)
        return ByteOrder::Unknown;
    for (const FirstWord &word : FIRST_WORDS) {
        if (std::equal(data, data + compared, word.bytes))
            return word.order;
    }
    return ByteOrder::Unknown;
}

ByteOrder detect_byte_order(const QByteArray &data) {
    if (data.size() < FIRST_WORD_SIZE)
        return ByteOrder::Unknown;
    return match_first_bytes(reinterpret_cast<const uint8_t *>(data.constData()), FIRST_WORD_SIZE);
}

QString byte_order_name(ByteOrder order) {
    switch (order) {
    case ByteOrder::Z64:
        return QStringLiteral("z64 (big-endian)");
    case ByteOrder::V64:
        return QStringLiteral("v64 (byte-swapped)");
    case ByteOrder::N64:
        return QStringLiteral("n64 (little-endian)");
    case ByteOrder::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

ByteOrder order_for_file_name(const QString &path) {
    static const std::pair<const char *, ByteOrder> suffixes[] = {
        {".z64", ByteOrder::Z64}, {".v64", ByteOrder::V64}, {".n64", ByteOrder::N64}};
    for (const auto &s : suffixes) {
        if (path.endsWith(QLatin1String(s.first), Qt::CaseInsensitive))
            return s.second;
    }
    return ByteOrder::Unknown;
}

void convert_byte_order(uint8_t *data, int64_t count, ByteOrder from, ByteOrder to) {
    if (from == to || from == ByteOrder::Unknown || to == ByteOrder::Unknown)
        return;
    // Every conversion is its own inverse, so only the pair of orders counts.
    const bool has_z64 = from == ByteOrder::Z64 || to == ByteOrder::Z64;
    const bool has_v64 = from == ByteOrder::V64 || to == ByteOrder::V64;
    // Two different known orders are left at this point, so if Z64 is not one of them the pair is
    // V64 and N64.
    if (has_z64 && has_v64)
        swap_pairs(data, count);
    else if (has_z64)
        reverse_words(data, count);
    else
        exchange_halves(data, count);
}

void convert_byte_order(char *data, int64_t count, ByteOrder from, ByteOrder to) {
    convert_byte_order(reinterpret_cast<uint8_t *>(data), count, from, to);
}

QByteArray to_big_endian(const QByteArray &data, ByteOrder order) {
    // The copy shares its bytes with data until out.data() detaches it, so the caller's array
    // keeps its order.
    QByteArray out = data;
    convert_byte_order(out.data(), out.size(), order, ByteOrder::Z64);
    return out;
}

QString boot_code_name(BootCode code) {
    // The boot codes that share a chip family share a name.
    static const std::pair<BootCode, const char *> names[] = {
        {BootCode::Cic6101, "6101"},      {BootCode::Cic6102, "6102/7101"},
        {BootCode::Cic6103, "6103/7103"}, {BootCode::Cic6105, "6105/7105"},
        {BootCode::Cic6106, "6106/7106"},
    };
    for (const auto &entry : names) {
        if (entry.first == code)
            return QString::fromLatin1(entry.second);
    }
    return QStringLiteral("unknown");
}

BootCode identify_boot_code(uint32_t boot_crc32) {
    // Published CRC-32 values of bytes 0x40..0xFFF for each boot code.
    switch (boot_crc32) {
    case 0x6170A4A1:
        return BootCode::Cic6101;
    case 0x90BB6CB5:
        return BootCode::Cic6102;
    case 0x0B050EE0:
        return BootCode::Cic6103;
    case 0x98BC2C86:
        return BootCode::Cic6105;
    case 0xACC8580A:
        return BootCode::Cic6106;
    default:
        return BootCode::Unknown;
    }
}

// Covers 0xFC0 bytes, 0x40 up to 0xFFF. They must already be big-endian, or the CRC matches none
// of the values in identify_boot_code.
uint32_t boot_code_crc32(const QByteArray &big_endian) {
    const auto *boot = reinterpret_cast<const Bytef *>(big_endian.constData()) + BOOT_CODE_START;
    return uint32_t(::crc32(::crc32(0L, Z_NULL, 0), boot, BOOT_CODE_END - BOOT_CODE_START));
}

// Six accumulators start from one seed and take in 0x40000 words; the first three then make crc1
// and the other three crc2. All the arithmetic is meant to wrap at 32 bits.
HeaderChecksum compute_header_checksum(const QByteArray &rom, BootCode code) {
    // Start value: the boot chip's seed byte times the boot code's multiplier, plus one.
    struct Seed {
        BootCode code;
        uint32_t seed_byte;
        uint32_t multiplier;
    };
    static const Seed seeds[] = {
        {BootCode::Cic6101, 0x3F, 0x5D588B65}, {BootCode::Cic6102, 0x3F, 0x5D588B65},
        {BootCode::Cic6103, 0x78, 0x6C078965}, {BootCode::Cic6105, 0x91, 0x5D588B65},
        {BootCode::Cic6106, 0x85, 0x6C078965},
    };
    const Seed *found = nullptr;
    for (const Seed &entry : seeds) {
        if (entry.code == code)
            found = &entry;
    }
    // A code without a row, Unknown among them, gives two zero words.
    if (found == nullptr)
        return {};
    // For 6102, 0x3F * 0x5D588B65 + 1 wraps to 0xF8CA4DDC.
    const uint32_t seed = found->seed_byte * found->multiplier + 1u;
    uint32_t sum = seed, carry = seed, x = seed, rot = seed, mix = seed, acc = seed;
    for (int n = 0; n < CHECKSUM_LENGTH / 4; ++n) {
        const uint32_t d = word_at(rom, CHECKSUM_START + 4 * n);
        const uint32_t old_sum = sum;
        // The order of the steps matters: mix below takes the sum that already includes this word,
        // and acc the rot that does.
        sum += d;
        // An unsigned sum that came out smaller has wrapped: 0xF0000000 + 0x20000000 leaves
        // 0x10000000 and raises carry by one.
        if (sum < old_sum)
            ++carry;
        x ^= d;
        // Each word is rotated by its own low five bits, so 0x00000004 turns into 0x00000040.
        const uint32_t r = rotl(d, d & 31);
        rot += r;
        // Equal values take the rotated path, as the boot code's unsigned
        // "branch if greater or equal" does.
        if (mix < d)
            mix ^= sum ^ d;
        else
            mix ^= r;
        // The table index starts over every 64 words, so word 64 is mixed with the one at 0x750
        // again. This is why rom must hold the image from its start and not just the summed range.
        if (code == BootCode::Cic6105)
            acc += d ^ word_at(rom, CIC6105_TABLE_OFFSET + 4 * (n % CIC6105_TABLE_WORDS));
        else
            acc += d ^ rot;
    }
    HeaderChecksum out;
    // Only this last step differs by family: 6103 adds, 6106 multiplies and adds, and the others
    // use exclusive or throughout.
    switch (code) {
    case BootCode::Cic6103:
        out.crc1 = (sum ^ carry) + x;
        out.crc2 = (rot ^ mix) + acc;
        break;
    case BootCode::Cic6106:
        out.crc1 = sum * carry + x;
        out.crc2 = rot * mix + acc;
        break;
    default:
        out.crc1 = sum ^ carry ^ x;
        out.crc2 = rot ^ mix ^ acc;
        break;
    }
    return out;
}

HeaderChecksum stored_header_checksum(const QByteArray &big_endian) {
    HeaderChecksum out;
    out.crc1 = word_at(big_endian, ROM_CRC1_OFFSET);
    out.crc2 = word_at(big_endian, ROM_CRC2_OFFSET);
    return out;
}

// Pads with zeros to eight digits, so 0x1A2B reads 00001A2B.
QString hex32(uint32_t value) {
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

ImageHashes::ImageHashes() = default;

// The three hashes run on across calls, so pieces must come in image order; where the cuts fall
// does not change the result.
void ImageHashes::add(const char *data, int64_t count) {
    crc_.add(data, count);
    md5_.add(data, count);
    sha1_.add(data, count);
}

QString ImageHashes::crc32() const {
    return hex32(crc_.value());
}

QString ImageHashes::md5() const {
    return QString::fromLatin1(md5_.hex());
}

QString ImageHashes::sha1() const {
    return QString::fromLatin1(sha1_.hex());
}
