// The cartridge read chunk by chunk against an image, for the flash's
// comparison (which sectors to skip) and for Compare (whether the cartridge
// holds a file). Every chunk is read twice, and only reads that agree are
// compared: on a dirty contact a differing byte can read as the image's, and
// a verdict resting on one read would then be wrong.
#pragma once

#include "aligned_chunk.h"

#include <cstdint>

class DeviceLink;
class RomImageSource;

// How a chunk of the cartridge compared with the image's.
enum class ChunkMatch {
    Same,        // both reads agree, and hold the image's bytes
    Differs,     // both reads agree, and differ from the image
    Unstable,    // the two reads differ: they say nothing sure of the cartridge
    CartFailed,  // a read of the cartridge did not come back whole
    ImageFailed, // the image delivered fewer bytes than it did when measured
};

class CartImageReader {
public:
    enum class Order {
        // Both chunks as the device takes them (37 80), the image's padded
        // with the erased state; compared granule by granule, a granule that
        // begins inside the image whole.
        Device,
        // Both in big-endian order, so offsets are the cartridge's own;
        // compared over the image's bytes alone.
        BigEndian,
    };
    // link: the job's device; image: probed; size: its bytes the chunks are
    // read over.
    CartImageReader(DeviceLink &link, RomImageSource &image, int64_t size, Order order,
                    int64_t granule = 1);

    // Reads the chunk at offset (a multiple of CHUNK_SIZE) of the cartridge
    // and of the image and compares them.
    ChunkMatch read(int64_t offset);
    // The image's bytes in the chunk at offset.
    int expected(int64_t offset) const;
    // After a read that agreed: the cartridge's chunk (the link's transfer
    // buffer) and the image's (its compare buffer), in the reader's order.
    const uint8_t *cart() const;
    const uint8_t *image() const;

private:
    DeviceLink &link_;
    RomImageSource &image_;
    int64_t size_;
    Order order_;
    int64_t granule_;
    // The second read, held against the first in the transfer buffer.
    const AlignedChunk second_;
};
