// Which volume the device is on, whether it still is, and the lock that keeps
// a second Molvane process off it.
#include "device.h"
#include "device_file.h"
#include "device_lock.h"

bool DeviceLink::bind_volume() {
    bound_root_ = root_;
    bound_volume_ = volume_identity(root_);
    return bound_volume_.has_value();
}

std::optional<uint64_t> DeviceLink::volume() {
    if (root_ != bound_root_) {
        bind_volume();
    }
    return bound_volume_;
}

bool DeviceLink::gone() {
    if (root_ != bound_root_ || !bound_volume_) {
        return false;
    }
    return volume_identity(root_) != bound_volume_;
}

DeviceLock::Result DeviceLink::lock(DeviceLock &lock) {
    const std::optional<uint64_t> bound = volume();
    // The status window: every job reads it, and only the device has it.
    return lock.take(path_in_root(root_, "VARDELIN.DMP"), bound.value_or(0));
}
