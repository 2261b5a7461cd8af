// The synthetic images of the header checksum vectors, each built from its
// formula. The vectors (n64_checksum_vectors.tsv in the project's shared data:
// header checksum and boot-code vectors computed from public homebrew ROMs and
// published formulas) give the expected checksums and hashes of these images;
// the tests quote them as literals.
#pragma once

#include <QByteArray>

#include <cstdint>

inline void put_be32(QByteArray &d, int at, uint32_t v) {
    d[at] = char(v >> 24);
    d[at + 1] = char(v >> 16);
    d[at + 2] = char(v >> 8);
    d[at + 3] = char(v);
}

// Big-endian first word and the name "MOLVANE TEST" at 0x20; zeros elsewhere.
inline QByteArray common_header(int size) {
    QByteArray d(size, '\0');
    put_be32(d, 0, 0x80371240);
    const QByteArray name = "MOLVANE TEST";
    for (int i = 0; i < name.size(); ++i)
        d[0x20 + i] = name[i];
    return d;
}

// 0x101000 bytes; the body repeats every 64 KiB.
inline QByteArray img_a() {
    QByteArray d = common_header(0x101000);
    for (int i = 0x40; i < d.size(); ++i)
        d[i] = char((qint64(i) * 31 + (i >> 8) * 7 + 0x5A) % 256);
    return d;
}

// 2 MiB of hashed words, so every accumulator of the checksum moves.
inline QByteArray img_b() {
    QByteArray d = common_header(0x200000);
    for (uint32_t k = 0x10; k <= 0x7FFFF; ++k) {
        const uint32_t h = k * 0x9E3779B1u;
        put_be32(d, int(4 * k), h ^ (h >> 15));
    }
    return d;
}

// All zeros but the first checked word, set to the checksum's start value.
inline QByteArray img_c(uint32_t start) {
    QByteArray d = common_header(0x101000);
    put_be32(d, 0x1000, start);
    return d;
}
