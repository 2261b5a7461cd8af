// molvane-cli with the device shared or taken away: two processes on one
// device at once, a volume unmounted in the middle of a job, and two
// interfaces plugged in at once.
#include "cli_run.h"
#include "devsim_fixture.h"
#include "rom_image.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace cli_test;

namespace {

constexpr int MIB = 1024 * 1024;
constexpr int WAIT_MS = 60000;
const QString RULE_LINE = QStringLiteral("----------------------------------------");

// How often needle occurs in the emulator's trace so far.
int trace_count(const DevsimMount &m, const QByteArray &needle) {
    QFile file(m.tracePath());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().count(needle);
}

// Waits until needle occurs count times in the trace while process runs; false
// when the process ended first or the time ran out.
bool wait_in_trace(const DevsimMount &m, const QByteArray &needle, int count, QProcess &process) {
    QDeadlineTimer deadline(WAIT_MS);
    while (!deadline.hasExpired()) {
        if (trace_count(m, needle) >= count)
            return true;
        if (process.waitForFinished(10))
            return false;
    }
    return false;
}

void start_cli(QProcess &process, const QStringList &args) {
    process.setProgram(QStringLiteral(MOLVANE_CLI_PATH));
    process.setArguments(args);
    process.start();
}

const QByteArray CHUNK_READ =
    QByteArrayLiteral("\"file\":\"DUMP.ROM\",\"offset\":0,\"count\":131072");

// Two interfaces, each with its own firmware name and its own cartridge
// (both 4 MiB in the game table, different bytes).
const char *const FIRMWARE_A = "N64 DEVSIM A";
const char *const FIRMWARE_B = "N64 DEVSIM B";

QByteArray cart_a() {
    return make_rom(4 * MIB, "NWBJ", "FIRST CART", 31);
}
QByteArray cart_b() {
    return make_rom(4 * MIB, "NWBJ", "SECOND CART", 32);
}

// MOLVANE_VOLUMES naming both mounts, N64A first.
void show_both(const DevsimMount &a, const DevsimMount &b) {
    qputenv("MOLVANE_VOLUMES", ("N64A=" + a.mountPoint() + ";N64B=" + b.mountPoint()).toUtf8());
}

// What devices says of one interface, as a line and as a JSON object.
QString device_line(const DevsimMount &m, const QString &label, const QString &firmware) {
    return m.mountPoint() + "  " + label + "  " + firmware;
}
QJsonObject device_object(const DevsimMount &m, const QString &label, const QString &firmware) {
    return QJsonObject{{"drive", m.mountPoint()}, {"label", label}, {"firmware", firmware}};
}

} // namespace

class TestCliDevice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void second_process_refused_data();
    void second_process_refused();
    void unmounted_mid_job_data();
    void unmounted_mid_job();
    void devices_lists_every_interface();
    void device_picks_the_interface_data();
    void device_picks_the_interface();

private:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

void TestCliDevice::second_process_refused_data() {
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QStringList>("lines"); // what the second prints ("%1" for the first's pid)
    const QString in_use =
        QStringLiteral("The device is in use by another Molvane process (pid %1).");
    QTest::newRow("a second dump")
        << QStringList({"dump", "second.z64"}) << QStringList({in_use, ">Failure!", RULE_LINE});
    QTest::newRow("a flash") << QStringList({"flash", "image.z64"})
                             << QStringList({in_use, ">Failure!", RULE_LINE});
    QTest::newRow("info") << QStringList({"info"}) << QStringList({in_use});
}

// A dump runs (slowed down so it lasts); a second molvane-cli on the same
// device is refused at once, while the first still runs, with the first one's
// process ID, exit status 1 and not one command sent; the first finishes
// undisturbed with a byte-exact file.
void TestCliDevice::second_process_refused() {
    QFETCH(QStringList, second);
    QFETCH(QStringList, lines);
    const QByteArray rom = make_rom(12 * MIB, "NGEJ", "TWO PROCESSES", 21); // 12 MiB in the table
    QVERIFY(write_file(path("cart.z64"), rom));
    QVERIFY(write_file(path("image.z64"), rom.left(2 * MIB)));
    // About two seconds of dump: time enough for the second to start and end.
    DEVSIM_MOUNT(m, QStringList({"--rom", path("cart.z64"), "--read-delay-ms", "20"}));
    const QString first_file = path("first.z64");
    QFile::remove(first_file);
    QFile::remove(path("second.z64"));

    QProcess first;
    start_cli(first, {"dump", first_file, "--no-verify"});
    QVERIFY(first.waitForStarted());
    const qint64 first_pid = first.processId();
    QVERIFY2(wait_in_trace(m, CHUNK_READ, 3, first), "the first dump did not start streaming");
    const int commands_before = trace_count(m, "\"ev\":\"cmd\"");
    QStringList args = second;
    if (args.size() > 1)
        args[1] = path(args[1]);
    const Run r = run_cli(args);
    // The same refusal as a script reads it: its outcome and its line.
    const Run json = run_cli(QStringList{"--json"} + args);
    const bool first_still_running = first.state() == QProcess::Running;
    const int commands_after = trace_count(m, "\"ev\":\"cmd\"");
    QVERIFY(first.waitForFinished(WAIT_MS));

    for (QString &line : lines)
        if (line.contains("%1"))
            line = line.arg(first_pid);
    QCOMPARE(job_lines(r.out), lines);
    QCOMPARE(r.exit_code, 1);
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(json.exit_code, 1);
    QCOMPARE(o["outcome"].toString(), QStringLiteral("device busy"));
    QCOMPARE(o["cause"].toString(), lines.first());
    QVERIFY(first_still_running);
    QCOMPARE(commands_after, commands_before);
    QVERIFY(!QFileInfo::exists(path("second.z64")));
    QVERIFY(!QFileInfo::exists(path("second.z64.partial")));

    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    const QString first_out = QString::fromUtf8(first.readAllStandardOutput());
    QVERIFY2(first_out.contains(">Success!"), qPrintable(first_out));
    QVERIFY(read_file(first_file) == rom);
}

void TestCliDevice::unmounted_mid_job_data() {
    QTest::addColumn<QStringList>("emulator");
    QTest::addColumn<QStringList>("job");
    QTest::addColumn<QByteArray>("progressed"); // trace text counted before the unmount
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("json");
    // A chip-erase cartridge, no read-back: only the program commands tell the
    // device is there. 263 command sectors program one chunk.
    for (const bool json : {false, true}) {
        const char *const mode = json ? ", --json" : "";
        QTest::addRow("flash without check%s", mode)
            << QStringList({"--flash", "--chip-id", "0x22C40001"})
            << QStringList({"flash", "image.z64", "--no-check"})
            << QByteArray("\"name\":\"CMD_PROGRAM\"") << 4 * 263 << "Write cartridge error!"
            << json;
        QTest::addRow("dump%s", mode)
            << QStringList({"--rom", "cart.z64", "--read-delay-ms", "10"})
            << QStringList({"dump", "out.z64"}) << CHUNK_READ << 4 << "Dump rom error!" << json;
    }
}

// The volume is unmounted (lazily, its mount folder staying behind) while a job
// runs: the job fails with exit status 1, and nothing is created in the bare
// folder: before, a flash went on writing its commands into a new CMD.CMD
// there and ended ">Success!" with a fraction of the image on the cartridge.
void TestCliDevice::unmounted_mid_job() {
    QFETCH(QStringList, emulator);
    QFETCH(QStringList, job);
    QFETCH(QByteArray, progressed);
    QFETCH(int, count);
    QFETCH(QString, failure);
    QFETCH(bool, json);
    // A 12 MiB cartridge to dump, a 32 MiB image to flash: both jobs last
    // well past the point where the volume goes.
    const QByteArray rom = make_rom(32 * MIB, "NGEJ", "UNMOUNTED", 23);
    QVERIFY(write_file(path("cart.z64"), rom));
    QVERIFY(write_file(path("image.z64"), rom));
    for (QString &arg : emulator)
        if (arg.endsWith(".z64"))
            arg = path(arg);
    job[1] = path(job[1]);
    if (json)
        job.prepend("--json");
    DEVSIM_MOUNT(m, emulator);

    QProcess cli;
    start_cli(cli, job);
    QVERIFY(cli.waitForStarted());
    QVERIFY2(wait_in_trace(m, progressed, count, cli), "the job ended before the unmount");
    QVERIFY(m.detach());
    QVERIFY(cli.waitForFinished(WAIT_MS));

    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QCOMPARE(cli.exitCode(), 1);
    const QJsonObject o = QJsonDocument::fromJson(out.toUtf8()).object();
    const QStringList lines =
        job_lines(json ? o["lines"].toVariant().toStringList().join('\n') : out);
    QVERIFY2(lines.contains(failure), qPrintable(out));
    QVERIFY2(!lines.contains(">Success!"), qPrintable(out));
    // A script is told the device went, not only that the job failed.
    if (json) {
        QCOMPARE(o["outcome"].toString(), QStringLiteral("device gone"));
        QVERIFY2(o["cause"].toString().startsWith("The device is gone"), qPrintable(out));
    }
    QCOMPARE(QDir(m.mountPoint()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QVERIFY(m.unmount());
}

// devices names every interface (drive, label, firmware) in text and JSON;
// with none, it says so and exits 1.
void TestCliDevice::devices_lists_every_interface() {
    QVERIFY(write_file(path("a.z64"), cart_a()));
    QVERIFY(write_file(path("b.z64"), cart_b()));
    DEVSIM_MOUNT(a, QStringList({"--rom", path("a.z64"), "--firmware", FIRMWARE_A}), "N64A");
    DEVSIM_MOUNT(b, QStringList({"--rom", path("b.z64"), "--firmware", FIRMWARE_B}), "N64B");
    show_both(a, b);

    const Run text = run_cli({"devices"});
    QCOMPARE(text.exit_code, 0);
    QCOMPARE(job_lines(text.out),
             QStringList({device_line(a, "N64A", FIRMWARE_A), device_line(b, "N64B", FIRMWARE_B)}));
    const Run json = run_cli({"--json", "devices"});
    QCOMPARE(json.exit_code, 0);
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(o["outcome"].toString(), QStringLiteral("success"));
    QCOMPARE(o["devices"].toArray(), QJsonArray({device_object(a, "N64A", FIRMWARE_A),
                                                 device_object(b, "N64B", FIRMWARE_B)}));

    qputenv("MOLVANE_VOLUMES", "OTHER=/nonexistent");
    const Run none = run_cli({"--json", "devices"});
    QCOMPARE(none.exit_code, 1);
    const QJsonObject n = QJsonDocument::fromJson(none.out.toUtf8()).object();
    QCOMPARE(n["outcome"].toString(), QStringLiteral("failure"));
    QCOMPARE(n["devices"].toArray(), QJsonArray());
}

void TestCliDevice::device_picks_the_interface_data() {
    QTest::addColumn<QString>("device"); // --device; "@a" is the first mount's drive
    QTest::addColumn<int>("cart");       // which cartridge the file holds; -1 none
    QTest::addColumn<QString>("cause");  // the job's line when it refuses
    QTest::addColumn<QString>("error");  // the usage error when it refuses
    QTest::newRow("by label") << "N64B" << 1 << QString() << QString();
    QTest::newRow("by drive") << "@a" << 0 << QString() << QString();
    QTest::newRow("none picked")
        << QString() << -1
        << "Several devices were found: name the one to use by its drive or label."
        << "several devices are connected; choose one with --device";
    QTest::newRow("no such interface") << "NOPE" << -1 << "No device has the drive or label NOPE."
                                       << "no device is 'NOPE'";
}

// With two interfaces, --device by label or by drive dumps that one's
// cartridge; none picked, or one that is not there, is a usage error that
// lists both, reads nothing and creates no file.
void TestCliDevice::device_picks_the_interface() {
    QFETCH(QString, device);
    QFETCH(int, cart);
    QFETCH(QString, cause);
    QFETCH(QString, error);
    const QByteArray carts[2] = {cart_a(), cart_b()};
    QVERIFY(write_file(path("a.z64"), carts[0]));
    QVERIFY(write_file(path("b.z64"), carts[1]));
    DEVSIM_MOUNT(a, QStringList({"--rom", path("a.z64"), "--firmware", FIRMWARE_A}), "N64A");
    DEVSIM_MOUNT(b, QStringList({"--rom", path("b.z64"), "--firmware", FIRMWARE_B}), "N64B");
    show_both(a, b);
    if (device == "@a")
        device = a.mountPoint();
    const QString out = path("picked.z64");
    QFile::remove(out);
    QStringList args{"dump", out, "--no-verify"};
    if (!device.isEmpty())
        args = QStringList{"--device", device} + args;

    const Run text = run_cli(args);
    if (cart >= 0) {
        QCOMPARE(text.exit_code, 0);
        QVERIFY2(text.out.contains(">Success!"), qPrintable(text.out));
        QVERIFY(read_file(out) == carts[cart]);
        return;
    }
    QCOMPARE(text.exit_code, 2);
    QVERIFY2(job_lines(text.out).startsWith(cause), qPrintable(text.out));
    const QString listed = "molvane-cli: " + error + ":\n  " + device_line(a, "N64A", FIRMWARE_A) +
                           "\n  " + device_line(b, "N64B", FIRMWARE_B) + "\n";
    QVERIFY2(text.err.endsWith(listed), qPrintable(text.err));

    const Run json = run_cli(QStringList{"--json"} + args);
    QCOMPARE(json.exit_code, 2);
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(o["outcome"].toString(), QStringLiteral("bad input"));
    QCOMPARE(o["error"].toString(), error);
    QCOMPARE(o["devices"].toArray(), QJsonArray({device_object(a, "N64A", FIRMWARE_A),
                                                 device_object(b, "N64B", FIRMWARE_B)}));
    QVERIFY(!QFileInfo::exists(out));
    QVERIFY(!QFileInfo::exists(out + ".partial"));
    // Discovery reads each one's status window; neither was sent a command.
    QCOMPARE(trace_count(a, "\"ev\":\"cmd\""), 0);
    QCOMPARE(trace_count(b, "\"ev\":\"cmd\""), 0);
}

QTEST_GUILESS_MAIN(TestCliDevice)
#include "tst_cli_device.moc"
