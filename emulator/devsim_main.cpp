// molvane-devsim: the device model behind a FUSE mount (libfuse3 high-level
// API, one thread), so programs reach it through real file operations with
// the kernel's page cache in between, as they reach the real drive.
#define FUSE_USE_VERSION 31

#include "devsim_device.h"
#include "devsim_options.h"
#include "devsim_trace.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fuse.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using namespace devsim;

// Label: the ".windows-label" file Wine reads a drive's label from, served
// only with --windows-label. Control: ".devsim-control", served only with
// --control, where a test writes the cartridge changes it wants.
enum class FileKind { Cmd, Data, Status, Label, Control };

struct OpenFile {
    FileKind kind;
    CommandStream stream;
    WindowHandle window;
    std::string control_line; // a control line's bytes until its line end
};

struct App {
    Options options;
    FileTrace file_trace;
    Trace *trace = nullptr;
    std::unique_ptr<Device> device;
    uint64_t cmd_size = 0; // what the last command write left in CMD.CMD
    time_t mounted_at = 0;
    // Every open handle, owned here: a release the kernel had not sent yet
    // when the file system was unmounted would otherwise leak its handle.
    std::unordered_map<OpenFile *, std::unique_ptr<OpenFile>> open_files;
};

App *app() {
    return static_cast<App *>(fuse_get_context()->private_data);
}

const char *file_name(FileKind kind) {
    switch (kind) {
    case FileKind::Cmd:
        return "CMD.CMD";
    case FileKind::Data:
        return "DUMP.ROM";
    case FileKind::Status:
        return "VARDELIN.DMP";
    case FileKind::Label:
        return ".windows-label";
    case FileKind::Control:
        return ".devsim-control";
    }
    return "";
}

std::string label_file_content() {
    return app()->options.windows_label + "\n";
}

// The files that exist at the root; CMD.CMD is missing while it cannot be created.
bool find_file(const char *path, FileKind &kind) {
    if (path[0] != '/')
        return false;
    for (FileKind k :
         {FileKind::Cmd, FileKind::Data, FileKind::Status, FileKind::Label, FileKind::Control}) {
        if (std::strcmp(path + 1, file_name(k)) == 0) {
            kind = k;
            if (k == FileKind::Label)
                return !app()->options.windows_label.empty();
            if (k == FileKind::Control)
                return app()->options.control;
            return !(k == FileKind::Cmd && app()->options.fault_no_cmd);
        }
    }
    return false;
}

std::string flags_text(int flags) {
    std::string text;
    switch (flags & O_ACCMODE) {
    case O_WRONLY:
        text = "O_WRONLY";
        break;
    case O_RDWR:
        text = "O_RDWR";
        break;
    default:
        text = "O_RDONLY";
        break;
    }
    static const struct {
        int bit;
        const char *name;
    } names[] = {{O_CREAT, "O_CREAT"},    {O_EXCL, "O_EXCL"},         {O_TRUNC, "O_TRUNC"},
                 {O_APPEND, "O_APPEND"},  {O_NONBLOCK, "O_NONBLOCK"}, {O_DIRECT, "O_DIRECT"},
                 {O_NOATIME, "O_NOATIME"}};
    for (const auto &n : names) {
        if (flags & n.bit) {
            text += '|';
            text += n.name;
        }
    }
    if ((flags & O_SYNC) == O_SYNC)
        text += "|O_SYNC";
    else if (flags & O_DSYNC)
        text += "|O_DSYNC";
    return text;
}

int trace_open(const char *file, int flags, int result) {
    if (!app()->trace)
        return result;
    TraceLine line(app()->trace, "open");
    line.str("file", file)
        .str("flags", flags_text(flags).c_str())
        .flag("direct", (flags & O_DIRECT) != 0);
    if (result < 0)
        line.str("error", result == -EACCES ? "EACCES" : result == -ENOENT ? "ENOENT" : "EIO");
    line.emit();
    return result;
}

void *op_init(struct fuse_conn_info *conn, struct fuse_config *cfg) {
    // Nothing may be remembered about names or sizes: every lookup reaches us.
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->use_ino = 1;
    cfg->direct_io = 0;
    cfg->kernel_cache = 0;
    cfg->auto_cache = 0;
    // One request per 128 KiB read and per 140 KiB command write; libfuse
    // lowers this to what its receive buffer holds.
    conn->max_write = 1024 * 1024;
    // The page cache stays as the last reads left it (keep_cache), and a
    // write-through cache: command bytes arrive with the write call.
    conn->want &= ~(FUSE_CAP_AUTO_INVAL_DATA | FUSE_CAP_WRITEBACK_CACHE);
    if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC)
        conn->want |= FUSE_CAP_ATOMIC_O_TRUNC; // so O_TRUNC shows in the traced open flags
    return fuse_get_context()->private_data;
}

int op_getattr(const char *path, struct stat *st, struct fuse_file_info *) {
    App *a = app();
    std::memset(st, 0, sizeof *st);
    st->st_uid = getuid();
    st->st_gid = getgid();
    st->st_atime = st->st_mtime = st->st_ctime = a->mounted_at;
    if (std::strcmp(path, "/") == 0) {
        st->st_ino = 1;
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    FileKind kind;
    if (!find_file(path, kind))
        return -ENOENT;
    st->st_nlink = 1;
    switch (kind) {
    case FileKind::Cmd:
        st->st_ino = 2;
        st->st_mode = S_IFREG | 0644;
        st->st_size = off_t(a->cmd_size);
        break;
    case FileKind::Data:
        st->st_ino = 3;
        st->st_mode = S_IFREG | 0444;
        st->st_size = off_t(a->device->window_size(Window::Data));
        break;
    case FileKind::Status:
        st->st_ino = 4;
        st->st_mode = S_IFREG | 0444;
        st->st_size = off_t(a->device->window_size(Window::Status));
        break;
    case FileKind::Label:
        st->st_ino = 5;
        st->st_mode = S_IFREG | 0444;
        st->st_size = off_t(label_file_content().size());
        break;
    case FileKind::Control:
        st->st_ino = 6;
        st->st_mode = S_IFREG | 0200;
        break;
    }
    st->st_blocks = (st->st_size + 511) / 512;
    return 0;
}

int op_readdir(const char *path, void *buf, fuse_fill_dir_t filler, off_t, struct fuse_file_info *,
               enum fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0)
        return -ENOTDIR;
    const auto none = static_cast<fuse_fill_dir_flags>(0);
    filler(buf, ".", nullptr, 0, none);
    filler(buf, "..", nullptr, 0, none);
    if (!app()->options.fault_no_cmd)
        filler(buf, "CMD.CMD", nullptr, 0, none);
    filler(buf, "DUMP.ROM", nullptr, 0, none);
    filler(buf, "VARDELIN.DMP", nullptr, 0, none);
    if (!app()->options.windows_label.empty())
        filler(buf, ".windows-label", nullptr, 0, none);
    if (app()->options.control)
        filler(buf, ".devsim-control", nullptr, 0, none);
    return 0;
}

int open_file(FileKind kind, struct fuse_file_info *fi) {
    App *a = app();
    const char *name = file_name(kind);
    if (a->device->vanished()) {
        TraceLine(a->trace, "fault")
            .str("fault", "vanished")
            .str("refused", "open")
            .str("file", name)
            .emit();
        return trace_open(name, fi->flags, -EIO);
    }
    if (kind == FileKind::Control && (fi->flags & O_ACCMODE) != O_WRONLY)
        return trace_open(name, fi->flags, -EACCES);
    if (kind != FileKind::Cmd && kind != FileKind::Control && (fi->flags & O_ACCMODE) != O_RDONLY)
        return trace_open(name, fi->flags, -EACCES);
    if (kind == FileKind::Cmd && (fi->flags & O_TRUNC))
        a->cmd_size = 0;
    fi->keep_cache = 1;
    fi->direct_io = a->options.direct_io ? 1 : 0;
    auto file = std::make_unique<OpenFile>(OpenFile{kind, {}, {}, {}});
    fi->fh = reinterpret_cast<uint64_t>(file.get());
    a->open_files.emplace(file.get(), std::move(file));
    return trace_open(name, fi->flags, 0);
}

int op_open(const char *path, struct fuse_file_info *fi) {
    FileKind kind;
    if (!find_file(path, kind))
        return -ENOENT;
    return open_file(kind, fi);
}

int op_create(const char *path, mode_t, struct fuse_file_info *fi) {
    App *a = app();
    if (std::strcmp(path, "/CMD.CMD") == 0) {
        if (a->options.fault_no_cmd) {
            TraceLine(a->trace, "fault").str("fault", "no_cmd").emit();
            return trace_open("CMD.CMD", fi->flags, -EACCES);
        }
        return open_file(FileKind::Cmd, fi);
    }
    return trace_open(path + 1, fi->flags, -EACCES); // the device holds its three files only
}

OpenFile *open_file_of(struct fuse_file_info *fi) {
    return reinterpret_cast<OpenFile *>(fi->fh);
}

int op_read(const char *, char *buf, size_t size, off_t offset, struct fuse_file_info *fi) {
    OpenFile *f = open_file_of(fi);
    if (f->kind == FileKind::Cmd || f->kind == FileKind::Control)
        return 0; // the mailbox is write-only; nothing to read back
    if (f->kind == FileKind::Label) {
        const std::string text = label_file_content();
        if (offset < 0 || uint64_t(offset) >= text.size())
            return 0;
        const size_t n = std::min(size, text.size() - size_t(offset));
        std::memcpy(buf, text.data() + offset, n);
        return int(n);
    }
    const Window window = f->kind == FileKind::Data ? Window::Data : Window::Status;
    if (app()->options.read_delay_ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(app()->options.read_delay_ms));
    const long n =
        app()->device->read_window(window, reinterpret_cast<uint8_t *>(buf), size, uint64_t(offset),
                                   (fi->flags & O_DIRECT) != 0, &f->window);
    return int(n);
}

// One control line: the cartridge changes between two requests of the
// loop, so a dump reading the data window sees the old cartridge up to one
// read and the new one (or an empty slot) from the next.
int control(const std::string &line) {
    App *a = app();
    std::string error;
    std::unique_ptr<Cartridge> cartridge = control_cartridge(a->options, line, error);
    if (!cartridge) {
        TraceLine(a->trace, "control").str("line", line.c_str()).str("error", error.c_str()).emit();
        std::fprintf(stderr, "molvane-devsim: %s\n", error.c_str());
        return -EINVAL;
    }
    a->device->swap_cartridge(std::move(cartridge));
    TraceLine(a->trace, "control")
        .str("line", line.c_str())
        .str("cartridge", a->device->cartridge().kind())
        .num("size", int64_t(a->device->cartridge().size()))
        .emit();
    return 0;
}

int op_write(const char *, const char *buf, size_t size, off_t offset, struct fuse_file_info *fi) {
    App *a = app();
    OpenFile *f = open_file_of(fi);
    if (f->kind == FileKind::Control) {
        // Lines may arrive split over writes; each is carried out at its end.
        for (size_t i = 0; i < size; ++i) {
            if (buf[i] != '\n') {
                f->control_line += buf[i];
                continue;
            }
            std::string line = f->control_line;
            f->control_line.clear();
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line.empty())
                continue;
            if (const int refused = control(line); refused != 0)
                return refused;
        }
        return int(size);
    }
    if (f->kind != FileKind::Cmd)
        return -EBADF;
    TraceLine(a->trace, "write")
        .str("file", "CMD.CMD")
        .num("offset", offset)
        .num("count", int64_t(size))
        .emit();
    a->cmd_size = std::max<uint64_t>(a->cmd_size, uint64_t(offset) + size);
    const bool ok = a->device->write_commands(f->stream, reinterpret_cast<const uint8_t *>(buf),
                                              size, uint64_t(offset));
    return ok ? int(size) : -EIO;
}

int op_fsync(const char *, int, struct fuse_file_info *fi) {
    App *a = app();
    TraceLine(a->trace, "fsync").str("file", file_name(open_file_of(fi)->kind)).emit();
    return 0; // commands were carried out as they were written; nothing waits for a flush
}

int op_release(const char *, struct fuse_file_info *fi) {
    App *a = app();
    OpenFile *f = open_file_of(fi);
    if (f->kind == FileKind::Cmd)
        a->device->close_commands(f->stream);
    // A last line without its line end still counts.
    if (f->kind == FileKind::Control && !f->control_line.empty())
        control(f->control_line);
    TraceLine(a->trace, "release").str("file", file_name(f->kind)).emit();
    a->open_files.erase(f);
    return 0;
}

int op_truncate(const char *path, off_t size, struct fuse_file_info *) {
    App *a = app();
    FileKind kind;
    if (!find_file(path, kind))
        return -ENOENT;
    if (kind == FileKind::Control)
        return 0; // opened with O_TRUNC by a shell's ">"; it holds nothing
    if (kind != FileKind::Cmd)
        return -EACCES;
    TraceLine(a->trace, "truncate").str("file", "CMD.CMD").num("size", size).emit();
    a->cmd_size = uint64_t(size);
    return 0;
}

int op_utimens(const char *, const struct timespec[2], struct fuse_file_info *) {
    return 0;
}

int op_statfs(const char *, struct statvfs *st) {
    std::memset(st, 0, sizeof *st);
    st->f_bsize = 512;
    st->f_frsize = 512;
    st->f_blocks = (MAX_CART_SIZE + STATUS_WINDOW_SIZE) / 512;
    st->f_files = 3;
    st->f_namemax = 12; // 8.3 names
    return 0;
}

// With --timing: the modelled total in the trace and on stderr, and the
// report file a benchmark reads.
bool report_clock(const App &a, std::string &error) {
    const ModelClock *clock = a.device->clock();
    if (!clock)
        return true;
    const ClockTotals &t = clock->totals();
    TraceLine(a.trace, "clock")
        .millis("ms", clock->now_ns())
        .millis("commands_ms", t.ns[int(Charge::Commands)])
        .millis("reads_ms", t.ns[int(Charge::Reads)])
        .millis("program_ms", t.ns[int(Charge::Program)])
        .millis("erase_ms", t.ns[int(Charge::Erase)])
        .emit();
    std::fprintf(stderr, "molvane-devsim: modelled time: %s\n", clock->summary().c_str());
    if (a.options.timing_report_path.empty())
        return true;
    const std::string json = clock->report_json() + "\n";
    std::FILE *out = std::fopen(a.options.timing_report_path.c_str(), "w");
    const bool ok = out && std::fwrite(json.data(), 1, json.size(), out) == json.size();
    if ((out && std::fclose(out) != 0) || !ok) {
        error = "cannot write the timing report " + a.options.timing_report_path;
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    auto a = std::make_unique<App>();
    std::string error;
    if (!parse_options(argc, argv, a->options, error)) {
        std::fprintf(stderr, "molvane-devsim: %s (see --help)\n", error.c_str());
        return 2;
    }
    if (a->options.help) {
        std::fputs(usage_text(), stdout);
        return 0;
    }
    char mountpoint[PATH_MAX];
    struct stat st {};
    if (!realpath(a->options.mountpoint.c_str(), mountpoint) || stat(mountpoint, &st) != 0) {
        std::fprintf(stderr, "molvane-devsim: mount point %s: %s\n", a->options.mountpoint.c_str(),
                     std::strerror(errno));
        return 2;
    }
    if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "molvane-devsim: mount point %s is not a folder\n", mountpoint);
        return 2;
    }
    std::unique_ptr<Cartridge> cartridge = make_cartridge(a->options, error);
    if (!cartridge) {
        std::fprintf(stderr, "molvane-devsim: %s\n", error.c_str());
        return 2;
    }
    if (!a->options.trace_path.empty()) {
        if (!a->file_trace.open(a->options.trace_path)) {
            std::fprintf(stderr, "molvane-devsim: cannot write the trace %s: %s\n",
                         a->options.trace_path.c_str(), std::strerror(errno));
            return 2;
        }
        a->trace = &a->file_trace;
    }
    a->device = std::make_unique<Device>(a->options.device, std::move(cartridge), a->trace);
    a->mounted_at = std::time(nullptr);

    std::vector<std::string> words = {"molvane-devsim", "-o",
                                      "fsname=molvane-devsim,subtype=devsim"};
    if (a->options.allow_other) {
        words.push_back("-o");
        words.push_back("allow_other");
    }
    if (a->options.fuse_debug)
        words.push_back("-d");
    std::vector<char *> fuse_argv;
    for (std::string &w : words)
        fuse_argv.push_back(&w[0]);
    struct fuse_args args = FUSE_ARGS_INIT(int(fuse_argv.size()), fuse_argv.data());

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
    ops.utimens = op_utimens;
    ops.statfs = op_statfs;

    struct fuse *fuse = fuse_new(&args, &ops, sizeof ops, a.get());
    if (!fuse) {
        std::fprintf(stderr, "molvane-devsim: cannot start FUSE\n");
        fuse_opt_free_args(&args);
        return 1;
    }
    // The handlers go in before the mount: a SIGTERM that arrives as soon as
    // the files appear must end the loop cleanly, not kill the process with
    // the file system still mounted.
    struct fuse_session *session = fuse_get_session(fuse);
    // libfuse only takes over signals left at their default; a shell starts
    // background jobs with SIGINT ignored, and Ctrl-C must still unmount.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    fuse_set_signal_handlers(session);
    if (fuse_mount(fuse, mountpoint) != 0) {
        std::fprintf(stderr, "molvane-devsim: cannot mount on %s\n", mountpoint);
        fuse_remove_signal_handlers(session);
        fuse_destroy(fuse);
        fuse_opt_free_args(&args);
        return 1;
    }
    std::printf("MOLVANE_VOLUMES=%s=%s\n", a->options.label.c_str(), mountpoint);
    std::fflush(stdout);

    // A signal ends the loop with the signal's number, or with -EINTR when it
    // broke into the wait for the next request; both are a clean stop.
    const int loop = fuse_loop(fuse);

    fuse_remove_signal_handlers(session);
    fuse_unmount(fuse);
    // A mount detached lazily (the device unplugged) ends its connection
    // once the last file on it is closed; whether the kernel then reports the
    // session gone or aborted depends on timing, and both are a clean end.
    int status = (loop < 0 && loop != -EINTR && loop != -ECONNABORTED) ? 1 : 0;
    if (!report_clock(*a, error)) {
        std::fprintf(stderr, "molvane-devsim: %s\n", error.c_str());
        status = 1;
    }
    if (!a->options.save_path.empty() &&
        !save_cartridge(a->device->cartridge(), a->options.save_path, error)) {
        std::fprintf(stderr, "molvane-devsim: %s\n", error.c_str());
        status = 1;
    }
    fuse_destroy(fuse);
    fuse_opt_free_args(&args);
    return status;
}
