// A synthetic boot region that a known boot code's identifier matches,
// without any real boot code: tests that need an image with a known boot
// code (and so a header checksum that can be checked) forge one.
#pragma once

#include "checksum_images.h"

#include <QByteArray>
#include <QtTest>

#include <zlib.h>

#include <cstdint>
#include <utility>

inline uint32_t crc32_of(const QByteArray &d, int from, int to) {
    return uint32_t(crc32(crc32(0, nullptr, 0),
                          reinterpret_cast<const Bytef *>(d.constData()) + from, uInt(to - from)));
}

// Sets bytes 0xFFC..0xFFF so that the CRC-32 of 0x40..0xFFF equals target.
// CRC-32 is affine in its input bits, so 32 free bits are solved for with
// Gaussian elimination over GF(2). This makes a synthetic boot region that a
// known boot code's identifier matches, without any real boot code.
inline void forge_boot_crc(QByteArray &d, uint32_t target) {
    auto crc_with = [&](uint32_t x) {
        put_be32(d, 0xFFC, x);
        return crc32_of(d, 0x40, 0x1000);
    };
    const uint32_t base = crc_with(0);
    uint32_t cols[32];
    for (int b = 0; b < 32; ++b)
        cols[b] = crc_with(1u << b) ^ base;
    // Solve sum(x_b * cols[b]) = target ^ base.
    uint32_t rows[32];
    uint32_t rhs = target ^ base;
    for (int r = 0; r < 32; ++r) {
        rows[r] = 0;
        for (int b = 0; b < 32; ++b)
            rows[r] |= ((cols[b] >> r) & 1u) << b;
    }
    uint32_t rhs_bits[32];
    for (int r = 0; r < 32; ++r)
        rhs_bits[r] = (rhs >> r) & 1u;
    int pivot_of[32];
    for (int col = 0, r = 0; col < 32; ++col) {
        int p = r;
        while (p < 32 && !((rows[p] >> col) & 1u))
            ++p;
        QVERIFY2(p < 32, "the last four bytes always control a CRC-32");
        std::swap(rows[p], rows[r]);
        std::swap(rhs_bits[p], rhs_bits[r]);
        for (int o = 0; o < 32; ++o) {
            if (o != r && ((rows[o] >> col) & 1u)) {
                rows[o] ^= rows[r];
                rhs_bits[o] ^= rhs_bits[r];
            }
        }
        pivot_of[col] = r++;
    }
    uint32_t x = 0;
    for (int col = 0; col < 32; ++col)
        x |= rhs_bits[pivot_of[col]] << col;
    QCOMPARE(crc_with(x), target);
}
