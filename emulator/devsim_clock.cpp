/*
 * Keeps a modelled time in nanoseconds that moves by the computed cost of each operation, not by
 * wall time. The profile gives the rates and delays, and each operation counts itself and passes
 * its cost to charge. An erase works differently: erase_started only returns when it will end, and
 * wait_until later charges what is left of it. The two reports at the end print the same totals,
 * one for people and one as JSON.
 */
#include "devsim_clock.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace devsim {

namespace {

constexpr double NS_PER_MS = 1e6;
constexpr double MIB = 1024.0 * 1024.0;

int64_t ns_from_ms(double ms) {
    return int64_t(std::llround(ms * NS_PER_MS));
}

// count bytes at mb_per_s (10^6 bytes a second) take count * 1000 / mb_per_s ns.
int64_t ns_for_bytes(uint64_t count, double mb_per_s) {
    // 512 bytes at 20 MB/s take 25600 ns. The rate is a divisor, so it must not be 0.
    return int64_t(std::llround(double(count) * 1000.0 / mb_per_s));
}

std::string trimmed(const std::string &text) {
    // Stripping the carriage return lets files with CRLF line ends load.
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::string ms_text(int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", double(ns) / NS_PER_MS);
    return text;
}

std::string seconds_text(int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", double(ns) / 1e9);
    return text;
}

std::string json_escaped(const std::string &text) {
    std::string out;
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            continue; // a profile name is a path; control characters tell nothing
        out += c;
    }
    return out;
}

} // namespace

// Starts from the defaults, so a file need only name the figures it changes; if a key is repeated,
// the last value counts. After an error the profile may already hold values from earlier lines.
bool load_timing_profile(const std::string &choice, TimingProfile &profile, std::string &error) {
    profile = TimingProfile{};
    if (choice == "typical")
        return true;
    std::ifstream in(choice);
    if (!in) {
        error = "cannot read the timing profile " + choice;
        return false;
    }
    profile.name = choice;
    const struct {
        const char *key;
        double TimingProfile::*field;
    } keys[] = {{"usb_mb_per_s", &TimingProfile::usb_mb_per_s},
                {"transfer_overhead_ms", &TimingProfile::transfer_overhead_ms},
                {"program_buffered_mb_per_s", &TimingProfile::program_buffered_mb_per_s},
                {"program_word_mb_per_s", &TimingProfile::program_word_mb_per_s},
                {"sector_erase_ms", &TimingProfile::sector_erase_ms},
                {"chip_erase_ms_per_mib", &TimingProfile::chip_erase_ms_per_mib}};
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Without a '#', find gives npos and substr keeps the whole line.
        const std::string text = trimmed(line.substr(0, line.find('#')));
        if (text.empty())
            continue;
        const std::string where = choice + ":" + std::to_string(number) + ": ";
        const size_t eq = text.find('=');
        if (eq == std::string::npos) {
            error = where + "not key=value";
            return false;
        }
        const std::string key = trimmed(text.substr(0, eq));
        const std::string value = trimmed(text.substr(eq + 1));
        double *field = nullptr;
        // The table holds pointers to members, so a match yields the address of that field in this
        // profile.
        for (const auto &k : keys)
            if (key == k.key)
                field = &(profile.*k.field);
        if (!field) {
            error = where + "unknown figure " + key;
            return false;
        }
        // strtod sets errno on a range error but does not clear it, so an old value would look
        // like a failure.
        errno = 0;
        char *end = nullptr;
        const double v = std::strtod(value.c_str(), &end);
        // An empty value needs its own test, as strtod stops at its terminator without complaint.
        // Trailing text such as "5 ms" fails on *end, and "inf" or "nan" parse but are not finite.
        if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0) {
            error = where + "bad value for " + key + ": " + value;
            return false;
        }
        // Rates divide: a zero rate would make every byte take for ever.
        if (v == 0 && key.find("mb_per_s") != std::string::npos) {
            // The substring matches the three rates only; the millisecond figures may be 0.
            error = where + key + " must be above 0";
            return false;
        }
        *field = v;
    }
    return true;
}

// One amount goes to both the category and the clock, which keeps the split in step with the
// total.
void ModelClock::charge(Charge kind, int64_t ns) {
    totals_.ns[int(kind)] += ns;
    now_ns_ += ns;
}

int64_t ModelClock::transfer_ns(size_t count) const {
    // The overhead is paid per transfer whatever its size, so many small transfers cost more than
    // one large one.
    return ns_from_ms(profile_.transfer_overhead_ms) + ns_for_bytes(count, profile_.usb_mb_per_s);
}

void ModelClock::command_write(size_t count) {
    ++totals_.command_writes;
    charge(Charge::Commands, transfer_ns(count));
}

void ModelClock::window_read(bool status_window, size_t count) {
    // Status reads are counted apart but cost the same as data reads of equal size.
    ++(status_window ? totals_.status_reads : totals_.data_reads);
    charge(Charge::Reads, transfer_ns(count));
}

void ModelClock::program_piece(size_t count, bool buffered) {
    ++totals_.program_pieces;
    totals_.program_bytes += int64_t(count);
    charge(Charge::Program, ns_for_bytes(count, buffered ? profile_.program_buffered_mb_per_s
                                                         : profile_.program_word_mb_per_s));
}

int64_t ModelClock::erase_started(bool whole_chip, uint64_t chip_size) {
    ++(whole_chip ? totals_.chip_erases : totals_.sector_erases);
    // A chip erase scales with size: at 1000 ms per MiB, 64 MiB take 64000 ms. A sector erase
    // takes a fixed time and ignores chip_size.
    const double ms = whole_chip ? profile_.chip_erase_ms_per_mib * double(chip_size) / MIB
                                 : profile_.sector_erase_ms;
    return now_ns_ + ns_from_ms(ms);
}

void ModelClock::wait_until(int64_t t_ns) {
    // Charges only the remainder: with the end at 500 ms and the clock at 120 ms, the erase gets
    // 380 ms. Transfers made during the erase stay in their own categories. A time already past
    // adds nothing, so the clock never runs backwards.
    if (t_ns > now_ns_)
        charge(Charge::Erase, t_ns - now_ns_);
}

std::string ModelClock::summary() const {
    const ClockTotals &t = totals_;
    return seconds_text(now_ns_) + " (commands " + seconds_text(t.ns[int(Charge::Commands)]) +
           ", reads " + seconds_text(t.ns[int(Charge::Reads)]) + ", program " +
           seconds_text(t.ns[int(Charge::Program)]) + ", erase " +
           seconds_text(t.ns[int(Charge::Erase)]) + "; " + std::to_string(t.command_writes) +
           " command writes, " + std::to_string(t.data_reads) + " window reads, " +
           std::to_string(t.status_reads) + " status reads, " + std::to_string(t.program_pieces) +
           " program pieces, " + std::to_string(t.sector_erases) + " sector erases, " +
           std::to_string(t.chip_erases) + " chip erases)";
}

std::string ModelClock::report_json() const {
    const ClockTotals &t = totals_;
    // Only the profile name is free text and needs escaping. Here window_reads leaves out the
    // status reads, which have their own field.
    return "{\"profile\":\"" + json_escaped(profile_.name) + "\",\"total_ms\":" + ms_text(now_ns_) +
           ",\"commands_ms\":" + ms_text(t.ns[int(Charge::Commands)]) +
           ",\"reads_ms\":" + ms_text(t.ns[int(Charge::Reads)]) +
           ",\"program_ms\":" + ms_text(t.ns[int(Charge::Program)]) +
           ",\"erase_ms\":" + ms_text(t.ns[int(Charge::Erase)]) +
           ",\"command_writes\":" + std::to_string(t.command_writes) +
           ",\"window_reads\":" + std::to_string(t.data_reads) +
           ",\"status_reads\":" + std::to_string(t.status_reads) +
           ",\"program_pieces\":" + std::to_string(t.program_pieces) +
           ",\"program_bytes\":" + std::to_string(t.program_bytes) +
           ",\"sector_erases\":" + std::to_string(t.sector_erases) +
           ",\"chip_erases\":" + std::to_string(t.chip_erases) + "}";
}

} // namespace devsim
