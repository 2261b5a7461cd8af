#include "rom_image_source.h"

#include "native_path.h"

#include <cstring>

bool RomImageSource::open_file(const QString &path, QString *why, FileKind *kind) {
    close();
    if (!open_image_file(file_, path, why, kind))
        return false;
    device_ = &file_;
    return true;
}

bool RomImageSource::open_bytes(const QByteArray &data) {
    close();
    bytes_.setData(data);
    if (!bytes_.open(QIODevice::ReadOnly))
        return false;
    device_ = &bytes_;
    return true;
}

void RomImageSource::close() {
    if (device_ != nullptr)
        device_->close();
    device_ = nullptr;
}

ByteOrder RomImageSource::probe() {
    // A regular file: its size is known without reading it to its end.
    size_ = device_ != nullptr ? device_->size() : 0;
    head_read_ = read(head_, 2, 0) == 2;
    order_ = head_read_ ? match_first_bytes(head_, 2) : ByteOrder::Unknown;
    return order_;
}

int RomImageSource::read(uint8_t *buffer, int count, int64_t offset) {
    if (device_ == nullptr || !device_->seek(offset))
        return 0;
    const qint64 n = device_->read(reinterpret_cast<char *>(buffer), count);
    return n > 0 ? int(n) : 0;
}

bool RomImageSource::load_chunk(uint8_t *buffer, int64_t offset, int expected) {
    const int count = read(buffer, CHUNK_SIZE, offset);
    if (count < expected)
        return false;
    ByteOrder order = order_;
    // Little-endian (40 12) words become big-endian first. Only the image's
    // whole words turn: bytes after the last one stay as they are, as when
    // such an image is made from a big-endian one.
    if (order == ByteOrder::N64) {
        convert_byte_order(buffer, expected, ByteOrder::N64, ByteOrder::Z64);
        order = ByteOrder::Z64;
    }
    if (expected < CHUNK_SIZE)
        std::memset(buffer + expected, ERASED_BYTE, size_t(CHUNK_SIZE - expected));
    // Big-endian (80 37) images become the order in which the device takes
    // data (37 80).
    convert_byte_order(buffer, CHUNK_SIZE, order, ByteOrder::V64);
    return true;
}

bool RomImageSource::load_big_endian(uint8_t *buffer, int64_t offset, int expected) {
    if (read(buffer, expected, offset) != expected)
        return false;
    // A v64 file's last 16-bit word swaps as every other; bytes after an
    // n64 file's last whole 32-bit word stay as they are (as a flash
    // writes them).
    convert_byte_order(buffer, expected, order_, ByteOrder::Z64);
    return true;
}
