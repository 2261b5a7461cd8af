// What the device-link suites share: an independent CRC, test data, and a
// plain folder standing in for the device.
#pragma once

#include "device.h"
#include "rom_image.h"
#include "test_link.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

// CRC-16/XMODEM bit by bit, independent of the program's table.
inline quint16 xmodem_bitwise(const uint8_t *data, int length) {
    quint16 crc = 0;
    for (int i = 0; i < length; ++i) {
        crc ^= quint16(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
        }
    }
    return crc;
}

inline QByteArray pseudo_random(int size, quint32 seed) {
    QByteArray bytes(size, '\0');
    quint32 x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

// Points the device link at dir as if it were the device, with no answer in
// its windows and an empty mailbox: the link writes a command only into a
// CMD.CMD that is there (or beside VARDELIN.DMP), as on the device itself.
// The reply buffer is cleared, so no earlier answer is read as fresh.
inline bool use_folder_as_device(const QTemporaryDir &dir) {
    test_link().set_root(dir.path().toStdString());
    for (const char *name : {CMD_FILE, DATA_FILE, STATUS_FILE})
        QFile::remove(dir.filePath(name));
    std::memset(test_link().reply_buffer(), 0, REPLY_BUFFER_SIZE);
    return write_file(dir.filePath(CMD_FILE), QByteArray());
}
