// Tiny IPS and BPS encoders for tests: patches written byte by byte, with the
// image they describe put together beside them, so a test needs no patch tool.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace patch_files {

inline QByteArray be(uint32_t value, int count) {
    QByteArray out;
    for (int i = count - 1; i >= 0; --i)
        out += char(value >> (8 * i));
    return out;
}

inline QByteArray le32(uint32_t value) {
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out += char(value >> (8 * i));
    return out;
}

// The tests' own CRC-32 (the one zlib and the formats use), bit by bit.
inline uint32_t crc32(const QByteArray &data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= uint8_t(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The image with bytes written over it at offset.
inline QByteArray with(QByteArray image, int offset, const QByteArray &bytes) {
    image.replace(offset, bytes.size(), bytes);
    return image;
}

// IPS: "PATCH", records, "EOF", then what follows the marker (a truncation).
inline QByteArray ips_record(uint32_t offset, const QByteArray &data) {
    return be(offset, 3) + be(uint32_t(data.size()), 2) + data;
}
inline QByteArray ips_rle(uint32_t offset, uint32_t count, char value) {
    return be(offset, 3) + be(0, 2) + be(count, 2) + value;
}
inline QByteArray ips(const QByteArray &records, const QByteArray &after_end = {}) {
    return "PATCH" + records + "EOF" + after_end;
}

// BPS numbers: seven bits a byte, the last byte flagged, one subtracted for
// every byte that follows another.
inline QByteArray varint(uint64_t value) {
    QByteArray out;
    for (;;) {
        const char low = char(value & 0x7F);
        value >>= 7;
        if (value == 0)
            return out + char(low | char(0x80));
        out += low;
        --value;
    }
}

enum BpsKind { SourceRead = 0, TargetRead = 1, SourceCopy = 2, TargetCopy = 3 };

inline QByteArray action(BpsKind kind, uint64_t length) {
    return varint(((length - 1) << 2) | kind);
}
inline QByteArray distance(int64_t d) {
    return varint((uint64_t(d < 0 ? -d : d) << 1) | (d < 0 ? 1 : 0));
}

// The whole patch, with the patch's own CRC-32 computed over what precedes it.
inline QByteArray bps(const QByteArray &source, uint64_t target_size, uint32_t target_crc,
                      const QByteArray &actions, const QByteArray &metadata = {}) {
    const QByteArray body = "BPS1" + varint(uint64_t(source.size())) + varint(target_size) +
                            varint(uint64_t(metadata.size())) + metadata + actions +
                            le32(crc32(source)) + le32(target_crc);
    return body + le32(crc32(body));
}

// Writes actions and, beside them, the target they describe.
struct BpsWriter {
    const QByteArray &source;
    QByteArray actions;
    QByteArray target;
    int64_t source_at = 0;
    int64_t target_at = 0;

    void source_read(int length) {
        actions += action(SourceRead, uint64_t(length));
        target += source.mid(target.size(), length);
    }
    void target_read(const QByteArray &bytes) {
        actions += action(TargetRead, uint64_t(bytes.size())) + bytes;
        target += bytes;
    }
    void source_copy(int from, int length) {
        actions += action(SourceCopy, uint64_t(length)) + distance(from - source_at);
        target += source.mid(from, length);
        source_at = from + length;
    }
    void target_copy(int from, int length) {
        actions += action(TargetCopy, uint64_t(length)) + distance(from - target_at);
        for (int i = 0; i < length; ++i)
            target += target.at(from + i);
        target_at = from + length;
    }
    QByteArray patch() const {
        return bps(source, uint64_t(target.size()), crc32(target), actions);
    }
};

} // namespace patch_files
