// The command sequences of the cartridge's NOR flash chip (AMD/JEDEC command
// set), built from the device's bus primitives: reset, identification, chip and
// sector erase with their completion polls, the flash test on the ID block and
// the choice between the two ways of erasing and programming.
#pragma once

#include "flash_chips.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// Unlock cycles go to word 0x555 and word 0x2AA of the chip. The second one is
// sent as the odd byte address 0x10000555 (not 0x10000554): that is what the
// interface expects and what it has always been given.
constexpr uint32_t UNLOCK_ADDR_1 = 0x10000AAA; // first unlock cycle and every command cycle
constexpr uint32_t UNLOCK_ADDR_2 = 0x10000555; // second unlock cycle

// Bytes read at CART_BASE in autoselect mode; they land in the link's transfer_buffer.
constexpr int ID_BLOCK_SIZE = 2048;

// Command words; the high byte is always 0.
constexpr int FLASH_UNLOCK_1 = 0x00AA;
constexpr int FLASH_UNLOCK_2 = 0x0055;
constexpr int FLASH_RESET = 0x00F0;      // back to read mode, also out of autoselect
constexpr int FLASH_AUTOSELECT = 0x0090; // identification mode
constexpr int FLASH_ERASE_SETUP = 0x0080;
constexpr int FLASH_CHIP_ERASE = 0x0010;
constexpr int FLASH_SECTOR_ERASE = 0x0030;

// Status bits of a word read while the chip runs an embedded erase.
constexpr int FLASH_DQ7 = 0x80; // data polling: 0 while erasing, 1 (erased data) when done
constexpr int FLASH_DQ6 = 0x40; // toggles on every read while an embedded algorithm runs
constexpr int FLASH_DQ5 = 0x20; // exceeded timing limits: the erase failed

// ---- Sequences (each returns false when one of its commands could not be sent) ----

// Unlock, unlock, reset: the chip goes back to read mode.
bool reset_flash(DeviceLink &link);
enum class IdRead {
    Done,
    NotSent,    // a command could not be written to the device
    ReadFailed, // every command went out, but the data window returned nothing
};
// Reset, then autoselect, the ID block into the link's transfer_buffer, then reset again
// (always, so the chip is back in read mode whatever the block holds). The
// block is cleared first, so a read that fails leaves zeros, never old data.
// At another address than CART_BASE it is read from there: a chip answers
// its ID anywhere inside itself, and past its end nothing does.
IdRead read_flash_id(DeviceLink &link, uint32_t address = CART_BASE);
// A single reset write, then the six cycles of a chip erase. Returns at once;
// the caller polls CART_BASE with chip_erase_poll().
bool erase_chip(DeviceLink &link);

// ---- The flash test and the chip choice, on an ID block ----

// The identification data repeats (bytes 0-7 equal bytes 32-39) and the
// manufacturer word is neither 0x0000 nor 0xFFFF: a flash chip answered,
// not a mask ROM or an empty slot.
bool is_flash_id(const uint8_t *id_block);
bool is_flash_id(DeviceLink &link); // on its transfer_buffer

// The row of FLASH_CHIP_FAMILIES that the block's first word picks (the last
// row, every other flash chip, when no earlier one matches).
const ChipFamily &flash_chip_family(const uint8_t *id_block);

// True when the chip's family erases sector by sector before each chunk (and
// programs with buffered writes); false: one chip erase, plain programming.
bool sector_mode(const uint8_t *id_block);

// The chip's size in bytes where its ID block tells it, else 0. A family with
// a density word answers two more device-code words (16-bit words 14 and 15
// of the block), the first of which names the part.
int64_t flash_chip_size(const uint8_t *id_block);

// How a flash job erases and programs the chip it identified; decided once.
struct FlashPlan {
    bool sector_mode; // erase each chunk's sectors right before it
    // The device's program command for the chip.
    bool (DeviceLink::*program)(uint32_t, uint8_t *, int, ErasedPieces);
    int piece_size;                // payload bytes per program sector
    int64_t chip_size;             // bytes, 0 when the ID does not tell
    int64_t sector_size;           // bytes one sector erase clears (sector mode)
    int64_t sector_erase_limit_ms; // bounds of the erase waits for this chip
    int64_t chip_erase_limit_ms;
};
FlashPlan flash_plan(const uint8_t *id_block);

// The addresses of the sector erases that clear the chunk at chunk_offset
// (bytes from CART_BASE) before it is programmed: every sector starting
// inside the chunk, so a sector smaller than a chunk is erased several
// times over the chunk and one larger than a chunk only at the chunk that
// begins it. None for a chip that is erased whole.
std::vector<uint32_t> sector_erases_for_chunk(const FlashPlan &plan, int64_t chunk_offset);

// ---- Completion polls ----

enum class PollState {
    Busy,       // still erasing
    Done,       // the completion test is met
    ReadFailed, // read_word answered -1: the status is unknown, not "finished"
    Failed,     // DQ5 set while DQ7 still reads busy: the chip gave up
};

// Chip erase: done when the low byte reads 0xFF (the erased state); the high
// byte does not matter.
PollState chip_erase_poll(int word);
// Sector erase: done when DQ7 (bit 7) reads 1.
PollState sector_erase_poll(int word);

// ---- Bounded waits ----

enum class EraseResult {
    Done,
    NotSent,     // a command of the sequence could not be written to the device
    ReadFailed,  // a status read failed (-1)
    EraseFailed, // the chip reported DQ5 (it has been reset out of its error state)
    TimedOut,    // still busy after the time limit: the chip may still be erasing
    Canceled,    // Stop was pressed during the wait; the erase has finished since
};

// Upper bounds of the two erase waits in milliseconds of wall time. The poll
// rate depends on the link, so the waits measure time, not polls. Each chip
// family has its own (flash_plan() hands them out); these are the ones for a
// chip not yet identified: the longest sector and chip bounds of the table.
int64_t sector_erase_time_limit_ms();
int64_t chip_erase_time_limit_ms();
// Replaces both bounds, for every chip (tests use short ones to reach the
// time-out quickly); a value <= 0 restores the table's. Set it before a job
// starts.
void set_erase_time_limits(int64_t sector_ms, int64_t chip_ms);

// Called after a poll that chip_erase_poll() or sector_erase_poll() classed as
// Failed: data sheets ask for one more read, since DQ7 may switch to the data
// at the same moment DQ5 rises. Returns the verdict of that read (Failed
// unless it reads Done or the read fails).
PollState confirm_erase_failure(DeviceLink &link, uint32_t address, PollState (*classify)(int));

// What a wait reports back to the job while it polls.
struct EraseWatch {
    // Looked at after every busy poll. A Stop never abandons an erase: while
    // the chip erases it ignores every command and answers every read with
    // its status, so a job that walked away would leave the next one talking
    // to a busy chip. The wait goes on to the chip's answer and then reports
    // Canceled.
    const std::atomic<int> *cancel = nullptr;
    // After every poll with the number of polls so far after the first (0 for
    // the first poll itself).
    std::function<void(int)> polled;
    // Once, when Stop is first seen while the chip is still busy.
    std::function<void()> finishing;
};

// Polls address, without pause, until classify says done or failed, a read
// fails, or limit_ms have passed since the first poll. A chip that reports
// failure is reset (it stays in its error state until then).
EraseResult wait_for_erase(DeviceLink &link, uint32_t address, PollState (*classify)(int),
                           int64_t limit_ms, const EraseWatch &watch = {});

// The six cycles of a sector erase for the sector holding address, then DQ7
// polling at address with wait_for_erase and limit_ms.
EraseResult erase_sector(DeviceLink &link, uint32_t address, int64_t limit_ms,
                         const EraseWatch &watch = {});

// ---- A chip that is still busy ----

enum class IdleResult {
    Idle,         // two reads agree in DQ6: no embedded algorithm runs
    ReadFailed,   // a status read failed (-1)
    NotSent,      // the reset of a chip that gave up could not be written
    NeverSettled, // still toggling after the time limit
    Canceled,     // Stop while waiting for a chip this job did not start
};

// An erase that another job started (and could not see to its end: a killed
// process, an unplugged cable, a time-out) may still be running. Reads at
// CART_BASE then return the toggling status instead of data, and commands
// are ignored, so nothing may be sent before the chip settles. Reads twice;
// if DQ6 differs, calls busy() once and keeps reading until two reads agree,
// within limit_ms. A chip that toggles with DQ5 set has given up on its
// erase: it is reset and watched again.
IdleResult wait_until_idle(DeviceLink &link, int64_t limit_ms, const std::atomic<int> *cancel,
                           const std::function<void()> &busy);
