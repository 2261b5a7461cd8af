// Finding the cartridge interface among the removable volumes.
#include "device.h"
#include "volumes.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int FIRMWARE_READ_SIZE = 1024;
constexpr int FIRMWARE_NAME_END = 16; // byte forced to zero so the name has at most 16 characters
constexpr const char *ALWAYS_ACCEPTED = "GEN";
static_assert(FIRMWARE_NAME_END == DEVICE_NAME_SIZE, "device_name holds the whole firmware name");
static_assert(FIRMWARE_READ_SIZE <= REPLY_BUFFER_SIZE, "the firmware window fits reply_buffer");

// Byte-for-byte, case-sensitive test of the first three bytes; a text
// shorter than three bytes never passes.
bool same_three(const char *text, size_t text_length, const char *prefix) {
    return prefix != nullptr && text_length >= 3 && strnlen(prefix, 3) == 3 &&
           std::memcmp(text, prefix, 3) == 0;
}

bool passes(const char *text, size_t text_length, const char *kind) {
    return same_three(text, text_length, kind) || same_three(text, text_length, ALWAYS_ACCEPTED);
}

// Prints "FW:<name>". The name comes from whatever drive carries a fitting
// label, so its control characters (C0, DEL, and C1 as UTF-8 spells them)
// are written out as "\x" and two hex digits, as the log shows outside text,
// instead of reaching the terminal as they are.
void print_firmware(const char *firmware) {
    std::fputs("FW:", stdout);
    for (const char *p = firmware; *p != 0; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        const auto next = static_cast<unsigned char>(p[1]);
        if (b < 0x20 || b == 0x7F) {
            std::printf("\\x%02x", b);
        } else if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
            std::printf("\\x%02x", next);
            ++p;
        } else {
            std::putchar(b);
        }
    }
    std::putchar('\n');
    std::fflush(stdout);
}

} // namespace

bool find_device(const char *kind) {
    device_root.clear();
    for (const Volume &volume : list_volumes()) {
        device_root = volume.root;
        if (!volume.removable) {
            continue;
        }
        if (!passes(volume.label.data(), volume.label.size(), kind)) {
            continue;
        }

        // A firmware read that fails must not leave the previous device's
        // name in the buffer to be tested again: a drive that cannot answer
        // is not the device.
        // The volume read here is the one every later command must still find.
        if (!bind_device_volume() ||
            read_window(STATUS_FILE, reply_buffer, FIRMWARE_READ_SIZE, FIRMWARE_OFFSET) <= 0)
            std::memset(reply_buffer, 0, FIRMWARE_READ_SIZE);
        reply_buffer[FIRMWARE_NAME_END] = 0;
        const char *firmware = reinterpret_cast<const char *>(reply_buffer);
        print_firmware(firmware);

        // The two tests are independent: a "GEN" label with an "N64"
        // firmware passes, and so on. Three bytes are always there to test.
        if (passes(firmware, 3, kind)) {
            std::memcpy(device_name, reply_buffer, DEVICE_NAME_SIZE);
            device_name[DEVICE_NAME_SIZE] = 0;
            return true;
        }
    }
    return false;
}
