// Which volume the device is on, whether it still is, and the lock that keeps
// a second Molvane process off it.
#include "device.h"
#include "device_file.h"
#include "device_lock.h"

namespace {

// The device_root the identity was taken for, and the identity.
std::string bound_root;
std::optional<uint64_t> bound_volume;

} // namespace

bool bind_device_volume() {
    bound_root = device_root;
    bound_volume = volume_identity(device_root);
    return bound_volume.has_value();
}

std::optional<uint64_t> device_volume() {
    if (device_root != bound_root) {
        bind_device_volume();
    }
    return bound_volume;
}

bool device_gone() {
    if (device_root != bound_root || !bound_volume) {
        return false;
    }
    return volume_identity(device_root) != bound_volume;
}

DeviceLock::Result lock_device(DeviceLock &lock) {
    const std::optional<uint64_t> volume = device_volume();
    // The status window: every job reads it, and only the device has it.
    return lock.take(path_in_root(device_root, "VARDELIN.DMP"), volume.value_or(0));
}
