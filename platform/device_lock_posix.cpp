// The device lock on POSIX systems: flock on the device's own file. flock
// belongs to the open file, not to the process, so a second lock in the same
// process is refused as well, and the kernel lets go of it when the process
// ends. It needs no write access: a file opened for reading can be locked.
#include "device_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// The holder of the flock on the file fd has open, from the kernel's own
// table of locks (Linux): nothing a holder writes itself, so it cannot name
// another process. 0 where the table is missing or does not list it.
int64_t flock_holder(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return 0;
    }
    FILE *table = std::fopen("/proc/locks", "re");
    if (table == nullptr) {
        return 0;
    }
    int64_t pid = 0;
    char line[256];
    while (pid == 0 && std::fgets(line, sizeof line, table) != nullptr) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:2d:5 0 EOF"; blocked waiters
        // ("1: -> FLOCK ...") are not holders.
        char kind[16] = {}, mode[16] = {};
        long long holder = 0;
        unsigned major_no = 0, minor_no = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*d: %15s %*s %15s %lld %x:%x:%llu", kind, mode, &holder, &major_no,
                        &minor_no, &inode) == 6 &&
            std::strcmp(kind, "FLOCK") == 0 && major_no == major(st.st_dev) &&
            minor_no == minor(st.st_dev) && inode == static_cast<unsigned long long>(st.st_ino) &&
            holder > 0) {
            pid = holder;
        }
    }
    std::fclose(table);
    return pid;
}

} // namespace

DeviceLock::~DeviceLock() {
    release();
}

DeviceLock::Result DeviceLock::take(const std::string &path, uint64_t volume) {
    release();
    holder_ = 0;
    error_.clear();
    int fd;
    // Never blocks on the open: a FIFO planted under the device file's name
    // would otherwise hold the job up for ever.
    do {
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return Result::Unavailable;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_dev) != volume) {
        error_ = std::strerror(ENODEV);
        close(fd);
        return Result::Unavailable;
    }
    int locked;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int why = errno;
        if (why == EWOULDBLOCK) {
            holder_ = flock_holder(fd);
        } else {
            error_ = std::strerror(why);
        }
        close(fd);
        return why == EWOULDBLOCK ? Result::Busy : Result::Unavailable;
    }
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
