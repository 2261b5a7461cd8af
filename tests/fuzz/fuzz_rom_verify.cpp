// ROM verification: verify_rom on a QByteArray, compared with verify_digested
// over the same bytes fed piece by piece (the dump's path must reach the same
// verdict without reading the image again).
//
// Built twice. fuzz_rom_verify takes each input as the image itself: millions
// of small files, where order detection and the short-image paths live.
// fuzz_rom_image (MOLVANE_FUZZ_GENERATED) takes it as the seed of a generated
// image of 1 to 2 MiB with a chosen first word, byte order, boot code and
// mirroring, since no mutation grows a few KiB into a checksummed image on
// its own; each of those costs tens of milliseconds, so it gets a target of
// its own instead of slowing the first down.
#include "fuzz_check.h"

#include "image_digests.h"
#include "n64_image.h"
#include "rom_verify.h"

#include <QCryptographicHash>

#include <zlib.h>

#include <algorithm>

namespace {

constexpr int MIB = 1024 * 1024;

#ifdef MOLVANE_FUZZ_GENERATED
struct Generated {
    QByteArray file;       // in the chosen order
    QByteArray big_endian; // the same image in big-endian order
    ByteOrder order = ByteOrder::Z64;
    BootCode boot = BootCode::Unknown;
    bool checksum_written = false;
    int period = 0; // the mirroring verify_rom must find, 0 for none
};

uint32_t crc_table(int n) {
    uint32_t c = uint32_t(n);
    for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
}

// Rewrites the four bytes before end so that the CRC-32 of [begin, end) is
// target: the register is run backwards from the wanted value through four
// table steps (the table's top bytes are all distinct), then the bytes are
// what takes the forward register there.
void force_crc32(QByteArray &d, int begin, int end, uint32_t target) {
    uint32_t table[256];
    uint8_t by_top[256];
    for (int n = 0; n < 256; ++n) {
        table[n] = crc_table(n);
        by_top[table[n] >> 24] = uint8_t(n);
    }
    const auto *p = reinterpret_cast<const Bytef *>(d.constData());
    const uint32_t before =
        ~uint32_t(::crc32(::crc32(0L, Z_NULL, 0), p + begin, uInt(end - 4 - begin)));
    uint32_t reg = ~target;
    for (int k = 0; k < 4; ++k) {
        const uint8_t index = by_top[reg >> 24];
        reg = ((reg ^ table[index]) << 8) | index;
    }
    reg ^= before;
    for (int k = 0; k < 4; ++k)
        d[end - 4 + k] = char((reg >> (8 * k)) & 0xFF);
}

void put_be32(QByteArray &d, int at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        d[at + k] = char(v >> (24 - 8 * k));
}

// The body of a generated image. Megabytes per input: kept out of the
// coverage instrumentation (clang's; GCC builds only replay), which would
// otherwise cost more than everything under test.
#if defined(__clang__)
#define MOLVANE_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define MOLVANE_NO_COVERAGE
#endif
MOLVANE_NO_COVERAGE void fill_random(char *out, int size, uint32_t state) {
    for (int i = 0; i < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        out[i] = char(state);
    }
}

Generated generate(const uint8_t *data, size_t size) {
    const auto at = [&](size_t i) { return i < size ? data[i] : uint8_t(0); };
    Generated g;
    static const ByteOrder orders[] = {ByteOrder::Z64, ByteOrder::V64, ByteOrder::N64};
    g.order = orders[at(0) % 3];
    const int sizes[] = {
        MIB,           CHECKSUM_END - 4, CHECKSUM_END, CHECKSUM_END + 2 + 4 * at(2),
        MIB + MIB / 2, 2 * MIB,          2 * MIB,      2 * MIB - 4 * (1 + at(2))};
    const int kind = at(1) % 8;
    const int image_size = sizes[kind];
    static const uint32_t boot_crcs[] = {0x6170A4A1, 0x90BB6CB5, 0x0B050EE0, 0x98BC2C86,
                                         0xACC8580A};
    static const BootCode boots[] = {BootCode::Cic6101, BootCode::Cic6102, BootCode::Cic6103,
                                     BootCode::Cic6105, BootCode::Cic6106};
    const int boot = at(3) % 6; // 0: no known boot code

    // The body: the seed bytes at the boot code and at the checksummed area,
    // the rest from a generator seeded by them.
    const uint8_t *seed = size > 4 ? data + 4 : data;
    const size_t seed_size = size > 4 ? size - 4 : 0;
    uint32_t state = 2166136261u;
    for (size_t i = 0; i < seed_size; ++i)
        state = (state ^ seed[i]) * 16777619u;
    QByteArray &d = g.big_endian;
    d.resize(image_size);
    fill_random(d.data(), image_size, state);
    const size_t copied = std::min<size_t>(seed_size, 0x800);
    std::copy(seed, seed + copied, d.begin() + BOOT_CODE_START);
    std::copy(seed, seed + copied, d.begin() + CHECKSUM_START);
    put_be32(d, 0, 0x80371240);
    if (boot > 0) {
        force_crc32(d, BOOT_CODE_START, BOOT_CODE_END, boot_crcs[boot - 1]);
        FUZZ_CHECK(boot_code_crc32(d) == boot_crcs[boot - 1]);
        g.boot = boots[boot - 1];
        // A mirrored image's checksummed area holds a copy of its own
        // header (0x100010), so only an unmirrored one gets a right checksum.
        const bool mirrored = kind == 5 || kind == 6;
        if ((at(3) & 0x80) && image_size >= CHECKSUM_END && !mirrored) {
            const HeaderChecksum sum = compute_header_checksum(d, g.boot);
            put_be32(d, ROM_CRC1_OFFSET, sum.crc1);
            put_be32(d, ROM_CRC2_OFFSET, sum.crc2);
            g.checksum_written = true;
        }
    }
    if (kind == 5) { // a 1 MiB cartridge dumped twice over
        std::copy(d.begin(), d.begin() + MIB, d.begin() + MIB);
        g.period = MIB;
    } else if (kind == 6) { // the same, with one byte differing
        std::copy(d.begin(), d.begin() + MIB, d.begin() + MIB);
        const int flip = MIB + int((uint32_t(at(2)) << 12 | at(4)) % MIB);
        d[flip] = char(d[flip] ^ 0x01);
    }
    g.file = d;
    convert_byte_order(g.file.data(), g.file.size(), ByteOrder::Z64, g.order);
    return g;
}

#endif

// The digests a dump would have taken over the same file, in pieces of a
// whole number of words.
VerifyReport digested(const QByteArray &file, int piece) {
    const ByteOrder order = detect_byte_order(file.left(FIRST_WORD_SIZE));
    ImageDigester digester(order);
    for (int at = 0; at < file.size(); at += piece)
        digester.add(reinterpret_cast<const uint8_t *>(file.constData()) + at,
                     std::min(piece, file.size() - at));
    return verify_digested(digester, order);
}

void check_same(const VerifyReport &a, const VerifyReport &b) {
    FUZZ_CHECK(a.order == b.order);
    FUZZ_CHECK(a.size == b.size);
    FUZZ_CHECK(a.crc32 == b.crc32 && a.md5 == b.md5 && a.sha1 == b.sha1);
    FUZZ_CHECK(a.repeats_every == b.repeats_every);
    FUZZ_CHECK(a.boot_crc32 == b.boot_crc32 && a.boot_code == b.boot_code);
    FUZZ_CHECK(a.checksum_checked == b.checksum_checked);
    FUZZ_CHECK(a.checksum_matches == b.checksum_matches);
    FUZZ_CHECK(a.header.crc1 == b.header.crc1 && a.header.crc2 == b.header.crc2);
    FUZZ_CHECK(a.computed.crc1 == b.computed.crc1 && a.computed.crc2 == b.computed.crc2);
    FUZZ_CHECK(a.ok() == b.ok());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const int piece = 4 * (1 + (size > 0 ? data[size - 1] : 0)) * 64;
#ifndef MOLVANE_FUZZ_GENERATED
    const QByteArray file(reinterpret_cast<const char *>(data), int(size));
    const VerifyReport r = verify_rom(file);
    FUZZ_CHECK(r.readable && r.size == qint64(size));
    FUZZ_CHECK(r.ok() == (r.order != ByteOrder::Unknown && size >= size_t(CHECKSUM_END) &&
                          !(r.checksum_checked && !r.checksum_matches)));
    FUZZ_CHECK(!r.lines().isEmpty());
    check_same(r, digested(file, piece));
    return 0;
#else
    const Generated g = generate(data, size);
    const VerifyReport r = verify_rom(g.file);
    FUZZ_CHECK(r.readable && r.size == g.file.size() && r.order == g.order);
    // The hashes are of the big-endian image, whatever order the file holds.
    FUZZ_CHECK(r.sha1 ==
               QString::fromLatin1(
                   QCryptographicHash::hash(g.big_endian, QCryptographicHash::Sha1).toHex()));
    FUZZ_CHECK(r.repeats_every == g.period);
    if (g.file.size() >= CHECKSUM_END) {
        FUZZ_CHECK(r.boot_code == g.boot);
        FUZZ_CHECK(r.checksum_checked == (g.boot != BootCode::Unknown));
        if (g.checksum_written)
            FUZZ_CHECK(r.checksum_matches && r.ok());
    } else {
        FUZZ_CHECK(!r.checksum_checked && !r.ok() && !r.error.isEmpty());
    }
    FUZZ_CHECK(!r.lines().isEmpty());
    check_same(r, digested(g.file, piece));
    return 0;
#endif
}
