// The cartridge interface as seen through its three files: the command
// mailbox CMD.CMD, the data window DUMP.ROM and the status window
// VARDELIN.DMP. No file system here; the FUSE front end (or a unit test)
// calls in with the bytes written and the reads asked for.
#pragma once

#include "devsim_cartridge.h"
#include "devsim_cipher.h"
#include "devsim_clock.h"
#include "devsim_sector.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace devsim {

class Trace;

constexpr uint64_t STATUS_WINDOW_SIZE = 64 * 1024;    // the status window's file size
constexpr uint64_t FIRMWARE_AT = 0x8000;              // firmware string inside the status window
constexpr uint64_t MIN_DATA_WINDOW_SIZE = 128 * 1024; // room for the largest read the program makes
constexpr uint64_t DIRECT_IO_ALIGN = 512; // O_DIRECT offsets and counts, as vfat wants them
constexpr const char *DEFAULT_FIRMWARE = "N64 DEVSIM V1.00 molvane-devsim";

struct DeviceConfig {
    std::string firmware = DEFAULT_FIRMWARE;
    long fault_short_read_after = -1; // window reads after this many come back short
    long fault_read_error_after = -1; // window reads after this many fail with EIO
    bool fault_no_status = false;     // the status window's answer area cannot be read
    // A dirty contact: each bit of cartridge data read through the data
    // window flips with this probability. Which bits flip follows from the
    // seed, the read's cartridge offset and how often that offset was read
    // before, so a run sees the same flips every time and a re-read of the
    // same chunk sees other ones.
    double fault_flip_rate = 0;
    uint64_t fault_seed = 1;
    // Cartridge bytes with a bad contact: the bits of mask in every byte
    // of [from, to) read flipped, each on its own, with probability rate on
    // every read. Rate 0.5 is a floating bit that reads at random; a small
    // rate a weak bit that is right most of the time. The noise follows from
    // the same seed, offset and turn as the flips above.
    struct UnstableRange {
        uint64_t from = 0;
        uint64_t to = 0;
        uint8_t mask = 0xFF;
        double rate = 0.5;
    };
    std::vector<UnstableRange> fault_unstable;
    long fault_vanish_after = -1; // after this many commands the device is gone
    bool timing = false;          // keep a modelled clock with timing_profile's figures
    TimingProfile timing_profile;
};

enum class Window { Data, Status };

// What one open CMD.CMD handle has received of a sector so far: writes may
// split sectors anywhere.
struct CommandStream {
    std::array<uint8_t, SECTOR_BYTES> pending{};
    size_t have = 0;     // bytes of pending filled, from the sector's start
    uint64_t sector = 0; // index of the pending sector in the file
    bool broken = false; // its start never came: it can only be dropped
};

// What one open handle of a window has seen.
struct WindowHandle {
    // A read cut short ends the transfer: the kernel asks for the rest of an
    // unbuffered read through the page cache, and that gets nothing.
    bool ended = false;
};

class Device {
public:
    Device(const DeviceConfig &config, std::unique_ptr<Cartridge> cartridge, Trace *trace);

    // Bytes written to CMD.CMD at offset: every sector completed by them is
    // carried out at once, in order. False when the device has vanished (the
    // rest of the bytes are dropped).
    bool write_commands(CommandStream &stream, const uint8_t *data, size_t count, uint64_t offset);
    // The handle is closed: an unfinished sector is dropped and noted.
    void close_commands(CommandStream &stream);
    // Checks and carries out one sector; index only names it in the trace.
    void execute_sector(const uint8_t *sector, uint64_t index);

    // Bytes read, or -errno. o_direct applies the alignment rule of unbuffered reads.
    long read_window(Window window, uint8_t *out, size_t count, uint64_t offset, bool o_direct,
                     WindowHandle *handle = nullptr);
    uint64_t window_size(Window window) const;

    bool vanished() const { return vanished_; }
    long commands_executed() const { return commands_executed_; }
    uint64_t stream_address() const { return stream_address_; }
    const uint8_t *status_window() const { return status_.get(); }
    Cartridge &cartridge() { return *cartridge_; }
    // Another cartridge in the slot (an empty Cartridge: none), between two
    // requests: the next command and window read see it.
    void swap_cartridge(std::unique_ptr<Cartridge> cartridge);
    Trace *trace() const { return trace_; }
    // The modelled clock; null without timing.
    const ModelClock *clock() const { return clock_.get(); }

    // Where transfer keys come from (random by default).
    void set_key_source(std::function<void(uint8_t *key)> source) {
        key_source_ = std::move(source);
    }

private:
    void carry_out(const Sector &sector);
    // The unstable-contact faults on n bytes of cartridge data read from
    // bus address address into out.
    void disturb(uint64_t address, uint8_t *out, size_t n);
    void drop_partial(CommandStream &stream);

    DeviceConfig config_;
    std::unique_ptr<Cartridge> cartridge_;
    Trace *trace_;
    std::unique_ptr<ModelClock> clock_;
    std::unique_ptr<uint8_t[]> status_;
    PayloadDecipher decipher_;
    std::function<void(uint8_t *)> key_source_;
    uint64_t stream_address_ = CART_BASE;
    long commands_executed_ = 0;
    long window_reads_ = 0;
    std::map<uint64_t, uint64_t> reads_at_; // disturbed data reads begun at each cartridge offset
    bool vanished_ = false;
};

} // namespace devsim
