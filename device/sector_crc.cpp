// The sector checksum, CRC-16/XMODEM (polynomial x^16 + x^12 + x^5 + 1,
// register 0 at the start, most significant bit first, nothing XORed out).
//
// Every program chunk seals about 140 KB of sectors right before its command
// goes out, with the device waiting, so the CRC is on the flash's critical
// path: with eight-byte slices it was the job's largest CPU cost (about 27 ms
// per 64 MiB on the bench machine). Where the processor multiplies
// polynomials (x86 PCLMULQDQ) the bulk of a sector is folded sixteen bytes at
// a time instead; the table finishes the last bytes, and is the whole
// algorithm elsewhere. Both give the same value for every input (the device
// tests compare every length with a bit-by-bit reference).
#include "device.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define MOLVANE_CRC_FOLD 1
#include <immintrin.h>
#endif

namespace {

constexpr uint16_t CRC_POLYNOMIAL = 0x1021; // x^16 + x^12 + x^5 + 1 without its x^16

constexpr std::array<uint16_t, 256> make_crc_table() {
    std::array<uint16_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ CRC_POLYNOMIAL : crc << 1);
        }
        table[static_cast<size_t>(i)] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> CRC_TABLE = make_crc_table();
static_assert(CRC_TABLE[1] == 0x1021 && CRC_TABLE[255] == 0x1EF0, "CRC-16/XMODEM table");

// CRC_SLICES[k][v]: the register after byte v followed by k zero bytes. The
// CRC is linear, so eight bytes can be folded in with eight independent
// lookups instead of a chain of eight dependent steps.
constexpr int CRC_SLICE_COUNT = 8;
using CrcSlices = std::array<std::array<uint16_t, 256>, CRC_SLICE_COUNT>;
constexpr CrcSlices make_crc_slices() {
    CrcSlices slices{};
    slices[0] = CRC_TABLE;
    for (int k = 1; k < CRC_SLICE_COUNT; ++k) {
        for (int v = 0; v < 256; ++v) {
            const uint16_t prev = slices[static_cast<size_t>(k - 1)][static_cast<size_t>(v)];
            slices[static_cast<size_t>(k)][static_cast<size_t>(v)] =
                static_cast<uint16_t>((prev << 8) ^ CRC_TABLE[prev >> 8]);
        }
    }
    return slices;
}
constexpr CrcSlices CRC_SLICES = make_crc_slices();

// The register after count more bytes of a message, from the register crc.
uint16_t crc_by_table(uint16_t crc, const uint8_t *bytes, int count) {
    int i = 0;
    for (; i + CRC_SLICE_COUNT <= count; i += CRC_SLICE_COUNT) {
        const uint8_t *b = bytes + i;
        crc = static_cast<uint16_t>(
            CRC_SLICES[7][(crc >> 8) ^ b[0]] ^ CRC_SLICES[6][(crc & 0xFF) ^ b[1]] ^
            CRC_SLICES[5][b[2]] ^ CRC_SLICES[4][b[3]] ^ CRC_SLICES[3][b[4]] ^ CRC_SLICES[2][b[5]] ^
            CRC_SLICES[1][b[6]] ^ CRC_SLICES[0][b[7]]);
    }
    for (; i < count; ++i) {
        crc = static_cast<uint16_t>((crc << 8) ^ CRC_TABLE[((crc >> 8) ^ bytes[i]) & 0xFF]);
    }
    return crc;
}

#ifdef MOLVANE_CRC_FOLD

// x^n mod P as a polynomial of degree below 16 (bit i: the coefficient of x^i).
constexpr uint64_t x_power_mod(int n) {
    uint32_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000u)
            r ^= 0x10000u | CRC_POLYNOMIAL;
    }
    return r;
}
static_assert(x_power_mod(16) == CRC_POLYNOMIAL, "x^16 mod P is P without its top term");

// How the fold works. A message is a polynomial over GF(2), its first bit the
// highest term, and its CRC (register 0 at the start) is M(x) * x^16 mod P(x).
// Only M mod P matters, so the message may be replaced, from its start, by
// any shorter polynomial that is congruent to what it replaces. Sixteen bytes
// read big-endian are a 128-bit value A = H * x^64 + L; the bytes that follow
// them shift A up by their length, and A * x^128 = H * x^192 + L * x^128 is
// congruent to H * (x^192 mod P) + L * (x^128 mod P), a carry-less product
// of a 64-bit half with a 16-bit constant each, below x^80: the message so
// far shrinks back into 128 bits, with the next block XORed in. Four such
// accumulators side by side, each a block apart, hide the multiplier's
// latency (fold by 512 bits); they are merged with the 128-bit fold at the
// end. The table then takes the 16 bytes that stand for everything folded
// (congruent to it, so the same CRC) and the bytes after them.
constexpr uint64_t FOLD_128_HIGH = x_power_mod(192);
constexpr uint64_t FOLD_128_LOW = x_power_mod(128);
constexpr uint64_t FOLD_512_HIGH = x_power_mod(576);
constexpr uint64_t FOLD_512_LOW = x_power_mod(512);
constexpr int FOLD_BLOCK = 16;
constexpr int FOLD_LANES = 4;

#define MOLVANE_CRC_FOLD_TARGET __attribute__((target("pclmul,ssse3")))

MOLVANE_CRC_FOLD_TARGET inline __m128i load_be128(const uint8_t *at) {
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), reverse);
}

// a * x^(distance) folded back below x^80, as described above.
MOLVANE_CRC_FOLD_TARGET inline __m128i fold(__m128i a, __m128i constants) {
    return _mm_xor_si128(_mm_clmulepi64_si128(a, constants, 0x11),
                         _mm_clmulepi64_si128(a, constants, 0x00));
}

MOLVANE_CRC_FOLD_TARGET uint16_t crc_by_folding(const uint8_t *bytes, int count) {
    const __m128i by_128 =
        _mm_set_epi64x(static_cast<long long>(FOLD_128_HIGH), static_cast<long long>(FOLD_128_LOW));
    const __m128i by_512 =
        _mm_set_epi64x(static_cast<long long>(FOLD_512_HIGH), static_cast<long long>(FOLD_512_LOW));
    // Zero bytes in front of a message do not change its CRC: a message that
    // is not whole blocks gets them in its first block, so every block is a
    // whole sixteen bytes and no byte is left for the table (a sector's 510
    // bytes are 32 blocks this way, the first with two zero bytes).
    const int lead = count % FOLD_BLOCK;
    const int blocks = count / FOLD_BLOCK + (lead != 0 ? 1 : 0);
    alignas(16) uint8_t first[FOLD_BLOCK] = {};
    if (lead != 0)
        std::memcpy(first + FOLD_BLOCK - lead, bytes, static_cast<size_t>(lead));
    // Block k >= 1 is the sixteen bytes at rest + (k - 1) * FOLD_BLOCK.
    const uint8_t *rest = bytes + (lead != 0 ? lead : FOLD_BLOCK);
    const auto block = [rest](int k) { return rest + static_cast<ptrdiff_t>(k - 1) * FOLD_BLOCK; };
    __m128i lane[FOLD_LANES];
    lane[0] = load_be128(lead != 0 ? first : bytes);
    for (int k = 1; k < FOLD_LANES; ++k)
        lane[k] = load_be128(block(k));
    int done = FOLD_LANES;
    for (; done + FOLD_LANES <= blocks; done += FOLD_LANES) {
        for (int k = 0; k < FOLD_LANES; ++k)
            lane[k] = _mm_xor_si128(fold(lane[k], by_512), load_be128(block(done + k)));
    }
    __m128i folded = lane[0];
    for (int k = 1; k < FOLD_LANES; ++k)
        folded = _mm_xor_si128(fold(folded, by_128), lane[k]);
    for (; done < blocks; ++done)
        folded = _mm_xor_si128(fold(folded, by_128), load_be128(block(done)));
    // The folded value as sixteen bytes, most significant first, stands for
    // the whole message.
    alignas(16) uint8_t stand_in[FOLD_BLOCK];
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    _mm_store_si128(reinterpret_cast<__m128i *>(stand_in), _mm_shuffle_epi8(folded, reverse));
    return crc_by_table(0, stand_in, FOLD_BLOCK);
}

bool can_fold() {
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    }();
    return supported;
}

#endif // MOLVANE_CRC_FOLD

} // namespace

uint16_t sector_crc(const uint8_t *sector, int length) {
    const int end = length - 2;
    if (end <= 0)
        return 0;
#ifdef MOLVANE_CRC_FOLD
    // Below four blocks the lanes would not fill; the table is as quick there.
    if (end >= FOLD_LANES * FOLD_BLOCK && can_fold())
        return crc_by_folding(sector, end);
#endif
    return crc_by_table(0, sector, end);
}
