// Synthetic cartridge images for tests: a valid header and a body that no
// commercial ROM contains.
#pragma once

#include <QByteArray>
#include <QString>

enum class RomOrder {
    BigEndian /* 80 37 (.z64) */,
    ByteSwapped /* 37 80 (.v64) */,
    LittleEndian /* 40 12 (.n64) */
};

// size bytes in big-endian order: header 80 37 12 40, the 20-byte image name
// (space padded), game code at 0x3B..0x3E, then a deterministic pseudo-random
// body seeded by seed.
QByteArray make_rom(int size, const QByteArray &code, const QByteArray &name = "MOLVANE TEST",
                    quint32 seed = 1);

// The same bytes in another byte order.
QByteArray to_order(const QByteArray &big_endian, RomOrder order);

// Writes data to path; true on success.
bool write_file(const QString &path, const QByteArray &data);
QByteArray read_file(const QString &path);
