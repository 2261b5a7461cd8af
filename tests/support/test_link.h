// The device link the device-level suites drive, and discovery into it.
#pragma once

#include "device.h"

// One link for the whole test process, so that state one step leaves (a key,
// a bound volume) is there for the next, as on a job's link.
inline DeviceLink &test_link() {
    static DeviceLink link;
    return link;
}

// Points test_link() at the first device discovery finds for kind, bound to
// the volume it was read from; false when none passes.
inline bool find_first_device(const char *kind) {
    const std::vector<FoundDevice> found = find_devices(kind);
    if (found.empty())
        return false;
    test_link().set_root(found.front().root);
    test_link().set_name(found.front().firmware);
    return test_link().bind_volume();
}
