// Every fault the emulator can play, and every way a user or the system can
// get in a job's way, through molvane-cli, as one table: what the last log
// line says, the exit status, and what is left in the destination file (a
// dump) or on the cartridge (a flash). The table is printed with a verdict per
// row at the end.
#include "cli_run.h"
#include "devsim_fixture.h"
#include "rom_image.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>

using namespace cli_test;

namespace {

constexpr int ROM_SIZE = 4 * 1024 * 1024; // "NLCJ" is a 4 MiB cartridge in the game table
constexpr int FLASH_SIZE = 4 * 1024 * 1024;
constexpr int IMAGE_SIZE = 1024 * 1024;
constexpr int RUN_TIMEOUT_MS = 180000;

enum class Cart { Rom, NotRom };
enum class Dest {
    Normal,
    MissingFolder,
    IsFolder,
    Fifo,
    OnDevice,
    Existing,
    Latin1,
    ReadOnly,
    // Planted by someone else at "<name>.partial": a link to a file of the
    // user's, to the device's mailbox, to nothing.
    PartialToVictim,
    PartialToMailbox,
    PartialDangling,
    LinkToFile,   // the name is the user's own link to a file elsewhere
    StdoutLink,   // a link to the CLI's own standard output (as /dev/stdout is)
    ReadOnlyFile, // an existing file with mode 0444
    LongName,     // 250 characters: the ".partial" name is too long
    ControlChars, // a name with LF, ESC and a forged outcome line in it
};
enum class Image { Z64, V64, N64, Empty, Tiny, OddLength, TooLarge, Missing, Latin1Name, Fifo };
enum class Check { Default, On, Off };
// When a signal or an unmount is let loose.
enum class When {
    Start,       // before the CLI starts
    Identifying, // the job has begun reading the chip's status, before any erase
    Erasing,     // the job has sent its erase command
    Streaming,   // a tenth of the dump is read
    Programming, // a few chunks are programmed
    LastChunk,   // the last chunk of a 4 MiB dump or a 1 MiB flash is under way
    DeviceCall,  // the job's first window read is under way (the device is stuck in it)
};

// What gets in a dump-many session's way once its first cartridge is dumped.
enum class SessionFault {
    FolderReadOnly, // the folder made read-only (0555), then the next cartridge taken
    DeviceGone,     // the volume unmounted, then Enter
    CartPulled,     // the second cartridge ejected while it streams, then put back
};

// What a dump must leave behind.
enum class DumpLeft {
    Nothing,       // neither the file nor a .partial
    Whole,         // the file holds the cartridge (v64 order), no .partial
    PartialPrefix, // no file; .partial holds whole chunks, a prefix of the cartridge
    NoFile,        // no file at the destination (what else is there is not looked at)
    WholePartial,  // no file; .partial holds the whole cartridge
    Refused,       // no command reached the device, no .partial, the destination as it was
    OldKept,       // the earlier file as it was; .partial holds whole chunks, a prefix
    Written,       // a 64 MiB file and no .partial (all a cartridge that is no ROM can give)
    ThroughLink,   // the name still a link; the file it names holds the cartridge, no .partial
    OtherDump,     // no command reached this device; the file holds the other device's cartridge
    Unproven,      // no file; a .partial as long as the cartridge, whatever it holds
    InFolder,      // the destination a folder holding one dump (z64 order) of the cartridge
};
// What a flash must leave on the cartridge.
enum class CartLeft {
    Untouched,   // still the preloaded contents
    Image,       // begins with the image
    NotImage,    // programmed, but differs from the image
    ImagePrefix, // the first whole chunks are the image's, the rest not yet
    Erased,      // blank where the image would go
    Refused,     // no command reached the device, the cartridge untouched
};

struct Stop {
    int signal_number;
    When when;
    int after_ms = 0; // a further wait once `when` has come
};

struct Row {
    QString name;
    bool flash = false;
    Cart cart = Cart::Rom;
    QStringList faults; // molvane-devsim options beyond the cartridge
    bool no_device = false;
    Image image = Image::Z64;
    Dest dest = Dest::Normal;
    Check check = Check::Off;
    bool full_erase = false;      // a flash writes all of the image, comparing nothing first
    QVector<Stop> stops;          // signals, in order
    std::optional<When> unmount;  // the volume is unmounted lazily then
    bool stdout_closed = false;   // the reader of standard output has gone
    bool device_held = false;     // another molvane-cli is dumping from the device
    QByteArrayList holder_env;    // extra environment entries of that other molvane-cli
    bool as_nobody = false;       // the CLI runs as the user nobody (the mount allows others)
    bool squatter = false;        // nobody holds a lock file where earlier versions kept theirs
    bool other_device = false;    // a molvane-cli on a second device dumps to the same name
    bool second_device = false;   // a second, idle device is connected as well
    QByteArray device_arg;        // the CLI's --device, "%M" the row's own device's drive
    bool traced_syscalls = false; // the CLI runs under strace: the dump is synced before its rename
    // Another image is renamed over a flash's image then (the job must go on
    // with the one it opened).
    std::optional<When> replace_image;
    // flash --watch: the image is rewritten in steps (truncated, then written
    // in pieces a little apart) then, with a byte changed; once the round
    // after it has ended, SIGINT ends the watch. The cartridge must end with
    // the rewritten image, and no round may program the image torn.
    std::optional<When> rewrite_watched;
    // The fault may come after the last transfer has begun, which then
    // completes: a whole dump or flash with exit 0 is as right as the failure.
    bool may_finish = false;
    QByteArrayList env;         // extra environment entries
    QString volumes_escape;     // MOLVANE_VOLUMES reaches the device through a link with this
    qint64 file_size_limit = 0; // RLIMIT_FSIZE for the CLI, 0 for none
    int exit_code = 0;
    // Its start; "%1" is the .partial's path, "%T" the target, "%H" the
    // pid of the other molvane-cli, "a|b" either; "-" for no line at all.
    QString last_line;
    QString also;                   // a line that must be there as well, or empty
    QString also_start;             // the start of a line that must be there as well, or empty
    bool unstable_reported = false; // a whole dump's report lists unstable chunks
    QString err_text;               // text standard error must hold ("%T" the target), or empty
    int left = 0;                   // DumpLeft or CartLeft
    // `molvane-cli info` instead of a dump; it leaves nothing (DumpLeft::Nothing).
    bool info = false;
    // A --dat file; "%SHA1%" and "%SIZE%" stand for the cartridge's.
    QByteArray dat;
    QByteArray title;         // the header's name, on a cartridge the game table lacks
    bool fifo_status = false; // MOLVANE_VOLUMES names a folder whose VARDELIN.DMP is a FIFO
    // `molvane-cli dump-many` into a folder instead, with this fault; the
    // rows its standard output must show in order ("dumped", "failed"), one
    // log line each, and the whole dumps the folder must end with.
    std::optional<SessionFault> session;
    QStringList session_rows;
    int session_dumps = 0;
};

struct Outcome {
    QString name;
    int exit_code;
    QString last_line;
    QString left;
    bool expected;
    qint64 seconds;
};

QVector<Outcome> &outcomes() {
    static QVector<Outcome> all;
    return all;
}

// A file by its bytes (Qt cannot name every POSIX file), and whether it is there.
QByteArray read_bytes(const QByteArray &path, bool *exists = nullptr) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
    if (exists != nullptr)
        *exists = fd >= 0;
    if (fd < 0)
        return {};
    QByteArray all = read_all(fd);
    ::close(fd);
    return all;
}

// The type bits of what path names itself (a link is a link), or 0.
mode_t file_kind_of(const QByteArray &path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

bool is_regular(const QByteArray &path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

int count_in(const QString &file, const QByteArray &text) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count(text)) : 0;
}

// A character that acts on a terminal: C0 but the line end, DEL, C1.
bool is_raw_control(QChar c) {
    const ushort u = c.unicode();
    return (u < 0x20 && u != '\n') || (u >= 0x7F && u <= 0x9F);
}

// The last line of text that is not a progress line, an outcome, a rule or
// the line that says where a dump's report went (the report is looked for
// with what the dump left).
QString last_line_of(const QString &text) {
    QString last;
    for (const QString &line : job_lines(text)) {
        if (line.startsWith(">") || line.startsWith("----") || line.startsWith("progress: ") ||
            line.startsWith("Report: "))
            continue;
        last = line;
    }
    return last;
}

} // namespace

Q_DECLARE_METATYPE(Row)

class TestFaultMatrix : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void fault_data();
    void fault();
    void cleanupTestCase();

private:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    void session_fault(const Row &row);
};

void TestFaultMatrix::fault_data() {
    QTest::addColumn<Row>("row");
    const auto dump = [](const QString &name, QStringList faults, int exit_code,
                         const QString &last, DumpLeft left) {
        Row r;
        r.name = name;
        r.faults = std::move(faults);
        r.exit_code = exit_code;
        r.last_line = last;
        r.left = int(left);
        return r;
    };
    const auto flash = [](const QString &name, QStringList faults, int exit_code,
                          const QString &last, CartLeft left) {
        Row r;
        r.name = name;
        r.flash = true;
        r.faults = std::move(faults);
        r.exit_code = exit_code;
        r.last_line = last;
        r.left = int(left);
        return r;
    };
    // Not rows here: an erase that never finishes on a chip erased whole (the
    // CLI waits 30 minutes for that, as a real chip may need; the sector-erase
    // row below has the same wait cut to 30 s by the chip's own bound).
    const QString partial_kept = QStringLiteral("The dump did not finish: %1 keeps");
    const QString abandoned =
        QStringLiteral("molvane-cli: the device did not answer; the job was abandoned");
    // The signals that ask a job to stop (Ctrl-C, kill, a closed terminal).
    const std::pair<QString, int> stop_signals[] = {
        {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    QVector<Row> rows;

    Row absent = dump("dump, device absent", {}, 1, "Can not open device.", DumpLeft::Nothing);
    absent.no_device = true;
    rows << absent;
    rows << dump("dump, no fault", {}, 0, "Catalogue: not catalogued", DumpLeft::Whole);
    rows << dump("dump, device gone before", {"--fault-vanish-after", "0"}, 1,
                 "Can not open device.", DumpLeft::Nothing);
    // A dump sends four commands, the last one starting the stream: the
    // device goes as the stream begins.
    rows << dump("dump, device gone as the stream starts", {"--fault-vanish-after", "4"}, 1,
                 partial_kept, DumpLeft::PartialPrefix);
    Row unmounted = dump("dump, volume unmounted mid-dump", {"--read-delay-ms", "30"}, 1,
                         partial_kept, DumpLeft::PartialPrefix);
    unmounted.unmount = When::Streaming;
    unmounted.also = QStringLiteral("The device is gone: its drive was unplugged or unmounted.");
    rows << unmounted;
    Row unmounted_before =
        dump("dump, volume unmounted before", {}, 1, "Can not open device.", DumpLeft::Nothing);
    unmounted_before.unmount = When::Start;
    rows << unmounted_before;
    // 200 ms a chunk: the unmount lands around the last one, before it is
    // asked for or while it is read.
    Row unmounted_last = dump("dump, volume unmounted at the last chunk",
                              {"--read-delay-ms", "200"}, 1, partial_kept, DumpLeft::PartialPrefix);
    unmounted_last.unmount = When::LastChunk;
    unmounted_last.also = unmounted.also;
    unmounted_last.may_finish = true;
    rows << unmounted_last;
    rows << dump("dump, CMD.CMD not creatable", {"--fault-no-cmd"}, 1, partial_kept,
                 DumpLeft::PartialPrefix);
    rows << dump("dump, short window reads", {"--fault-short-read-after", "5"}, 1, partial_kept,
                 DumpLeft::PartialPrefix);
    rows << dump("dump, failing window reads", {"--fault-read-error-after", "5"}, 1, partial_kept,
                 DumpLeft::PartialPrefix);
    // A dump never reads the status window.
    rows << dump("dump, status unreadable", {"--fault-no-status"}, 0, "Catalogue: not catalogued",
                 DumpLeft::Whole);
    Row not_rom = dump("dump, cartridge is no ROM image (checks fail: exit 3)", {}, 3,
                       "Catalogue: not catalogued", DumpLeft::Written);
    not_rom.cart = Cart::NotRom;
    not_rom.also = QStringLiteral("Verify: not a ROM image: the first word is neither 80 37 12 40, "
                                  "37 80 40 12 nor 40 12 37 80");
    rows << not_rom;
    Row missing_folder = dump("dump, destination folder missing", {}, 1,
                              "Cause: No such file or directory", DumpLeft::Nothing);
    missing_folder.dest = Dest::MissingFolder;
    rows << missing_folder;
    // A folder is where the dump names itself.
    Row is_folder = dump("dump, destination is a folder", {}, 0, "Catalogue: not catalogued",
                         DumpLeft::InFolder);
    is_folder.dest = Dest::IsFolder;
    rows << is_folder;
    Row fifo = dump("dump, destination is a FIFO", {}, 1,
                    "Can not dump into %T: it is not a regular file", DumpLeft::Refused);
    fifo.dest = Dest::Fifo;
    rows << fifo;
    Row on_device =
        dump("dump, destination on the device", {}, 1,
             "Can not dump into %T: it is on the device's own drive", DumpLeft::Refused);
    on_device.dest = Dest::OnDevice;
    rows << on_device;
    Row read_only = dump("dump, destination read-only", {}, 1, "Cause: Read-only file system",
                         DumpLeft::Nothing);
    read_only.dest = Dest::ReadOnly;
    rows << read_only;
    Row existing = dump("dump, failing over an existing file", {"--fault-read-error-after", "5"}, 1,
                        partial_kept, DumpLeft::OldKept);
    existing.dest = Dest::Existing;
    rows << existing;
    Row latin1 =
        dump("dump, file name not UTF-8", {}, 0, "Catalogue: not catalogued", DumpLeft::Whole);
    latin1.dest = Dest::Latin1;
    latin1.env << "LC_ALL=C.UTF-8";
    rows << latin1;
    Row escaped = dump("dump, device path with ';' in MOLVANE_VOLUMES", {}, 0,
                       "Catalogue: not catalogued", DumpLeft::Whole);
    escaped.volumes_escape = QStringLiteral("dev;ice");
    rows << escaped;
    Row full = dump("dump, disk full (1 MiB file size limit)", {}, 1, partial_kept,
                    DumpLeft::PartialPrefix);
    full.file_size_limit = 1024 * 1024;
    rows << full;
    for (const auto &[signal_name, number] : stop_signals) {
        Row r = dump("dump, " + signal_name, {"--read-delay-ms", "30"}, 1, partial_kept,
                     DumpLeft::PartialPrefix);
        r.stops << Stop{number, When::Streaming};
        rows << r;
    }
    Row dump_pipe = dump("dump, SIGPIPE (standard output closed)", {}, 0,
                         "molvane-cli: standard output is closed", DumpLeft::Whole);
    dump_pipe.stdout_closed = true;
    rows << dump_pipe;
    // The device sits on a window read for 6 s.
    Row twice = dump("dump, device stuck, SIGINT twice", {"--read-delay-ms", "6000"}, 1, abandoned,
                     DumpLeft::NoFile);
    twice.stops << Stop{SIGINT, When::DeviceCall} << Stop{SIGINT, When::DeviceCall, 300};
    rows << twice;
    Row term_after_int = twice;
    term_after_int.name = "dump, device stuck, SIGINT then SIGTERM";
    term_after_int.stops[1].signal_number = SIGTERM;
    rows << term_after_int;
    Row watchdog = dump("dump, device stuck past the time limit", {"--read-delay-ms", "6000"}, 1,
                        abandoned, DumpLeft::NoFile);
    watchdog.env << "MOLVANE_DEVICE_TIMEOUT_MS=1000";
    rows << watchdog;
    const QString held_line =
        QStringLiteral("The device is in use by another Molvane process (pid %H).");
    Row held = dump("dump, device in use by another process", {"--read-delay-ms", "30"}, 1,
                    held_line, DumpLeft::Refused);
    held.device_held = true;
    rows << held;
    // One lock per device whatever the environment or the user: another
    // runtime folder, and a CLI of another user who cannot open the lock file
    // the holder left where earlier versions kept it.
    Row other_runtime = held;
    other_runtime.name = "dump, device in use from another runtime folder";
    other_runtime.env << "XDG_RUNTIME_DIR=%D/run-a";
    other_runtime.holder_env << "XDG_RUNTIME_DIR=%D/run-b";
    rows << other_runtime;
    Row other_user = held;
    other_user.name = "dump, device in use, lock file of another user (CLI as nobody)";
    other_user.faults << "--allow-other";
    other_user.as_nobody = true;
    other_user.env << "XDG_RUNTIME_DIR=%D/run-shared";
    other_user.holder_env << "XDG_RUNTIME_DIR=%D/run-shared";
    rows << other_user;
    // A user who cannot open the device holds a lock file where earlier
    // versions looked: the device is not theirs to block.
    Row squatted = dump("dump, lock file held by a user without access to the device", {}, 0,
                        "Catalogue: not catalogued", DumpLeft::Whole);
    squatted.squatter = true;
    squatted.env << "XDG_RUNTIME_DIR=%D/run-squat";
    rows << squatted;
    Row two_devices =
        dump("dump, two devices, one name", {}, 1,
             "Can not dump into %T: another dump is being written to it.", DumpLeft::OtherDump);
    two_devices.other_device = true;
    rows << two_devices;
    // Two devices connected: the one named is used, the other hears nothing;
    // with none named, or one named that is not there, the job is a usage
    // error before any command reaches either.
    Row named = dump("dump, two devices, this one named by its drive", {}, 0,
                     "Catalogue: not catalogued", DumpLeft::Whole);
    named.second_device = true;
    named.device_arg = "%M";
    rows << named;
    Row unnamed = dump("dump, two devices, none named", {}, 2,
                       "Several devices were found: name the one to use by its drive or label.",
                       DumpLeft::Refused);
    unnamed.second_device = true;
    unnamed.err_text = QStringLiteral("several devices are connected; choose one with --device");
    rows << unnamed;
    Row misnamed = dump("dump, two devices, another named", {}, 2,
                        "No device has the drive or label N64NONE.", DumpLeft::Refused);
    misnamed.second_device = true;
    misnamed.device_arg = "N64NONE";
    misnamed.err_text = QStringLiteral("no device is 'N64NONE'");
    rows << misnamed;
    Row flash_unnamed =
        flash("flash, two devices, none named", {}, 2,
              "Several devices were found: name the one to use by its drive or label.",
              CartLeft::Refused);
    flash_unnamed.second_device = true;
    rows << flash_unnamed;
    // What may stand under the names before a dump: links planted by someone
    // else at the ".partial" name are removed, never followed; the user's own
    // link is followed to the file it names.
    const QString no_fault_last = QStringLiteral("Catalogue: not catalogued");
    for (const auto &[name, dest] :
         {std::pair<QString, Dest>{"dump, .partial planted as a link to a user's file",
                                   Dest::PartialToVictim},
          {"dump, .partial planted as a link to the device's mailbox", Dest::PartialToMailbox},
          {"dump, .partial planted as a dangling link", Dest::PartialDangling}}) {
        Row r = dump(name, {}, 0, no_fault_last, DumpLeft::Whole);
        r.dest = dest;
        rows << r;
    }
    Row through_link =
        dump("dump, destination is a link to a file", {}, 0, no_fault_last, DumpLeft::ThroughLink);
    through_link.dest = Dest::LinkToFile;
    rows << through_link;
    Row own_stdout =
        dump("dump, destination is the CLI's own standard output (a link to it)", {}, 1,
             "Can not dump into %T: it is this program's own standard", DumpLeft::Refused);
    own_stdout.dest = Dest::StdoutLink;
    rows << own_stdout;
    Row read_only_file = dump("dump, destination file read-only (0444)", {}, 1,
                              "Can not dump into %T: it is read-only.", DumpLeft::Refused);
    read_only_file.dest = Dest::ReadOnlyFile;
    rows << read_only_file;
    Row long_name = dump("dump, name of 250 characters (.partial too long)", {}, 1,
                         "Cause: File name too long", DumpLeft::Refused);
    long_name.dest = Dest::LongName;
    rows << long_name;
    Row synced = dump("dump, on the disk before it takes the name (strace)", {}, 0, no_fault_last,
                      DumpLeft::Whole);
    synced.traced_syscalls = true;
    // LeakSanitizer cannot run under a tracer; the sanitizer build's CLI
    // would fail at its exit for that alone.
    synced.env << "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0";
    rows << synced;

    const QString finished = QStringLiteral("Flash finished. Time: ");
    rows << flash("flash, no fault", {}, 0, finished, CartLeft::Image);
    Row flash_absent =
        flash("flash, device absent", {}, 1, "Can not open device.", CartLeft::Untouched);
    flash_absent.no_device = true;
    rows << flash_absent;
    // A 1 MiB flash sends about 2300 commands, some 285 per chunk.
    rows << flash("flash, device gone during", {"--fault-vanish-after", "1000"}, 1,
                  "Write cartridge error!", CartLeft::ImagePrefix);
    rows << flash("flash, device gone at the last chunk", {"--fault-vanish-after", "2200"}, 1,
                  "Write cartridge error!", CartLeft::ImagePrefix);
    // Without a read-back, only the commands' own writes and the status
    // reads between them can tell that the device has gone: whichever comes
    // first fails the job, which then says why.
    Row flash_unmounted =
        flash("flash, volume unmounted mid-flash, no check", {"--read-delay-ms", "5"}, 1,
              "The device is gone: its drive was unplugged or unmounted.", CartLeft::ImagePrefix);
    flash_unmounted.unmount = When::Programming;
    rows << flash_unmounted;
    Row flash_unmounted_last = flash_unmounted;
    flash_unmounted_last.name = "flash, volume unmounted at the last chunk, no check";
    flash_unmounted_last.unmount = When::LastChunk;
    flash_unmounted_last.may_finish = true;
    rows << flash_unmounted_last;
    rows << flash("flash, CMD.CMD not creatable", {"--fault-no-cmd"}, 1, "Send command error!",
                  CartLeft::Untouched);
    rows << flash("flash, status unreadable", {"--fault-no-status"}, 1, "Read cartridge error!",
                  CartLeft::Untouched);
    // A flash reads the cartridge to compare it with the image before it
    // erases anything: a read that comes back short stops it there, with or
    // without the read-back.
    rows << flash("flash, short window reads", {"--fault-short-read-after", "2"}, 1,
                  "Read cartridge error!", CartLeft::Untouched);
    Row short_checked =
        flash("flash, short window reads, --check", {"--fault-short-read-after", "2"}, 1,
              "Read cartridge error!", CartLeft::Untouched);
    short_checked.check = Check::On;
    rows << short_checked;
    // Without the comparison, --no-check reads no data back, so short reads
    // do not matter; a read-back stops at the first chunk that cannot be read.
    Row short_full = flash("flash, short window reads, --full-erase",
                           {"--fault-short-read-after", "2"}, 0, finished, CartLeft::Image);
    short_full.full_erase = true;
    rows << short_full;
    Row short_full_checked =
        flash("flash, short window reads, --full-erase --check", {"--fault-short-read-after", "2"},
              1, "Read cartridge error!", CartLeft::ImagePrefix);
    short_full_checked.full_erase = true;
    short_full_checked.check = Check::On;
    rows << short_full_checked;
    Row failing_checked =
        flash("flash, failing window reads, --check", {"--fault-read-error-after", "2"}, 1,
              "Read cartridge error!", CartLeft::Untouched);
    failing_checked.check = Check::On;
    rows << failing_checked;
    rows << flash("flash, erase fails (DQ5)", {"--fault-erase-fails"}, 1, "Erase cartridge error!",
                  CartLeft::Untouched);
    rows << flash("flash, sector erase never finishes",
                  {"--chip-id", "0x227E0001", "--fault-erase-never-ends"}, 1,
                  "The chip did not finish erasing.", CartLeft::Untouched);
    const QString bad_program = QString::number(0x10000000 + 3 * CHUNK + 10);
    rows << flash("flash, programming fault, --no-check", {"--fault-bad-program", bad_program}, 0,
                  finished, CartLeft::NotImage);
    for (const Check check : {Check::On, Check::Default}) {
        Row r = flash(check == Check::On ? "flash, programming fault, --check"
                                         : "flash, programming fault, read back by default",
                      {"--fault-bad-program", bad_program}, 1, finished, CartLeft::NotImage);
        r.check = check;
        r.also = QStringLiteral("Check error: 384 KB");
        rows << r;
    }
    // A sector-erase chip gets a chunk that read back wrong erased and
    // programmed again: a cell that failed once is healed, one that always
    // fails is given up after the retries, naming its chunk.
    const QStringList sector_chip{"--chip-id", "0x227E0001"};
    Row healed = flash("flash, programming fault once, healed by a retry",
                       sector_chip + QStringList{"--fault-bad-program-once", bad_program}, 0,
                       finished, CartLeft::Image);
    healed.also = QStringLiteral("Check error at 384 KB: its sector is erased and programmed "
                                 "again (retry 1 of 2).");
    healed.check = Check::Default;
    rows << healed;
    Row given_up = flash("flash, programming fault always, retried then given up",
                         sector_chip + QStringList{"--fault-bad-program", bad_program}, 1, finished,
                         CartLeft::NotImage);
    given_up.also = QStringLiteral("Check error at 384 KB: its sector is erased and programmed "
                                   "again (retry 2 of 2).");
    given_up.check = Check::Default;
    rows << given_up;
    for (const auto &[name, image] :
         {std::pair<QString, Image>{"v64", Image::V64}, {"n64", Image::N64}}) {
        Row r = flash("flash, " + name + " image", {}, 0, finished, CartLeft::Image);
        r.image = image;
        rows << r;
    }
    Row empty = flash("flash, image empty", {}, 1, "Unknow rom format.", CartLeft::Untouched);
    empty.image = Image::Empty;
    rows << empty;
    Row tiny = flash("flash, image of 2 bytes (80 37)", {}, 1, "Rom file too small: 2 bytes",
                     CartLeft::Untouched);
    tiny.image = Image::Tiny;
    rows << tiny;
    Row latin1_image = flash("flash, image name not UTF-8", {}, 0, finished, CartLeft::Image);
    latin1_image.image = Image::Latin1Name;
    latin1_image.env << "LC_ALL=C.UTF-8";
    rows << latin1_image;
    Row odd = flash("flash, image of odd length", {}, 0, finished, CartLeft::Image);
    odd.image = Image::OddLength;
    rows << odd;
    // The chip tells its size only from 16 MiB up (its id's density words).
    Row large = flash("flash, image larger than the chip", {"--flash-size", "16M"}, 1,
                      "Cause: the image", CartLeft::Untouched);
    large.image = Image::TooLarge;
    rows << large;
    Row unreadable = flash("flash, image unreadable", {}, 2, "-", CartLeft::Refused);
    unreadable.image = Image::Missing;
    rows << unreadable;
    // Opened the ordinary way, a FIFO without a writer would hold the job for ever.
    Row fifo_image = flash("flash, image is a FIFO", {}, 2, "-", CartLeft::Refused);
    fifo_image.image = Image::Fifo;
    fifo_image.err_text = QStringLiteral(
        "molvane-cli: cannot read '%T': it is not a regular file (a pipe, a device or a socket)");
    rows << fifo_image;
    // `mv other image` while chunks are programmed: the job goes on with the
    // file it opened, so the cartridge holds one image, not a mix of both.
    Row replaced = flash("flash, image renamed over while programming, --no-check",
                         {"--read-delay-ms", "5"}, 0, finished, CartLeft::Image);
    replaced.replace_image = When::Programming;
    rows << replaced;
    // Status reads of 400 ms: identifying the chip takes seconds.
    for (const auto &[signal_name, number] : stop_signals) {
        Row before =
            flash("flash, " + signal_name + " before the erase", {"--read-delay-ms", "400"}, 1,
                  "Flash stopped before anything was erased", CartLeft::Untouched);
        before.stops << Stop{number, When::Identifying};
        rows << before;
        // A chip erased whole, in 1.5 s: the erase runs to its end, then
        // nothing is programmed.
        Row during = flash("flash, " + signal_name + " during the erase",
                           {"--chip-id", "0x22C40001", "--erase-ms", "1500"}, 1,
                           "Flash stopped: 0 KB of 1024 KB programmed", CartLeft::Erased);
        during.stops << Stop{number, When::Erasing, 200};
        during.also = QStringLiteral(
            "Stop pressed: the erase in progress is finished first, then the job stops ...");
        rows << during;
    }
    for (const auto &[signal_name, number] : stop_signals) {
        Row r = flash("flash, " + signal_name + " while programming", {"--read-delay-ms", "5"}, 1,
                      "Flash stopped: ", CartLeft::ImagePrefix);
        r.stops << Stop{number, When::Programming};
        rows << r;
    }
    Row watched =
        flash("flash --watch, image rewritten in steps during a round", {"--read-delay-ms", "5"}, 0,
              "Watch ended: 2 rounds, 2 succeeded, 0 failed", CartLeft::Image);
    watched.rewrite_watched = When::Programming;
    watched.also_start = QStringLiteral("Round 2, ");
    rows << watched;
    Row flash_pipe = flash("flash, SIGPIPE (standard output closed)", {}, 0,
                           "molvane-cli: standard output is closed", CartLeft::Image);
    flash_pipe.stdout_closed = true;
    rows << flash_pipe;
    Row flash_held = flash("flash, device in use by another process", {"--read-delay-ms", "5"}, 1,
                           held_line, CartLeft::Untouched);
    flash_held.device_held = true;
    rows << flash_held;

    // Text from outside (a DAT's names, the cartridge's title, a file name)
    // is shown with its control characters written out: no raw ESC, BEL or
    // CR reaches the terminal, and no LF forges a line of its own.
    const QByteArray hostile_clrmamepro = "clrmamepro ( name \"Hostile\" )\n"
                                          "game ( name \"Evil\x1b]0;pwned\x07\x1b[2J\r>Success!\"\n"
                                          "\trom ( name \"evil.z64\" size %SIZE% sha1 %SHA1% ) )\n";
    Row dat_text = dump("dump, DAT game name with ESC, BEL and CR (clrmamepro)", {}, 0,
                        QStringLiteral("Catalogue: Evil\\x1b]0;pwned\\x07\\x1b[2J\\x0d>Success! "
                                       "\u2014 verified"),
                        DumpLeft::Whole);
    dat_text.dat = hostile_clrmamepro;
    rows << dat_text;
    Row dat_xml =
        dump("dump, DAT game name with CR and LF (Logiqx XML)", {}, 0,
             QStringLiteral("Catalogue: Evil\\x0d\\x0a>Success! \u2014 verified"), DumpLeft::Whole);
    dat_xml.dat = "<?xml version=\"1.0\"?>\n<datafile><header><name>Hostile</name></header>\n"
                  "<game name=\"Evil&#13;&#10;&gt;Success!\"><rom name=\"evil.z64\" "
                  "size=\"%SIZE%\" sha1=\"%SHA1%\"/></game>\n</datafile>\n";
    rows << dat_xml;
    Row control_name = dump("dump, destination name with LF and ESC", {}, 0,
                            "Catalogue: not catalogued", DumpLeft::Whole);
    control_name.dest = Dest::ControlChars;
    rows << control_name;
    Row title = dump("info, cartridge title with LF, ESC and BEL", {}, 0, "SIZE: Unknow",
                     DumpLeft::Nothing);
    title.info = true;
    title.title = "EVIL\n>Success!\x1b[2J\x07!"; // all 20 bytes of the field
    title.also = QStringLiteral("Title: EVIL\\x0a>Success!\\x1b[2J\\x07!");
    rows << title;
    // Info is given up as a dump is when the device stops answering.
    Row info_stuck = dump("info, device stuck past the time limit", {"--read-delay-ms", "6000"}, 1,
                          abandoned, DumpLeft::Nothing);
    info_stuck.info = true;
    info_stuck.env << "MOLVANE_DEVICE_TIMEOUT_MS=1000";
    rows << info_stuck;
    // A dirty contact: the header (or a flash chip's ID) reads differently
    // twice in a row. The job stops before anything is written or erased.
    const QString unstable = QStringLiteral(
        "The cartridge read differently twice in a row: its connection is unstable. Clean the "
        "cartridge's edge contacts, reseat it and try again.");
    Row unstable_dump = dump("dump, header reads differently twice", {"--fault-unstable", "0x20:4"},
                             4, partial_kept, DumpLeft::PartialPrefix);
    unstable_dump.also = unstable;
    rows << unstable_dump;
    rows << flash("flash, chip ID reads differently twice", {"--fault-unstable", "0x0:4"}, 4,
                  unstable, CartLeft::Untouched);
    // The comparison before a flash reads a chunk twice and gets two answers:
    // nothing is skipped or erased on such reads.
    Row unstable_compare =
        flash("flash, the comparison reads a chunk differently twice",
              {"--fault-unstable", "0x80000:16"}, 4, unstable, CartLeft::Untouched);
    unstable_compare.also = QStringLiteral(
        "The cartridge read differently twice at 512 KB while it was compared with the image: "
        "nothing was erased or programmed.");
    rows << unstable_compare;
    Row unstable_info = dump("info, header reads differently twice", {"--fault-unstable", "0x20:4"},
                             4, unstable, DumpLeft::Nothing);
    unstable_info.info = true;
    rows << unstable_info;
    // Bits flip now and then: the second read finds the chunks they spoiled,
    // each is decided bit by bit by majority, and the file is the cartridge:
    // repaired, never called proven.
    Row flipping = dump("dump, bits flip (a dirty contact)",
                        {"--fault-flip-rate", "0.0000001", "--fault-seed", "5"}, 0,
                        "Repaired, not proven: the second read differed in ", DumpLeft::Whole);
    flipping.also_start = QStringLiteral("Unstable chunk at ");
    flipping.unstable_reported = true;
    rows << flipping;
    // A header bit that flickers: the header read again at the end is a
    // bit or two off the first, which a dirty contact does and a pulled or
    // swapped cartridge does not. The dump is whole (its first chunk
    // repaired), not "pulled".
    Row flicker =
        dump("dump, a header bit flickers",
             {"--fault-unstable", "0x20:4:0x01:0.15", "--fault-seed", "17"}, 0,
             "Repaired, not proven: the second read differed in 1 chunks", DumpLeft::Whole);
    flicker.unstable_reported = true;
    rows << flicker;
    // Weak bits that flip now and then: the chunk's majority gives their
    // true values.
    Row weak = dump("dump, weak bits (a worn contact)",
                    {"--fault-unstable", "0x60000:4:0xFF:0.03", "--fault-seed", "2"}, 0,
                    "Repaired, not proven: the second read differed in 1 chunks", DumpLeft::Whole);
    weak.also_start = QStringLiteral("Unstable chunk at 384 KB: in 31 reads, ");
    weak.unstable_reported = true;
    rows << weak;
    // A region that never reads the same twice: the dump cannot be proven and
    // keeps its .partial.
    rows << dump("dump, a region never reads the same", {"--fault-unstable", "0x100000:16"}, 4,
                 partial_kept, DumpLeft::Unproven);
    // A FIFO is no device file: opened the usual way it waits for a writer.
    Row fifo_status =
        dump("info, VARDELIN.DMP is a FIFO", {}, 1, "Can not found device.", DumpLeft::Nothing);
    fifo_status.info = true;
    fifo_status.fifo_status = true;
    rows << fifo_status;

    // dump-many: a fault after the first cartridge. The folder keeps whole
    // dumps only (and at most one .partial), and its log a line per row.
    const auto session = [](const QString &name, SessionFault fault, int exit_code,
                            const QString &last, QStringList kinds, int dumps) {
        Row r;
        r.name = name;
        r.session = fault;
        r.faults = QStringList{"--control", "--read-delay-ms", "50"};
        r.exit_code = exit_code;
        r.last_line = last;
        r.session_rows = std::move(kinds);
        r.session_dumps = dumps;
        return r;
    };
    // The next dump cannot make its file: the session ends, saying why.
    Row session_read_only =
        session("dump-many, folder made read-only mid-session", SessionFault::FolderReadOnly, 1,
                "Summary: 1 dumped, 0 repeats, 1 failed", {"dumped", "failed"}, 1);
    session_read_only.err_text = QStringLiteral("can no longer be written");
    rows << session_read_only;
    // No cartridge is counted while the device is away; the session waits
    // for it until Ctrl-C.
    Row session_gone =
        session("dump-many, device gone between cartridges", SessionFault::DeviceGone, 0,
                "Summary: 1 dumped, 0 repeats, 0 failed", {"dumped"}, 1);
    session_gone.err_text = QStringLiteral("The device is not there");
    rows << session_gone;
    // The slot reads 0xFF from the eject on: the second read disagrees, so
    // the dump fails without taking a name; the cartridge put back dumps whole.
    rows << session("dump-many, cartridge pulled during its dump", SessionFault::CartPulled, 1,
                    "Summary: 2 dumped, 0 repeats, 1 failed", {"dumped", "failed", "dumped"}, 2);

    for (const Row &r : rows)
        QTest::newRow(qPrintable(r.name)) << r;
}

void TestFaultMatrix::fault() {
    QFETCH(Row, row);
    if (row.session) {
        session_fault(row);
        return;
    }
    static int serial = 0;
    const QString tag = QString::number(++serial);
    // "NZZZ" is in no game table: the title comes from the header itself.
    QByteArray rom = row.title.isEmpty() ? make_rom(ROM_SIZE, "NLCJ", "FAULT MATRIX", 3)
                                         : make_rom(ROM_SIZE, "NZZZ", row.title, 3);
    if (row.cart == Cart::NotRom)
        rom.replace(0, 4, QByteArray(4, '\0'));
    const QByteArray preload = make_rom(FLASH_SIZE, "NZSJ", "PRELOAD", 5);
    const QByteArray image = make_rom(IMAGE_SIZE, "NZSJ", "FLASH IMAGE", 11);

    if ((row.as_nobody || row.squatter) && ::geteuid() != 0)
        QSKIP("another user's process needs root to start (setpriv) and to share the mount");
    if (row.dest == Dest::ReadOnly && ::geteuid() == 0 &&
        QProcess::execute("unshare", {"-m", "true"}) != 0)
        QSKIP("run as root without the right to make a read-only mount: nothing is read-only");

    QStringList options;
    if (row.flash) {
        QVERIFY(write_file(path("preload" + tag), preload));
        options << "--flash"
                << "--flash-size" << QString::number(FLASH_SIZE) << "--rom" << path("preload" + tag)
                << "--save" << path("saved" + tag);
    } else {
        QVERIFY(write_file(path("rom" + tag), rom));
        options << "--rom" << path("rom" + tag);
    }
    DEVSIM_MOUNT(m, options + row.faults);
    // "%D" in an environment entry: a folder of its own in the test's folder,
    // open to every user (as /tmp is), made on first use.
    const auto with_folders = [&](QByteArrayList entries) {
        for (QByteArray &e : entries) {
            if (!e.contains("%D"))
                continue;
            e.replace("%D", QFile::encodeName(dir.path()));
            const QByteArray folder = e.mid(e.indexOf('=') + 1);
            QDir().mkpath(QFile::decodeName(folder));
            ::chmod(folder.constData(), 01777);
        }
        return entries;
    };
    QByteArrayList env = with_folders(row.env);
    const QByteArrayList holder_env = with_folders(row.holder_env);
    if (row.as_nobody || row.squatter) {
        // Another user must reach the test's folders (and, for the CLI, the mount).
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(QFileInfo(m.mountPoint()).path()).constData(), 0755) ==
                0);
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t probe =
            spawn_program({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "test",
                           "-x", QFile::encodeName(dir.path())},
                          environment_with({}), null_fd, null_fd);
        ::close(null_fd);
        const int reached = wait_for(probe, 30000);
        if (!WIFEXITED(reached) || WEXITSTATUS(reached) != 0)
            QSKIP("the temporary folder lies where the user nobody cannot reach it");
    }
    // A second device, slow enough that its dump is still running when this
    // row's CLI starts; each CLI is pointed at its own device.
    std::unique_ptr<DevsimMount> other;
    const QByteArray other_rom = make_rom(ROM_SIZE, "NLCJ", "OTHER DEVICE", 9);
    if (row.other_device) {
        QVERIFY(write_file(path("other-rom" + tag), other_rom));
        other = std::make_unique<DevsimMount>(
            QStringList{"--rom", path("other-rom" + tag), "--read-delay-ms", "100"});
        QVERIFY2(other->isMounted(), qPrintable(other->errorText()));
        env << "MOLVANE_VOLUMES=N64SIM=" + QFile::encodeName(m.mountPoint());
    }
    std::unique_ptr<DevsimMount> second;
    if (row.second_device) {
        QVERIFY(write_file(path("second-rom" + tag), other_rom));
        second = std::make_unique<DevsimMount>(QStringList{"--rom", path("second-rom" + tag)});
        QVERIFY2(second->isMounted(), qPrintable(second->errorText()));
        env << "MOLVANE_VOLUMES=N64SIM=" + QFile::encodeName(m.mountPoint()) +
                   ";N64TWO=" + QFile::encodeName(second->mountPoint());
    }
    if (row.no_device)
        env << "MOLVANE_VOLUMES=OTHER=/nonexistent";
    if (!row.volumes_escape.isEmpty()) {
        // The device reached through a link whose name needs the escape.
        const QByteArray link = QFile::encodeName(path(row.volumes_escape + tag));
        QVERIFY(::symlink(QFile::encodeName(m.mountPoint()).constData(), link.constData()) == 0);
        env << "MOLVANE_VOLUMES=OTHER=/nonexistent;N64=" + QByteArray(link).replace(";", "\\;");
    }
    if (row.fifo_status) {
        const QByteArray folder = QFile::encodeName(path("plain" + tag));
        QVERIFY(QDir().mkpath(path("plain" + tag)));
        QVERIFY(::mkfifo(folder + "/VARDELIN.DMP", 0600) == 0);
        env << "MOLVANE_VOLUMES=N64=" + folder;
    }

    // What the CLI gets: a destination for a dump, an image for a flash.
    QByteArray target;
    QByteArray flashed; // what a flash should leave at the cartridge's start, big-endian
    QByteArray victim;  // a file (or a name) a planted link points at: never to be written
    QByteArray linked;  // the file the user's own link names
    const QByteArray old_file("an earlier dump the user wants to keep");
    if (row.flash) {
        target = QFile::encodeName(path("image" + tag));
        QByteArray bytes;
        switch (row.image) {
        case Image::Z64:
            bytes = image;
            break;
        case Image::V64:
            bytes = to_order(image, RomOrder::ByteSwapped);
            break;
        case Image::N64:
            bytes = to_order(image, RomOrder::LittleEndian);
            break;
        case Image::Empty:
            break;
        case Image::Tiny:
            bytes = image.left(2);
            break;
        case Image::OddLength:
            bytes = image.left(IMAGE_SIZE - 1);
            break;
        case Image::TooLarge:
            bytes = make_rom(16 * 1024 * 1024 + CHUNK, "NZSJ", "TOO LARGE", 2);
            break;
        case Image::Missing:
            target = QFile::encodeName(path("no-such-image" + tag));
            break;
        case Image::Latin1Name:
            bytes = image;
            target = QFile::encodeName(path("caf")) + "\xE9" + tag.toLatin1() + ".z64";
            break;
        case Image::Fifo:
            QVERIFY(::mkfifo(target.constData(), 0600) == 0);
            break;
        }
        if (row.image != Image::Missing && row.image != Image::Fifo) {
            // By its bytes: Qt cannot name every file.
            const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            QVERIFY(fd >= 0);
            const bool all = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
            ::close(fd);
            QVERIFY(all);
        }
        flashed = row.image == Image::OddLength ? image.left(IMAGE_SIZE - 1) : image;
        if (row.rewrite_watched) {
            flashed = image;
            flashed[IMAGE_SIZE - 0x10] = char(flashed[IMAGE_SIZE - 0x10] ^ 0x01);
        }
    } else {
        const QString name = "dump" + tag + ".v64";
        target = QFile::encodeName(path(name));
        switch (row.dest) {
        case Dest::Normal:
            break;
        case Dest::MissingFolder:
            target = QFile::encodeName(path("no-such-folder/dump.v64"));
            break;
        case Dest::IsFolder:
            QVERIFY(QDir().mkpath(path(name)));
            break;
        case Dest::Fifo:
            QVERIFY(::mkfifo(target.constData(), 0600) == 0);
            break;
        case Dest::OnDevice:
            target = QFile::encodeName(m.mountPoint() + "/CMD.CMD");
            break;
        case Dest::Existing:
            QVERIFY(write_file(path(name), old_file));
            break;
        case Dest::Latin1:
            target = QFile::encodeName(path("caf")) + "\xE9" + tag.toLatin1() + ".v64";
            break;
        case Dest::ReadOnly:
            QVERIFY(QDir().mkpath(path("read-only" + tag)));
            target = QFile::encodeName(path("read-only" + tag + "/" + name));
            break;
        case Dest::PartialToVictim:
            victim = QFile::encodeName(path("victim" + tag + ".txt"));
            QVERIFY(write_file(QFile::decodeName(victim), "a file of the user's own"));
            QVERIFY(::symlink(victim.constData(), (target + ".partial").constData()) == 0);
            break;
        case Dest::PartialToMailbox:
            QVERIFY(::symlink(QFile::encodeName(m.path("CMD.CMD")).constData(),
                              (target + ".partial").constData()) == 0);
            break;
        case Dest::PartialDangling:
            victim = QFile::encodeName(path("nowhere" + tag));
            QVERIFY(::symlink(victim.constData(), (target + ".partial").constData()) == 0);
            break;
        case Dest::LinkToFile:
            QVERIFY(QDir().mkpath(path("elsewhere" + tag)));
            linked = QFile::encodeName(path("elsewhere" + tag + "/real.v64"));
            QVERIFY(write_file(QFile::decodeName(linked), old_file));
            QVERIFY(::symlink(linked.constData(), target.constData()) == 0);
            break;
        case Dest::StdoutLink:
            // What /dev/stdout is, in a folder of the test's own.
            QVERIFY(::symlink("/proc/self/fd/1", target.constData()) == 0);
            break;
        case Dest::ReadOnlyFile:
            QVERIFY(write_file(path(name), old_file));
            QVERIFY(::chmod(target.constData(), 0444) == 0);
            break;
        case Dest::LongName:
            target = QFile::encodeName(path(QString(246, 'd') + ".v64"));
            break;
        case Dest::ControlChars:
            target = QFile::encodeName(path("dump\n>Success!\x1b[2J" + tag + ".v64"));
            break;
        }
        if (row.as_nobody) {
            QVERIFY(QDir().mkpath(path("shared" + tag)));
            QVERIFY(::chmod(QFile::encodeName(path("shared" + tag)).constData(), 0777) == 0);
            target = QFile::encodeName(path("shared" + tag + "/" + name));
        }
    }
    bool victim_existed = false;
    const QByteArray victim_before = read_bytes(victim, &victim_existed);
    const QByteArray target_before = read_bytes(target);
    const bool target_was_regular = is_regular(target);

    QByteArrayList args{row.flash ? "flash" : "dump", target};
    if (row.info)
        args = {"info"};
    if (row.flash && row.check != Check::Default)
        args << (row.check == Check::On ? "--check" : "--no-check");
    if (row.full_erase)
        args << "--full-erase";
    if (row.rewrite_watched)
        args << "--watch";
    if (!row.device_arg.isEmpty())
        args << "--device"
             << QByteArray(row.device_arg).replace("%M", QFile::encodeName(m.mountPoint()));
    if (!row.dat.isEmpty()) {
        QByteArray dat = row.dat;
        dat.replace("%SIZE%", QByteArray::number(rom.size()))
            .replace("%SHA1%", QCryptographicHash::hash(rom, QCryptographicHash::Sha1).toHex());
        QVERIFY(write_file(path("hostile" + tag + ".dat"), dat));
        args << "--dat" << QFile::encodeName(path("hostile" + tag + ".dat"));
    }

    // Another molvane-cli dumping from the device, until it has begun.
    const QString out_path = path("out" + tag), err_path = path("err" + tag);
    const auto open_log = [](const QString &file) {
        return ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    };
    pid_t holder = -1;
    if (row.device_held) {
        const int fd = open_log(path("holder" + tag));
        holder = spawn_cli({"dump", QFile::encodeName(path("holder" + tag + ".v64"))},
                           environment_with(holder_env), fd, fd);
        ::close(fd);
        QVERIFY(holder > 0);
        QTRY_VERIFY_WITH_TIMEOUT(count_in(m.tracePath(), "\"name\":\"CMD_READ\"") >= 2, 30000);
    }
    // The same for a dump from the second device into this row's destination.
    if (row.other_device) {
        const int fd = open_log(path("holder" + tag));
        holder = spawn_cli(
            {"dump", target},
            environment_with({"MOLVANE_VOLUMES=N64SIM=" + QFile::encodeName(other->mountPoint())}),
            fd, fd);
        ::close(fd);
        QVERIFY(holder > 0);
        QTRY_VERIFY_WITH_TIMEOUT(count_in(other->tracePath(), "\"name\":\"CMD_READ\"") >= 2, 30000);
    }
    // Another user, who cannot open the device, holds a lock file where
    // earlier versions kept theirs (named after the device's volume), and
    // tries the device's own file as well.
    pid_t squatter = -1;
    bool squatter_reached_device = false;
    if (row.squatter) {
        struct stat mount_st {};
        QVERIFY(::stat(QFile::encodeName(m.mountPoint()).constData(), &mount_st) == 0);
        char lock_name[64];
        std::snprintf(lock_name, sizeof lock_name, "/molvane-device-%016llx.lock",
                      static_cast<unsigned long long>(mount_st.st_dev));
        QByteArray runtime;
        for (const QByteArray &e : env)
            if (e.startsWith("XDG_RUNTIME_DIR="))
                runtime = e.mid(16);
        const QByteArray lock_file = runtime + QByteArray(lock_name);
        const QByteArrayList as_nobody{"setpriv", "--reuid=nobody", "--regid=nogroup",
                                       "--clear-groups"};
        const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        squatter =
            spawn_program(as_nobody + QByteArrayList{"flock", "-n", lock_file, "sleep", "120"},
                          environment_with({}), null_fd, null_fd);
        QVERIFY(squatter > 0);
        const pid_t probe = spawn_program(
            as_nobody +
                QByteArrayList{"flock", "-n", QFile::encodeName(m.path("VARDELIN.DMP")), "true"},
            environment_with({}), null_fd, null_fd);
        ::close(null_fd);
        const int probed = wait_for(probe, 30000);
        squatter_reached_device = !(WIFEXITED(probed) && WEXITSTATUS(probed) != 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(QFile::decodeName(lock_file)), 10000);
        QTest::qWait(200); // and has it locked
    }

    // The CLI, through a shell that limits file sizes, or in a mount
    // namespace where the destination folder is read-only; exec keeps the pid.
    QByteArrayList command = QByteArrayList{QByteArray(MOLVANE_CLI_PATH)} + args;
    if (row.file_size_limit > 0) {
        // A full disk, as far as the CLI can tell: writes past the limit fail
        // (EFBIG) instead of raising SIGXFSZ, which the shell ignores for it.
        command = QByteArrayList{"/bin/sh", "-c",
                                 QByteArray("ulimit -f ") +
                                     QByteArray::number(row.file_size_limit / 1024) +
                                     "; trap '' XFSZ; exec \"$@\"",
                                 "sh"} +
                  command;
    } else if (row.dest == Dest::ReadOnly) {
        const QByteArray folder = QFile::encodeName(path("read-only" + tag));
        if (::geteuid() == 0) {
            command = QByteArrayList{"unshare",
                                     "-m",
                                     "/bin/sh",
                                     "-c",
                                     "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"",
                                     folder} +
                      command;
        } else {
            QVERIFY(::chmod(folder.constData(), 0555) == 0);
        }
    }
    if (row.as_nobody) {
        // A copy in the test's folder: the build folder may lie where that
        // user cannot reach it (a clone under /root).
        const QString copy = path("molvane-cli-" + tag);
        QVERIFY(QFile::copy(QStringLiteral(MOLVANE_CLI_PATH), copy));
        QVERIFY(::chmod(QFile::encodeName(copy).constData(), 0755) == 0);
        command[0] = QFile::encodeName(copy);
        command = QByteArrayList{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"} +
                  command;
    }
    if (row.traced_syscalls)
        command = QByteArrayList{"strace", "-f",
                                 "-qq",    "-y",
                                 "-e",     "trace=fsync,fdatasync,rename,renameat,renameat2",
                                 "-o",     QFile::encodeName(path("strace" + tag))} +
                  command;
    if (row.unmount == When::Start)
        QVERIFY(m.detach());
    const int out_fd = open_log(out_path), err_fd = open_log(err_path);
    int pipe_fds[2] = {-1, -1};
    if (row.stdout_closed)
        QVERIFY(::pipe2(pipe_fds, O_CLOEXEC) == 0);
    const pid_t pid = spawn_program(command, environment_with(env),
                                    row.stdout_closed ? pipe_fds[1] : out_fd, err_fd);
    ::close(out_fd);
    ::close(err_fd);
    if (row.stdout_closed) {
        ::close(pipe_fds[1]);
        ::close(pipe_fds[0]); // nobody reads: every write is a broken pipe
    }
    QVERIFY(pid > 0);
    QElapsedTimer clock;
    clock.start();

    const auto reached = [&](When when) {
        switch (when) {
        case When::Identifying:
            return count_in(m.tracePath(), "\"name\":\"CMD_READ_WORD\"") >= 1;
        case When::Erasing: // the last word of an erase command: 0x10 (chip) or 0x30 (sector)
            return count_in(m.tracePath(), "\"value\":16,") +
                       count_in(m.tracePath(), "\"value\":48,") >=
                   1;
        case When::Streaming:
            return count_in(err_path, "progress: 10%") >= 1;
        case When::Programming:
            return count_in(m.tracePath(), "\"name\":\"CMD_PROGRAM") >= 3 * 263;
        case When::LastChunk:
            return row.flash
                       ? count_in(m.tracePath(), "\"name\":\"CMD_PROGRAM") >= 7 * 263
                       : count_in(m.tracePath(),
                                  "\"file\":\"DUMP.ROM\",\"offset\":0,\"count\":131072") >= 31;
        case When::Start:
            return true;
        case When::DeviceCall:
            return count_in(m.tracePath(), "VARDELIN") >= 1;
        }
        return false;
    };
    for (const Stop &stop : row.stops) {
        QTRY_VERIFY_WITH_TIMEOUT(reached(stop.when), 30000);
        QTest::qWait(stop.after_ms);
        QCOMPARE(::kill(pid, stop.signal_number), 0);
    }
    if (row.replace_image) {
        const QString other = path("other" + tag);
        QVERIFY(write_file(other, make_rom(IMAGE_SIZE, "NZSJ", "OTHER IMAGE", 17)));
        QTRY_VERIFY_WITH_TIMEOUT(reached(*row.replace_image), 30000);
        QCOMPARE(::rename(QFile::encodeName(other).constData(), target.constData()), 0);
    }
    if (row.rewrite_watched) {
        QTRY_VERIFY_WITH_TIMEOUT(reached(*row.rewrite_watched), 30000);
        // As a linker writes: the file emptied, then filled in pieces, each
        // pause well inside the watch's settle time.
        QFile rewritten(QFile::decodeName(target));
        QVERIFY(rewritten.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered));
        for (int piece = 0; piece < 4; ++piece) {
            QTest::qWait(100);
            const int quarter = flashed.size() / 4;
            QCOMPARE(rewritten.write(flashed.mid(piece * quarter, quarter)), qint64(quarter));
        }
        rewritten.close();
        QTRY_VERIFY_WITH_TIMEOUT(count_in(out_path, "Round 2, ") >= 1, 30000);
        // Time for a further round, should the watch have offered a piece.
        QTest::qWait(3000);
        QCOMPARE(::kill(pid, SIGINT), 0);
    }
    if (row.unmount && *row.unmount != When::Start) {
        QTRY_VERIFY_WITH_TIMEOUT(reached(*row.unmount), 30000);
        QVERIFY(m.detach());
    }
    const int status = wait_for(pid, RUN_TIMEOUT_MS);
    const qint64 seconds = clock.elapsed() / 1000;
    const int exit_code = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const QString out = QString::fromUtf8(read_file(out_path));
    const QString err = QString::fromUtf8(read_file(err_path));
    bool holder_fine = true;
    if (holder > 0) {
        const int held = wait_for(holder, RUN_TIMEOUT_MS);
        // Commands from a second process would have corrupted its chunks.
        // (A flash cartridge's first 4 MiB: the game table may size it larger.)
        const QByteArray cart = to_order(row.other_device ? other_rom
                                         : row.flash      ? preload
                                                          : rom,
                                         RomOrder::ByteSwapped);
        const QByteArray got = read_bytes(
            row.other_device ? target : QFile::encodeName(path("holder" + tag + ".v64")));
        holder_fine = held >= 0 && WIFEXITED(held) && WEXITSTATUS(held) == 0 &&
                      got.size() >= cart.size() && got.startsWith(cart);
    }
    // With another process on the device its commands are in the trace; the
    // other dump's file, checked below, tells whether any of ours got between.
    const bool no_commands = (row.device_held || m.commands().isEmpty()) &&
                             (second == nullptr || second->commands().isEmpty());
    // A device not named hears nothing, whatever the job did on the other.
    if (second != nullptr)
        QVERIFY2(second->commands().isEmpty(), "the device not named got commands");

    // The last line the job said before the outcome and the closing rule; the
    // last of standard error where the program abandons a job or has no
    // standard output.
    QString last = last_line_of(out);
    const QString last_err = last_line_of(err);
    if (row.stdout_closed || last_err.startsWith("molvane-cli: the device did not answer"))
        last = last_err;

    QString left;
    bool left_ok = false;
    if (row.flash) {
        QVERIFY(m.unmount());
        const QByteArray cart = read_file(path("saved" + tag));
        const int chunks_same = [&] {
            int n = 0;
            while ((n + 1) * CHUNK <= flashed.size() &&
                   cart.mid(n * CHUNK, CHUNK) == flashed.mid(n * CHUNK, CHUNK))
                ++n;
            return n;
        }();
        const bool untouched = cart.startsWith(preload) && !cart.startsWith(flashed);
        if (row.left == int(CartLeft::Refused)) {
            left = QStringLiteral("%1, cartridge %2")
                       .arg(no_commands ? "no command sent" : "COMMANDS SENT",
                            untouched ? "untouched" : "CHANGED");
            left_ok = no_commands && untouched;
        } else if (untouched) {
            left = "cartridge untouched";
            left_ok = row.left == int(CartLeft::Untouched);
        } else if (cart.startsWith(flashed)) {
            left = "cartridge holds the image";
            left_ok = row.left == int(CartLeft::Image);
        } else if (cart.left(flashed.size()) == QByteArray(flashed.size(), '\xFF')) {
            left = "cartridge erased";
            left_ok = row.left == int(CartLeft::Erased);
        } else {
            left = QStringLiteral("cartridge differs from the image after %1 KB")
                       .arg(chunks_same * CHUNK / 1024);
            left_ok = row.left == int(CartLeft::NotImage) ||
                      (row.left == int(CartLeft::ImagePrefix) && chunks_same > 0);
        }
    } else {
        const QByteArray partial_path = target + ".partial";
        const bool file = is_regular(target);
        bool has_partial = false;
        const QByteArray partial = read_bytes(partial_path, &has_partial);
        const QByteArray whole = to_order(rom, RomOrder::ByteSwapped);
        const auto prefix_of_whole = [&] {
            return partial.size() % CHUNK == 0 && partial.size() < whole.size() &&
                   whole.startsWith(partial);
        };
        const QByteArray now = file ? read_bytes(target) : QByteArray();
        if (row.left == int(DumpLeft::InFolder)) {
            const QDir folder(QFile::decodeName(target));
            const QStringList partials = folder.entryList({"*.partial"}, QDir::Files);
            const QStringList dumps = folder.entryList({"*.z64"}, QDir::Files);
            const bool holds = dumps.size() == 1 &&
                               read_bytes(QFile::encodeName(folder.filePath(dumps.value(0)))) ==
                                   to_order(rom, RomOrder::BigEndian);
            left = QStringLiteral("%1 dumps in the folder (%2), %3 .partial")
                       .arg(dumps.size())
                       .arg(holds ? "the cartridge" : "NOT THE CARTRIDGE")
                       .arg(partials.size());
            const QStringList reports = folder.entryList({"*.txt"}, QDir::Files);
            left += QStringLiteral(", %1 reports").arg(reports.size());
            left_ok = holds && partials.isEmpty() && reports.size() == 1;
        } else if (row.left == int(DumpLeft::ThroughLink)) {
            bool beside = false;
            read_bytes(linked + ".partial", &beside);
            const bool still_link = file_kind_of(target) == S_IFLNK;
            const bool holds = read_bytes(linked) == whole;
            left = QStringLiteral("%1, the file it names %2, %3")
                       .arg(still_link ? "still a link" : "NOT A LINK ANY MORE",
                            holds ? "holds the cartridge" : "DOES NOT HOLD THE CARTRIDGE",
                            has_partial || beside ? "a .partial" : "no .partial");
            left_ok = still_link && holds && !has_partial && !beside;
        } else if (row.left == int(DumpLeft::OtherDump)) {
            const bool theirs =
                file && now == to_order(other_rom, RomOrder::ByteSwapped) && !has_partial;
            left = QStringLiteral("%1, %2").arg(
                m.commands().isEmpty() ? "no command sent" : "COMMANDS SENT",
                theirs ? "the file holds the other device's cartridge"
                       : "THE FILE IS NOT THE OTHER DEVICE'S WHOLE DUMP");
            left_ok = m.commands().isEmpty() && theirs;
        } else if (row.left == int(DumpLeft::Refused)) {
            const bool as_it_was = is_regular(target) == target_was_regular &&
                                   (!target_was_regular || now == target_before);
            left = QStringLiteral("%1, %2, destination %3")
                       .arg(no_commands ? "no command sent" : "COMMANDS SENT",
                            has_partial ? "a .partial" : "no .partial",
                            as_it_was ? "as it was" : "CHANGED");
            left_ok = no_commands && !has_partial && as_it_was;
        } else if (file && now == old_file) {
            left = QStringLiteral("the earlier file kept; .partial %1 KB%2")
                       .arg(partial.size() / 1024)
                       .arg(prefix_of_whole() ? ", a prefix" : ", NOT a prefix");
            left_ok = row.left == int(DumpLeft::OldKept) && has_partial && prefix_of_whole();
        } else if (file && now == whole && !has_partial) {
            // Every whole dump has its report beside it.
            const QByteArray report = target.left(target.lastIndexOf('.')) + ".txt";
            const QByteArray report_text = read_bytes(report);
            const bool reported =
                report_text.startsWith("Molvane dump report\n") &&
                report_text.contains("\nUnstable chunks:   none\n") != row.unstable_reported &&
                // A name from outside (a DAT's) never breaks a line of it.
                std::none_of(report_text.cbegin(), report_text.cend(),
                             [](char c) { return uchar(c) < 0x20 && c != '\n'; });
            left = reported ? "file holds the cartridge, its report beside it"
                            : "file holds the cartridge, NO REPORT BESIDE IT";
            left_ok = row.left == int(DumpLeft::Whole) && reported;
        } else if (file && !has_partial) {
            left = QStringLiteral("a file of %1 KB, no .partial").arg(now.size() / 1024);
            left_ok = row.left == int(DumpLeft::Written) && now.size() == 64 * 1024 * 1024;
        } else if (!file && has_partial && partial == whole) {
            left = "no file; .partial holds the cartridge";
            // The whole cartridge is a prefix too: a dump cut short while the
            // second read proves it keeps all it read.
            left_ok =
                row.left == int(DumpLeft::WholePartial) || row.left == int(DumpLeft::PartialPrefix);
        } else if (!file && has_partial && row.left == int(DumpLeft::Unproven)) {
            left = QStringLiteral("no file; .partial %1 KB").arg(partial.size() / 1024);
            left_ok = partial.size() == whole.size();
        } else if (!file && has_partial) {
            left = QStringLiteral("no file; .partial %1 KB%2")
                       .arg(partial.size() / 1024)
                       .arg(prefix_of_whole() ? ", a prefix" : ", NOT a prefix");
            left_ok = (row.left == int(DumpLeft::PartialPrefix) && prefix_of_whole()) ||
                      row.left == int(DumpLeft::NoFile);
        } else if (!file && !has_partial) {
            left = "no file, no .partial";
            left_ok = row.left == int(DumpLeft::Nothing) || row.left == int(DumpLeft::NoFile);
        } else {
            left = "something else";
        }
    }
    // A planted link's target is never written (nor made), and the mailbox
    // gets only the dump's own commands.
    if (!victim.isEmpty()) {
        bool exists = false;
        const bool same = read_bytes(victim, &exists) == victim_before && exists == victim_existed;
        left += same ? "; the link's target untouched" : "; THE LINK'S TARGET WAS WRITTEN";
        left_ok = left_ok && same;
    }
    if (row.dest == Dest::PartialToMailbox) {
        const int traced = int(m.trace().size());
        left += QStringLiteral("; %1 trace lines").arg(traced);
        left_ok = left_ok && traced < 200; // a 4 MiB dump: 4 commands and 32 reads
    }
    if (row.squatter) {
        ::kill(squatter, SIGKILL);
        wait_for(squatter, 10000);
        left += squatter_reached_device ? "; THE OTHER USER LOCKED THE DEVICE"
                                        : "; the other user could not open the device";
        left_ok = left_ok && !squatter_reached_device;
    }
    if (row.traced_syscalls) {
        // The dump's fsync, then its rename, then the folder's fsync.
        const QStringList calls =
            QString::fromUtf8(read_file(path("strace" + tag))).split('\n', Qt::SkipEmptyParts);
        const QString folder = QFileInfo(QFile::decodeName(target)).canonicalPath();
        int synced = -1, renamed = -1, folder_synced = -1;
        for (int i = 0; i < calls.size(); ++i) {
            const QString &c = calls[i];
            if (synced < 0 && c.contains("fsync(") && c.contains(".partial>"))
                synced = i;
            else if (renamed < 0 && c.contains("rename") && c.contains(".partial\""))
                renamed = i;
            else if (renamed >= 0 && c.contains("fsync(") && c.contains("<" + folder + ">"))
                folder_synced = i;
        }
        const bool order = synced >= 0 && synced < renamed && renamed < folder_synced;
        left += order ? "; synced, renamed, folder synced"
                      : QStringLiteral("; NOT SYNCED IN ORDER (%1 %2 %3)")
                            .arg(synced)
                            .arg(renamed)
                            .arg(folder_synced);
        left_ok = left_ok && order;
    }
    // A name Qt cannot spell is not removed with the temporary folder.
    if (row.dest == Dest::Latin1 || row.image == Image::Latin1Name) {
        ::unlink(target.constData());
        ::unlink((target + ".partial").constData());
    }
    if (holder > 0) {
        left += holder_fine ? "; the other dump succeeded" : "; the other dump FAILED";
        left_ok = left_ok && holder_fine;
    }

    const QString want_last = QString(row.last_line)
                                  .replace("%1", QFile::decodeName(target) + ".partial")
                                  .replace("%T", QFile::decodeName(target))
                                  .replace("%H", QString::number(holder));
    const QStringList alternatives = want_last.split('|');
    const bool last_ok = want_last == QLatin1String("-")
                             ? last.isEmpty()
                             : std::any_of(alternatives.begin(), alternatives.end(),
                                           [&](const QString &a) { return last.startsWith(a); });
    const QStringList out_lines = job_lines(out);
    const bool also_ok = (row.also.isEmpty() || out_lines.contains(row.also)) &&
                         (row.also_start.isEmpty() ||
                          std::any_of(out_lines.cbegin(), out_lines.cend(), [&](const QString &l) {
                              return l.startsWith(row.also_start);
                          }));
    // Every round of a watch flashed a whole image, and each one ended well.
    const bool rounds_whole =
        !row.rewrite_watched ||
        std::all_of(out_lines.cbegin(), out_lines.cend(), [&](const QString &l) {
            return !l.startsWith("Round ") ||
                   (l.contains(QStringLiteral(", %1 KB: ").arg(IMAGE_SIZE / 1024)) &&
                    l.endsWith(": success"));
        });
    const bool err_ok =
        row.err_text.isEmpty() ||
        err.contains(QString(row.err_text).replace("%T", QFile::decodeName(target)));
    // Whatever the row, the output carries no control character but the line
    // ends, and no outcome line but the job's own (a dump or flash says one,
    // Info none).
    const bool controls_ok = std::none_of(out.cbegin(), out.cend(), is_raw_control) &&
                             std::none_of(err.cbegin(), err.cend(), is_raw_control);
    const QStringList said = job_lines(out);
    const int outcomes_said = int(std::count_if(said.cbegin(), said.cend(), [](const QString &l) {
        return l.startsWith(">Success!") || l.startsWith(">Failure!");
    }));
    const bool outcome_ok = outcomes_said <= (row.info ? 0 : 1);
    const bool finished_whole =
        row.may_finish && exit_code == 0 &&
        left == (row.flash ? "cartridge holds the image" : "file holds the cartridge");
    const bool expected =
        ((exit_code == row.exit_code && last_ok && also_ok && err_ok && left_ok && rounds_whole) ||
         finished_whole) &&
        controls_ok && outcome_ok;
    outcomes().append({row.name, exit_code, last, left, expected, seconds});
    QVERIFY2(expected, qPrintable(QStringLiteral("exit %1 (want %2), last line '%3' (want '%4'), "
                                                 "%5%8%9\n%6\n%7")
                                      .arg(exit_code)
                                      .arg(row.exit_code)
                                      .arg(last, want_last, left, out, err,
                                           controls_ok ? "" : ", RAW CONTROL CHARACTERS",
                                           outcome_ok ? "" : ", A FORGED OUTCOME LINE")));
}

void TestFaultMatrix::session_fault(const Row &row) {
    // Root writes into a folder of mode 0555 all the same: run as root, the
    // session is run as the user nobody, on a mount that lets others in.
    const bool as_nobody = *row.session == SessionFault::FolderReadOnly && ::geteuid() == 0;
    QStringList faults = row.faults;
    if (as_nobody)
        faults << "--allow-other";
    static int serial = 0;
    const QString tag = "session" + QString::number(++serial);
    const QByteArray first = make_rom(ROM_SIZE, "NLCJ", "SESSION ONE", 21);
    const QByteArray second = make_rom(ROM_SIZE, "NWBJ", "SESSION TWO", 22);
    QVERIFY(write_file(path(tag + "-one.z64"), first));
    QVERIFY(write_file(path(tag + "-two.z64"), second));
    const QString folder = path(tag);
    QVERIFY(QDir().mkpath(folder));
    DEVSIM_MOUNT(m, QStringList{"--rom", path(tag + "-one.z64")} + faults);
    const auto control = [&](const QByteArray &line) {
        QFile f(m.path(QStringLiteral(".devsim-control")));
        return f.open(QIODevice::WriteOnly) && f.write(line + '\n') == line.size() + 1 && f.flush();
    };
    const QByteArray insert_second = "insert " + QFile::encodeName(path(tag + "-two.z64"));

    QProcess p;
    p.setProgram(QStringLiteral(MOLVANE_CLI_PATH));
    p.setArguments({"dump-many", folder});
    if (as_nobody) {
        // That user must reach the test's folders and the mount, own the
        // collection folder, and run a copy of the CLI (the build folder may
        // lie where it cannot reach, a clone under /root); its lock goes in
        // a runtime folder it can write.
        const struct passwd *nobody = ::getpwnam("nobody");
        if (nobody == nullptr)
            QSKIP("run as root on a system without the user nobody");
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(QFileInfo(m.mountPoint()).path()).constData(), 0755) ==
                0);
        QVERIFY(::chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid) ==
                0);
        const QString runtime = path(tag + "-run");
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(::chown(QFile::encodeName(runtime).constData(), nobody->pw_uid, nobody->pw_gid) ==
                0);
        const QString copy = path("molvane-cli-" + tag);
        QVERIFY(QFile::copy(QStringLiteral(MOLVANE_CLI_PATH), copy));
        QVERIFY(::chmod(QFile::encodeName(copy).constData(), 0755) == 0);
        const QStringList as_user{"--reuid=nobody", "--regid=nogroup", "--clear-groups"};
        if (QProcess::execute("setpriv", as_user + QStringList{"test", "-x", dir.path()}) != 0)
            QSKIP("run as root where the user nobody cannot reach the test's folder");
        p.setProgram("setpriv");
        p.setArguments(as_user + QStringList{copy, "dump-many", folder});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        p.setProcessEnvironment(env);
    }
    p.start();
    QVERIFY(p.waitForStarted());
    QElapsedTimer clock;
    clock.start();
    QByteArray out, err;
    // Until standard output holds lines lines and standard error text (times
    // times), the process ends, or 60 s.
    const auto wait_until = [&](int lines, const QByteArray &text = QByteArray(), int times = 1) {
        QElapsedTimer t;
        t.start();
        const auto there = [&] {
            return out.count('\n') >= lines && (text.isEmpty() || err.count(text) >= times);
        };
        while (!there() && t.elapsed() < 60000 && p.state() == QProcess::Running) {
            p.waitForReadyRead(50);
            out += p.readAllStandardOutput();
            err += p.readAllStandardError();
        }
        return there();
    };
    p.write("\n");
    QVERIFY2(wait_until(1), err.constData());
    switch (*row.session) {
    case SessionFault::FolderReadOnly:
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        QVERIFY(control(insert_second));
        p.write("\n");
        break;
    case SessionFault::DeviceGone:
        QVERIFY(m.detach());
        p.write("\n");
        QVERIFY2(wait_until(1, row.err_text.toUtf8()), err.constData());
        // Time for a wrong row to show before Ctrl-C ends the session.
        QTest::qWait(500);
        ::kill(pid_t(p.processId()), SIGINT);
        break;
    case SessionFault::CartPulled:
        QVERIFY(control(insert_second));
        p.write("\n");
        // Well into the second dump's first read (the first dump said it too).
        QVERIFY2(wait_until(1, "progress: 10%", 2), err.constData());
        QVERIFY(control("eject"));
        QVERIFY2(wait_until(2), err.constData());
        QVERIFY(control(insert_second));
        p.write("\n");
        QVERIFY2(wait_until(3), err.constData());
        ::kill(pid_t(p.processId()), SIGINT);
        break;
    }
    const bool ended = p.waitForFinished(RUN_TIMEOUT_MS);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    out += p.readAllStandardOutput();
    err += p.readAllStandardError();
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const int exit_code = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    const QString last = lines.isEmpty() ? QString() : lines.last();
    // "2 failed ...": the word after each row's number.
    QStringList kinds;
    for (const QString &l : lines)
        if (!l.startsWith("Summary: "))
            kinds << l.section(' ', 1, 1);

    // Whole dumps of the two cartridges, their reports and the log; at most
    // one .partial; nothing else.
    int dumps = 0, partials = 0, strays = 0;
    const QDir box(folder);
    for (const QFileInfo &f : box.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (f.fileName().endsWith(".partial")) {
            ++partials;
        } else if (f.suffix() == "z64") {
            const QByteArray bytes = read_file(f.filePath());
            if (bytes == first || bytes == second)
                ++dumps;
            else
                ++strays;
        } else if (f.suffix() != "txt" && f.fileName() != "dump-session.csv") {
            ++strays;
        }
    }
    const QList<QByteArray> log = read_file(box.filePath("dump-session.csv")).split('\n');
    const int log_lines = int(log.size()) - 2; // the header and the last line's end
    const bool log_ok = log_lines == row.session_rows.size() && log.last().isEmpty() &&
                        log.first().startsWith("date,file,title,");
    QString left = QStringLiteral("%1 whole dumps, %2 .partial, %3 log lines")
                       .arg(dumps)
                       .arg(partials)
                       .arg(log_lines);
    if (strays > 0)
        left += QStringLiteral(", %1 OTHER FILES").arg(strays);
    const bool left_ok = dumps == row.session_dumps && partials <= 1 && strays == 0 && log_ok;
    const bool err_ok = row.err_text.isEmpty() || err.contains(row.err_text.toUtf8());
    const bool expected = exit_code == row.exit_code && last.startsWith(row.last_line) &&
                          kinds == row.session_rows && left_ok && err_ok;
    outcomes().append({row.name, exit_code, last, left, expected, clock.elapsed() / 1000});
    QVERIFY2(expected,
             qPrintable(QStringLiteral("exit %1 (want %2), last line '%3' (want '%4'), "
                                       "rows %5 (want %6), %7\n%8\n%9")
                            .arg(exit_code)
                            .arg(row.exit_code)
                            .arg(last, row.last_line, kinds.join(' '), row.session_rows.join(' '),
                                 left, QString::fromUtf8(out), QString::fromUtf8(err))));
}

void TestFaultMatrix::cleanupTestCase() {
    std::printf("\n%-56s %4s %4s  %-10s  %-56s  %s\n", "row", "exit", "s", "verdict",
                "what is left", "last log line");
    for (const Outcome &o : outcomes())
        std::printf("%-56s %4d %4lld  %-10s  %-56s  %s\n", qPrintable(o.name), o.exit_code,
                    static_cast<long long>(o.seconds), o.expected ? "expected" : "UNEXPECTED",
                    qPrintable(o.left), qPrintable(o.last_line));
}

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_fault_matrix.moc"
