// A modelled clock: what each operation would cost on the real interface
// (USB 2.0 mass storage in front of a parallel NOR flash chip), added up
// without sleeping, so a run on the emulator can say how long the same
// traffic would take on a cartridge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace devsim {

// Typical figures; every one can be overridden from a key=value file.
struct TimingProfile {
    std::string name = "typical";
    double usb_mb_per_s = 35.0;              // bulk rate of both directions, MB = 10^6 bytes
    double transfer_overhead_ms = 1.0;       // command, data and status stages of one transfer
    double program_buffered_mb_per_s = 0.75; // the chip's write-buffer programming, effective
    double program_word_mb_per_s = 0.2;      // one 16-bit word at a time
    double sector_erase_ms = 500.0;          // one sector, whatever its size
    double chip_erase_ms_per_mib = 3500.0;   // a chip erase, per MiB of the chip
};

// "typical", or a file of key=value lines (# comments, blank lines) over the
// typical figures. False with a one-line reason.
bool load_timing_profile(const std::string &choice, TimingProfile &profile, std::string &error);

// Where modelled time went. The four add up to the total.
enum class Charge { Commands, Reads, Program, Erase };
constexpr int CHARGE_KINDS = 4;

struct ClockTotals {
    int64_t ns[CHARGE_KINDS] = {};
    long command_writes = 0; // transfers to CMD.CMD
    long data_reads = 0;     // transfers from DUMP.ROM
    long status_reads = 0;   // transfers from VARDELIN.DMP
    long program_pieces = 0; // program commands the chip carried out
    int64_t program_bytes = 0;
    long sector_erases = 0;
    long chip_erases = 0;
};

class ModelClock {
public:
    explicit ModelClock(const TimingProfile &profile) : profile_(profile) {}

    int64_t now_ns() const { return now_ns_; }
    const ClockTotals &totals() const { return totals_; }
    const TimingProfile &profile() const { return profile_; }

    // One USB transfer of count bytes.
    void command_write(size_t count);
    void window_read(bool status_window, size_t count);
    // The chip programs count bytes (buffered or word by word) before the
    // device takes the next command.
    void program_piece(size_t count, bool buffered);
    // An erase starts now; the modelled time at which the chip is done.
    int64_t erase_started(bool whole_chip, uint64_t chip_size);
    // The clock jumps to t (when it is later): time spent waiting on the chip.
    void wait_until(int64_t t_ns);

    // "12.345 s (commands ..., reads ..., program ..., erase ...; counts)"
    std::string summary() const;
    // One JSON object: the profile, totals in ms and the counts.
    std::string report_json() const;

private:
    void charge(Charge kind, int64_t ns);
    int64_t transfer_ns(size_t count) const;

    TimingProfile profile_;
    int64_t now_ns_ = 0;
    ClockTotals totals_;
};

} // namespace devsim
