// Fixed-width values in byte buffers, one byte at a time with explicit shifts:
// the result never depends on the host's byte order or on alignment. The
// device speaks little-endian; ROM images are big-endian.
#pragma once

#include <cstdint>

constexpr uint16_t load_le16(const uint8_t *at) {
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

constexpr uint32_t load_le32(const uint8_t *at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

constexpr uint32_t load_be32(const uint8_t *at) {
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | static_cast<uint32_t>(at[3]);
}

constexpr void store_le16(uint8_t *at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

constexpr void store_le32(uint8_t *at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value & 0xFF);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
    at[2] = static_cast<uint8_t>((value >> 16) & 0xFF);
    at[3] = static_cast<uint8_t>((value >> 24) & 0xFF);
}
