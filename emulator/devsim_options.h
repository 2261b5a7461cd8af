// The emulator's command line, and the cartridge it describes.
#pragma once

#include "devsim_cartridge.h"
#include "devsim_device.h"

#include <memory>
#include <string>

namespace devsim {

struct Options {
    std::string mountpoint;
    std::string label = "N64SIM";
    std::string windows_label; // served as /.windows-label when not empty
    std::string rom_path;
    bool flash = false;
    FlashConfig flash_config;
    DeviceConfig device;
    std::string trace_path;
    std::string save_path;
    std::string timing_report_path; // the modelled clock's totals as JSON at unmount
    bool direct_io = false;
    bool allow_other = false; // FUSE's allow_other: users other than the mounter reach the files
    long read_delay_ms = 0;   // every window read answers this much later, like a slow device
    // Serve the write-only /.devsim-control file: lines written to it swap
    // the cartridge while mounted.
    bool control = false;
    bool fault_no_cmd = false;
    bool fuse_debug = false;
    bool help = false;
};

// argv[0] is the program name. False with a one-line reason for a bad command line.
bool parse_options(int argc, const char *const *argv, Options &options, std::string &error);

// The cartridge the options describe: a ROM from --rom, a flash chip from
// --flash (preloaded from --rom when both are given), or an empty slot.
// Null with a one-line reason when the image cannot be read or cannot fit.
std::unique_ptr<Cartridge> make_cartridge(const Options &options, std::string &error);

// The cartridge a control line asks for: "insert IMAGE" (a ROM), "insert-flash
// [IMAGE]" (a flash chip of the options' kind, erased or holding IMAGE) or
// "eject" (an empty slot). Null with a one-line reason for any other line or
// an image that cannot be read.
std::unique_ptr<Cartridge> control_cartridge(const Options &options, const std::string &line,
                                             std::string &error);

// Writes the cartridge's contents in big-endian (.z64) order.
bool save_cartridge(const Cartridge &cartridge, const std::string &path, std::string &error);

const char *usage_text();

} // namespace devsim
