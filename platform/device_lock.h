// One Molvane job per device at a time, across processes: two processes that
// send commands to one device at once corrupt each other's answers.
#pragma once

#include <cstdint>

// An exclusive, non-blocking lock on one device, named by the identity of its
// volume (volume_identity). POSIX: an advisory lock (flock) on a file in the
// user's runtime folder (XDG_RUNTIME_DIR, else the temporary folder) that
// holds the holder's process ID. Windows: a named mutex
// ("Local\molvane-device-<serial>") beside a small named mapping with the
// holder's process ID. The lock is let go by release(), by the destructor,
// and by the system when the process ends in any way.
class DeviceLock {
public:
    enum class Result {
        Taken,       // this object holds the lock
        Busy,        // another holder has it: see holder()
        Unavailable, // no lock could be set up here (no writable folder)
    };

    DeviceLock() = default;
    ~DeviceLock();
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

    // Takes the lock for the device on that volume without waiting. A second
    // lock on the same device is Busy, in another process or in this one.
    Result take(uint64_t volume);
    void release();
    bool held() const { return handle_ != -1; }
    // After Busy: the process ID of the holder, or 0 when it is not known
    // (the holder has not written it yet, or the system cannot tell).
    int64_t holder() const { return holder_; }

private:
    intptr_t handle_ = -1;
    [[maybe_unused]] intptr_t pid_handle_ = -1; // Windows: the mapping with the holder's ID
    int64_t holder_ = 0;
};
