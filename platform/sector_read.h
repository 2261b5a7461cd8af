// Unbuffered device reads want whole 512-byte sectors in 4096-aligned memory.
// This widens any other request to whole sectors in an aligned bounce buffer
// and copies out the part that was asked for; both platforms share it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

constexpr int64_t SECTOR_READ_ALIGNMENT = 4096; // buffer alignment (covers 512 and 4096 sectors)
constexpr int64_t SECTOR_READ_BLOCK = 512;      // offset and count granularity

// read_at(buffer, count, offset) performs one aligned read and returns the
// bytes read or -1. Returns the bytes delivered into buffer, or -1.
template <typename ReadAt>
int64_t read_whole_sectors(void *buffer, int64_t count, int64_t offset, ReadAt read_at) {
    const bool aligned = reinterpret_cast<uintptr_t>(buffer) % SECTOR_READ_ALIGNMENT == 0 &&
                         count % SECTOR_READ_BLOCK == 0 && offset % SECTOR_READ_BLOCK == 0;
    if (aligned) {
        return read_at(buffer, count, offset);
    }
    const int64_t start = offset - offset % SECTOR_READ_BLOCK;
    const int64_t lead = offset - start;
    const int64_t span =
        (lead + count + SECTOR_READ_BLOCK - 1) / SECTOR_READ_BLOCK * SECTOR_READ_BLOCK;
    const std::align_val_t alignment{static_cast<size_t>(SECTOR_READ_ALIGNMENT)};
    struct Release {
        std::align_val_t alignment;
        void operator()(void *p) const { ::operator delete(p, alignment); }
    };
    std::unique_ptr<void, Release> bounce(
        ::operator new(static_cast<size_t>(span), alignment, std::nothrow), Release{alignment});
    if (!bounce) {
        return -1;
    }
    const int64_t n = read_at(bounce.get(), span, start);
    if (n < 0) {
        return -1;
    }
    const int64_t result = n > lead ? std::min<int64_t>(n - lead, count) : 0;
    std::memcpy(buffer, static_cast<uint8_t *>(bounce.get()) + lead, static_cast<size_t>(result));
    return result;
}
