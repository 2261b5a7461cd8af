// A chunk-sized buffer that an unbuffered window read can land in directly
// (4096-aligned, as device.h's own buffers are), for a job that needs a read
// of its own beside transfer_buffer and compare_buffer.
#pragma once

#include "device.h"

#include <cstddef>
#include <cstdint>
#include <new>

class AlignedChunk {
public:
    AlignedChunk() : data_(static_cast<uint8_t *>(::operator new(size_t(CHUNK_SIZE), ALIGNMENT))) {}
    ~AlignedChunk() { ::operator delete(data_, ALIGNMENT); }
    AlignedChunk(const AlignedChunk &) = delete;
    AlignedChunk &operator=(const AlignedChunk &) = delete;

    uint8_t *data() const { return data_; }

private:
    static constexpr std::align_val_t ALIGNMENT{4096};
    uint8_t *data_;
};
