// How fast molvane-devsim serves the two transfers the program makes, next
// to a plain passthrough FUSE mount with the same settings:
//  - 128 KiB O_DIRECT reads of DUMP.ROM (a dump chunk), opened and closed
//    per read as the program does, and on one open descriptor;
//  - 140288-byte create+write+fsync+close of CMD.CMD (one chunk of buffered
//    program sectors).
// Prints MB/s for both file systems and the emulator's share of the
// passthrough's speed. Not a test: nothing here passes or fails.
//   devsim-bench [--seconds N] [--devsim PATH] [--passthrough PATH]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <limits.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr uint32_t CART_BASE = 0x10000000;
constexpr int CHUNK = 128 * 1024;
constexpr int SECTOR = 512;
constexpr int PIECE = 480;
// 131072 / 480 is 273 with 32 bytes left over, so 274 sectors of 512 bytes carry one chunk, 140288
// bytes in all. The + 1 is for that partly filled last sector.
constexpr int COMMAND_BYTES = (CHUNK / PIECE + 1) * SECTOR;
static_assert(COMMAND_BYTES == 140288, "one chunk of buffered program sectors");
constexpr int ROM_SIZE = 16 * 1024 * 1024;

// Bitwise CRC with polynomial 0x1021 and start value 0, most significant bit first: each byte is
// folded into the high half, then shifted out over eight steps.
uint16_t crc16(const uint8_t *data, int count) {
    uint16_t crc = 0;
    for (int i = 0; i < count; ++i) {
        crc = uint16_t(crc ^ (data[i] << 8));
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

// Writes the header into bytes 0 to 8 and the checksum into the last two. The payload, from byte 9
// on, must already be in place, because the CRC covers bytes 0 to 509.
void seal(uint8_t *s, uint16_t command, uint32_t address, uint16_t length) {
    s[0] = 0x5A;
    s[1] = uint8_t(command & 0xFF);
    s[2] = uint8_t(command >> 8);
    for (int i = 0; i < 4; ++i)
        s[3 + i] = uint8_t(address >> (8 * i));
    s[7] = uint8_t(length & 0xFF);
    s[8] = uint8_t(length >> 8);
    const uint16_t crc = crc16(s, 510);
    // The checksum goes high byte first, unlike the little-endian header fields.
    s[510] = uint8_t(crc >> 8);
    s[511] = uint8_t(crc & 0xFF);
}

[[noreturn]] void die(const std::string &what) {
    std::fprintf(stderr, "devsim-bench: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

bool write_all(const std::string &path, const void *data, size_t size, bool sync) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as failure, and fsync is tried only after a complete write. The
    // descriptor is closed in either case.
    const bool ok = ::write(fd, data, size) == ssize_t(size) && (!sync || ::fsync(fd) == 0);
    ::close(fd);
    return ok;
}

// Runs one file system as a child process. A pid above 0 marks a child that still has to be
// stopped; stop() resets it to -1, so calling it again, as the destructor does, has no effect.
struct Mount {
    pid_t pid = -1;
    std::string path;

    bool start(const std::vector<std::string> &argv, const std::string &mountpoint) {
        path = mountpoint;
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        // posix_spawn needs a null-terminated array of mutable pointers. They borrow the strings
        // of argv, which outlive the call.
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output is discarded so it cannot mix with the result table; its
        // error output stays visible.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (err != 0)
            return false;
        // The mount answers once its root lists a file.
        for (int i = 0; i < 1000; ++i) {
            struct stat st {};
            if (::stat((mountpoint + "/DUMP.ROM").c_str(), &st) == 0)
                return true;
            int status;
            // waitpid has reaped a child that exited early, so its pid is cleared: the number may
            // be reused, and stop() must not signal a stranger.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return false;
            }
            // 1000 tries with 10 ms between them give the mount at least ten seconds to appear.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Blocks until the process has ended. main() depends on this, since it removes the mount
    // folders right afterwards.
    void stop() {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        int status;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }

    ~Mount() { stop(); }
};

// Runs step until seconds have passed; MB/s over the bytes it reported.
double measure(double seconds, const std::function<long()> &step) {
    using clock = std::chrono::steady_clock;
    for (int i = 0; i < 16; ++i) // warm up: page cache, allocator, first requests
        if (step() < 0)
            return -1;
    const auto start = clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    uint64_t bytes = 0;
    auto now = start;
    do {
        // The clock is read once per 16 steps, which keeps its cost out of the result. At least
        // one batch runs, and the last one may go past the requested end.
        for (int i = 0; i < 16; ++i) {
            const long n = step();
            if (n < 0)
                return -1;
            bytes += uint64_t(n);
        }
        now = clock::now();
    } while (now < end);
    // Dividing by the time really spent, not the time asked for, keeps that overrun from inflating
    // the speed.
    const double elapsed = std::chrono::duration<double>(now - start).count();
    return double(bytes) / elapsed / 1e6;
}

// One file system under test: where it is mounted and how its data stream
// is put back to the start (the emulator needs a CMD_READ; the passthrough
// nothing).
struct Target {
    std::string root;
    std::function<bool()> rewind;
    // Belongs to the target and not to a single run, because the position in the data stream also
    // carries over from one run to the next.
    long reads_since_rewind = 0;
    bool next_rewind() {
        // 16 MiB / 128 KiB is 128, so every 128th call rewinds before its read. No more than 128
        // chunks, one whole image, are read between two rewinds.
        if (++reads_since_rewind >= ROM_SIZE / CHUNK) {
            reads_since_rewind = 0;
            return rewind();
        }
        return true;
    }
};

enum class Workload { ReadOpenEach, ReadOneFd, CommandWrite };

// Runs one timed round and returns its MB/s, or -1 as soon as a step fails. buffer must hold CHUNK
// bytes and be aligned for O_DIRECT.
double run(Target &t, Workload w, double seconds, uint8_t *buffer,
           const std::vector<uint8_t> &commands) {
    const std::string dump = t.root + "/DUMP.ROM";
    const std::string cmd = t.root + "/CMD.CMD";
    switch (w) {
    case Workload::ReadOpenEach:
        return measure(seconds, [&]() -> long {
            if (!t.next_rewind())
                return -1;
            const int fd = ::open(dump.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
            if (fd < 0)
                return -1;
            // The offset stays 0 for each chunk: the emulator's stream moves on by itself, and
            // next_rewind() takes it back.
            const ssize_t n = ::pread(fd, buffer, CHUNK, 0);
            ::close(fd);
            // A short read is a failure, so the speed is computed from full chunks only.
            return n == CHUNK ? n : -1;
        });
    case Workload::ReadOneFd: {
        // Opened outside the measured steps, so the difference from ReadOpenEach is the cost of
        // open and close.
        const int fd = ::open(dump.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
        if (fd < 0)
            return -1;
        const double r = measure(seconds, [&]() -> long {
            if (!t.next_rewind())
                return -1;
            const ssize_t n = ::pread(fd, buffer, CHUNK, 0);
            return n == CHUNK ? n : -1;
        });
        ::close(fd);
        return r;
    }
    case Workload::CommandWrite:
        return measure(seconds, [&]() -> long {
            return write_all(cmd, commands.data(), commands.size(), true) ? long(commands.size())
                                                                          : -1;
        });
    }
    return -1;
}

std::string sibling(const char *argv0, const char *name) {
    char self[PATH_MAX];
    // readlink does not terminate the string, so the length it returns is used below. argv0 serves
    // when the link cannot be read.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string(argv0);
    dir = dir.substr(0, dir.rfind('/'));
    return dir + "/" + name;
}

} // namespace

int main(int argc, char **argv) {
    double seconds = 2;
    std::string devsim = sibling(argv[0], "molvane-devsim");
    std::string passthrough = sibling(argv[0], "devsim-bench-passthrough");
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last, without its value, fails the i + 1 test and ends in the usage
        // message.
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--devsim" && i + 1 < argc)
            devsim = argv[++i];
        else if (a == "--passthrough" && i + 1 < argc)
            passthrough = argv[++i];
        else {
            std::fprintf(
                stderr, "usage: devsim-bench [--seconds N] [--devsim PATH] [--passthrough PATH]\n");
            return 2;
        }
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        std::fprintf(stderr, "devsim-bench: /dev/fuse is missing; nothing to measure\n");
        return 1;
    }

    // /dev/shm is held in memory, which keeps disk speed out of the figures where it is writable.
    const char *shm = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string work = std::string(shm) + "/devsim-bench-XXXXXX";
    // mkdtemp replaces the X characters in place, so work holds the real folder name from here on.
    if (!::mkdtemp(&work[0]))
        die("mkdtemp");
    const std::string backing = work + "/backing";
    const std::string mnt_devsim = work + "/devsim";
    const std::string mnt_pass = work + "/passthrough";
    for (const std::string &d : {backing, mnt_devsim, mnt_pass})
        if (::mkdir(d.c_str(), 0755) != 0)
            die("mkdir " + d);

    // A synthetic 16 MiB image: header bytes, then a counter pattern.
    std::vector<uint8_t> rom(ROM_SIZE);
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = uint8_t((i * 2654435761u) >> 24);
    rom[0] = 0x80;
    rom[1] = 0x37;
    rom[2] = 0x12;
    rom[3] = 0x40;
    const std::string image = work + "/bench.z64";
    // The backing folder gets the same two file names as the emulator's mount, so run() can treat
    // both targets alike.
    if (!write_all(image, rom.data(), rom.size(), false) ||
        !write_all(backing + "/DUMP.ROM", rom.data(), rom.size(), false) ||
        !write_all(backing + "/CMD.CMD", "", 0, false))
        die("write the image");

    // One chunk of buffered program sectors, as the flash job sends it.
    std::vector<uint8_t> commands(COMMAND_BYTES, 0);
    for (int k = 0; k * SECTOR < COMMAND_BYTES; ++k) {
        uint8_t *s = commands.data() + k * SECTOR;
        // 480 for sectors 0 to 272; for k = 273 it is 131072 - 131040 = 32, and the rest of that
        // payload stays zero.
        const int length = std::min(PIECE, CHUNK - k * PIECE);
        std::memcpy(s + 9, rom.data() + k * PIECE, size_t(length));
        seal(s, 0x0710, CART_BASE + uint32_t(k * PIECE), uint16_t(length));
    }
    uint8_t read_command[SECTOR] = {};
    seal(read_command, 0x0210, CART_BASE, 0);

    Mount emu_mount, pass_mount;
    if (!emu_mount.start({devsim, "--flash", "--rom", image, mnt_devsim}, mnt_devsim))
        die("mount molvane-devsim");
    if (!pass_mount.start({passthrough, backing, mnt_pass}, mnt_pass))
        die("mount the passthrough");
    Target emu{mnt_devsim,
               [&]() { return write_all(mnt_devsim + "/CMD.CMD", read_command, SECTOR, true); }};
    Target pass{mnt_pass, []() { return true; }};
    // The first read needs a stream at its start, and next_rewind() sends nothing during its first
    // 127 calls.
    if (!emu.rewind())
        die("CMD_READ");

    void *raw = nullptr;
    // O_DIRECT needs an aligned buffer, which a plain vector does not promise.
    if (posix_memalign(&raw, 4096, CHUNK) != 0)
        die("memory");
    uint8_t *buffer = static_cast<uint8_t *>(raw);

    // The machine may be busy with other work: the two file systems take
    // turns, and each keeps its best round.
    constexpr int ROUNDS = 4;
    std::printf("%-50s %12s %17s %7s\n", "transfer", "devsim MB/s", "passthrough MB/s", "ratio");
    const struct {
        Workload w;
        const char *name;
    } rows[] = {{Workload::ReadOpenEach, "DUMP.ROM 128 KiB O_DIRECT, open+read+close"},
                {Workload::ReadOneFd, "DUMP.ROM 128 KiB O_DIRECT, one descriptor"},
                {Workload::CommandWrite, "CMD.CMD 140288 B create+write+fsync+close"}};
    for (const auto &row : rows) {
        double e = 0, p = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            // The default 2 seconds become four rounds of 0.5. A failed round returns -1 and loses
            // to the starting 0, so one good round is enough for a result.
            e = std::max(e, run(emu, row.w, seconds / ROUNDS, buffer, commands));
            p = std::max(p, run(pass, row.w, seconds / ROUNDS, buffer, commands));
        }
        // Still 0 means that no round succeeded; stopping here also keeps the ratio from dividing
        // by zero.
        if (e <= 0 || p <= 0)
            die(row.name);
        std::printf("%-50s %12.0f %17.0f %7.2f\n", row.name, e, p, e / p);
    }
    std::free(raw);
    // Both file systems must be gone before the clean-up, since rmdir fails on a folder that is
    // still a mount point.
    emu_mount.stop();
    pass_mount.stop();

    for (const std::string &f : {image, backing + "/DUMP.ROM", backing + "/CMD.CMD"})
        ::unlink(f.c_str());
    // work comes last because rmdir accepts only an empty folder.
    for (const std::string &d : {backing, mnt_devsim, mnt_pass, work})
        ::rmdir(d.c_str());
    return 0;
}
