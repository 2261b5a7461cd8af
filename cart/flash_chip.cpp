#include "flash_chip.h"

#include "bytes.h"
#include "device.h"

#include <chrono>
#include <cstring>

namespace {

// Bounds of the erase waits. Data sheets of the parallel NOR parts these
// cartridges carry give a 128 KiB sector erase of typically 0.5-1 s and at
// most about 3.5 s; 30 s is nearly ten times that, so only a chip that will
// never answer runs into it. A chip erase is the sector time over the whole
// part: a 64 MiB chip has 512 sectors, typically 4-8 minutes in all, and
// data-sheet maxima reach about 17 minutes; 30 minutes stays above every
// working chip while still ending a wait on a chip that never reports done.
constexpr int64_t DEFAULT_SECTOR_ERASE_LIMIT_MS = int64_t{30} * 1000;
constexpr int64_t DEFAULT_CHIP_ERASE_LIMIT_MS = int64_t{30} * 60 * 1000;

// Written before a job starts, read on the worker: QThread::start orders them.
int64_t sector_limit_ms = DEFAULT_SECTOR_ERASE_LIMIT_MS;
int64_t chip_limit_ms = DEFAULT_CHIP_ERASE_LIMIT_MS;

// The two unlock cycles that open every command.
bool unlock() {
    return write_word(UNLOCK_ADDR_1, FLASH_UNLOCK_1) && write_word(UNLOCK_ADDR_2, FLASH_UNLOCK_2);
}

} // namespace

bool reset_flash() {
    return unlock() && write_word(CART_BASE, FLASH_RESET);
}

IdRead read_flash_id() {
    std::memset(transfer_buffer, 0, ID_BLOCK_SIZE);
    IdRead result = IdRead::Done;
    // The block read is the read command and one read of the data window, as
    // read_block does it, taken apart so that a command that did not go out
    // and a window that answered nothing are told apart.
    if (!(reset_flash() && unlock() && write_word(UNLOCK_ADDR_1, FLASH_AUTOSELECT) &&
          start_stream(CART_BASE)))
        result = IdRead::NotSent;
    else if (read_stream(transfer_buffer, ID_BLOCK_SIZE, 0) <= 0)
        result = IdRead::ReadFailed;
    // Leave autoselect mode even when something above failed: a chip left in
    // it would answer every later read with its ID.
    if (!reset_flash() && result == IdRead::Done)
        result = IdRead::NotSent;
    return result;
}

bool erase_chip() {
    return write_word(CART_BASE, FLASH_RESET) && unlock() &&
           write_word(UNLOCK_ADDR_1, FLASH_ERASE_SETUP) && unlock() &&
           write_word(UNLOCK_ADDR_1, FLASH_CHIP_ERASE);
}

bool is_flash_id(const uint8_t *id_block) {
    if (load_le32(id_block) != load_le32(id_block + 32))
        return false;
    if (load_le32(id_block + 4) != load_le32(id_block + 36))
        return false;
    const uint16_t manufacturer = load_le16(id_block);
    return manufacturer != 0x0000 && manufacturer != 0xFFFF;
}

bool is_flash_id() {
    return is_flash_id(transfer_buffer);
}

bool sector_mode(const uint8_t *id_block) {
    return load_le32(id_block) == SECTOR_CHIP_ID;
}

int64_t flash_chip_size(const uint8_t *id_block) {
    if (load_le32(id_block) != SECTOR_CHIP_ID || load_le16(id_block + 30) != 0x2201)
        return 0;
    constexpr int64_t MIB = int64_t{1024} * 1024;
    switch (load_le16(id_block + 28)) {
    case 0x2221:
        return 16 * MIB; // 128 Mbit
    case 0x2222:
        return 32 * MIB; // 256 Mbit
    case 0x2223:
        return 64 * MIB; // 512 Mbit
    case 0x2228:
        return 128 * MIB; // 1 Gbit
    default:
        return 0;
    }
}

FlashPlan flash_plan(const uint8_t *id_block) {
    const int64_t size = flash_chip_size(id_block);
    if (sector_mode(id_block))
        return FlashPlan{true, program_data_buffered, BUFFERED_PIECE_SIZE, size};
    return FlashPlan{false, program_data, PIECE_SIZE, size};
}

PollState chip_erase_poll(int word) {
    if (word < 0)
        return PollState::ReadFailed;
    if ((word & 0xFF) == 0xFF)
        return PollState::Done;
    if ((word & FLASH_DQ5) && !(word & FLASH_DQ7))
        return PollState::Failed;
    return PollState::Busy;
}

PollState sector_erase_poll(int word) {
    if (word < 0)
        return PollState::ReadFailed;
    if (word & FLASH_DQ7)
        return PollState::Done;
    if (word & FLASH_DQ5)
        return PollState::Failed;
    return PollState::Busy;
}

int64_t sector_erase_time_limit_ms() {
    return sector_limit_ms;
}
int64_t chip_erase_time_limit_ms() {
    return chip_limit_ms;
}

void set_erase_time_limits(int64_t sector_ms, int64_t chip_ms) {
    sector_limit_ms = sector_ms > 0 ? sector_ms : DEFAULT_SECTOR_ERASE_LIMIT_MS;
    chip_limit_ms = chip_ms > 0 ? chip_ms : DEFAULT_CHIP_ERASE_LIMIT_MS;
}

PollState confirm_erase_failure(uint32_t address, PollState (*classify)(int)) {
    const PollState again = classify(read_word(address));
    if (again == PollState::Done || again == PollState::ReadFailed)
        return again;
    return PollState::Failed;
}

EraseResult wait_for_erase(uint32_t address, PollState (*classify)(int), int64_t limit_ms,
                           const EraseWatch &watch) {
    using clock = std::chrono::steady_clock;
    PollState state = classify(read_word(address));
    const auto deadline = clock::now() + std::chrono::milliseconds(limit_ms);
    bool stop_seen = false;
    int polls = 0;
    for (;;) {
        if (watch.polled)
            watch.polled(polls);
        if (state == PollState::Failed)
            state = confirm_erase_failure(address, classify);
        switch (state) {
        case PollState::Done:
            return stop_seen ? EraseResult::Canceled : EraseResult::Done;
        case PollState::ReadFailed:
            return EraseResult::ReadFailed;
        case PollState::Failed:
            // A chip that gave up stays in its error state until reset.
            reset_flash();
            return EraseResult::EraseFailed;
        case PollState::Busy:
            break;
        }
        if (!stop_seen && watch.cancel && watch.cancel->load() != 0) {
            stop_seen = true;
            if (watch.finishing)
                watch.finishing();
        }
        if (clock::now() >= deadline)
            return EraseResult::TimedOut;
        state = classify(read_word(address));
        ++polls;
    }
}

EraseResult erase_sector(uint32_t address, const EraseWatch &watch) {
    if (!(unlock() && write_word(UNLOCK_ADDR_1, FLASH_ERASE_SETUP) && unlock() &&
          write_word(address, FLASH_SECTOR_ERASE)))
        return EraseResult::NotSent;
    return wait_for_erase(address, sector_erase_poll, sector_limit_ms, watch);
}

IdleResult wait_until_idle(int64_t limit_ms, const std::atomic<int> *cancel,
                           const std::function<void()> &busy) {
    using clock = std::chrono::steady_clock;
    int previous = read_word(CART_BASE);
    if (previous < 0)
        return IdleResult::ReadFailed;
    const auto deadline = clock::now() + std::chrono::milliseconds(limit_ms);
    bool told = false;
    bool reset_sent = false;
    for (;;) {
        const int word = read_word(CART_BASE);
        if (word < 0)
            return IdleResult::ReadFailed;
        if (((word ^ previous) & FLASH_DQ6) == 0)
            return IdleResult::Idle;
        if (!told) {
            told = true;
            if (busy)
                busy();
        }
        if (cancel && cancel->load() != 0)
            return IdleResult::Canceled;
        if (clock::now() >= deadline)
            return IdleResult::NeverSettled;
        previous = word;
        // DQ5 while still toggling: the embedded algorithm gave up and the
        // chip waits for a reset. One reset; a chip that goes on toggling
        // after it is watched like any busy chip.
        if (!reset_sent && (word & FLASH_DQ5)) {
            reset_sent = true;
            if (!reset_flash())
                return IdleResult::NotSent;
            previous = read_word(CART_BASE);
            if (previous < 0)
                return IdleResult::ReadFailed;
        }
    }
}
