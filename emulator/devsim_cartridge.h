// Cartridges on the device's 16-bit bus. Contents are kept in bus order:
// every 16-bit word low byte first, which is also the order in which the
// data window delivers them and in which program payloads arrive.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace devsim {

class ModelClock;
class Trace;

constexpr uint32_t CART_BASE = 0x10000000;              // first cartridge byte on the bus
constexpr uint64_t MAX_CART_SIZE = 64ull * 1024 * 1024; // the largest cartridge there is
constexpr uint8_t OPEN_BUS = 0xFF;                      // what reads outside the cartridge return

// A ROM cartridge, and the base of the others: reads return the contents,
// writes and program commands are ignored, as a mask ROM ignores them.
// Bytes outside the cartridge (below CART_BASE or past its end) read 0xFF.
class Cartridge {
public:
    explicit Cartridge(std::vector<uint8_t> bus_order_contents = {});
    virtual ~Cartridge() = default;
    Cartridge(const Cartridge &) = delete;
    Cartridge &operator=(const Cartridge &) = delete;

    virtual const char *kind() const { return data_.empty() ? "none" : "rom"; }
    uint64_t size() const { return data_.size(); }
    const std::vector<uint8_t> &contents() const { return data_; }
    void set_trace(Trace *trace) { trace_ = trace; }
    // With a clock, a flash chip's erases last modelled time instead of polls or wall time.
    void set_clock(ModelClock *clock) { clock_ = clock; }

    // A bus read transaction starts: one word read, or one read of the data window.
    virtual void begin_read() {}
    // count bytes from bus address onwards.
    void read(uint64_t address, uint8_t *out, size_t count);
    uint16_t read_word(uint64_t address); // one transaction; A0 is not decoded
    void write_word(uint64_t address, uint16_t value);
    // Programs count bytes from address (AND: only 1 bits can become 0).
    // nullptr when done, otherwise why the cartridge ignored it.
    const char *program(uint64_t address, const uint8_t *bytes, size_t count);

protected:
    // offset .. offset + count lies inside the cartridge.
    virtual void read_inside(uint64_t offset, uint8_t *out, size_t count);
    virtual void write_word_inside(uint64_t /*offset*/, uint16_t /*value*/) {}
    virtual const char *program_inside(uint64_t /*offset*/, const uint8_t * /*bytes*/,
                                       size_t /*count*/) {
        return "mask rom";
    }

    std::vector<uint8_t> data_;
    Trace *trace_ = nullptr;
    ModelClock *clock_ = nullptr;
};

struct FlashConfig {
    uint32_t chip_id = 0x227E0001; // device code << 16 | manufacturer code
    uint64_t size = MAX_CART_SIZE;
    uint64_t sector_size = 128 * 1024;
    // An erase ends after this many busy reads; < 0: not by polls. With a
    // modelled clock: the busy reads after which the clock jumps to the erase's end.
    long erase_polls = 3;
    long erase_ms = -1;                   // erase ends after this time; < 0: not by time
    bool fault_erase_never_ends = false;  // busy for ever
    bool fault_erase_fails = false;       // ends with DQ5 set, contents untouched
    std::set<uint64_t> fault_bad_program; // cartridge byte offsets that program wrong
    // Offsets that program wrong the first time only (a marginal cell): a
    // sector erased and programmed again then holds the right byte.
    std::set<uint64_t> fault_bad_program_once;
};

// A 16-bit NOR flash chip with the AMD/JEDEC command set.
class FlashCartridge : public Cartridge {
public:
    enum class Mode { ReadArray, Autoselect, Erasing, EraseFailed };

    // preload (bus order) fills the chip from offset 0; the rest is erased.
    FlashCartridge(const FlashConfig &config, const std::vector<uint8_t> &preload);

    const char *kind() const override { return "flash"; }
    Mode mode() const { return mode_; }
    void begin_read() override;

    // Status bits while an embedded erase runs.
    static constexpr uint8_t DQ7_DATA_POLL = 0x80; // complement of the erased value, so 0
    static constexpr uint8_t DQ6_TOGGLE = 0x40;    // toggles on every read
    static constexpr uint8_t DQ5_FAILED = 0x20;    // the erase exceeded its time limit
    static constexpr uint8_t DQ3_ERASE_STARTED = 0x08;
    static constexpr uint8_t DQ2_SECTOR_TOGGLE = 0x04; // toggles when reading an erasing sector

    // Word addresses (A10..A0 decoded) and data of the command cycles.
    static constexpr uint64_t UNLOCK_WORD_1 = 0x555;
    static constexpr uint64_t UNLOCK_WORD_2 = 0x2AA;
    static constexpr uint64_t UNLOCK_DECODE_MASK = 0x7FF;
    static constexpr int ID_BLOCK_WORDS = 16; // identification data repeats every 16 words

protected:
    void read_inside(uint64_t offset, uint8_t *out, size_t count) override;
    void write_word_inside(uint64_t offset, uint16_t value) override;
    const char *program_inside(uint64_t offset, const uint8_t *bytes, size_t count) override;

private:
    enum class Cycle {
        Idle,
        Unlocked1,
        Unlocked2,
        EraseSetup,
        EraseUnlocked1,
        EraseUnlocked2,
        ProgramWord
    };

    void reset_to_read();
    void start_erase(uint64_t offset, uint64_t count, bool whole_chip);
    bool erase_time_is_up() const;
    uint8_t program_byte(uint64_t offset, uint8_t cell, uint8_t wanted);
    uint16_t id_word(uint64_t word_index) const;
    uint16_t extended_id_word(uint64_t word) const; // words 14 and 15 of the ID block
    void fault(const char *what);

    FlashConfig config_;
    Mode mode_ = Mode::ReadArray;
    Cycle cycle_ = Cycle::Idle;
    bool toggle_ = false;
    uint64_t erase_offset_ = 0;
    uint64_t erase_count_ = 0;
    long erase_polls_seen_ = 0;
    std::chrono::steady_clock::time_point erase_started_;
    int64_t erase_ends_ns_ = 0; // on the modelled clock
};

// Bus-order contents from an image in any of the three byte orders
// (80 37 12 40 big-endian, 37 80 40 12 byte-swapped, 40 12 37 80 little-endian).
// An image that starts with none of them is taken as big-endian.
// False with a one-line reason when the image cannot be a cartridge.
bool image_to_bus_order(const std::vector<uint8_t> &image, uint64_t max_size,
                        std::vector<uint8_t> &bus, std::string &error);

// Big-endian (.z64) order from bus order.
std::vector<uint8_t> bus_to_big_endian(const std::vector<uint8_t> &bus);

} // namespace devsim
