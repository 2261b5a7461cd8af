/*
 * Builds repeatable cartridge images in memory, reorders their bytes and moves them to and from
 * disk; images start big-endian, and the other layouts are made on a copy.
 */
#include "rom_image.h"

#include <QFile>

#include <utility>

QByteArray make_rom(int size, const QByteArray &code, const QByteArray &name, quint32 seed) {
    QByteArray rom(size, '\0');
    // xorshift maps zero to zero, so the added constant keeps seed 0 from giving an all-zero body.
    quint32 x = seed * 2654435761u + 0x9E3779B9u;
    for (int i = 64; i < size; ++i) {
        // xorshift32: cheap, deterministic, nothing like real code
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        rom[i] = char(x >> 24);
    }
    if (size >= 64) {
        const unsigned char head[4] = {0x80, 0x37, 0x12, 0x40};
        for (int i = 0; i < 4; ++i)
            rom[i] = char(head[i]);
        QByteArray padded = name.left(20);
        padded.append(QByteArray(20 - padded.size(), ' '));
        for (int i = 0; i < 20; ++i)
            rom[0x20 + i] = padded[i];
        for (int i = 0; i < 4 && i < code.size(); ++i)
            rom[0x3B + i] = code[i];
    }
    return rom;
}

QByteArray to_order(const QByteArray &big_endian, RomOrder order) {
    QByteArray out = big_endian;
    char *p = out.data();
    if (order == RomOrder::ByteSwapped) {
        for (int i = 0; i + 1 < out.size(); i += 2)
            std::swap(p[i], p[i + 1]);
    } else if (order == RomOrder::LittleEndian) {
        // 80 37 12 40 becomes 40 12 37 80; one to three bytes left over at the end stay put.
        for (int i = 0; i + 3 < out.size(); i += 4) {
            std::swap(p[i], p[i + 3]);
            std::swap(p[i + 1], p[i + 2]);
        }
    }
    return out;
}

bool write_file(const QString &path, const QByteArray &data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // QFile buffers writes, so a full disk may show only at the flush.
    return f.write(data) == data.size() && f.flush();
}

QByteArray read_file(const QString &path) {
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}
