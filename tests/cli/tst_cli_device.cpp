// molvane-cli with the device shared or taken away: two processes on one
// device at once, and a volume unmounted in the middle of a job.
#include "cli_run.h"
#include "devsim_fixture.h"
#include "rom_image.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

} // namespace

class TestCliDevice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void second_process_refused_data();
    void second_process_refused();
    void unmounted_mid_job_data();
    void unmounted_mid_job();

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

QTEST_GUILESS_MAIN(TestCliDevice)
#include "tst_cli_device.moc"
