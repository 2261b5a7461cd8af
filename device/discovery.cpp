// Finding the cartridge interfaces among the removable volumes, and choosing
// the one a user named.
#include "device.h"
#include "device_file.h"
#include "volumes.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr int FIRMWARE_READ_SIZE = 1024;
constexpr int FIRMWARE_NAME_END = 16; // byte forced to zero so the name has at most 16 characters
constexpr const char *ALWAYS_ACCEPTED = "GEN";
static_assert(FIRMWARE_NAME_END == DEVICE_NAME_SIZE, "a link's name holds the whole firmware name");
static_assert(FIRMWARE_READ_SIZE <= REPLY_BUFFER_SIZE, "the firmware window fits a reply buffer");

// Byte-for-byte, case-sensitive test of the first three bytes; a text
// shorter than three bytes never passes.
bool same_three(const char *text, size_t text_length, const char *prefix) {
    return prefix != nullptr && text_length >= 3 && strnlen(prefix, 3) == 3 &&
           std::memcmp(text, prefix, 3) == 0;
}

bool passes(const char *text, size_t text_length, const char *kind) {
    return same_three(text, text_length, kind) || same_three(text, text_length, ALWAYS_ACCEPTED);
}

// A drive's text as typed, without its trailing separators (the bare root
// "/" keeps its one).
std::string without_trailing_separator(std::string text, bool windows_rules) {
    const auto is_separator = [windows_rules](char c) {
        return c == '/' || (windows_rules && c == '\\');
    };
    while (text.size() > 1 && is_separator(text.back()))
        text.pop_back();
    return text;
}

#ifdef _WIN32
constexpr bool WINDOWS_RULES = true;
#else
constexpr bool WINDOWS_RULES = false;
#endif

} // namespace

std::vector<FoundDevice> find_devices(const char *kind, std::vector<std::string> *firmware_seen,
                                      DeviceCallClock *clock, const std::string &only) {
    std::vector<FoundDevice> found;
    // One link reads every candidate's firmware: its reply buffer is aligned
    // for the unbuffered read, and each candidate is bound anew.
    DeviceLink reader(clock);
    uint8_t *const reply = reader.reply_buffer();
    for (const Volume &volume : list_volumes()) {
        if (!volume.removable) {
            continue;
        }
        if (!passes(volume.label.data(), volume.label.size(), kind)) {
            continue;
        }
        // A drive the user did not name is not read: one that hangs must not
        // hold up a job on another.
        if (!only.empty() && volume.label != only &&
            !same_drive(volume.root, only, WINDOWS_RULES)) {
            continue;
        }

        // A firmware read that fails must not leave the previous device's
        // name in the buffer to be tested again: a drive that cannot answer
        // is not the device.
        // The volume read here is the one every later command must still find.
        reader.set_root(volume.root);
        if (!reader.bind_volume() ||
            reader.read_window(STATUS_FILE, reply, FIRMWARE_READ_SIZE, FIRMWARE_OFFSET) <= 0)
            std::memset(reply, 0, FIRMWARE_READ_SIZE);
        reply[FIRMWARE_NAME_END] = 0;
        const char *firmware = reinterpret_cast<const char *>(reply);
        if (firmware_seen != nullptr)
            firmware_seen->emplace_back(firmware);

        // The two tests are independent: a "GEN" label with an "N64"
        // firmware passes, and so on. Three bytes are always there to test.
        if (passes(firmware, 3, kind)) {
            found.push_back(FoundDevice{volume.root, volume.label, firmware, reader.volume()});
        }
    }
    return found;
}

std::string firmware_line(const std::string &firmware) {
    std::string line = "FW:";
    for (size_t i = 0; i < firmware.size(); ++i) {
        const auto b = static_cast<unsigned char>(firmware[i]);
        const auto next = i + 1 < firmware.size() ? static_cast<unsigned char>(firmware[i + 1]) : 0;
        char hex[8];
        if (b < 0x20 || b == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            line += hex;
        } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
            std::snprintf(hex, sizeof hex, "\\x%02x", next);
            line += hex;
            ++i;
        } else {
            line += static_cast<char>(b);
        }
    }
    return line;
}

bool same_drive(const std::string &root, const std::string &typed, bool windows_rules) {
    std::string a = without_trailing_separator(root, windows_rules);
    std::string b = without_trailing_separator(typed, windows_rules);
    if (a.empty() || b.empty())
        return false;
    if (!windows_rules)
        return a == b;
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        const bool separators = (ca == '/' || ca == '\\') && (cb == '/' || cb == '\\');
        if (!separators && std::tolower(ca) != std::tolower(cb))
            return false;
    }
    return true;
}

DeviceChoice pick_device(const std::vector<FoundDevice> &devices, const std::string &selector) {
    DeviceChoice choice;
    if (devices.empty()) {
        choice.pick = DevicePick::NoneFound;
        return choice;
    }
    if (selector.empty()) {
        choice.pick = devices.size() == 1 ? DevicePick::Picked : DevicePick::Several;
        return choice;
    }
    // A drive first: a label that happens to spell another device's drive
    // does not take its place.
    for (size_t i = 0; i < devices.size(); ++i) {
        if (same_drive(devices[i].root, selector, WINDOWS_RULES)) {
            return DeviceChoice{DevicePick::Picked, i};
        }
    }
    // A label two devices carry names neither.
    choice.pick = DevicePick::NoSuchName;
    for (size_t i = 0; i < devices.size(); ++i) {
        if (devices[i].label != selector)
            continue;
        if (choice.pick == DevicePick::Picked)
            return DeviceChoice{DevicePick::Several, 0};
        choice = DeviceChoice{DevicePick::Picked, i};
    }
    return choice;
}
