// One Molvane job per device at a time, across processes: two processes that
// send commands to one device at once corrupt each other's answers.
#pragma once

#include <cstdint>
#include <string>

// An exclusive, non-blocking lock on one device, held on one of the device's
// own files, which every process that uses the device must open anyway. So
// there is one lock per device per machine, whichever user or environment
// a process runs in, and nobody who cannot open the device can hold it.
// POSIX: flock on the file. Windows: a byte-range lock far past the file's
// end (so no read of the file is ever in its way), beside a small named
// mapping with the holder's process ID. The system lets go of the lock when
// its holder ends in any way; release() and the destructor let go before.
class DeviceLock {
public:
    enum class Result {
        Taken,       // this object holds the lock
        Busy,        // another holder has it: see holder()
        Unavailable, // the lock could not be set up: see error_text()
    };

    DeviceLock() = default;
    ~DeviceLock();
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

    // Takes the lock on the device file at path, which must be a regular file
    // on the volume with that identity (volume_identity), without waiting. A
    // second lock on the same device is Busy, in another process or in this
    // one.
    Result take(const std::string &path, uint64_t volume);
    void release();
    bool held() const { return handle_ != -1; }
    // After Busy: the process ID of the holder, or 0 when the system cannot
    // tell (the holder runs in another session or PID namespace).
    int64_t holder() const { return holder_; }
    // After Unavailable: the system's words (UTF-8) for why.
    const std::string &error_text() const { return error_; }

private:
    intptr_t handle_ = -1;
    [[maybe_unused]] intptr_t pid_handle_ = -1; // Windows: the mapping with the holder's ID
    int64_t holder_ = 0;
    std::string error_;
};
