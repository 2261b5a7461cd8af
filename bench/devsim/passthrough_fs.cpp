// The baseline for the emulator's benchmark: a plain passthrough of a
// backing folder, with the emulator's FUSE settings (high-level API, one
// thread, keep_cache, no direct_io, zero timeouts, 1 MiB writes), so the
// difference between the two is the emulator's own work.
//   devsim-bench-passthrough BACKING_FOLDER MOUNTPOINT
#define FUSE_USE_VERSION 31

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set once in main() before the FUSE handle exists; the callbacks only read it.
std::string backing;

// FUSE paths begin with a slash, so plain joining is enough: "/tmp/b" and "/DUMP.ROM" give
// "/tmp/b/DUMP.ROM".
std::string real(const char *path) {
    return backing + path;
}

// tmpfs may refuse O_DIRECT; the FUSE side still sees the flag.
int backing_flags(int flags) {
    return flags & ~O_DIRECT;
}

void *op_init(struct fuse_conn_info *conn, struct fuse_config *cfg) {
    // With zero timeouts the kernel asks again for names and attributes instead of answering from
    // its cache.
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->use_ino = 1;
    conn->max_write = 1024 * 1024;
    // Without write-back caching, writes reach op_write() as they are made and are not gathered in
    // the kernel first.
    conn->want &= ~(FUSE_CAP_AUTO_INVAL_DATA | FUSE_CAP_WRITEBACK_CACHE);
    // Requested only if the kernel offers it. O_TRUNC then arrives in the flags of op_open() and
    // costs no separate truncate request.
    if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC)
        conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
    return nullptr;
}

int op_getattr(const char *path, struct stat *st, struct fuse_file_info *) {
    // FUSE callbacks report failure as a negative errno value, here and in the operations below.
    return ::lstat(real(path).c_str(), st) == 0 ? 0 : -errno;
}

int op_readdir(const char *path, void *buf, fuse_fill_dir_t filler, off_t, struct fuse_file_info *,
               enum fuse_readdir_flags) {
    DIR *dir = ::opendir(real(path).c_str());
    if (!dir)
        return -errno;
    // Offset 0 tells libfuse that the whole listing is delivered in one call.
    while (struct dirent *e = ::readdir(dir))
        filler(buf, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    ::closedir(dir);
    return 0;
}

int op_open(const char *path, struct fuse_file_info *fi) {
    const int fd = ::open(real(path).c_str(), backing_flags(fi->flags));
    if (fd < 0)
        return -errno;
    // The backing descriptor travels in fh: reads, writes and fsync use it without looking up the
    // path, until op_release() closes it.
    fi->fh = uint64_t(fd);
    // Keeps the file's cached pages across opens, where the kernel would otherwise drop them.
    fi->keep_cache = 1;
    return 0;
}

int op_create(const char *path, mode_t mode, struct fuse_file_info *fi) {
    const int fd = ::open(real(path).c_str(), backing_flags(fi->flags) | O_CREAT, mode);
    if (fd < 0)
        return -errno;
    fi->fh = uint64_t(fd);
    fi->keep_cache = 1;
    return 0;
}

int op_read(const char *, char *buf, size_t size, off_t offset, struct fuse_file_info *fi) {
    const ssize_t n = ::pread(int(fi->fh), buf, size, offset);
    return n < 0 ? -errno : int(n);
}

int op_write(const char *, const char *buf, size_t size, off_t offset, struct fuse_file_info *fi) {
    const ssize_t n = ::pwrite(int(fi->fh), buf, size, offset);
    return n < 0 ? -errno : int(n);
}

int op_fsync(const char *, int, struct fuse_file_info *fi) {
    return ::fsync(int(fi->fh)) == 0 ? 0 : -errno;
}

int op_release(const char *, struct fuse_file_info *fi) {
    ::close(int(fi->fh));
    return 0;
}

int op_truncate(const char *path, off_t size, struct fuse_file_info *) {
    return ::truncate(real(path).c_str(), size) == 0 ? 0 : -errno;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: devsim-bench-passthrough BACKING_FOLDER MOUNTPOINT\n");
        return 2;
    }
    backing = argv[1];
    char program[] = "devsim-bench-passthrough";
    // libfuse gets the program name alone, so it parses none of the user's arguments as options.
    char *fuse_argv[] = {program, nullptr};
    struct fuse_args args = FUSE_ARGS_INIT(1, fuse_argv);
    // The empty braces null every operation that is not assigned below.
    struct fuse_operations ops {};
    ops.init = op_init;
    ops.getattr = op_getattr;
    ops.readdir = op_readdir;
    ops.open = op_open;
    ops.create = op_create;
    ops.read = op_read;
    ops.write = op_write;
    ops.fsync = op_fsync;
    ops.release = op_release;
    ops.truncate = op_truncate;
    struct fuse *fuse = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!fuse || fuse_mount(fuse, argv[2]) != 0) {
        std::fprintf(stderr, "devsim-bench-passthrough: cannot mount on %s\n", argv[2]);
        return 1;
    }
    // SIGTERM now ends the loop instead of the process, so the unmount below still runs. The
    // benchmark stops this program that way.
    fuse_set_signal_handlers(fuse_get_session(fuse));
    const int loop = fuse_loop(fuse);
    fuse_remove_signal_handlers(fuse_get_session(fuse));
    fuse_unmount(fuse);
    fuse_destroy(fuse);
    // A loop ended by a signal may return the positive signal number, so only a negative result is
    // an error.
    return loop < 0 ? 1 : 0;
}
