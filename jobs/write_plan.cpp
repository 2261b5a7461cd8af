#include "write_plan.h"

#include <algorithm>

int64_t slice_size(const FlashPlan &chip) {
    return chip.sector_mode && chip.sector_size > 0 && chip.sector_size < CHUNK_SIZE
               ? chip.sector_size
               : int64_t(CHUNK_SIZE);
}

int64_t unit_size(const FlashPlan &chip) {
    return chip.sector_mode && chip.sector_size > 0 ? chip.sector_size : int64_t(CHUNK_SIZE);
}

ChipFit chip_fit(const FlashPlan &chip, int64_t image_size) {
    if (chip.chip_size <= 0)
        return ChipFit::Unknown;
    return image_size <= chip.chip_size ? ChipFit::Fits : ChipFit::TooLarge;
}

WritePlan plan_writes(const FlashPlan &chip, int64_t image_size, FlashWrite mode,
                      const std::vector<bool> &differing) {
    WritePlan writes;
    writes.unit = unit_size(chip);
    const size_t units = size_t((image_size + writes.unit - 1) / writes.unit);
    writes.dirty.assign(units, false);
    const int64_t slice = slice_size(chip);
    // A slice is never larger than its unit: a differing slice marks the one
    // unit it lies in. Slices past the image belong to no unit of it.
    for (size_t i = 0; i < differing.size(); ++i) {
        const int64_t at = int64_t(i) * slice;
        if (differing[i] && at < image_size)
            writes.dirty[size_t(at / writes.unit)] = true;
    }
    const bool any =
        std::find(writes.dirty.begin(), writes.dirty.end(), true) != writes.dirty.end();
    // A chip-erase chip cannot erase a part of itself: once it is erased for
    // one difference, all of the image is written again.
    if (mode == FlashWrite::Full || (!chip.sector_mode && any)) {
        writes.dirty.assign(units, true);
        writes.changed = int(units);
        writes.bytes = image_size;
        return writes;
    }
    writes.changed = int(std::count(writes.dirty.begin(), writes.dirty.end(), true));
    for (size_t unit = 0; unit < writes.dirty.size(); ++unit) {
        if (writes.dirty[unit])
            writes.bytes +=
                std::min<int64_t>(writes.unit, image_size - int64_t(unit) * writes.unit);
    }
    return writes;
}

bool ChunkWrite::any() const {
    return std::find(slices.begin(), slices.end(), true) != slices.end();
}

ChunkWrite chunk_write(const FlashPlan &chip, const WritePlan &writes, int64_t offset,
                       int64_t image_size) {
    const int64_t slice = slice_size(chip);
    ChunkWrite chunk;
    chunk.slices.assign(size_t(CHUNK_SIZE / slice), false);
    for (size_t i = 0; i < chunk.slices.size(); ++i) {
        const int64_t at = offset + int64_t(i) * slice;
        if (at < image_size && writes.dirty[size_t(at / writes.unit)]) {
            chunk.slices[i] = true;
            chunk.bytes += std::min<int64_t>(slice, image_size - at);
        }
        // A sector counts as written once its last slice is.
        const int64_t end = at + slice;
        if (chunk.slices[i] && (end % writes.unit == 0 || end >= image_size))
            ++chunk.units_ended;
    }
    return chunk;
}

std::vector<uint32_t> chunk_erases(const FlashPlan &chip, int64_t offset,
                                   const std::vector<bool> &slices) {
    std::vector<uint32_t> erases;
    if (slices.empty())
        return erases;
    const int64_t slice = CHUNK_SIZE / int64_t(slices.size());
    // Two for 64 KiB sectors when both are written; none in a chunk that a
    // sector larger than a chunk began before.
    for (const uint32_t sector : sector_erases_for_chunk(chip, offset)) {
        if (slices[size_t(int64_t(sector - CART_BASE - uint32_t(offset)) / slice)])
            erases.push_back(sector);
    }
    return erases;
}

std::vector<ProgramRun> program_runs(const std::vector<bool> &slices) {
    std::vector<ProgramRun> runs;
    if (slices.empty())
        return runs;
    const int slice = int(CHUNK_SIZE / int64_t(slices.size()));
    for (size_t first = 0; first < slices.size();) {
        if (!slices[first]) {
            ++first;
            continue;
        }
        size_t end = first;
        while (end < slices.size() && slices[end])
            ++end;
        runs.push_back({int(first) * slice, int(end - first) * slice});
        first = end;
    }
    return runs;
}
