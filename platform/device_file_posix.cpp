// Device files on Linux and other POSIX systems.
//
// The windows must be read from the device every time: a cached page would
// hand back an old answer. O_DIRECT bypasses the page cache; vfat then wants
// buffer, offset and count in whole 512-byte sectors, so callers' buffers are
// 4096-aligned, and any other request goes through an aligned bounce buffer.
// The mailbox must have reached the device when the write returns, so it is
// written, fsync'ed and closed before the caller reads an answer.
// A device file is a regular file: a FIFO or a device node of that name is
// not the device, and opening it the usual way could wait for ever (a FIFO
// without a writer). Every open is non-blocking, the opened descriptor must be
// a regular file, and only then does it go back to blocking I/O.
#include "device_file.h"
#include "sector_read.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

FileKind kind_of(const struct stat &st) {
    if (S_ISREG(st.st_mode)) {
        return FileKind::Regular;
    }
    return S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
}

// One read only: the data window streams, so a second read to fill a short
// one would take bytes the caller never asked for.
ssize_t read_once(int fd, void *buffer, size_t count, off_t offset) {
    ssize_t n;
    do {
        n = pread(fd, buffer, count, offset);
    } while (n < 0 && errno == EINTR);
    return n;
}

// The identity (st_dev) of the file system holding what dirfd and path name
// (dirfd itself with an empty path and AT_EMPTY_PATH among flags), and
// whether it is a regular file. The attributes the kernel has cached will do:
// st_dev comes from the mount, never from the file, and a FUSE mount with
// attribute timeouts of 0 would otherwise ask its server on every call.
std::optional<uint64_t> identity_at(int dirfd, const char *path, int flags,
                                    bool *regular = nullptr) {
#if defined(STATX_TYPE) && defined(AT_STATX_DONT_SYNC)
    struct statx st {};
    if (statx(dirfd, path, flags | AT_STATX_DONT_SYNC, STATX_TYPE, &st) != 0) {
        return std::nullopt;
    }
    if (regular != nullptr) {
        *regular = S_ISREG(st.stx_mode);
    }
    return static_cast<uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor));
#else
    struct stat st {};
    if (fstatat(dirfd, path, &st, flags) != 0) {
        return std::nullopt;
    }
    if (regular != nullptr) {
        *regular = S_ISREG(st.st_mode);
    }
    return static_cast<uint64_t>(st.st_dev);
#endif
}

// fd, back in blocking mode, when it is a regular file; otherwise fd is
// closed and -1 returned, with errno ENODEV for a file of another kind.
// flags: those fd was opened with. identity, when given, receives the volume
// of the file: the one look at its attributes tells both.
int regular_or_close(int fd, int flags, uint64_t *identity = nullptr) {
    if (fd < 0) {
        return -1;
    }
    // The kernel's cached attributes tell the kind: no request reaches the
    // device.
    bool regular = false;
    int why = 0;
    const std::optional<uint64_t> volume = identity_at(fd, "", AT_EMPTY_PATH, &regular);
    if (volume && !regular) {
        why = ENODEV;
    } else if (!volume || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // The flags it was opened with, less O_NONBLOCK, are its status
        // flags now: F_SETFL takes only the ones it may change from them, so
        // no F_GETFL is needed first.
        why = errno;
    }
    if (why == 0) {
        if (identity != nullptr) {
            *identity = *volume;
        }
        return fd;
    }
    close(fd);
    errno = why;
    return -1;
}

// open() or openat() of a device file, without waiting on it (see above).
int open_device_file(int dirfd, const char *path, int flags, mode_t mode = 0,
                     uint64_t *identity = nullptr) {
    int fd;
    do {
        fd = openat(dirfd, path, flags | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    return regular_or_close(fd, flags, identity);
}

int open_for_read(const char *path, bool *direct, uint64_t *identity = nullptr) {
    int fd = open_device_file(AT_FDCWD, path, O_RDONLY | O_DIRECT | O_CLOEXEC, 0, identity);
    if (fd >= 0) {
        *direct = true;
        return fd;
    }
    if (errno != EINVAL) {
        return -1;
    }
    // The file system refuses O_DIRECT (tmpfs, some FUSE mounts): read
    // through the cache, after asking the kernel to drop what it holds.
    *direct = false;
    fd = open_device_file(AT_FDCWD, path, O_RDONLY | O_CLOEXEC, 0, identity);
    if (fd >= 0) {
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
    return fd;
}

#ifdef O_PATH
constexpr int DIR_HANDLE_FLAGS = O_PATH | O_DIRECTORY | O_CLOEXEC; // no open reaches the device
#else
constexpr int DIR_HANDLE_FLAGS = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool write_all(int fd, const void *data, size_t length) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = write(fd, bytes + done, length - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes, fsyncs and closes fd; true when every step succeeded.
bool seal_and_close(int fd, const void *data, size_t length) {
    bool ok = write_all(fd, data, length);
    // The device carries out what reached it; fsync pushes data and the
    // directory entry out of the cache before the caller reads the answer.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    return ok;
}

} // namespace

std::optional<uint64_t> volume_identity(const std::string &root) {
    return identity_at(AT_FDCWD, root.c_str(), 0);
}

// A volume root is a mount point such as "/media/user/N64".
std::string path_in_root(const std::string &root, const char *file_name) {
    return root + "/" + file_name;
}

UnbufferedReader::~UnbufferedReader() {
    close();
}

bool UnbufferedReader::open(const char *path) {
    close();
    if (path == nullptr) {
        return false;
    }
    const int fd = open_for_read(path, &direct_);
    handle_ = fd;
    return fd >= 0;
}

bool UnbufferedReader::open_on_volume(const char *path, uint64_t volume) {
    close();
    if (path == nullptr) {
        return false;
    }
    // The file that was opened, not the path: a mount that goes between the
    // check and the open cannot slip another volume's file in. Its volume
    // comes with the look at its kind.
    uint64_t opened = 0;
    handle_ = open_for_read(path, &direct_, &opened);
    if (handle_ >= 0 && opened != volume) {
        close();
    }
    return handle_ >= 0;
}

void UnbufferedReader::close() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
    handle_ = -1;
}

int64_t UnbufferedReader::read(void *buffer, int64_t count, int64_t offset) {
    if (handle_ < 0 || buffer == nullptr || count < 0 || offset < 0) {
        return -1;
    }
    const int fd = static_cast<int>(handle_);
    const auto read_at = [fd](void *into, int64_t n, int64_t at) -> int64_t {
        return read_once(fd, into, static_cast<size_t>(n), static_cast<off_t>(at));
    };
    if (!direct_) {
        return read_at(buffer, count, offset);
    }
    return read_whole_sectors(buffer, count, offset, read_at);
}

bool write_sealed(const char *path, const void *data, size_t length) {
    if (path == nullptr || (data == nullptr && length > 0)) {
        return false;
    }
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    return seal_and_close(fd, data, length);
}

namespace {

// write_sealed of file_name in the folder dir (a handle on the root of the
// volume with that identity): never as a new file unless guard is there too,
// on that volume. No symbolic links: a device file is never one, and
// following one could truncate a file elsewhere.
bool write_sealed_in(int dir, uint64_t volume, const char *file_name, const char *guard,
                     const void *data, size_t length) {
    // O_TRUNC does nothing to a FIFO; a FIFO without a reader fails at once.
    int fd = open_device_file(dir, file_name, O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    bool regular = false;
    if (fd < 0 && errno == ENOENT &&
        identity_at(dir, guard, AT_SYMLINK_NOFOLLOW, &regular) == volume && regular) {
        fd = open_device_file(dir, file_name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                              0666);
    }
    if (fd < 0) {
        return false;
    }
    return seal_and_close(fd, data, length);
}

bool sealed_write_arguments_valid(const char *file_name, const char *guard, const void *data,
                                  size_t length) {
    return file_name != nullptr && guard != nullptr && (data != nullptr || length == 0);
}

} // namespace

bool write_sealed_on_volume(const std::string &root, uint64_t volume, const char *file_name,
                            const char *guard, const void *data, size_t length) {
    if (!sealed_write_arguments_valid(file_name, guard, data, length)) {
        return false;
    }
    // Everything goes through a handle on root taken once: when root is the
    // volume at the check, the file is opened in that volume's folder even if
    // the volume is unmounted a moment later (the handle keeps it reachable),
    // never in the bare folder left behind.
    int dir;
    do {
        dir = open(root.c_str(), DIR_HANDLE_FLAGS);
    } while (dir < 0 && errno == EINTR);
    if (dir < 0) {
        return false;
    }
    const bool written = identity_at(dir, "", AT_EMPTY_PATH) == volume &&
                         write_sealed_in(dir, volume, file_name, guard, data, length);
    close(dir);
    return written;
}

VolumeFolder::~VolumeFolder() {
    close();
}

bool VolumeFolder::open(const std::string &root, uint64_t volume) {
    close();
    int dir;
    do {
        dir = ::open(root.c_str(), DIR_HANDLE_FLAGS);
    } while (dir < 0 && errno == EINTR);
    if (dir < 0) {
        return false;
    }
    // The folder that was opened is checked, not the path.
    if (identity_at(dir, "", AT_EMPTY_PATH) != volume) {
        ::close(dir);
        return false;
    }
    handle_ = dir;
    volume_ = volume;
    return true;
}

void VolumeFolder::close() {
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
    }
    handle_ = -1;
}

bool VolumeFolder::is_open() const {
    return handle_ >= 0;
}

bool VolumeFolder::write_sealed(const std::string &root, const char *file_name, const char *guard,
                                const void *data, size_t length) const {
    if (handle_ < 0 || !sealed_write_arguments_valid(file_name, guard, data, length)) {
        return false;
    }
    // The same two guarantees as write_sealed_on_volume, with one look at
    // root instead of a handle opened, examined and closed for every file.
    // Root must be the held volume right now (the kernel's cached identity of
    // the path, as volume_identity gives it): a volume unmounted, or another
    // one mounted in its place, fails here. And the file is opened in the
    // held folder, which is that volume's root whatever root names a moment
    // later, so it never lands in the bare folder an unmount leaves behind.
    if (volume_identity(root) != volume_) {
        return false;
    }
    return write_sealed_in(static_cast<int>(handle_), volume_, file_name, guard, data, length);
}

OutputFile::~OutputFile() {
    close();
}

bool OutputFile::create(const char *path) {
    close();
    failed_ = false;
    error_ = 0;
    if (path == nullptr) {
        error_ = EINVAL;
        return false;
    }
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    handle_ = fd;
    if (fd < 0) {
        error_ = static_cast<unsigned long>(errno);
    }
    return fd >= 0;
}

int64_t OutputFile::write(const void *data, int64_t length) {
    if (handle_ < 0 || data == nullptr || length < 0) {
        failed_ = true;
        return 0;
    }
    const auto *bytes = static_cast<const uint8_t *>(data);
    int64_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::write(static_cast<int>(handle_), bytes + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failed_ = true;
            // A regular file takes no bytes without saying why only in odd
            // cases; an I/O error is the honest name for those.
            error_ = static_cast<unsigned long>(n < 0 ? errno : EIO);
            break;
        }
        done += n;
    }
    return done;
}

bool OutputFile::close() {
    if (handle_ < 0) {
        return false;
    }
    const bool closed = ::close(static_cast<int>(handle_)) == 0;
    if (!closed) {
        error_ = static_cast<unsigned long>(errno);
    }
    handle_ = -1;
    return closed && !failed_;
}

namespace {

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the claim on an open output file: an exclusive flock, which another
// job's probe of the name (below) cannot get while this one lives.
bool claim(int fd) {
    int locked;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    return locked == 0;
}

enum class Stale { Removed, Busy, Gone, Failed };

// What already has the name: a link is removed (it is never a job's file, and
// following it would write wherever it points); a regular file is removed
// only when no running job holds its claim. errno tells why on Failed.
Stale remove_stale(const char *path) {
    struct stat st {};
    if (lstat(path, &st) != 0) {
        return errno == ENOENT ? Stale::Gone : Stale::Failed;
    }
    if (S_ISLNK(st.st_mode)) {
        return unlink(path) == 0 || errno == ENOENT ? Stale::Removed : Stale::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
        return Stale::Failed;
    }
    int fd;
    do {
        fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return errno == ENOENT || errno == ELOOP ? Stale::Gone : Stale::Failed;
    }
    struct stat opened {};
    Stale result = Stale::Gone; // replaced between the look and the open: look again
    if (fstat(fd, &opened) == 0 && same_file(st, opened)) {
        if (!claim(fd)) {
            result = Stale::Busy;
        } else {
            // Held now, so no job can be writing it; the name must still be
            // this file, or another job's new file would be removed.
            struct stat again {};
            result = lstat(path, &again) == 0 && same_file(again, opened) && unlink(path) != 0
                         ? Stale::Failed
                         : Stale::Removed;
        }
    }
    const int saved = errno;
    close(fd);
    errno = saved;
    return result;
}

} // namespace

OutputFile::Fresh OutputFile::create_fresh(const char *path) {
    close();
    failed_ = false;
    error_ = 0;
    if (path == nullptr) {
        error_ = EINVAL;
        return Fresh::Failed;
    }
    // A few rounds: each one either creates the file or clears one stale
    // thing away; a name that keeps changing under the job is someone else's.
    for (int round = 0; round < 8; ++round) {
        int fd;
        do {
            fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            struct stat opened {
            }, named{};
            // Another job may have taken the new file for a stale one in the
            // moment before the claim; then it is that job's name now.
            if (!claim(fd)) {
                ::close(fd);
                return Fresh::Busy;
            }
            if (fstat(fd, &opened) == 0 && lstat(path, &named) == 0 && same_file(opened, named)) {
                handle_ = fd;
                return Fresh::Created;
            }
            ::close(fd);
            continue;
        }
        if (errno != EEXIST) {
            error_ = static_cast<unsigned long>(errno);
            return Fresh::Failed;
        }
        switch (remove_stale(path)) {
        case Stale::Removed:
        case Stale::Gone:
            break;
        case Stale::Busy:
            return Fresh::Busy;
        case Stale::Failed:
            error_ = static_cast<unsigned long>(errno);
            return Fresh::Failed;
        }
    }
    return Fresh::Busy;
}

bool OutputFile::sync() {
    if (handle_ < 0) {
        return false;
    }
    int done;
    do {
        done = fsync(static_cast<int>(handle_));
    } while (done != 0 && errno == EINTR);
    if (done != 0) {
        error_ = static_cast<unsigned long>(errno);
    }
    return done == 0;
}

bool OutputFile::is_named(const char *path) const {
    struct stat opened {
    }, named{};
    return handle_ >= 0 && path != nullptr && fstat(static_cast<int>(handle_), &opened) == 0 &&
           lstat(path, &named) == 0 && same_file(opened, named);
}

std::optional<uint64_t> OutputFile::volume() const {
    if (handle_ < 0) {
        return std::nullopt;
    }
    return identity_at(static_cast<int>(handle_), "", AT_EMPTY_PATH);
}

int64_t OutputFile::size() const {
    struct stat st {};
    if (handle_ < 0 || fstat(static_cast<int>(handle_), &st) != 0) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool OutputFile::truncate(int64_t size) {
    return handle_ >= 0 && size >= 0 &&
           ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0;
}

std::string OutputFile::error_text() const {
    return error_ == 0 ? std::string() : std::string(std::strerror(static_cast<int>(error_)));
}

bool OutputFile::is_open() const {
    return handle_ >= 0;
}

bool paths_are_utf8() {
    return false;
}

FileKind file_kind(const char *path, bool follow_links) {
    struct stat st {};
    if (path == nullptr || (follow_links ? stat(path, &st) : lstat(path, &st)) != 0) {
        return FileKind::Missing;
    }
    if (S_ISLNK(st.st_mode)) {
        return FileKind::Link;
    }
    return kind_of(st);
}

int open_for_reading(const char *path, FileKind *kind) {
    FileKind found = FileKind::Missing;
    int fd = -1;
    int error = EINVAL;
    if (path != nullptr) {
        // O_NONBLOCK: a pipe without a writer opens at once instead of
        // waiting for one; what the descriptor is decides below.
        do {
            fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        } while (fd < 0 && errno == EINTR);
        error = errno;
    }
    struct stat st {};
    if (fd >= 0) {
        if (fstat(fd, &st) == 0) {
            found = kind_of(st);
        } else {
            error = errno;
        }
    } else if (path != nullptr && stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        found = kind_of(st); // a socket, which cannot be opened at all
    }
    if (found == FileKind::Regular) {
        // Reads of a regular file never wait anyway; the flag goes so that
        // the descriptor is as an ordinary open() gives it.
        const int flags = fcntl(fd, F_GETFL);
        if (flags != -1) {
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
    } else {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
        if (found != FileKind::Missing) {
            error = found == FileKind::Directory ? EISDIR : ENXIO;
        }
        errno = error;
    }
    if (kind != nullptr) {
        *kind = found;
    }
    return fd;
}

int64_t file_size(const char *path) {
    struct stat st {};
    if (path == nullptr || stat(path, &st) != 0) {
        return -1;
    }
    return static_cast<int64_t>(st.st_size);
}

bool truncate_file(const char *path, int64_t size) {
    return path != nullptr && size >= 0 && truncate(path, static_cast<off_t>(size)) == 0;
}

namespace {

// A new name lives in its folder: until the folder itself is on the disk, a
// power cut can bring back the old file or none at all.
void sync_folder_of(const char *path) {
    const std::string target(path);
    const size_t slash = target.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    int dir;
    do {
        dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (dir < 0 && errno == EINTR);
    if (dir >= 0) {
        (void)fsync(dir);
        close(dir);
    }
}

} // namespace

bool replace_file(const char *from, const char *to, std::string *why) {
    // rename() replaces the target in one step: there is never a moment
    // without a file of that name.
    if (from != nullptr && to != nullptr && rename(from, to) == 0) {
        sync_folder_of(to);
        return true;
    }
    if (why != nullptr) {
        *why = std::strerror(from == nullptr || to == nullptr ? EINVAL : errno);
    }
    return false;
}

FreshMove move_to_fresh_name(const char *from, const char *to, std::string *why) {
    if (from == nullptr || to == nullptr) {
        if (why != nullptr) {
            *why = std::strerror(EINVAL);
        }
        return FreshMove::Failed;
    }
    int result = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        // A file system that cannot refuse to replace in the rename itself: a
        // hard link can be refused, where there are links; otherwise the name
        // is looked at right before the rename.
        if (link(from, to) == 0) {
            (void)unlink(from);
            result = 0;
        } else if (errno != EEXIST) {
            struct stat st;
            if (lstat(to, &st) == 0) {
                errno = EEXIST;
            } else if (errno == ENOENT) {
                result = rename(from, to);
            }
        }
    }
    if (result == 0) {
        sync_folder_of(to);
        return FreshMove::Moved;
    }
    if (errno == EEXIST) {
        return FreshMove::Taken;
    }
    if (why != nullptr) {
        *why = std::strerror(errno);
    }
    return FreshMove::Failed;
}

bool OutputFile::write_at(const void *data, int64_t length, int64_t offset) {
    if (handle_ < 0 || data == nullptr || length < 0 || offset < 0) {
        return false;
    }
    const auto *bytes = static_cast<const uint8_t *>(data);
    int64_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pwrite(static_cast<int>(handle_), bytes + done, static_cast<size_t>(length - done),
                     static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            failed_ = true;
            error_ = n < 0 ? errno : EIO;
            return false;
        }
        done += n;
    }
    return true;
}
