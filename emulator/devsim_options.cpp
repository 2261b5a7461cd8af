/*
 * Turns the command line into an Options, and builds, replaces and saves the cartridge those
 * options describe. parse_options fills the struct word by word and checks the combinations at the
 * end; make_cartridge then reads the image, if one is named, and converts it to bus order. While
 * mounted, a control line goes through the same path with a changed copy of the options, and
 * save_cartridge converts the contents back for a file. Failures come back as false or a null
 * pointer with a one-line reason in error, which the caller prints.
 */
#include "devsim_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace devsim {

namespace {

// Decimal, or hexadecimal after 0x.
bool parse_number(const std::string &text, uint64_t &value) {
    // strtoull accepts a sign and wraps a negative number round, so "-1" would come out as the
    // largest 64-bit value.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // Needs a character after the prefix: a bare "0x" is read as decimal, stops at the x and is
    // refused. A leading zero does not mean octal, so "010" is ten.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // strtoull reports overflow only through errno and does not clear it on success, so an old
    // error would look like a new one.
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    // end still at the start means there were no digits; anything but the terminator at end means
    // trailing text, as in "12z". value is left alone on failure.
    if (errno != 0 || end == text.c_str() + (hex ? 2 : 0) || *end != '\0')
        return false;
    value = v;
    return true;
}

// A byte count, with an optional K/KiB or M/MiB suffix (powers of 1024).
bool parse_size(const std::string &text, uint64_t &value) {
    // The match is case-sensitive: "64k" matches no entry, goes on to parse_number and is refused
    // there at the k.
    static const struct {
        const char *suffix;
        uint64_t factor;
    } units[] = {{"KiB", 1024}, {"MiB", 1024 * 1024}, {"K", 1024}, {"M", 1024 * 1024}};
    for (const auto &unit : units) {
        const size_t n = std::strlen(unit.suffix);
        // The text must be longer than the suffix, so "K" without a number is not taken as a size.
        if (text.size() > n && text.compare(text.size() - n, n, unit.suffix) == 0) {
            uint64_t v;
            // The limit applies before the multiplication and keeps it from overflowing: 2^40
            // times the largest factor, 2^20, is 2^60. "64M" gives 64 * 1048576 = 67108864.
            if (!parse_number(text.substr(0, text.size() - n), v) || v > (uint64_t(1) << 40))
                return false;
            value = v * unit.factor;
            return true;
        }
    }
    return parse_number(text, value);
}

// The limit of 2^31 - 1 fits a long even where that has 32 bits. A negative count cannot be typed,
// which leaves -1 free for parse_options to use as a marker in erase_polls.
bool parse_count(const std::string &text, long &value) {
    uint64_t v;
    if (!parse_number(text, v) || v > 0x7FFFFFFF)
        return false;
    value = long(v);
    return true;
}

// Reads a whole image, refusing early what cannot fit so a huge file is never loaded.
bool read_image(const std::string &path, uint64_t room, std::vector<uint8_t> &image,
                std::string &error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the checks below apply to the very file that is
    // read. If this fails, ok skips the checks and the loop, and the message at the end uses
    // errno.
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        error = "cannot read " + path + ": not a regular file";
        ::close(fd);
        return false;
    }
    // An image of exactly room bytes is accepted. This has to come before the resize, which would
    // otherwise allocate whatever size the file claims.
    if (ok && uint64_t(st.st_size) > room) {
        error = path + ": the image holds " + std::to_string(st.st_size) +
                " bytes, more than the cartridge's " + std::to_string(room);
        ::close(fd);
        return false;
    }
    // The size is fixed here: bytes added to the file during the read are not picked up.
    image.resize(ok ? size_t(st.st_size) : 0);
    size_t done = 0;
    while (ok && done < image.size()) {
        const ssize_t n = ::read(fd, image.data() + done, image.size() - done);
        // A signal broke into the read before any byte arrived; the same position is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the size fstat gave, for example because it was cut
        // short meanwhile. That counts as a failure, so a partial image is not taken for a whole
        // one.
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    // A read that returns 0 sets no errno, so EIO stands in when errno is zero.
    if (!ok)
        error = "cannot read " + path + ": " + std::strerror(errno ? errno : EIO);
    ::close(fd);
    return ok;
}

} // namespace

// The defaults in parentheses are plain text, not taken from the Options fields, so a changed
// default has to be changed here as well.
const char *usage_text() {
    return "usage: molvane-devsim [options] MOUNTPOINT\n"
           "Mounts an emulated cartridge interface (CMD.CMD, DUMP.ROM, VARDELIN.DMP) and runs\n"
           "in the foreground until unmounted or sent SIGINT/SIGTERM.\n"
           "  --label TEXT              label in the printed MOLVANE_VOLUMES value (N64SIM)\n"
           "  --windows-label TEXT      serve a read-only .windows-label file holding TEXT\n"
           "  --rom IMAGE               ROM cartridge from IMAGE in .z64, .v64 or .n64 order\n"
           "  --flash                   NOR flash cartridge, erased, or holding --rom IMAGE\n"
           "  --chip-id ID              flash ID, device << 16 | manufacturer (0x227E0001)\n"
           "  --flash-size SIZE         flash size, K/M suffixes allowed (64M)\n"
           "  --sector-size SIZE        flash erase sector size (128K)\n"
           "  --erase-polls N           an erase ends after N busy reads (3)\n"
           "  --erase-ms N              an erase ends after N milliseconds\n"
           "  --firmware TEXT           firmware string at 0x8000 of VARDELIN.DMP\n"
           "  --trace FILE              JSON trace, one event per line\n"
           "  --save FILE               cartridge contents in .z64 order at unmount\n"
           "  --timing PROFILE          modelled time: off (default), typical or a key=value file\n"
           "  --timing-report FILE      modelled totals and counts as JSON at unmount\n"
           "  --direct-io               bypass the page cache for every open\n"
           "  --allow-other             other users may use the mount too (needs root)\n"
           "  --read-delay-ms N         every window read answers N ms later\n"
           "  --control                 serve a write-only .devsim-control file: a line\n"
           "                            \"insert IMAGE\", \"insert-flash [IMAGE]\" or \"eject\"\n"
           "                            written to it changes the cartridge while mounted\n"
           "  --fault-no-cmd            CMD.CMD cannot be created\n"
           "  --fault-short-read-after N  window reads after the Nth come back short\n"
           "  --fault-read-error-after N  window reads after the Nth fail with EIO\n"
           "  --fault-no-status         the status window's answers cannot be read\n"
           "  --fault-erase-never-ends  erases stay busy for ever\n"
           "  --fault-erase-fails       erases end with DQ5 set and nothing erased\n"
           "  --fault-bad-program ADDR  the flash byte at ADDR programs wrong (repeatable)\n"
           "  --fault-bad-program-once ADDR  the same, the first time it is programmed only\n"
           "  --fault-vanish-after N    after N commands every open fails\n"
           "  --fault-flip-rate RATE    each bit of cartridge data read flips with\n"
           "                            probability RATE (a dirty contact)\n"
           "  --fault-seed N            the seed of those flips and of the noise below (1)\n"
           "  --fault-unstable OFFSET:LENGTH[:MASK[:RATE]]  a bad contact on those cartridge\n"
           "                            bytes: each bit of MASK (default 0xFF) reads flipped\n"
           "                            with probability RATE (above 0, at most and by\n"
           "                            default 0.5) on every read (repeatable)\n"
           "  --fuse-debug              print every FUSE request\n";
}

// One pass over the words, writing straight into o, so after a failure o is partly filled and must
// not be used. Rules that tie two options together wait until after the loop, which lets options
// come in any order. Repeating an option replaces its earlier value, except for the fault lists,
// which collect.
bool parse_options(int argc, const char *const *argv, Options &o, std::string &error) {
    bool erase_polls_given = false;
    bool erase_ms_given = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool has_inline_value = false;
        // Only words starting with "--" are split, so a mount point with an '=' in its path stays
        // whole. The first '=' is the divider: "--firmware=A=B" gives the value "A=B".
        if (arg.rfind("--", 0) == 0) {
            const size_t eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                has_inline_value = true;
            }
        }
        // Takes the text after '=' if there was one, else the next word. i is captured by
        // reference, so the loop then skips that word. The next word is taken whatever it looks
        // like: "--rom --flash" names an image called "--flash".
        auto take_value = [&](std::string &out) {
            if (has_inline_value) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        // Returns false so that a branch can return the call itself. The message quotes value, so
        // a branch that reads straight into an option has to fill value first.
        auto bad_value = [&](const char *what) {
            error = "bad value for " + arg + " (" + what + "): " + value;
            return false;
        };
        // Makes "--flash=0" an error; otherwise the value would be dropped and the flag switched
        // on.
        auto no_value = [&]() {
            if (has_inline_value) {
                error = arg + " takes no value";
                return false;
            }
            return true;
        };

        // The loop goes on after this, so a bad option later on the line is still reported instead
        // of the help.
        if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--label") {
            if (!take_value(o.label))
                return false;
            // main prints the label as part of LABEL=MOUNTPOINT, where an '=' inside the label
            // would hide its end.
            if (o.label.empty() || o.label.find_first_of("=;") != std::string::npos) {
                value = o.label;
                return bad_value("a label cannot be empty or hold '=' or ';'");
            }
        } else if (arg == "--windows-label") {
            if (!take_value(o.windows_label))
                return false;
            // An empty label is how find_file knows the file is not wanted, so giving one here
            // would quietly serve nothing. The line end is added when the file is read.
            if (o.windows_label.empty() ||
                o.windows_label.find_first_of("\r\n") != std::string::npos) {
                // Not echoed: the error stays one line.
                error = arg + " needs one line of text, not empty";
                return false;
            }
        } else if (arg == "--control") {
            if (!no_value())
                return false;
            o.control = true;
        } else if (arg == "--rom") {
            if (!take_value(o.rom_path))
                return false;
        } else if (arg == "--flash") {
            if (!no_value())
                return false;
            o.flash = true;
        } else if (arg == "--chip-id") {
            uint64_t v;
            if (!take_value(value))
                return false;
            // Checked before the cast, which would cut 0x100000000 down to 0.
            if (!parse_number(value, v) || v > 0xFFFFFFFFu)
                return bad_value("a 32-bit number");
            o.flash_config.chip_id = uint32_t(v);
        } else if (arg == "--flash-size" || arg == "--sector-size") {
            uint64_t v;
            if (!take_value(value))
                return false;
            // Only the form is checked here. Whether the two sizes fit each other is settled after
            // the loop, when both are known.
            if (!parse_size(value, v))
                return bad_value("a byte count");
            (arg == "--flash-size" ? o.flash_config.size : o.flash_config.sector_size) = v;
        } else if (arg == "--erase-polls") {
            if (!take_value(value))
                return false;
            if (!parse_count(value, o.flash_config.erase_polls))
                return bad_value("a count");
            erase_polls_given = true;
        } else if (arg == "--erase-ms") {
            if (!take_value(value))
                return false;
            if (!parse_count(value, o.flash_config.erase_ms))
                return bad_value("milliseconds");
            erase_ms_given = true;
        } else if (arg == "--read-delay-ms") {
            if (!take_value(value))
                return false;
            if (!parse_count(value, o.read_delay_ms))
                return bad_value("milliseconds");
        } else if (arg == "--firmware") {
            if (!take_value(o.device.firmware))
                return false;
            // The string has to fit between FIRMWARE_AT and the end of the status window. The text
            // is swapped for a short note below so that the error does not repeat all of it.
            if (o.device.firmware.size() > STATUS_WINDOW_SIZE - FIRMWARE_AT) {
                value = "(too long)";
                return bad_value("at most 32768 bytes");
            }
        } else if (arg == "--trace") {
            if (!take_value(o.trace_path))
                return false;
        } else if (arg == "--timing") {
            if (!take_value(value))
                return false;
            // "off" loads no profile and also cancels an earlier --timing; any other word goes to
            // load_timing_profile, which supplies the error.
            o.device.timing = value != "off";
            if (o.device.timing && !load_timing_profile(value, o.device.timing_profile, error))
                return false;
        } else if (arg == "--timing-report") {
            if (!take_value(o.timing_report_path))
                return false;
        } else if (arg == "--save") {
            if (!take_value(o.save_path))
                return false;
        } else if (arg == "--direct-io") {
            if (!no_value())
                return false;
            o.direct_io = true;
        } else if (arg == "--allow-other") {
            if (!no_value())
                return false;
            o.allow_other = true;
        } else if (arg == "--fuse-debug") {
            if (!no_value())
                return false;
            o.fuse_debug = true;
        } else if (arg == "--fault-no-cmd") {
            if (!no_value())
                return false;
            o.fault_no_cmd = true;
        } else if (arg == "--fault-no-status") {
            if (!no_value())
                return false;
            o.device.fault_no_status = true;
        } else if (arg == "--fault-erase-never-ends") {
            if (!no_value())
                return false;
            o.flash_config.fault_erase_never_ends = true;
        } else if (arg == "--fault-erase-fails") {
            if (!no_value())
                return false;
            o.flash_config.fault_erase_fails = true;
        } else if (arg == "--fault-short-read-after" || arg == "--fault-read-error-after" ||
                   arg == "--fault-vanish-after") {
            long n;
            if (!take_value(value))
                return false;
            if (!parse_count(value, n))
                return bad_value("a count");
            if (arg == "--fault-short-read-after")
                o.device.fault_short_read_after = n;
            else if (arg == "--fault-read-error-after")
                o.device.fault_read_error_after = n;
            else
                o.device.fault_vanish_after = n;
        } else if (arg == "--fault-flip-rate") {
            if (!take_value(value))
                return false;
            char *end = nullptr;
            const double rate = std::strtod(value.c_str(), &end);
            // Written as a negated range so that "nan", which strtod accepts, is refused: both
            // comparisons are false for it. The test for an empty value is needed because strtod
            // then leaves end at the terminator, as after a good number.
            if (value.empty() || *end != '\0' || !(rate > 0 && rate < 1))
                return bad_value("a probability between 0 and 1");
            o.device.fault_flip_rate = rate;
        } else if (arg == "--fault-seed") {
            uint64_t v;
            if (!take_value(value))
                return false;
            if (!parse_number(value, v))
                return bad_value("a number");
            o.device.fault_seed = v;
        } else if (arg == "--fault-unstable") {
            if (!take_value(value))
                return false;
            std::vector<std::string> fields;
            // Splits at each colon and keeps empty fields, so a trailing colon gives an empty
            // field that the parsing below refuses. "0x100:16:0x0F" gives three fields.
            for (size_t at = 0;;) {
                const size_t colon = value.find(':', at);
                // For the last field colon is npos, and the huge count that results makes substr
                // take all the rest.
                fields.push_back(value.substr(at, colon - at));
                if (colon == std::string::npos)
                    break;
                at = colon + 1;
            }
            DeviceConfig::UnstableRange range;
            uint64_t length = 0;
            if (fields.size() < 2 || fields.size() > 4 || !parse_number(fields[0], range.from) ||
                !parse_size(fields[1], length) || length == 0)
                return bad_value("OFFSET:LENGTH[:MASK[:RATE]]");
            // MASK and RATE are optional; a field left out keeps the value UnstableRange starts
            // with.
            if (fields.size() > 2) {
                uint64_t mask = 0;
                if (!parse_number(fields[2], mask) || mask == 0 || mask > 0xFF)
                    return bad_value("MASK is a byte's bits, 1 to 255");
                range.mask = uint8_t(mask);
            }
            if (fields.size() > 3) {
                char *end = nullptr;
                const double rate = std::strtod(fields[3].c_str(), &end);
                if (fields[3].empty() || *end != '\0' || !(rate > 0 && rate <= 0.5))
                    return bad_value("RATE is a probability above 0, at most 0.5");
                range.rate = rate;
            }
            // Accepts a bus address as well as a cartridge offset: CART_BASE + 0x100 and 0x100
            // both become 0x100.
            range.from = range.from >= CART_BASE ? range.from - CART_BASE : range.from;
            // to is the first offset past the range: from 0x100 with length 16 gives 0x110.
            range.to = range.from + length;
            o.device.fault_unstable.push_back(range);
        } else if (arg == "--fault-bad-program" || arg == "--fault-bad-program-once") {
            uint64_t v;
            if (!take_value(value))
                return false;
            if (!parse_number(value, v) || v > 0xFFFFFFFFu)
                return bad_value("a cartridge bus address or offset");
            // Both options parse alike and differ only in the list they add to, hence the
            // reference.
            auto &faults = arg == "--fault-bad-program" ? o.flash_config.fault_bad_program
                                                        : o.flash_config.fault_bad_program_once;
            // As for the unstable ranges, a bus address is brought down to a cartridge offset
            // before it is stored.
            faults.insert(v >= CART_BASE ? v - CART_BASE : v);
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (o.mountpoint.empty()) {
            o.mountpoint = arg;
        } else {
            error = "more than one mount point: " + o.mountpoint + " and " + arg;
            return false;
        }
    }
    // Comes before the checks below so that --help works without a mount point.
    if (o.help)
        return true;
    if (o.mountpoint.empty()) {
        error = "no mount point given";
        return false;
    }
    if (o.device.timing && erase_ms_given) {
        error = "--erase-ms and --timing both say when an erase ends; give one";
        return false;
    }
    // Without a modelled clock report_clock returns before it writes a report, so the file asked
    // for would never appear.
    if (!o.device.timing && !o.timing_report_path.empty()) {
        error = "--timing-report needs --timing";
        return false;
    }
    // Without this the default poll count would still apply next to the time. When both options
    // are given, both values are kept.
    if (erase_ms_given && !erase_polls_given)
        o.flash_config.erase_polls = -1; // the time alone decides
    const FlashConfig &f = o.flash_config;
    // This and the sector check run without --flash too, because a control line can insert a flash
    // cartridge later with these settings.
    if (f.size == 0 || f.size > MAX_CART_SIZE || f.size % 2 != 0) {
        error = "--flash-size must be an even byte count from 2 to 64M";
        return false;
    }
    // The zero test must stay first, since it keeps the last remainder from dividing by zero. A
    // sector larger than the flash fails as well, because the remainder is then the whole size.
    // 64M with 128K sectors passes, as 512 sectors.
    if (f.sector_size == 0 || f.sector_size % 2 != 0 || f.size % f.sector_size != 0) {
        error = "--sector-size must be even and divide the flash size";
        return false;
    }
    return true;
}

// Without an image path bus stays empty, which gives either a flash with no image or a plain
// cartridge with no contents. A null return means error is set. main calls this before mounting,
// and control_cartridge while mounted.
std::unique_ptr<Cartridge> make_cartridge(const Options &o, std::string &error) {
    std::vector<uint8_t> bus;
    if (!o.rom_path.empty()) {
        // A flash takes no more than its own configured size: with --flash-size 1M a 2 MiB image
        // is refused, though it would fit a ROM cartridge.
        const uint64_t room = o.flash ? o.flash_config.size : MAX_CART_SIZE;
        std::vector<uint8_t> image;
        if (!read_image(o.rom_path, room, image, error))
            return nullptr;
        std::string why;
        if (!image_to_bus_order(image, room, bus, why)) {
            error = o.rom_path + ": " + why;
            return nullptr;
        }
    }
    if (o.flash)
        return std::make_unique<FlashCartridge>(o.flash_config, bus);
    return std::make_unique<Cartridge>(std::move(bus));
}

// Builds the new cartridge without touching the device. The caller swaps it in only if the result
// is not null, so a bad line or an unreadable image leaves the present cartridge in place.
std::unique_ptr<Cartridge> control_cartridge(const Options &options, const std::string &line,
                                             std::string &error) {
    // Works on a copy, so the session's own options stay as given, while the chip ID, sizes and
    // flash faults from the command line also apply to an inserted flash.
    Options o = options;
    // Only the first space divides, so a path may hold spaces: "insert my game.z64" gives "my
    // game.z64". With no space, the whole line is the verb.
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string path = space == std::string::npos ? std::string() : line.substr(space + 1);
    // "eject" followed by other text is not accepted and ends as an unknown line.
    if (verb == "eject" && path.empty())
        return std::make_unique<Cartridge>();
    if ((verb == "insert" && !path.empty()) || verb == "insert-flash") {
        // Set even when path is empty: a bare "insert-flash" must not bring back the image named
        // by --rom.
        o.rom_path = path;
        // Set for both verbs, because the copy may carry --flash from the command line and
        // "insert" has to give a ROM cartridge.
        o.flash = verb == "insert-flash";
        return make_cartridge(o, error);
    }
    error = "unknown control line: " + line;
    return nullptr;
}

// main calls this after the loop has ended and the mount is gone, so no file operation can change
// the contents during the save.
bool save_cartridge(const Cartridge &cartridge, const std::string &path, std::string &error) {
    // The contents are kept in bus order, so the saved file is in .z64 order whichever order the
    // loaded image had.
    const std::vector<uint8_t> image = bus_to_big_endian(cartridge.contents());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(image.data()), std::streamsize(image.size()));
    // Closing pushes out the buffered bytes, and a full disk may show only then, so the test has
    // to come after it.
    out.close();
    // The stream remembers a failure at any step, and writing to one that did not open does
    // nothing, so this one test covers open, write and close.
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace devsim
