// One interface's link: its buffers, allocated with it and aligned so that
// unbuffered reads can land in them directly.
#include "device.h"
#include "device_file.h"

#include <cstring>
#include <new>

namespace {

constexpr size_t BUFFER_ALIGNMENT = 4096;

uint8_t *aligned_buffer(size_t size) {
    // Aligned operator new: every target's C++17 library has it, where
    // aligned_alloc is missing from Windows' C runtime.
    void *p = ::operator new(size, std::align_val_t(BUFFER_ALIGNMENT));
    // Zeroed, as the buffers of a fresh process always were.
    return static_cast<uint8_t *>(std::memset(p, 0, size));
}

} // namespace

void DeviceLink::Aligned::operator()(uint8_t *p) const {
    ::operator delete(p, std::align_val_t(BUFFER_ALIGNMENT));
}

DeviceLink::DeviceLink(DeviceCallClock *clock)
    : clock_(clock != nullptr ? clock : &own_clock_), transfer_(aligned_buffer(CHUNK_SIZE)),
      compare_(aligned_buffer(CHUNK_SIZE)), reply_(aligned_buffer(REPLY_BUFFER_SIZE)),
      packet_(aligned_buffer(PACKET_BUFFER_SIZE)), cipher_(new BlowfishState{}) {}

DeviceLink::DeviceLink(const FoundDevice &device, DeviceCallClock *clock) : DeviceLink(clock) {
    root_ = device.root;
    set_name(device.firmware);
    // The volume discovery read the firmware from is the one every later
    // command must still find.
    bound_root_ = device.root;
    bound_volume_ = device.volume;
}

DeviceLink::~DeviceLink() = default;

void DeviceLink::set_root(const std::string &root) {
    root_ = root;
}

void DeviceLink::set_name(const std::string &name) {
    const size_t n = name.size() < DEVICE_NAME_SIZE ? name.size() : DEVICE_NAME_SIZE;
    std::memcpy(name_, name.data(), n);
    std::memset(name_ + n, 0, sizeof name_ - n);
}

std::string DeviceLink::path(const char *file_name) const {
    return path_in_root(root_, file_name);
}
