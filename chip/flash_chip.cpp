#include "flash_chip.h"

#include "bytes.h"
#include "device.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

// Overrides of every chip's erase bounds (tests); 0: the table's. Written
// before a job starts, read on the worker: QThread::start orders them.
int64_t sector_limit_override_ms = 0;
int64_t chip_limit_override_ms = 0;

// Before the chip is identified (an earlier job's erase may still run), a
// wait allows as long as the slowest family may take.
int64_t longest_limit_ms(int64_t ChipFamily::*limit) {
    int64_t longest = 0;
    for (const ChipFamily &f : FLASH_CHIP_FAMILIES)
        longest = std::max(longest, f.*limit);
    return longest;
}

// The two unlock cycles that open every command.
bool unlock(DeviceLink &link) {
    return link.write_word(UNLOCK_ADDR_1, FLASH_UNLOCK_1) &&
           link.write_word(UNLOCK_ADDR_2, FLASH_UNLOCK_2);
}

} // namespace

bool reset_flash(DeviceLink &link) {
    return unlock(link) && link.write_word(CART_BASE, FLASH_RESET);
}

IdRead read_flash_id(DeviceLink &link, uint32_t address) {
    uint8_t *const transfer_buffer = link.transfer_buffer();
    std::memset(transfer_buffer, 0, ID_BLOCK_SIZE);
    IdRead result = IdRead::Done;
    // The block read is the read command and one read of the data window, as
    // read_block does it, taken apart so that a command that did not go out
    // and a window that answered nothing are told apart.
    if (!(reset_flash(link) && unlock(link) && link.write_word(UNLOCK_ADDR_1, FLASH_AUTOSELECT) &&
          link.start_stream(address)))
        result = IdRead::NotSent;
    else if (link.read_stream(transfer_buffer, ID_BLOCK_SIZE, 0) <= 0)
        result = IdRead::ReadFailed;
    // Leave autoselect mode even when something above failed: a chip left in
    // it would answer every later read with its ID.
    if (!reset_flash(link) && result == IdRead::Done)
        result = IdRead::NotSent;
    return result;
}

bool erase_chip(DeviceLink &link) {
    return link.write_word(CART_BASE, FLASH_RESET) && unlock(link) &&
           link.write_word(UNLOCK_ADDR_1, FLASH_ERASE_SETUP) && unlock(link) &&
           link.write_word(UNLOCK_ADDR_1, FLASH_CHIP_ERASE);
}

bool is_flash_id(const uint8_t *id_block) {
    if (load_le32(id_block) != load_le32(id_block + 32))
        return false;
    if (load_le32(id_block + 4) != load_le32(id_block + 36))
        return false;
    const uint16_t manufacturer = load_le16(id_block);
    return manufacturer != 0x0000 && manufacturer != 0xFFFF;
}

bool is_flash_id(DeviceLink &link) {
    return is_flash_id(link.transfer_buffer());
}

const ChipFamily &flash_chip_family(const uint8_t *id_block) {
    const uint32_t id = load_le32(id_block);
    for (const ChipFamily &f : FLASH_CHIP_FAMILIES) {
        if ((id & f.id_mask) == f.id)
            return f;
    }
    return FLASH_CHIP_FAMILIES.back(); // not reached: the last row matches every ID
}

namespace {

// The part the block's words 14 and 15 name within its family, or nullptr.
const ChipDensity *chip_density(const ChipFamily &family, const uint8_t *id_block) {
    if (family.density_word == 0 || load_le16(id_block + 30) != family.density_word)
        return nullptr;
    const uint16_t code = load_le16(id_block + 28);
    for (const ChipDensity &d : family.densities) {
        if (d.code != 0 && d.code == code)
            return &d;
    }
    return nullptr;
}

} // namespace

bool sector_mode(const uint8_t *id_block) {
    return flash_chip_family(id_block).erase == EraseMethod::Sector;
}

int64_t flash_chip_size(const uint8_t *id_block) {
    const ChipDensity *density = chip_density(flash_chip_family(id_block), id_block);
    return density ? density->size : 0;
}

FlashPlan flash_plan(const uint8_t *id_block) {
    const ChipFamily &family = flash_chip_family(id_block);
    const ChipDensity *density = chip_density(family, id_block);
    FlashPlan plan{};
    plan.sector_mode = family.erase == EraseMethod::Sector;
    plan.program = family.program;
    plan.piece_size = family.piece_size;
    plan.chip_size = density ? density->size : 0;
    // The chip does not report its sectors: the part its density code names
    // tells them, else the family's usual size.
    plan.sector_size = density ? density->sector_size : family.sector_size;
    plan.sector_erase_limit_ms =
        sector_limit_override_ms > 0 ? sector_limit_override_ms : family.sector_erase_limit_ms;
    plan.chip_erase_limit_ms =
        chip_limit_override_ms > 0 ? chip_limit_override_ms : family.chip_erase_limit_ms;
    return plan;
}

std::vector<uint32_t> sector_erases_for_chunk(const FlashPlan &plan, int64_t chunk_offset) {
    std::vector<uint32_t> addresses;
    if (!plan.sector_mode || plan.sector_size <= 0)
        return addresses;
    // The first sector boundary at or after the chunk's start.
    int64_t at = (chunk_offset + plan.sector_size - 1) / plan.sector_size * plan.sector_size;
    for (; at < chunk_offset + CHUNK_SIZE; at += plan.sector_size)
        addresses.push_back(CART_BASE + uint32_t(at));
    return addresses;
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
    return sector_limit_override_ms > 0 ? sector_limit_override_ms
                                        : longest_limit_ms(&ChipFamily::sector_erase_limit_ms);
}
int64_t chip_erase_time_limit_ms() {
    return chip_limit_override_ms > 0 ? chip_limit_override_ms
                                      : longest_limit_ms(&ChipFamily::chip_erase_limit_ms);
}

void set_erase_time_limits(int64_t sector_ms, int64_t chip_ms) {
    sector_limit_override_ms = std::max<int64_t>(sector_ms, 0);
    chip_limit_override_ms = std::max<int64_t>(chip_ms, 0);
}

PollState confirm_erase_failure(DeviceLink &link, uint32_t address, PollState (*classify)(int)) {
    const PollState again = classify(link.read_word(address));
    if (again == PollState::Done || again == PollState::ReadFailed)
        return again;
    return PollState::Failed;
}

EraseResult wait_for_erase(DeviceLink &link, uint32_t address, PollState (*classify)(int),
                           int64_t limit_ms, const EraseWatch &watch) {
    using clock = std::chrono::steady_clock;
    PollState state = classify(link.read_word(address));
    const auto deadline = clock::now() + std::chrono::milliseconds(limit_ms);
    bool stop_seen = false;
    int polls = 0;
    for (;;) {
        if (watch.polled)
            watch.polled(polls);
        if (state == PollState::Failed)
            state = confirm_erase_failure(link, address, classify);
        switch (state) {
        case PollState::Done:
            return stop_seen ? EraseResult::Canceled : EraseResult::Done;
        case PollState::ReadFailed:
            return EraseResult::ReadFailed;
        case PollState::Failed:
            // A chip that gave up stays in its error state until reset.
            reset_flash(link);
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
        state = classify(link.read_word(address));
        ++polls;
    }
}

EraseResult erase_sector(DeviceLink &link, uint32_t address, int64_t limit_ms,
                         const EraseWatch &watch) {
    if (!(unlock(link) && link.write_word(UNLOCK_ADDR_1, FLASH_ERASE_SETUP) && unlock(link) &&
          link.write_word(address, FLASH_SECTOR_ERASE)))
        return EraseResult::NotSent;
    return wait_for_erase(link, address, sector_erase_poll, limit_ms, watch);
}

IdleResult wait_until_idle(DeviceLink &link, int64_t limit_ms, const std::atomic<int> *cancel,
                           const std::function<void()> &busy) {
    using clock = std::chrono::steady_clock;
    int previous = link.read_word(CART_BASE);
    if (previous < 0)
        return IdleResult::ReadFailed;
    const auto deadline = clock::now() + std::chrono::milliseconds(limit_ms);
    bool told = false;
    bool reset_sent = false;
    for (;;) {
        const int word = link.read_word(CART_BASE);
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
            if (!reset_flash(link))
                return IdleResult::NotSent;
            previous = link.read_word(CART_BASE);
            if (previous < 0)
                return IdleResult::ReadFailed;
        }
    }
}
