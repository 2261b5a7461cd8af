// Which parts of a flash chip a flash erases and programs, worked out from the
// chip's geometry, the image's size and what a comparison found, before any
// of it is done. Pure functions: no device, no files, so every case can be
// checked from a table.
#pragma once

#include "flash_chip.h"
#include "flash_write.h"

#include <cstdint>
#include <vector>

// Bytes per write slice of a chunk: a sector smaller than a chunk is erased
// and programmed on its own, anything else with its whole chunk.
int64_t slice_size(const FlashPlan &chip);
// Bytes per unit the plan counts and shows: a sector on a sector-erase chip,
// a chunk on a chip that is erased whole.
int64_t unit_size(const FlashPlan &chip);

// Whether an image fits the chip, as far as the ID tells.
enum class ChipFit {
    Fits,
    TooLarge, // larger than the chip: refused before anything is erased
    Unknown,  // the ID does not tell the chip's size: the chip must be asked
};
ChipFit chip_fit(const FlashPlan &chip, int64_t image_size);

// Which parts of the chip a job writes: one flag per unit of the image's
// range, true to erase and program.
struct WritePlan {
    int64_t unit = CHUNK_SIZE; // bytes per flag
    std::vector<bool> dirty;
    int changed = 0; // flags set: the units written
    // Bytes of the image inside the dirty units: the job's progress total.
    int64_t bytes = 0;

    int units_total() const { return int(dirty.size()); }
    int skipped() const { return units_total() - changed; }
};

// The plan for an image of image_size bytes. differing holds one flag per
// slice (slice_size) of the image, set where the cartridge was read to differ
// from it; slices it does not reach count as the same. Full ignores it. A
// chip-erase chip that differs anywhere is written whole.
WritePlan plan_writes(const FlashPlan &chip, int64_t image_size, FlashWrite mode,
                      const std::vector<bool> &differing);

// The part of the plan that falls in the chunk at offset.
struct ChunkWrite {
    // CHUNK_SIZE / slice_size flags, true for a slice in a dirty unit.
    std::vector<bool> slices;
    int64_t bytes = 0;   // of the image, in those slices
    int units_ended = 0; // units whose last slice is written in this chunk
    bool any() const;
};
ChunkWrite chunk_write(const FlashPlan &chip, const WritePlan &writes, int64_t offset,
                       int64_t image_size);

// The sector erases that go before programming the written slices of the
// chunk at offset: of the sectors that start inside the chunk, those whose
// first slice is written.
std::vector<uint32_t> chunk_erases(const FlashPlan &chip, int64_t offset,
                                   const std::vector<bool> &slices);

// A run of written slices, programmed with one command: byte offset inside
// the chunk and length.
struct ProgramRun {
    int at;
    int count;
};
std::vector<ProgramRun> program_runs(const std::vector<bool> &slices);
