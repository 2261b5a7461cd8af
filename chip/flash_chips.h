// The flash chip families the program knows, as data: how each is recognised
// in its ID block, how it is erased and programmed, how large its sectors
// are, what its density codes mean and how long its erases may take.
// flash_plan() (flash_chip.cpp) picks the first row whose ID matches; the
// last row takes every other flash chip.
#pragma once

#include "device.h"

#include <array>
#include <cstdint>

enum class EraseMethod {
    Chip,   // one chip erase before the first chunk
    Sector, // every sector a chunk covers is erased right before the chunk
};

// A density code (16-bit word 14 of the ID block) and the part it names.
struct ChipDensity {
    uint16_t code = 0; // 0 ends a family's list
    int64_t size = 0;  // bytes
    int64_t sector_size = 0;
};

struct ChipFamily {
    // Matched against the first 32-bit word of the ID block (device code <<
    // 16 | manufacturer code) under id_mask; a mask of 0 matches any chip.
    uint32_t id;
    uint32_t id_mask;
    EraseMethod erase;
    bool (DeviceLink::*program)(uint32_t, uint8_t *, int,
                                ErasedPieces); // the device's program command
    int piece_size;                            // payload bytes per program sector
    // Bytes one sector erase clears, when no density code names the part
    // (the chip does not report it): the size of the family's usual parts.
    // 0 for a family that is only ever erased whole.
    int64_t sector_size;
    // Word 15 of the ID block that makes word 14 a density code; 0 when the
    // family names no density.
    uint16_t density_word;
    std::array<ChipDensity, 5> densities;
    // Upper bounds of the erase waits, in milliseconds of wall time.
    int64_t sector_erase_limit_ms;
    int64_t chip_erase_limit_ms;
};

namespace flash_chips_detail {
constexpr int64_t KIB = 1024;
constexpr int64_t MIB = 1024 * KIB;
// Data sheets of the parallel NOR parts these cartridges carry give a 128
// KiB sector erase of typically 0.5-1 s and at most about 3.5 s (a 64 KiB
// one takes less); 30 s is nearly ten times that, so only a chip that will
// never answer runs into it. A chip erase is the sector time over the whole
// part: a 64 MiB chip has 512 sectors, typically 4-8 minutes in all, and
// data-sheet maxima reach about 17 minutes; 30 minutes stays above every
// working chip while still ending a wait on a chip that never reports done.
constexpr int64_t SECTOR_ERASE_LIMIT_MS = int64_t{30} * 1000;
constexpr int64_t CHIP_ERASE_LIMIT_MS = int64_t{30} * 60 * 1000;
} // namespace flash_chips_detail

constexpr std::array<ChipFamily, 2> FLASH_CHIP_FAMILIES{{
    // Manufacturer 0x0001, device 0x227E (bytes 01 00 7E 22): erased sector by
    // sector and programmed with buffered writes. Words 14 and 15 name the
    // part; its 64 Mbit member has 64 KiB sectors, the larger ones 128 KiB.
    {0x227E0001,
     0xFFFFFFFF,
     EraseMethod::Sector,
     &DeviceLink::program_data_buffered,
     BUFFERED_PIECE_SIZE,
     128 * flash_chips_detail::KIB,
     0x2201,
     {{{0x220C, 8 * flash_chips_detail::MIB, 64 * flash_chips_detail::KIB},      // 64 Mbit
       {0x2221, 16 * flash_chips_detail::MIB, 128 * flash_chips_detail::KIB},    // 128 Mbit
       {0x2222, 32 * flash_chips_detail::MIB, 128 * flash_chips_detail::KIB},    // 256 Mbit
       {0x2223, 64 * flash_chips_detail::MIB, 128 * flash_chips_detail::KIB},    // 512 Mbit
       {0x2228, 128 * flash_chips_detail::MIB, 128 * flash_chips_detail::KIB}}}, // 1 Gbit
     flash_chips_detail::SECTOR_ERASE_LIMIT_MS,
     flash_chips_detail::CHIP_ERASE_LIMIT_MS},
    // Every other flash chip: one chip erase, plain programming, size unknown.
    {0,
     0,
     EraseMethod::Chip,
     &DeviceLink::program_data,
     PIECE_SIZE,
     0,
     0,
     {},
     flash_chips_detail::SECTOR_ERASE_LIMIT_MS,
     flash_chips_detail::CHIP_ERASE_LIMIT_MS},
}};

namespace flash_chips_detail {

// The job erases per chunk: a sector must either tile a chunk or be a whole
// number of chunks, so that every sector a chunk touches is erased exactly
// once, before its first byte is programmed.
constexpr bool fits_chunks(int64_t sector) {
    return sector > 0 && (CHUNK_SIZE % sector == 0 || sector % CHUNK_SIZE == 0);
}

constexpr bool table_is_sound() {
    for (const ChipFamily &f : FLASH_CHIP_FAMILIES) {
        if (f.erase == EraseMethod::Sector && !fits_chunks(f.sector_size))
            return false;
        for (const ChipDensity &d : f.densities) {
            if (d.code == 0)
                continue;
            if (!fits_chunks(d.sector_size) || d.size % d.sector_size != 0)
                return false;
        }
        if (f.sector_erase_limit_ms <= 0 || f.chip_erase_limit_ms <= 0)
            return false;
    }
    // The last row takes every chip, so that each one gets a plan.
    return FLASH_CHIP_FAMILIES.back().id_mask == 0;
}
static_assert(table_is_sound(), "every flash chip family must be one the job can erase");
} // namespace flash_chips_detail
