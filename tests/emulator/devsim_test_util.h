// Command sectors built by the tests themselves, with a bit-by-bit CRC that
// shares nothing with the emulator's table-driven one.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace devsim_test {

constexpr quint32 CART_BASE = 0x10000000;
constexpr quint16 CMD_INIT = 0x0110;
constexpr quint16 CMD_READ = 0x0210;
constexpr quint16 CMD_READ_WORD = 0x0310;
constexpr quint16 CMD_WRITE_WORD = 0x0410;
constexpr quint16 CMD_GET_KEY = 0x04F0;
constexpr quint16 CMD_PROGRAM = 0x0510;
constexpr quint16 CMD_PROGRAM_BUFFERED = 0x0710;
constexpr int SECTOR = 512;

inline quint16 crc_bitwise(const QByteArray &data, int count) {
    quint16 crc = 0;
    for (int i = 0; i < count; ++i) {
        crc ^= quint16(quint8(data[i]) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

// A sealed sector: marker, command, address, length, payload from byte 9, CRC.
inline QByteArray sector(quint16 command, quint32 address, quint16 length = 0,
                         const QByteArray &payload = QByteArray()) {
    QByteArray s(SECTOR, '\0');
    s[0] = char(0x5A);
    s[1] = char(command & 0xFF);
    s[2] = char(command >> 8);
    for (int i = 0; i < 4; ++i)
        s[3 + i] = char((address >> (8 * i)) & 0xFF);
    s[7] = char(length & 0xFF);
    s[8] = char(length >> 8);
    for (int i = 0; i < payload.size() && 9 + i < 510; ++i)
        s[9 + i] = payload[i];
    const quint16 crc = crc_bitwise(s, 510);
    s[510] = char(crc >> 8);
    s[511] = char(crc & 0xFF);
    return s;
}

inline QByteArray write_word_sector(quint32 address, quint16 value) {
    QByteArray v(2, '\0');
    v[0] = char(value & 0xFF);
    v[1] = char(value >> 8);
    return sector(CMD_WRITE_WORD, address, 2, v);
}

// Big-endian image -> the order the data window delivers (each word low byte first).
inline QByteArray device_order(const QByteArray &big_endian) {
    QByteArray out = big_endian;
    for (int i = 0; i + 1 < out.size(); i += 2) {
        const char low = out[i];
        out[i] = out[i + 1];
        out[i + 1] = low;
    }
    return out;
}

} // namespace devsim_test
