// The dump job against the device emulator: messages, progress, the file it
// leaves, and every way it can end.
#include "cart_info.h"
#include "device.h"
#include "devsim_fixture.h"
#include "dump_job.h"
#include "dump_repeats.h"
#include "dump_thread.h"
#include "job_map.h"
#include "job_results.h"
#include "job_runner.h"
#include "job_support.h"
#include "majority_vote.h"
#include "rom_image.h"
#include "test_requests.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr int MIB = 1024 * 1024;
constexpr int JOB_TIMEOUT_MS = 120000;

const QString DUMPING = QStringLiteral("line:Dumping cartridge,please wait ...");
const QString SUCCESS = QStringLiteral("line:Dump rom success!");
const QString FAILED = QStringLiteral("line:Dump rom error!");
const QString CANCELED = QStringLiteral("line:Dump rom canceled!");
const QString DEVICE_CAUSE = QStringLiteral("line:Cause: the device stopped answering.");

// The line an unfinished dump ends with, before error(0): a file of the
// chosen name that was there stays unchanged; none, and none is made.
QString unfinished(const QString &path, int kept_bytes, bool file_was_there = false) {
    return QStringLiteral("line:The dump did not finish: %1.partial keeps the %2 KB read so far; "
                          "%1 was not %3.")
        .arg(path)
        .arg(kept_bytes / 1024)
        .arg(file_was_there ? QStringLiteral("changed") : QStringLiteral("created"));
}

// Runs one job to its end and returns every signal in the order emitted.
// ended() ends a job exactly once: any other count is added at the end,
// where the comparison of the job's last signals shows it.
QStringList run_job(DumpThread &job,
                    const std::function<void(DumpThread &, const QString &)> &hook = {}) {
    JobEvents log = record_job(job, JOB_TIMEOUT_MS, hook);
    if (log.ends != 1)
        log.events << QStringLiteral("<%1 ended signals>").arg(log.ends);
    return log.events;
}

// The ending a failed or stopped job's result must state: the line that says
// why (a shown line, without its "line:").
QString ended(const QString &outcome, qint64 done, qint64 total, const QString &shown) {
    const QString line = shown.mid(QStringLiteral("line:").size());
    return QStringLiteral("%1 %2/%3: %4").arg(outcome).arg(done).arg(total).arg(line);
}

// The lines a job shows before its chunk loop.
QStringList opening(const QString &path, int size, const CartInfo *table_row = nullptr) {
    QStringList lines{DUMPING};
    if (table_row)
        lines << "line:Title: " + table_row->title << "line:SERIAL: " + table_row->serial
              << "line:YEAR: " + table_row->year;
    lines << "line:FILE: " + path << QStringLiteral("line:SIZE: %1KB").arg(size / 1024);
    return lines;
}

QStringList progress(int chunks, int size) {
    QStringList lines;
    for (int k = 1; k <= chunks; ++k)
        lines << QStringLiteral("progress:%1/%2").arg(qint64(k) * CHUNK_SIZE).arg(size);
    return lines;
}

// The cartridge as the device delivers it: bus words low byte first.
QByteArray delivered(const QByteArray &big_endian) {
    return to_order(big_endian, RomOrder::ByteSwapped);
}

CartInfo table_info(const QByteArray &code) {
    CartInfo info;
    const QByteArray rom = make_rom(CART_HEADER_SIZE, code);
    parse_cart_header(reinterpret_cast<const uint8_t *>(rom.constData()), info);
    return info;
}

// Number of window reads in the trace that delivered a whole chunk.
int whole_chunk_reads(const DevsimMount &m) {
    int n = 0;
    for (const QJsonObject &ev : m.trace())
        if (ev.value("ev").toString() == "read" && ev.value("file").toString() == "DUMP.ROM" &&
            ev.value("count").toInt() == CHUNK_SIZE && ev.value("returned").toInt() == CHUNK_SIZE)
            ++n;
    return n;
}

} // namespace

class DumpTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void proof_data();
    void proof();
    void floating_bits_end_unstable_data();
    void floating_bits_end_unstable();
    void table_cartridge();
    void unknown_cartridge_data();
    void unknown_cartridge();
    void existing_file_is_replaced();
    void cancel_data();
    void cancel();
    void file_not_created();
    void destination_refused_data();
    void destination_refused();
    void disk_full();
    void window_read_fault_data();
    void window_read_fault();
    void header_not_read_data();
    void header_not_read();
    void no_device();
    void file_order_follows_name_data();
    void file_order_follows_name();
    void catalogued_code_unknown_content_data();
    void catalogued_code_unknown_content();
    void two_devices_at_once();
    void two_runners_at_once_data();
    void two_runners_at_once();
    void a_named_device_is_read_alone();
    void session_record_of_a_changed_file_data();
    void session_record_of_a_changed_file();

private:
    QTemporaryDir dir_;
    // Writes the image and returns its path.
    QString image(const QByteArray &bytes, const QString &name = QStringLiteral("cart.z64"));
    QString out_path() const { return dir_.filePath(QStringLiteral("dump.rom")); }
    QString partial_path() const { return out_path() + QStringLiteral(".partial"); }
};

void DumpTest::init() {
    QVERIFY(dir_.isValid());
    QFile::remove(out_path());
    QFile::remove(partial_path());
}

QString DumpTest::image(const QByteArray &bytes, const QString &name) {
    const QString path = dir_.filePath(name);
    if (!write_file(path, bytes))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void DumpTest::table_cartridge() {
    const QByteArray rom = make_rom(12 * MIB, "NGEJ", "TABLE CART", 7);
    DEVSIM_MOUNT(m, QStringList({"--rom", image(rom)}));
    DumpThread job;
    job.set_request(plain_dump_request(out_path()));

    const QStringList events = run_job(job);

    QStringList expected{DUMPING,
                         "line:Title: GoldenEye 007",
                         "line:SERIAL: NUS-NGEJ",
                         "line:YEAR: 19970823",
                         "line:FILE: " + out_path(),
                         "line:SIZE: 12288KB"};
    expected << progress(96, 12 * MIB) << "progress:100/100" << SUCCESS << "ended:1";
    QCOMPARE(events, expected);
    QCOMPARE(events.at(6), QStringLiteral("progress:131072/12582912"));
    QCOMPARE(job_ending(job.result()), QStringLiteral("Success 12582912/12582912: "));
    QCOMPARE(QFileInfo(out_path()).size(), qint64(12 * MIB));
    QVERIFY(read_file(out_path()) == delivered(rom));

    // Two read commands for the header (read twice), one for the stream (and
    // one for the second pass), then the header once again (still the same
    // cartridge); every chunk is a single whole-chunk window read.
    QStringList commands;
    for (const QJsonObject &c : m.commands())
        commands << QStringLiteral("%1@%2")
                        .arg(c.value("name").toString())
                        .arg(qint64(c.value("addr").toDouble()), 0, 16);
    QCOMPARE(commands,
             QStringList({"CMD_INIT@0", "CMD_READ@10000000", "CMD_READ@10000000",
                          "CMD_READ@10000000", "CMD_READ@10000000", "CMD_READ@10000000"}));
    QCOMPARE(whole_chunk_reads(m), 96);
}

void DumpTest::unknown_cartridge_data() {
    QTest::addColumn<bool>("recognised");
    QTest::addColumn<QString>("image_name");
    QTest::newRow("not in table, byte-swapped image") << true << "cart.v64";
    QTest::newRow("header not recognised") << false << "cart.z64";
}

// 64 MiB each: built here rather than in the data table, so only one is in
// memory at a time.
void DumpTest::unknown_cartridge() {
    QFETCH(bool, recognised);
    QFETCH(QString, image_name);
    QByteArray rom = make_rom(64 * MIB, recognised ? "ZZZJ" : "NGEJ", "NOT IN THE TABLE", 3);
    if (!recognised)
        rom.replace(0, 4, QByteArray(4, char(0xFF)));
    const QByteArray file_bytes =
        image_name.endsWith(".v64") ? to_order(rom, RomOrder::ByteSwapped) : rom;
    DEVSIM_MOUNT(m, QStringList({"--rom", image(file_bytes, image_name)}));
    DumpThread job;
    job.set_request(plain_dump_request(out_path()));

    const QStringList events = run_job(job);

    QStringList expected = opening(out_path(), DEFAULT_CART_SIZE);
    QCOMPARE(expected.last(), QStringLiteral("line:SIZE: 65536KB"));
    expected << progress(512, DEFAULT_CART_SIZE) << "progress:100/100" << SUCCESS << "ended:1";
    QCOMPARE(events, expected);
    QCOMPARE(job_ending(job.result()), QStringLiteral("Success 67108864/67108864: "));
    QVERIFY(!QFileInfo::exists(partial_path()));
    QCOMPARE(QFileInfo(out_path()).size(), qint64(64 * MIB));
    QVERIFY(read_file(out_path()) == delivered(rom));
}

void DumpTest::existing_file_is_replaced() {
    const QByteArray rom = make_rom(4 * MIB, "NWBJ", "SMALL", 11);
    DEVSIM_MOUNT(m, QStringList({"--rom", image(rom)}));
    QVERIFY(write_file(out_path(), QByteArray(5 * MIB + 17, char(0xA5))));
    DumpThread job;
    job.set_request(plain_dump_request(out_path()));

    const QStringList events = run_job(job);

    QCOMPARE(events.mid(events.size() - 2), QStringList({SUCCESS, "ended:1"}));
    QCOMPARE(QFileInfo(out_path()).size(), qint64(4 * MIB));
    QVERIFY(read_file(out_path()) == delivered(rom));
}

void DumpTest::cancel_data() {
    // 0: a Stop left from before the job was prepared; -1: a Stop after the
    // start was asked for, before the worker's first step.
    QTest::addColumn<int>("stop_in_chunk");
    QTest::newRow("first chunk") << 1;
    QTest::newRow("chunk 7") << 7;
    QTest::newRow("last chunk: file complete, still canceled") << 32;
    QTest::newRow("a Stop from before the job does not reach it") << 0;
    QTest::newRow("a Stop before the first step is not lost") << -1;
}

void DumpTest::cancel() {
    QFETCH(int, stop_in_chunk);
    const QByteArray rom = make_rom(4 * MIB, "NWBJ", "SMALL", 12);
    DEVSIM_MOUNT(m, QStringList({"--rom", image(rom)}));
    DumpThread job;
    if (stop_in_chunk == 0)
        job.canceled();
    job.set_request(plain_dump_request(out_path()));
    if (stop_in_chunk < 0)
        job.canceled();

    const QString stop_at =
        QStringLiteral("progress:%1/%2").arg(stop_in_chunk * CHUNK_SIZE).arg(4 * MIB);
    const QStringList events = run_job(job, [&](DumpThread &, const QString &event) {
        if (stop_in_chunk > 0 && event == stop_at)
            job.canceled();
    });

    const CartInfo row = table_info("NWBJ");
    QStringList expected = opening(out_path(), 4 * MIB, &row);
    if (stop_in_chunk == 0) {
        expected << progress(32, 4 * MIB) << "progress:100/100" << SUCCESS << "ended:1";
        QCOMPARE(events, expected);
        QCOMPARE(job_ending(job.result()), QStringLiteral("Success 4194304/4194304: "));
        QVERIFY(read_file(out_path()) == delivered(rom));
        return;
    }
    // Stopped before the first step: the job ends at its first look, after
    // the chunk then in flight.
    stop_in_chunk = std::max(stop_in_chunk, 1);
    expected << progress(stop_in_chunk, 4 * MIB) << CANCELED
             << unfinished(out_path(), stop_in_chunk * CHUNK_SIZE) << "ended:0";
    QCOMPARE(events, expected);
    QCOMPARE(job_ending(job.result()),
             ended("Stopped", qint64(stop_in_chunk) * CHUNK_SIZE, 4 * MIB, CANCELED));
    // Stopped, even after the last chunk: nothing under the chosen name.
    QVERIFY(!QFileInfo::exists(out_path()));
    QCOMPARE(QFileInfo(partial_path()).size(), qint64(stop_in_chunk) * CHUNK_SIZE);
    QVERIFY(read_file(partial_path()) == delivered(rom).left(stop_in_chunk * CHUNK_SIZE));
}

void DumpTest::file_not_created() {
    const QByteArray rom = make_rom(4 * MIB, "NWBJ", "SMALL", 13);
    DEVSIM_MOUNT(m, QStringList({"--rom", image(rom)}));
    const QString path = dir_.filePath(QStringLiteral("no such folder/dump.rom"));
    DumpThread job;
    job.set_request(plain_dump_request(path));

    const QStringList events = run_job(job);

    QCOMPARE(events, QStringList() << "line:Create file error!"
                                   << "line:Cause: " + QString::fromLocal8Bit(std::strerror(ENOENT))
                                   << "ended:0");
    QCOMPARE(job_ending(job.result()), ended("Failed", 0, 0, events.at(1)));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(path + ".partial"));
    // The file is made before the first command: a name that cannot be
    // written costs the device nothing.
    QCOMPARE(m.commands().size(), 0);
}

void DumpTest::destination_refused_data() {
    QTest::addColumn<QString>("made"); // what stands in the way: "folder", "fifo", "partial folder"
    QTest::addColumn<QString>("refusal"); // %1: the chosen name
    QTest::newRow("a folder") << "folder"
                              << "Can not dump into %1: it is a folder.";
    QTest::newRow("a FIFO") << "fifo"
                            << "Can not dump into %1: it is not a regular file (a pipe, a device "
                               "or a socket).";
    QTest::newRow("its .partial name is a folder")
        << "partial folder"
        << "Can not dump into %1.partial: it is a folder.";
}

// A name that can take no dump is refused before the device hears anything:
// the one line, and a failed job with that line as its cause.
void DumpTest::destination_refused() {
    QFETCH(QString, made);
    QFETCH(QString, refusal);
    const QByteArray rom = make_rom(4 * MIB, "NWBJ", "SMALL", 17);
    DEVSIM_MOUNT(m, QStringList({"--rom", image(rom)}));
    QTemporaryDir here;
    QVERIFY(here.isValid());
    const QString path = here.filePath(QStringLiteral("dump.rom"));
    if (made == "fifo")
        QVERIFY(mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else
        QVERIFY(QDir().mkpath(made == "folder" ? path : path + ".partial"));
    DumpThread job;
    job.set_request(plain_dump_request(path));

    const QString line = refusal.arg(path);
    QCOMPARE(run_job(job), QStringList({"line:" + line, "ended:0"}));
    QCOMPARE(job_ending(job.result()), "Failed 0/0: " + line);
    QCOMPARE(m.commands().size(), 0);
    const QStringList left =
        QDir(here.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(left, QStringList{made == "partial folder" ? "dump.rom.partial" : "dump.rom"});
}

// The file system refuses the rest of the file part-way through chunk 4: the
// job ends with the system's reason, the ".partial" file keeps the three whole
// chunks before it, and the file already under the chosen name is untouched.
void DumpTest::disk_full() {
    const QByteArray rom = make_rom(4 * MIB, "NWBJ", "SMALL", 14);
    DEVSIM_MOUNT(m, QStringList({"--rom", image(rom)}));
    const QByteArray older(1000, char(0x5A));
    QVERIFY(write_file(out_path(), older));
    DumpThread job;
    job.set_request(plain_dump_request(out_path()));

    // A file size limit stands in for a full disk: writes past it fail with
    // EFBIG (SIGXFSZ ignored) exactly as a full disk fails with ENOSPC. It
    // applies to this process only, and the mailbox writes stay far below it.
    const rlim_t limit = 3 * CHUNK_SIZE + CHUNK_SIZE / 2;
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = limit;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    const QStringList events = run_job(job);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    const CartInfo row = table_info("NWBJ");
    QCOMPARE(events, opening(out_path(), 4 * MIB, &row)
                         << progress(4, 4 * MIB) << FAILED
                         << "line:Cause: " + QString::fromLocal8Bit(std::strerror(EFBIG))
                         << unfinished(out_path(), 3 * CHUNK_SIZE, true) << "ended:0");
    // The cause is the system's reason, not the line above it.
    QCOMPARE(job_ending(job.result()),
             ended("Failed", 3 * CHUNK_SIZE, 4 * MIB,
                   "line:Cause: " + QString::fromLocal8Bit(std::strerror(EFBIG))));
    QCOMPARE(read_file(out_path()), older);
    QCOMPARE(QFileInfo(partial_path()).size(), qint64(3 * CHUNK_SIZE));
    QVERIFY(read_file(partial_path()) == delivered(rom).left(3 * CHUNK_SIZE));
}

void DumpTest::window_read_fault_data() {
    QTest::addColumn<QStringList>("fault");
    QTest::newRow("short read") << QStringList({"--fault-short-read-after", "6"});
    QTest::newRow("failed read") << QStringList({"--fault-read-error-after", "6"});
    // The emulator counts commands and a dump sends none once its stream has
    // started, so the device goes just after the stream command.
    QTest::newRow("device vanishes") << QStringList({"--fault-vanish-after", "4"});
}

// A chunk the window did not deliver whole is never written: the job ends
// with an error and the file holds exactly the whole chunks read before it.
void DumpTest::window_read_fault() {
    QFETCH(QStringList, fault);
    const QByteArray rom = make_rom(4 * MIB, "NWBJ", "SMALL", 15);
    DEVSIM_MOUNT(m, QStringList({"--rom", image(rom)}) + fault);
    DumpThread job;
    job.set_request(plain_dump_request(out_path()));

    const QStringList events = run_job(job);

    const int chunks = whole_chunk_reads(m);
    QVERIFY2(chunks < 32, "the fault never fired");
    const CartInfo row = table_info("NWBJ");
    QCOMPARE(events, opening(out_path(), 4 * MIB, &row)
                         << progress(chunks, 4 * MIB) << FAILED << DEVICE_CAUSE
                         << unfinished(out_path(), chunks * CHUNK_SIZE) << "ended:0");
    QCOMPARE(job_ending(job.result()),
             ended("Failed", qint64(chunks) * CHUNK_SIZE, 4 * MIB, DEVICE_CAUSE));
    QVERIFY(!QFileInfo::exists(out_path()));
    QCOMPARE(QFileInfo(partial_path()).size(), qint64(chunks) * CHUNK_SIZE);
    QVERIFY(read_file(partial_path()) == delivered(rom).left(chunks * CHUNK_SIZE));
}

void DumpTest::header_not_read_data() {
    QTest::addColumn<QStringList>("fault");
    // Discovery, the initialisation read, then the header read fails.
    QTest::newRow("header read fails") << QStringList({"--fault-read-error-after", "2"});
    // No command reaches the device, the stream's included; the window still
    // answers, so copying on would save whatever it happens to show.
    QTest::newRow("no command reaches the device") << QStringList({"--fault-no-cmd"});
    // Gone right after the header's read command: neither the header nor the
    // stream command gets through.
    QTest::newRow("device vanishes after the header command")
        << QStringList({"--fault-vanish-after", "3"});
}

// When the header is not read, the cartridge is "not recognised", never a
// cartridge an earlier job read (each job's link has buffers of its own), and
// a job whose stream was never started copies nothing.
void DumpTest::header_not_read() {
    QFETCH(QStringList, fault);
    const QByteArray rom = make_rom(4 * MIB, "NWBJ", "SMALL", 16);
    DEVSIM_MOUNT(m, QStringList({"--rom", image(rom)}) + fault);
    DumpThread job;
    job.set_request(plain_dump_request(out_path()));

    const QStringList events = run_job(job);

    QCOMPARE(events, opening(out_path(), DEFAULT_CART_SIZE)
                         << FAILED << DEVICE_CAUSE << unfinished(out_path(), 0) << "ended:0");
    QCOMPARE(job_ending(job.result()), ended("Failed", 0, DEFAULT_CART_SIZE, DEVICE_CAUSE));
    QVERIFY(!QFileInfo::exists(out_path()));
    QCOMPARE(QFileInfo(partial_path()).size(), qint64(0));
}

// A volume with the right label but nothing of the device on it: the job ends
// at once, creates nothing and writes nothing to the volume.
void DumpTest::no_device() {
    QTemporaryDir volume;
    QVERIFY(volume.isValid());
    const EnvGuard env("MOLVANE_VOLUMES", "N64NONE=" + volume.path().toUtf8());
    DumpThread job;
    job.set_request(plain_dump_request(out_path()));

    QCOMPARE(run_job(job), QStringList({"line:Can not open device.", "ended:0"}));
    QCOMPARE(job_ending(job.result()), QStringLiteral("Failed 0/0: Can not open device."));
    QVERIFY(!QFileInfo::exists(out_path()));
    QVERIFY(!QFileInfo::exists(partial_path()));
    QVERIFY(QDir(volume.path()).isEmpty());
}

// Two interfaces, one dump job on each, from two threads at once: each job
// takes the device its selector names and dumps that cartridge, byte for byte.
// Without a selector neither is chosen for it.
void DumpTest::two_devices_at_once() {
    const QByteArray rom_a = make_rom(4 * MIB, "NWBJ", "FIRST CART", 21);
    const QByteArray rom_b = make_rom(4 * MIB, "NWBJ", "SECOND CART", 22);
    DEVSIM_MOUNT(a, QStringList({"--rom", image(rom_a, "a.z64")}), "N64A");
    DEVSIM_MOUNT(b, QStringList({"--rom", image(rom_b, "b.z64")}), "N64B");
    qputenv("MOLVANE_VOLUMES", ("N64A=" + a.mountPoint() + ";N64B=" + b.mountPoint()).toUtf8());

    struct Run {
        QString selector, path;
        QStringList firmware;
        JobResult result;
    };
    Run runs[2] = {{"N64A", dir_.filePath("a.rom"), {}, {}},
                   {b.mountPoint(), dir_.filePath("b.rom"), {}, {}}};
    const auto dump = [](Run &run) {
        DumpRequest request = plain_dump_request(run.path);
        request.passes = 2;
        request.device = run.selector;
        DumpJob job(request);
        JobSink sink;
        sink.firmware = [&run](const QString &name) { run.firmware << name; };
        const std::atomic<int> cancel{0};
        run.result = job.run(sink, cancel);
    };
    std::thread first(dump, std::ref(runs[0]));
    std::thread second(dump, std::ref(runs[1]));
    first.join();
    second.join();

    const QByteArray roms[2] = {rom_a, rom_b};
    const DevsimMount *mounts[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        QCOMPARE(job_ending(runs[k].result), QStringLiteral("Success 4194304/4194304: "));
        QVERIFY(read_file(runs[k].path) == delivered(roms[k]));
        QCOMPARE(runs[k].result.device_drive, mounts[k]->mountPoint());
        QCOMPARE(runs[k].result.device_name, QStringLiteral("N64 DEVSIM V1.00"));
        // Named, each job reads its own interface alone.
        QCOMPARE(runs[k].firmware, QStringList({"N64 DEVSIM V1.00"}));
    }

    Run unnamed{QString(), dir_.filePath("c.rom"), {}, {}};
    dump(unnamed);
    QCOMPARE(unnamed.result.outcome, JobOutcome::Failed);
    QCOMPARE(unnamed.result.cause,
             QStringLiteral("Several devices were found: name the one to use by its drive or "
                            "label."));
    QVERIFY(!QFileInfo::exists(unnamed.path));
}

void DumpTest::two_runners_at_once_data() {
    QTest::addColumn<bool>("first_stops_answering");
    QTest::newRow("both answer") << false;
    QTest::newRow("the first stops answering") << true;
}

// Two runners in one process, each dumping from its own interface at once.
// Each runner's watchdog reads only its own jobs' device calls: one stuck on
// the first interface gives up the first runner's job alone, while the second
// runner's, whose calls go on answering, still ends with its cartridge byte
// for byte. Each runner reports its own job's lines and end, once.
void DumpTest::two_runners_at_once() {
    QFETCH(bool, first_stops_answering);
    const EnvGuard timeout("MOLVANE_DEVICE_TIMEOUT_MS", "1000");
    // The first is done in about 1.3 s, the second in about 3.2 s: the second
    // is still running when the first has ended, whichever way that is.
    const QByteArray roms[2] = {make_rom(8 * MIB, "NHFJ", "FIRST RUNNER", 41),
                                make_rom(4 * MIB, "NWBJ", "SECOND RUNNER", 42)};
    DEVSIM_MOUNT(a, QStringList({"--rom", image(roms[0], "a.z64"), "--read-delay-ms", "20"}),
                 "N64A");
    DEVSIM_MOUNT(b, QStringList({"--rom", image(roms[1], "b.z64"), "--read-delay-ms", "100"}),
                 "N64B");
    qputenv("MOLVANE_VOLUMES", ("N64A=" + a.mountPoint() + ";N64B=" + b.mountPoint()).toUtf8());

    struct Side {
        JobRunner runner;
        QString path;
        QStringList lines;
        int ends = 0;
        int settled = 0;
        JobResult result;
        bool other_running_at_end = false;
    };
    Side sides[2];
    // Declared after the runners, so it goes first: a runner waits for its
    // worker, which waits for the stopped emulator.
    struct Resume {
        qint64 pid;
        ~Resume() { ::kill(pid_t(pid), SIGCONT); }
    } resume{a.processId()};
    const DevsimMount *mounts[2] = {&a, &b};
    for (int k = 0; k < 2; ++k) {
        Side &side = sides[k];
        Side &other = sides[1 - k];
        side.path = dir_.filePath(k == 0 ? "a.rom" : "b.rom");
        side.runner.set_watch_interval(50);
        connect(&side.runner, &JobRunner::line, this,
                [&side](const QString &t) { side.lines << t; });
        // The other runner as context: a runner still ending while the
        // first-destroyed one is gone reaches nothing of it.
        connect(&side.runner, &JobRunner::finished, &other.runner,
                [&side, &other](JobKind, const JobResult &result) {
                    ++side.ends;
                    side.result = result;
                    side.other_running_at_end = other.runner.running();
                });
        connect(&side.runner, &JobRunner::settled, this, [&side] { ++side.settled; });
    }
    for (int k = 0; k < 2; ++k) {
        DumpRequest request = plain_dump_request(sides[k].path);
        request.device = mounts[k]->mountPoint();
        sides[k].runner.start_dump(request);
    }
    // Both have found their devices and are streaming.
    QTRY_VERIFY_WITH_TIMEOUT(whole_chunk_reads(a) >= 2 && whole_chunk_reads(b) >= 2, 20000);
    if (first_stops_answering)
        QCOMPARE(::kill(pid_t(a.processId()), SIGSTOP), 0);

    QTRY_VERIFY_WITH_TIMEOUT(sides[0].ends == 1 && sides[1].ends == 1, 30000);
    const bool first_ended_first = sides[0].other_running_at_end;
    QVERIFY(first_ended_first);
    if (first_stops_answering) {
        QCOMPARE(sides[0].result.outcome, JobOutcome::Abandoned);
        QVERIFY(sides[0].lines.contains("The device did not answer; the job was abandoned."));
        QCOMPARE(::kill(pid_t(a.processId()), SIGCONT), 0);
        QTRY_COMPARE_WITH_TIMEOUT(sides[0].settled, 1, 20000);
    } else {
        QCOMPARE(sides[0].result.outcome, JobOutcome::Success);
        QVERIFY(read_file(sides[0].path) == delivered(roms[0]));
    }
    QCOMPARE(sides[1].result.outcome, JobOutcome::Success);
    QVERIFY(read_file(sides[1].path) == delivered(roms[1]));
    QVERIFY(!sides[1].lines.contains("The device did not answer; the job was abandoned."));
    for (int k = 0; k < 2; ++k) {
        QVERIFY(sides[k].lines.contains("FILE: " + sides[k].path));
        QVERIFY(!sides[k].lines.contains("FILE: " + sides[1 - k].path));
        QCOMPARE(sides[k].ends, 1);
    }
}

// A job that names its interface reads no other one: an interface that has
// stopped answering holds up a job on another not at all (the runner's
// watchdog would give that job up).
void DumpTest::a_named_device_is_read_alone() {
    const EnvGuard timeout("MOLVANE_DEVICE_TIMEOUT_MS", "1000");
    const QByteArray rom = make_rom(4 * MIB, "NWBJ", "THE NAMED ONE", 43);
    DEVSIM_MOUNT(a,
                 QStringList({"--rom", image(make_rom(4 * MIB, "NHFJ", "STOPPED", 44), "a.z64")}),
                 "N64A");
    DEVSIM_MOUNT(b, QStringList({"--rom", image(rom, "b.z64")}), "N64B");
    qputenv("MOLVANE_VOLUMES", ("N64A=" + a.mountPoint() + ";N64B=" + b.mountPoint()).toUtf8());
    struct Resume {
        qint64 pid;
        ~Resume() { ::kill(pid_t(pid), SIGCONT); }
    } resume{a.processId()};
    QCOMPARE(::kill(pid_t(a.processId()), SIGSTOP), 0);

    JobRunner runner;
    runner.set_watch_interval(50);
    JobResult result;
    int ends = 0;
    connect(&runner, &JobRunner::finished, this, [&](JobKind, const JobResult &r) {
        result = r;
        ++ends;
    });
    DumpRequest request = plain_dump_request(dir_.filePath("named.rom"));
    request.device = QStringLiteral("N64B");
    runner.start_dump(request);
    QTRY_VERIFY_WITH_TIMEOUT(ends == 1, 20000);
    QCOMPARE(job_ending(result), QStringLiteral("Success 4194304/4194304: "));
    QVERIFY(read_file(request.path) == delivered(rom));
    QCOMPARE(result.device_drive, b.mountPoint());
}

void DumpTest::file_order_follows_name_data() {
    // What the device delivers: a cartridge holding a big-endian image
    // delivers its bus words low byte first (v64). The emulator takes any
    // image whose first word is not one of the three as big-endian, so an
    // image that starts 12 40 80 37 makes a cartridge that delivers the
    // word-reversed (n64) order: the data comes in an order other than the
    // usual one, and the file must still follow its name.
    QTest::addColumn<int>("delivered"); // RomOrder the device delivers
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("expected"); // RomOrder of the file, -1: as delivered
    const struct {
        const char *tag;
        RomOrder order;
    } devices[] = {{"device v64", RomOrder::ByteSwapped}, {"device n64", RomOrder::LittleEndian}};
    const struct {
        const char *name;
        int order;
    } names[] = {{"dump.z64", int(RomOrder::BigEndian)},
                 {"DUMP.V64", int(RomOrder::ByteSwapped)},
                 {"dump.n64", int(RomOrder::LittleEndian)},
                 {"dump.bin", -1},
                 {"dump.z64.bak", -1}};
    for (const auto &d : devices)
        for (const auto &n : names)
            QTest::addRow("%s, %s", d.tag, n.name) << int(d.order) << n.name << n.order;
}

void DumpTest::file_order_follows_name() {
    QFETCH(int, delivered);
    QFETCH(QString, name);
    QFETCH(int, expected);
    const QByteArray rom = make_rom(2 * MIB, "NLCJ", "ORDER TEST", 11);
    // The cartridge the emulator builds is the image's pairs exchanged, unless
    // the image starts with a v64 or n64 first word; to_order(rom, n64) with
    // its pairs exchanged starts 12 40 80 37.
    const QByteArray cart_image =
        RomOrder(delivered) == RomOrder::ByteSwapped
            ? rom
            : to_order(to_order(rom, RomOrder::LittleEndian), RomOrder::ByteSwapped);
    DEVSIM_MOUNT(m, QStringList({"--rom", image(cart_image, "cart.bin")}));
    DumpThread job;
    const QString path = dir_.filePath(name);
    job.set_request(plain_dump_request(path));

    const QStringList events = run_job(job);
    QCOMPARE(events.mid(events.size() - 2), QStringList({SUCCESS, "ended:1"}));

    const QByteArray file = read_file(path);
    const RomOrder want = expected < 0 ? RomOrder(delivered) : RomOrder(expected);
    QVERIFY(file.size() >= rom.size());
    QVERIFY(file.left(rom.size()) == to_order(rom, want));
    const ByteOrder orders[] = {ByteOrder::Z64, ByteOrder::V64, ByteOrder::N64};
    QCOMPARE(job.file_order(), orders[int(want)]);
    QFile::remove(path);
}

void DumpTest::catalogued_code_unknown_content_data() {
    QTest::addColumn<bool>("catalogued_size_first"); // as the CLI asks; the window does not
    QTest::newRow("window") << false;
    QTest::newRow("catalogued size first") << true;
}

// NSME is catalogued at 8 MiB, but these bytes are no catalogued dump (a
// flash cartridge holding a hack): the file must never be cut to 8 MiB.
void DumpTest::catalogued_code_unknown_content() {
    QFETCH(bool, catalogued_size_first);
    const QByteArray rom = make_rom(8 * MIB, "NSME", "A HACK", 5);
    DEVSIM_MOUNT(m, QStringList({"--rom", image(rom)}));
    DumpThread job;
    DumpRequest request = plain_dump_request(out_path());
    request.catalogued_size_first = catalogued_size_first;
    job.set_request(request);

    const QStringList events = run_job(job);

    QStringList expected = opening(out_path(), DEFAULT_CART_SIZE);
    if (catalogued_size_first) {
        expected << "line:Catalogue: NSME is catalogued at 8192KB; reading that much first."
                 << progress(64, 8 * MIB)
                 << "line:Catalogue: no catalogued dump of NSME matches these 8192KB (a hack, a "
                    "prototype, another revision or a bad read); reading on to 65536KB so "
                    "nothing is lost.";
        for (int k = 65; k <= 512; ++k)
            expected << QStringLiteral("progress:%1/%2").arg(qint64(k) * CHUNK_SIZE).arg(64 * MIB);
    } else {
        expected << progress(512, DEFAULT_CART_SIZE);
    }
    expected << "progress:100/100" << SUCCESS << "ended:1";
    QCOMPARE(events, expected);
    // Read on past the first part: the whole cartridge was the plan in the end.
    QCOMPARE(job_ending(job.result()), QStringLiteral("Success 67108864/67108864: "));
    const QByteArray file = read_file(out_path());
    QCOMPARE(file.size(), 64 * MIB);
    QVERIFY(file.left(rom.size()) == delivered(rom));
    // The first catalogued size was digested on the way, for the window's line.
    QVERIFY(job.digests() != nullptr);
    QCOMPARE(job.catalogued_sizes(), QVector<qint64>{8 * MIB});
    QCOMPARE(job.digests()->at_checkpoints().size(), 1);
    QCOMPARE(job.digests()->at_checkpoints()[0].z64.sha1,
             QCryptographicHash::hash(rom, QCryptographicHash::Sha1));
}

void DumpTest::proof_data() {
    QTest::addColumn<int>("passes");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("catalogued"); // the catalogue lists this dump's SHA-1
    QTest::addColumn<int>("proof");       // DumpProof
    QTest::addColumn<int>("outcome");     // JobOutcome
    const QStringList steady;
    QTest::newRow("steady, read twice")
        << 2 << steady << false << int(DumpProof::SecondRead) << int(JobOutcome::Success);
    // With this seed the first read spoils some chunks too: the file must be
    // mended with what the majority of many reads gave.
    QTest::newRow("bits flip, repaired by majority")
        << 2 << QStringList{"--fault-flip-rate", "0.0000001", "--fault-seed", "5"} << false
        << int(DumpProof::Repaired) << int(JobOutcome::Success);
    // Weak bits: each flips on about one read in 30.
    QTest::newRow("weak bits, repaired by majority")
        << 2 << QStringList{"--fault-unstable", "0x60000:4:0xFF:0.03", "--fault-seed", "2"} << false
        << int(DumpProof::Repaired) << int(JobOutcome::Success);
    QTest::newRow("catalogued, read once")
        << 2 << steady << true << int(DumpProof::Catalogue) << int(JobOutcome::Success);
    // The first read was spoilt, so its SHA-1 matched nothing; the bits the
    // majorities decided give the catalogued SHA-1, which proves them.
    QTest::newRow("catalogued, bits flip, repaired to the catalogue's SHA-1")
        << 2 << QStringList{"--fault-flip-rate", "0.0000001", "--fault-seed", "5"} << true
        << int(DumpProof::Catalogue) << int(JobOutcome::Success);
    QTest::newRow("one pass asked for")
        << 1 << steady << false << int(DumpProof::None) << int(JobOutcome::Success);
    QTest::newRow("a region whose bits float")
        << 2 << QStringList{"--fault-unstable", "0x60000:8"} << false << int(DumpProof::None)
        << int(JobOutcome::Unstable);
}

// A dump no catalogued SHA-1 proves is read a second time; chunks where the
// two reads differ are read MAJORITY_READS times and decided bit by bit, so
// the file equals the cartridge and the dump is called repaired, not proven;
// a bit without a clear majority ends the dump unstable with its .partial
// kept. A catalogued dump is read once.
void DumpTest::proof() {
    QFETCH(int, passes);
    QFETCH(QStringList, faults);
    QFETCH(bool, catalogued);
    QFETCH(int, proof);
    QFETCH(int, outcome);
    const QByteArray rom = make_rom(4 * MIB, "NLCJ", "PROOF", 31);
    Catalogue catalogue;
    if (catalogued) {
        CatalogueEntry e;
        e.name = QStringLiteral("Proof (Test)");
        e.serial = QStringLiteral("NLCJ");
        e.size = rom.size();
        e.sha1 = QCryptographicHash::hash(rom, QCryptographicHash::Sha1);
        catalogue.add(e);
    }
    DEVSIM_MOUNT(m, QStringList({"--rom", image(rom)}) + faults);
    DumpThread job;
    DumpRequest request = plain_dump_request(out_path());
    request.checks = true;
    request.passes = passes;
    job.set_request(request);
    job.set_catalogue(&catalogue);
    const JobMapRecorder recorder(job);
    const QStringList events = run_job(job);
    const JobResult result = job.result();
    int chunk_reads = 0;
    for (const QJsonObject &e : m.trace())
        chunk_reads +=
            e.value("ev").toString() == "read" && e.value("count").toInt() == CHUNK_SIZE ? 1 : 0;
    QVERIFY(m.unmount());

    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(int(result.dump.proof), proof);
    const int chunks = rom.size() / CHUNK_SIZE;
    // The map: a chunk per cell, proven where the proof covered it, repaired
    // or unstable exactly where the reads disagreed, read once otherwise.
    QString map(chunks, result.dump.passes == 2 ? '.' : 'r');
    for (const UnstableChunk &u : result.dump.unstable_chunks)
        map[int(u.offset / CHUNK_SIZE)] = u.agreed ? 'R' : 'U';
    if (proof == int(DumpProof::Catalogue))
        map.fill('.');
    if (outcome == int(JobOutcome::Unstable)) // the dump ended at its unstable chunk
        map.replace(int(0x60000 / CHUNK_SIZE) + 1, chunks, QString(chunks, 'r'));
    QCOMPARE(map_letters(recorder.map()), map.left(chunks));
    // Where the emulator's region floats, at 0x60000: that chunk's cell.
    if (faults.contains("--fault-unstable"))
        QCOMPARE(recorder.map().at(0x60000 / CHUNK_SIZE),
                 outcome == int(JobOutcome::Unstable) ? CellState::Unstable : CellState::Repaired);
    QCOMPARE(recorder.outside(), 0);
    const QVector<JobPlan> plans = recorder.plans();
    QVERIFY(!plans.isEmpty());
    QCOMPARE(plans.first().cells, chunks);
    QCOMPARE(plans.first().work.first().units, qint64(rom.size()));
    QCOMPARE(plans.first().passes, passes);
    // A proof pass is named as one, pass 2 of 2, and counts on to the size.
    qint64 proved = 0;
    for (const JobPoint &p : recorder.points()) {
        if (p.step == JobStep::Proving) {
            QCOMPARE(p.pass, 2);
            QCOMPARE(p.passes, 2);
            QVERIFY(p.done >= proved);
            proved = p.done;
        }
    }
    if (outcome == int(JobOutcome::Success) && result.dump.passes == 2)
        QCOMPARE(proved, qint64(rom.size()));
    const bool second = proof == int(DumpProof::SecondRead) || proof == int(DumpProof::Repaired) ||
                        outcome == int(JobOutcome::Unstable) || !faults.isEmpty();
    QCOMPARE(result.dump.passes, second ? 2 : 1);
    QCOMPARE(events.contains("line:Reading the cartridge a second time to prove the dump ..."),
             second);
    int extra_reads = 0;
    for (const UnstableChunk &u : result.dump.unstable_chunks) {
        QVERIFY(u.offset % CHUNK_SIZE == 0);
        QCOMPARE(u.reads, MAJORITY_READS);
        QVERIFY(u.bits > 0);
        QCOMPARE(u.votes.size(), std::min(u.bits, MAX_LISTED_BITS));
        for (const BitVote &v : u.votes) {
            QVERIFY(v.offset >= u.offset && v.offset < u.offset + CHUNK_SIZE);
            QCOMPARE(v.reads, MAJORITY_READS);
            QVERIFY(v.ones > 0 && v.ones < v.reads);
        }
        extra_reads += u.reads - 2;
    }
    if (outcome == int(JobOutcome::Unstable)) {
        // The chunk at 384 KB has bits no majority decides: the dump ends
        // there and keeps its .partial.
        QCOMPARE(result.dump.unstable_chunks.size(), 1);
        QCOMPARE(result.dump.unstable_chunks[0].offset, qint64(0x60000));
        QVERIFY(!result.dump.unstable_chunks[0].agreed);
        QVERIFY(result.dump.unstable_chunks[0].undecided > 0);
        QVERIFY(!QFileInfo::exists(out_path()));
        QCOMPARE(QFileInfo(partial_path()).size(), qint64(rom.size()));
        return;
    }
    // Every chunk once, again for the proof, and the unstable ones to the
    // majority's count; the file is the cartridge.
    QCOMPARE(chunk_reads, chunks * (second ? 2 : 1) + extra_reads);
    QCOMPARE(!result.dump.unstable_chunks.isEmpty(), !faults.isEmpty());
    for (const UnstableChunk &u : result.dump.unstable_chunks) {
        QVERIFY(u.agreed);
        QCOMPARE(u.undecided, 0);
    }
    // Only agreeing reads prove a dump; a repaired one is never called so.
    QCOMPARE(events.filter(QRegularExpression("^line:Proven: ")).size(),
             proof == int(DumpProof::SecondRead) ? 1 : 0);
    QVERIFY(read_file(out_path()) == delivered(rom));
    // The digests the checks and the catalogue use are the file's.
    QCOMPARE(result.dump.digests->digests().z64.sha1,
             QCryptographicHash::hash(rom, QCryptographicHash::Sha1));
}

void DumpTest::floating_bits_end_unstable_data() {
    QTest::addColumn<int>("seed");
    for (int seed = 1; seed <= 10; ++seed)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

// Two bytes whose four low bits read at random: no two reads can be trusted
// to have agreed on the truth, so the dump reads the chunk to the majority's
// count, finds bits no majority decides and ends unstable, no file under the
// name, where "read until two reads agree" took a pair of wrong reads that
// happened to agree. (Two full passes that agree everywhere still prove a
// dump: here, with eight such bits, they do with a chance of 1 in 256.)
void DumpTest::floating_bits_end_unstable() {
    QFETCH(int, seed);
    const QByteArray rom = make_rom(4 * MIB, "NLCJ", "FLOATING", 37);
    DEVSIM_MOUNT(m, QStringList({"--rom", image(rom), "--fault-unstable", "0x100000:2:0x0F",
                                 "--fault-seed", QString::number(seed)}));
    DumpThread job;
    DumpRequest request = plain_dump_request(out_path());
    request.passes = 2;
    job.set_request(request);
    const QStringList events = run_job(job);
    const JobResult result = job.result();
    QVERIFY(m.unmount());
    QCOMPARE(result.outcome, JobOutcome::Unstable);
    QVERIFY(!QFileInfo::exists(out_path()));
    QCOMPARE(QFileInfo(partial_path()).size(), qint64(rom.size()));
    QCOMPARE(result.dump.unstable_chunks.size(), 1);
    const UnstableChunk &u = result.dump.unstable_chunks[0];
    QCOMPARE(u.offset, qint64(0x100000));
    QCOMPARE(u.reads, MAJORITY_READS);
    QVERIFY(u.undecided > 0 && u.undecided <= 8);
    for (const BitVote &v : u.votes) {
        QVERIFY(v.offset == 0x100000 || v.offset == 0x100001);
        QVERIFY(v.bit < 4);
    }
    QVERIFY(events.filter(QRegularExpression("^line:(Proven|Repaired)")).isEmpty());
}

// A session's record of its dump holds only while the file is there as it
// was kept: one deleted, renamed or rewritten since is looked for in the
// folder like any other file.
void DumpTest::session_record_of_a_changed_file_data() {
    QTest::addColumn<QString>("change"); // to the recorded dump
    QTest::addColumn<QString>("found");  // the file same_as names; empty: none
    QTest::newRow("kept") << ""
                          << "kept.z64";
    QTest::newRow("deleted") << "delete"
                             << "";
    QTest::newRow("renamed") << "rename"
                             << "renamed.z64";
    QTest::newRow("rewritten shorter") << "truncate"
                                       << "";
}

void DumpTest::session_record_of_a_changed_file() {
    QFETCH(QString, change);
    QFETCH(QString, found);
    const QString folder_path = dir_.filePath(QStringLiteral("repeats-") + QTest::currentDataTag());
    QVERIFY(QDir().mkpath(folder_path));
    const QDir folder(folder_path);
    const QByteArray bytes = make_rom(256 * 1024, "ZZRE", "REPEAT", 11);
    const QString kept = folder.filePath("kept.z64");
    const QString partial = folder.filePath("next.z64.partial");
    QVERIFY(write_file(kept, bytes));
    QVERIFY(write_file(partial, bytes));
    DumpRepeats repeats(folder_path);
    repeats.add(DumpRepeats::image_sha1(kept), kept);
    if (change == "delete")
        QVERIFY(QFile::remove(kept));
    else if (change == "rename")
        QVERIFY(QFile::rename(kept, folder.filePath("renamed.z64")));
    else if (change == "truncate")
        QVERIFY(write_file(kept, bytes.left(bytes.size() / 2)));
    const QString same = repeats.same_as(partial, bytes.size(), QString());
    QCOMPARE(same, found.isEmpty() ? QString() : folder.filePath(found));
}

QTEST_GUILESS_MAIN(DumpTest)
#include "tst_dump.moc"
