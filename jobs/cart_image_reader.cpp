/*
 * Reads a cartridge chunk twice through the link, loads the image's chunk beside it and compares
 * the two with memcmp. The link's transfer buffer holds the cartridge side and its compare buffer
 * the image side, so cart() and image() show only the latest chunk and the next read() overwrites
 * both.
 */
#include "cart_image_reader.h"

#include "device_claim.h"
#include "rom_image_source.h"

#include <algorithm>
#include <cstring>

CartImageReader::CartImageReader(DeviceLink &link, RomImageSource &image, int64_t size, Order order,
                                 int64_t granule)
    : link_(link), image_(image), size_(size), order_(order),
      granule_(std::max<int64_t>(granule, 1)) {}

int CartImageReader::expected(int64_t offset) const {
    return int(std::min<int64_t>(CHUNK_SIZE, size_ - offset));
}

const uint8_t *CartImageReader::cart() const {
    return link_.transfer_buffer();
}

const uint8_t *CartImageReader::image() const {
    return link_.compare_buffer();
}

ChunkMatch CartImageReader::read(int64_t offset) {
    const int expected = this->expected(offset);
    uint8_t *const cart = link_.transfer_buffer();
    uint8_t *const wanted = link_.compare_buffer();
    switch (read_chunk_twice(link_, CART_BASE + uint32_t(offset), cart, second_.data(), expected)) {
    case TwoReads::Agree:
        break;
    case TwoReads::Failed:
        return ChunkMatch::CartFailed;
    case TwoReads::Disagree:
        return ChunkMatch::Unstable;
    }
    int64_t compared = expected;
    if (order_ == Order::Device) {
        if (!image_.load_chunk(wanted, offset, expected))
            return ChunkMatch::ImageFailed;
        // Rounds the compared length up to a whole granule, capped at the chunk: 5 bytes with a
        // granule of 4 compare 8. The constructor keeps the granule at 1 or more, so the division
        // is defined.
        compared = std::min<int64_t>(CHUNK_SIZE, (expected + granule_ - 1) / granule_ * granule_);
    } else {
        if (!image_.load_big_endian(wanted, offset, expected))
            return ChunkMatch::ImageFailed;
        convert_byte_order(cart, CHUNK_SIZE, ByteOrder::V64, ByteOrder::Z64);
    }
    return std::memcmp(cart, wanted, size_t(compared)) == 0 ? ChunkMatch::Same
                                                            : ChunkMatch::Differs;
}
