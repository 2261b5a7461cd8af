/*
 * Models what sits in the cartridge slot as a byte vector that bus reads, word writes and bulk
 * program commands act on. The public base methods clip or check a bus address, turn it into an
 * offset and hand it to the virtual hooks, which index the vector without checks of their own. The
 * flash chip overrides those hooks with two linked states: a mode that decides what reads return,
 * and a cycle that follows a command sequence across word writes. A running erase ends only in
 * begin_read, so a caller of read has to call that first, as read_word does.
 */
#include "devsim_cartridge.h"

#include "devsim_clock.h"
#include "devsim_trace.h"

#include <algorithm>
#include <cstring>

namespace devsim {

// ---- Cartridge (mask ROM, or an empty slot when it has no contents) ----

Cartridge::Cartridge(std::vector<uint8_t> bus_order_contents)
    : data_(std::move(bus_order_contents)) {}

// Splits the range into at most three runs: below the cartridge, inside it, and past its end.
// Eight bytes from CART_BASE - 4 give four open-bus bytes, then four from offset 0. An empty slot
// has inside_begin equal to inside_end, so the middle run never occurs.
void Cartridge::read(uint64_t address, uint8_t *out, size_t count) {
    const uint64_t inside_begin = CART_BASE;
    const uint64_t inside_end = CART_BASE + data_.size();
    while (count > 0) {
        size_t n;
        if (address < inside_begin) {
            n = size_t(std::min<uint64_t>(count, inside_begin - address));
            std::memset(out, OPEN_BUS, n);
        } else if (address < inside_end) {
            n = size_t(std::min<uint64_t>(count, inside_end - address));
            read_inside(address - CART_BASE, out, n);
        } else {
            n = count;
            std::memset(out, OPEN_BUS, n);
        }
        out += n;
        address += n;
        count -= n;
    }
}

void Cartridge::read_inside(uint64_t offset, uint8_t *out, size_t count) {
    std::memcpy(out, data_.data() + offset, count);
}

// begin_read goes first because it may finish an erase, and this same read must then see the
// erased cells. The low byte comes first: bytes 37 80 make the word 0x8037.
uint16_t Cartridge::read_word(uint64_t address) {
    begin_read();
    uint8_t bytes[2];
    read(address & ~uint64_t(1), bytes, 2);
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void Cartridge::write_word(uint64_t address, uint16_t value) {
    // The lower bound is tested first, so the subtraction cannot wrap.
    if (address < CART_BASE || address - CART_BASE >= data_.size())
        return;
    // Clearing the low bit gives the hook the offset of the word's low byte; the high byte is at
    // offset + 1.
    write_word_inside((address - CART_BASE) & ~uint64_t(1), value);
}

// Clips the payload at both ends and programs what is left. Sixteen bytes at CART_BASE - 4 become
// twelve bytes at offset 0, and the result is still nullptr if the chip accepts them: dropped
// bytes are not reported.
const char *Cartridge::program(uint64_t address, const uint8_t *bytes, size_t count) {
    if (address < CART_BASE) {
        const uint64_t skip = std::min<uint64_t>(count, CART_BASE - address);
        address += skip;
        bytes += skip;
        count -= size_t(skip);
    }
    // If the whole payload lay below the cartridge, this wraps, but count is then 0 and the next
    // test returns before the offset is used.
    const uint64_t offset = address - CART_BASE;
    if (count == 0 || offset >= data_.size())
        return "outside the cartridge";
    count = size_t(std::min<uint64_t>(count, data_.size() - offset));
    return program_inside(offset, bytes, count);
}

// ---- NOR flash ----

FlashCartridge::FlashCartridge(const FlashConfig &config, const std::vector<uint8_t> &preload)
    : Cartridge(std::vector<uint8_t>(config.size, 0xFF)), config_(config) {
    // A preload longer than the chip is cut off at its end; a shorter one leaves the 0xFF fill
    // behind it.
    std::copy(preload.begin(), preload.begin() + std::min(preload.size(), data_.size()),
              data_.begin());
}

void FlashCartridge::fault(const char *what) {
    TraceLine(trace_, "fault").str("fault", what).emit();
}

void FlashCartridge::reset_to_read() {
    if (mode_ == Mode::Erasing)
        return; // an embedded erase cannot be interrupted by a reset
    // Leaves autoselect or a failed erase, and also drops a half-entered command sequence.
    mode_ = Mode::ReadArray;
    cycle_ = Cycle::Idle;
}

// Only records the range and the start. The cells keep their old contents until begin_read finds
// the time up, so an erase that fails can leave them untouched.
void FlashCartridge::start_erase(uint64_t offset, uint64_t count, bool whole_chip) {
    mode_ = Mode::Erasing;
    erase_offset_ = offset;
    erase_count_ = count;
    erase_polls_seen_ = 0;
    erase_started_ = std::chrono::steady_clock::now();
    TraceLine line(trace_, "erase");
    line.num("offset", int64_t(offset)).num("count", int64_t(count));
    // erase_started returns the end time without moving the clock, so the difference traced here
    // is the full length of the erase.
    if (clock_) {
        erase_ends_ns_ = clock_->erase_started(whole_chip, data_.size());
        line.millis("ms", erase_ends_ns_ - clock_->now_ns());
    }
    line.emit();
    if (config_.fault_erase_never_ends)
        fault("erase_never_ends");
}

bool FlashCartridge::erase_time_is_up() const {
    if (config_.fault_erase_never_ends)
        return false;
    // With a clock, modelled time alone decides; the poll count only makes begin_read jump the
    // clock.
    if (clock_)
        return clock_->now_ns() >= erase_ends_ns_;
    // Without a clock, polls and wall time both apply and whichever is reached first ends the
    // erase. If both are negative, it never ends.
    if (config_.erase_polls >= 0 && erase_polls_seen_ >= config_.erase_polls)
        return true;
    if (config_.erase_ms >= 0) {
        const auto elapsed = std::chrono::steady_clock::now() - erase_started_;
        if (elapsed >= std::chrono::milliseconds(config_.erase_ms))
            return true;
    }
    return false;
}

void FlashCartridge::begin_read() {
    if (mode_ != Mode::Erasing)
        return;
    // The test comes before the count. With erase_polls at 3 and no clock, calls one to three
    // count up and their reads get status bits; the fourth finds 3 >= 3 and ends the erase.
    if (!erase_time_is_up()) {
        ++erase_polls_seen_;
        // The real program polls all through an erase, each poll inside the
        // chip's busy time. Rather than make it poll for minutes of wall
        // time, the clock jumps to the erase's end after a few busy answers:
        // the erase is counted once, and the polls it covered not again.
        if (clock_ && !config_.fault_erase_never_ends && config_.erase_polls >= 0 &&
            erase_polls_seen_ >= config_.erase_polls)
            clock_->wait_until(erase_ends_ns_);
        // Returning even after a jump keeps the chip busy for this read; the next call finds the
        // time up. So with a clock, even erase_polls at 0 gives one busy answer for an erase that
        // takes time.
        return;
    }
    if (config_.fault_erase_fails) {
        // The chip gives up with DQ5 set and leaves the cells as they were;
        // only a reset brings it back to reading the array.
        mode_ = Mode::EraseFailed;
        fault("erase_fails");
        return;
    }
    // Filled before the mode changes and before the caller's read, which therefore already returns
    // 0xFF from the erased range.
    std::memset(data_.data() + erase_offset_, 0xFF, size_t(erase_count_));
    mode_ = Mode::ReadArray;
}

uint16_t FlashCartridge::id_word(uint64_t word_index) const {
    // The block repeats, so word 17 answers like word 1. The default chip_id 0x227E0001 gives
    // 0x0001 for word 0 and 0x227E for word 1.
    switch (word_index % ID_BLOCK_WORDS) {
    case 0:
        return static_cast<uint16_t>(config_.chip_id & 0xFFFF); // manufacturer code
    case 1:
        return static_cast<uint16_t>(config_.chip_id >> 16); // device code
    case 14:
    case 15:
        return extended_id_word(word_index % ID_BLOCK_WORDS);
    default:
        return 0; // sector protection and the rest: nothing protected, nothing more to tell
    }
}

uint16_t FlashCartridge::extended_id_word(uint64_t word) const {
    // The 0x227E family answers two more device-code words, the first naming
    // the density. Other chips, and sizes no part of the family has, tell nothing.
    if ((config_.chip_id >> 16) != 0x227E)
        return 0;
    constexpr uint64_t MIB = 1024 * 1024;
    uint16_t density = 0;
    switch (config_.size) {
    case 8 * MIB:
        // The family's 64 Mbit part has 64 KiB sectors; an 8 MiB chip with
        // other sectors is none of its parts.
        if (config_.sector_size != 64 * 1024)
            return 0;
        density = 0x220C;
        break;
    case 16 * MIB:
        density = 0x2221;
        break;
    case 32 * MIB:
        density = 0x2222;
        break;
    case 64 * MIB:
        density = 0x2223;
        break;
    case 128 * MIB:
        density = 0x2228;
        break;
    default:
        return 0;
    }
    // id_word passes only 14 or 15. A 64 MiB chip of this family answers 0x2223, then 0x2201.
    return word == 14 ? density : 0x2201;
}

void FlashCartridge::read_inside(uint64_t offset, uint8_t *out, size_t count) {
    switch (mode_) {
    case Mode::ReadArray:
        Cartridge::read_inside(offset, out, count);
        return;
    case Mode::Autoselect:
        // Bytes come out low first, as from the array: with the default chip_id, offset 2 gives
        // 0x7E and offset 3 gives 0x22.
        for (size_t i = 0; i < count; ++i) {
            const uint64_t o = offset + i;
            const uint16_t w = id_word(o >> 1);
            out[i] = static_cast<uint8_t>((o & 1) ? (w >> 8) : (w & 0xFF));
        }
        return;
    case Mode::Erasing:
    case Mode::EraseFailed:
        for (size_t i = 0; i < count; ++i) {
            const uint64_t o = offset + i;
            if (o & 1) {
                out[i] = 0; // DQ15..DQ8 carry nothing while the chip is busy
                continue;
            }
            // Flips once for each even byte, so successive words differ even within one block
            // read. Starting from false, words in the erasing range read 0x4C, 0x08, 0x4C; outside
            // it DQ2 stays clear and they read 0x48, 0x08, 0x48. DQ7 is never set here.
            toggle_ = !toggle_;
            const bool in_erase = o >= erase_offset_ && o - erase_offset_ < erase_count_;
            uint8_t status = DQ3_ERASE_STARTED;
            if (toggle_)
                status |= DQ6_TOGGLE;
            if (toggle_ && in_erase)
                status |= DQ2_SECTOR_TOGGLE;
            if (mode_ == Mode::EraseFailed)
                status |= DQ5_FAILED;
            out[i] = status;
        }
        return;
    }
}

uint8_t FlashCartridge::program_byte(uint64_t offset, uint8_t cell, uint8_t wanted) {
    // Programming can only clear bits: a cell of 0xF0 programmed with 0x3C holds 0x30.
    uint8_t result = cell & wanted;
    const bool once = config_.fault_bad_program_once.count(offset) != 0;
    // A cell that is already 0 has no 1 bit to get wrong, so it programs normally and a one-time
    // fault stays pending.
    if ((once || config_.fault_bad_program.count(offset)) && cell != 0) {
        if (once)
            config_.fault_bad_program_once.erase(offset);
        // One cell that was 1 before misbehaves: it stays 1 when it should
        // have gone to 0, or drops to 0 when it should have stayed 1.
        const uint8_t bit = cell & uint8_t(-cell);
        // The bit is the cell's lowest 1, and the XOR makes it wrong either way. For a cell of
        // 0xFC it is 0x04: wanted 0xF0 ends as 0xF4, and wanted 0xFF ends as 0xF8.
        result ^= bit;
        TraceLine(trace_, "fault")
            .str("fault", "bad_program")
            .num("addr", int64_t(CART_BASE + offset))
            .emit();
    }
    return result;
}

void FlashCartridge::write_word_inside(uint64_t offset, uint16_t value) {
    const uint8_t data = static_cast<uint8_t>(value & 0xFF); // commands live on DQ7..DQ0
    // Only the low eleven word-address bits count, so an unlock works at any multiple of 0x800
    // words: byte offsets 0xAAA and 0x2AAA both decode to 0x555.
    const uint64_t decoded = (offset >> 1) & UNLOCK_DECODE_MASK;

    if (mode_ == Mode::Erasing)
        return;
    if (mode_ == Mode::EraseFailed) {
        if (data == 0xF0)
            reset_to_read();
        return;
    }
    // Has to come before the reset test: a data word such as 0x12F0 has 0xF0 in its low byte and
    // would otherwise be lost as a reset.
    if (cycle_ == Cycle::ProgramWord) {
        data_[offset] = program_byte(offset, data_[offset], static_cast<uint8_t>(value & 0xFF));
        data_[offset + 1] =
            program_byte(offset + 1, data_[offset + 1], static_cast<uint8_t>(value >> 8));
        cycle_ = Cycle::Idle;
        return;
    }
    if (data == 0xF0) { // reset, at any address and between any cycles
        reset_to_read();
        return;
    }
    // Each command needs 0xAA at word 0x555, 0x55 at word 0x2AA, then its code at 0x555. A write
    // that does not fit returns to Idle and is not tried again as a first unlock: a second 0xAA at
    // 0x555 cancels the sequence.
    switch (cycle_) {
    case Cycle::Idle:
        cycle_ = (decoded == UNLOCK_WORD_1 && data == 0xAA) ? Cycle::Unlocked1 : Cycle::Idle;
        break;
    case Cycle::Unlocked1:
        cycle_ = (decoded == UNLOCK_WORD_2 && data == 0x55) ? Cycle::Unlocked2 : Cycle::Idle;
        break;
    case Cycle::Unlocked2:
        cycle_ = Cycle::Idle;
        if (decoded != UNLOCK_WORD_1)
            break;
        // Erase and program are taken only while reading the array, so autoselect has to be left
        // by a reset first.
        if (data == 0x90)
            mode_ = Mode::Autoselect;
        else if (data == 0x80 && mode_ == Mode::ReadArray)
            cycle_ = Cycle::EraseSetup;
        else if (data == 0xA0 && mode_ == Mode::ReadArray)
            cycle_ = Cycle::ProgramWord;
        break;
    case Cycle::EraseSetup:
        cycle_ = (decoded == UNLOCK_WORD_1 && data == 0xAA) ? Cycle::EraseUnlocked1 : Cycle::Idle;
        break;
    case Cycle::EraseUnlocked1:
        cycle_ = (decoded == UNLOCK_WORD_2 && data == 0x55) ? Cycle::EraseUnlocked2 : Cycle::Idle;
        break;
    case Cycle::EraseUnlocked2:
        cycle_ = Cycle::Idle;
        // A chip erase needs the unlock address, but for a sector erase the address names the
        // sector, so any is accepted.
        if (decoded == UNLOCK_WORD_1 && data == 0x10) {
            start_erase(0, data_.size(), true);
        } else if (data == 0x30) {
            // Rounds down to the sector start: with 128 KiB sectors, offset 0x25000 gives 0x20000.
            // The length is clipped for a chip whose last sector is short.
            const uint64_t begin = offset - offset % config_.sector_size;
            start_erase(begin, std::min<uint64_t>(config_.sector_size, data_.size() - begin),
                        false);
        }
        break;
    case Cycle::ProgramWord:
        break; // handled above
    }
}

const char *FlashCartridge::program_inside(uint64_t offset, const uint8_t *bytes, size_t count) {
    switch (mode_) {
    case Mode::Autoselect:
        return "flash in autoselect mode";
    case Mode::Erasing:
        return "flash busy erasing";
    case Mode::EraseFailed:
        return "flash erase failed, not reset";
    case Mode::ReadArray:
        break;
    }
    // A bulk program drops a half-entered sequence, so the next word write starts from Idle.
    cycle_ = Cycle::Idle;
    uint8_t *cells = data_.data() + offset;
    if (config_.fault_bad_program.empty() && config_.fault_bad_program_once.empty()) {
        // Eight cells at a time; this runs for every byte of every program command.
        size_t i = 0;
        // AND works bit by bit, so the host's byte order does not matter, and memcpy allows
        // unaligned pointers.
        for (; i + 8 <= count; i += 8) {
            uint64_t c, b;
            std::memcpy(&c, cells + i, 8);
            std::memcpy(&b, bytes + i, 8);
            c &= b;
            std::memcpy(cells + i, &c, 8);
        }
        for (; i < count; ++i)
            cells[i] &= bytes[i];
    } else {
        for (size_t i = 0; i < count; ++i)
            cells[i] = program_byte(offset + i, cells[i], bytes[i]);
    }
    return nullptr;
}

// ---- Images ----

bool image_to_bus_order(const std::vector<uint8_t> &image, uint64_t max_size,
                        std::vector<uint8_t> &bus, std::string &error) {
    if (image.empty()) {
        error = "the image is empty";
        return false;
    }
    if (image.size() > max_size) {
        error = "the image holds " + std::to_string(image.size()) +
                " bytes, more than the cartridge's " + std::to_string(max_size);
        return false;
    }
    enum class Order { BigEndian, ByteSwapped, LittleEndian };
    Order order = Order::BigEndian;
    // An image under four bytes cannot be recognised and stays big-endian.
    if (image.size() >= 4) {
        if (image[0] == 0x37 && image[1] == 0x80 && image[2] == 0x40 && image[3] == 0x12)
            order = Order::ByteSwapped;
        else if (image[0] == 0x40 && image[1] == 0x12 && image[2] == 0x37 && image[3] == 0x80)
            order = Order::LittleEndian;
    }
    // Little-endian order moves bytes across four, so six bytes pass in the other orders but not
    // in this one.
    const size_t unit = order == Order::LittleEndian ? 4 : 2;
    if (image.size() % unit != 0) {
        error = "the image size " + std::to_string(image.size()) + " is not a whole number of " +
                std::to_string(unit * 8) + "-bit words";
        return false;
    }
    // Errors return before this and leave bus as it was. From here bus is written while image is
    // read, so they must be different vectors.
    bus.resize(image.size());
    for (size_t i = 0; i < image.size(); i += unit) {
        switch (order) {
        case Order::BigEndian: // 80 37 -> 37 80
            bus[i] = image[i + 1];
            bus[i + 1] = image[i];
            break;
        case Order::ByteSwapped:
            bus[i] = image[i];
            bus[i + 1] = image[i + 1];
            break;
        case Order::LittleEndian: // 40 12 37 80 -> 37 80 40 12
            bus[i] = image[i + 2];
            bus[i + 1] = image[i + 3];
            bus[i + 2] = image[i];
            bus[i + 3] = image[i + 1];
            break;
        }
    }
    return true;
}

std::vector<uint8_t> bus_to_big_endian(const std::vector<uint8_t> &bus) {
    std::vector<uint8_t> out(bus.size());
    // 37 80 40 12 becomes 80 37 12 40. The bound stops before an odd last byte, which is copied
    // unswapped below.
    for (size_t i = 0; i + 1 < bus.size(); i += 2) {
        out[i] = bus[i + 1];
        out[i + 1] = bus[i];
    }
    if (bus.size() % 2)
        out.back() = bus.back();
    return out;
}

} // namespace devsim
