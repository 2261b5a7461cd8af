// The image a flash or a compare reads: a ROM file, or bytes made in memory
// (a ROM with a patch applied), read through one handle for the whole job so
// that a file renamed over its name meanwhile is not mixed in. It tells the
// image's size and byte order and hands out its chunks converted to the
// order the device takes (37 80) or to big-endian order (80 37).
#pragma once

#include "device.h"
#include "n64_image.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

enum class FileKind;

// The cartridge's bus window runs from CART_BASE up to 0x1FC00000, where the
// console's boot ROM and PIF RAM begin: no image larger than CART_WINDOW_SIZE
// can be on a cartridge. The cap also keeps every size and progress value
// well inside an int.
constexpr int64_t MAX_IMAGE_SIZE = CART_WINDOW_SIZE;
static_assert(MAX_IMAGE_SIZE + CHUNK_SIZE <= INT32_MAX, "progress values must fit an int");

// What an erased chip reads; fills a last partial chunk.
constexpr uint8_t ERASED_BYTE = 0xFF;

class RomImageSource {
public:
    // Opens the regular file at path; why and kind as open_image_file tells
    // them when it cannot.
    bool open_file(const QString &path, QString *why = nullptr, FileKind *kind = nullptr);
    // Reads data in place of a file.
    bool open_bytes(const QByteArray &data);
    void close();

    // Measures the image and reads its first two bytes, which decide its
    // byte order: 80 37, 37 80 or 40 12. Returns the order, Unknown when they
    // are none of them or could not be read.
    ByteOrder probe();
    // What the last probe found.
    int64_t size() const { return size_; }
    ByteOrder order() const { return order_; }
    // Whether the probe could read both first bytes, and the bytes.
    bool head_read() const { return head_read_; }
    const uint8_t *head() const { return head_; }

    // Up to count bytes of the image at offset; how many came, 0 on an error.
    int read(uint8_t *buffer, int count, int64_t offset);
    // Reads the CHUNK_SIZE bytes of the image's chunk at offset into buffer,
    // in the order they are programmed in (the device's, 37 80). Only the
    // image's own bytes (expected of them) count; the rest of a last partial
    // chunk is made the erased state, identically for the copy that is
    // programmed and the one it is compared with. False when the image
    // delivers fewer bytes than it did when it was measured.
    bool load_chunk(uint8_t *buffer, int64_t offset, int expected);
    // Reads the expected bytes of the image at offset into buffer in
    // big-endian order, so that offsets are the cartridge's own. False when
    // fewer came.
    bool load_big_endian(uint8_t *buffer, int64_t offset, int expected);

private:
    QFile file_;
    QBuffer bytes_;
    QIODevice *device_ = nullptr;
    int64_t size_ = 0;
    ByteOrder order_ = ByteOrder::Unknown;
    bool head_read_ = false;
    uint8_t head_[2] = {};
};
