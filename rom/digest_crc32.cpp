/*
 * Computes CRC-32 through zlib, each add carrying on from the value the last one left.
 */
#include "digest.h"

#include <zlib.h>

void Crc32::add(const void *data, int64_t count) {
    crc_ = uint32_t(::crc32_z(crc_, static_cast<const Bytef *>(data), size_t(count)));
}

uint32_t Crc32::combine(uint32_t a, uint32_t b, int64_t b_length) {
    return uint32_t(::crc32_combine(a, b, z_off_t(b_length)));
}
