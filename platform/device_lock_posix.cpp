// The device lock on POSIX systems: flock on a per-device file. flock belongs
// to the open file, not to the process, so a second lock in the same process
// is refused as well, and the kernel lets go of it when the process ends.
#include "device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int PID_TEXT_SIZE = 24; // a process ID in decimal and a line break

// The folder the lock files live in: the user's runtime folder, else the
// temporary folder.
std::string lock_folder() {
    for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char *value = std::getenv(name);
        if (value != nullptr && value[0] == '/') {
            return value;
        }
    }
    return "/tmp";
}

std::string lock_path(uint64_t volume) {
    char name[64];
    std::snprintf(name, sizeof name, "/molvane-device-%016" PRIx64 ".lock", volume);
    return lock_folder() + name;
}

int64_t read_pid(int fd) {
    char text[PID_TEXT_SIZE + 1] = {};
    const ssize_t n = pread(fd, text, PID_TEXT_SIZE, 0);
    if (n <= 0) {
        return 0;
    }
    char *end = nullptr;
    const long long pid = std::strtoll(text, &end, 10);
    return end != text && pid > 0 ? static_cast<int64_t>(pid) : 0;
}

void write_pid(int fd) {
    char text[PID_TEXT_SIZE];
    const int length = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    // Best effort: a holder whose ID could not be written is reported without one.
    if (ftruncate(fd, 0) == 0 && length > 0) {
        (void)!pwrite(fd, text, static_cast<size_t>(length), 0);
    }
}

} // namespace

DeviceLock::~DeviceLock() {
    release();
}

DeviceLock::Result DeviceLock::take(uint64_t volume) {
    release();
    holder_ = 0;
    const std::string path = lock_path(volume);
    int fd;
    do {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Result::Unavailable;
    }
    int locked;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool busy = errno == EWOULDBLOCK;
        if (busy) {
            holder_ = read_pid(fd);
        }
        close(fd);
        return busy ? Result::Busy : Result::Unavailable;
    }
    // The file is never removed: removing a lock file while another
    // process waits to open it would let two processes lock two files.
    write_pid(fd);
    handle_ = fd;
    return Result::Taken;
}

void DeviceLock::release() {
    if (handle_ >= 0) {
        // Closing the only descriptor of the open file lets go of the lock.
        close(static_cast<int>(handle_));
    }
    handle_ = -1;
}
