// Signals and POSIX file names against the real molvane-cli: Ctrl-C and a
// hang-up stop a dump after the chunk in progress, a second Ctrl-C abandons a
// job stuck on the device, a closed standard output does not end a flash,
// pipes and devices are no dump files, and a file name keeps its bytes.
// Signals are sent with kill(), so this suite is built where POSIX is.
#include "cli_run.h"
#include "devsim_fixture.h"
#include "rom_image.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <vector>

using namespace cli_test;

class TestCliInterrupt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void stop_signal_stops_a_dump_data();
    void stop_signal_stops_a_dump();
    void second_ctrl_c_abandons_a_stuck_job();
    void flash_outlives_a_closed_stdout();
    void special_destination_is_refused_data();
    void special_destination_is_refused();
    void file_name_keeps_its_bytes();

private:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

void TestCliInterrupt::stop_signal_stops_a_dump_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("Ctrl-C") << SIGINT;
    QTest::newRow("hang-up") << SIGHUP;
}

void TestCliInterrupt::stop_signal_stops_a_dump() {
    QFETCH(int, signal_number);
    const QByteArray rom = make_rom(4 * 1024 * 1024, "NLCJ");
    QVERIFY(write_file(path("slow.z64"), rom));
    // Slow window reads give the interrupt a chunk boundary to land on.
    DEVSIM_MOUNT(m, QStringList({"--rom", path("slow.z64"), "--read-delay-ms", "30"}));
    QProcess p;
    p.setProgram(QStringLiteral(MOLVANE_CLI_PATH));
    p.setArguments({"dump", path("interrupted.v64")});
    p.start();
    QVERIFY(p.waitForStarted());
    QByteArray err;
    QElapsedTimer t;
    t.start();
    while (!err.contains("progress: 10%") && t.elapsed() < 30000) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
    }
    QVERIFY2(err.contains("progress: 10%"), err.constData());
    ::kill(pid_t(p.processId()), signal_number);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(out.contains("Dump rom canceled!"), qPrintable(out));
    // The job's own words about the unfinished file reach the terminal too.
    QVERIFY2(out.contains("The dump did not finish: " + path("interrupted.v64.partial")),
             qPrintable(out));
    QVERIFY(!QFile::exists(path("interrupted.v64")));
    const QByteArray file = read_file(path("interrupted.v64.partial"));
    QVERIFY(file.size() % CHUNK == 0);
    QVERIFY(file.size() >= 3 * CHUNK && file.size() < rom.size());
    QCOMPARE(file, to_order(rom, RomOrder::ByteSwapped).left(file.size()));
}

// The device holds its answer back far longer than anyone waits: the first
// Ctrl-C cannot land on a chunk boundary, the second ends the process.
void TestCliInterrupt::second_ctrl_c_abandons_a_stuck_job() {
    const QByteArray rom = make_rom(1024 * 1024, "NLCJ");
    QVERIFY(write_file(path("stuck.z64"), rom));
    DEVSIM_MOUNT(m, QStringList({"--rom", path("stuck.z64"), "--read-delay-ms", "6000"}));
    QProcess p;
    p.setProgram(QStringLiteral(MOLVANE_CLI_PATH));
    p.setArguments({"dump", path("stuck-out.z64")});
    p.start();
    QVERIFY(p.waitForStarted());
    // The job's first device call opens the status window; by then Ctrl-C
    // is the job's to handle.
    const auto status_opened = [&]() {
        for (const QJsonObject &e : m.trace())
            if (e.value("ev").toString() == "open" &&
                e.value("file").toString().contains("VARDELIN"))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(status_opened(), 5000);
    ::kill(pid_t(p.processId()), SIGINT);
    QTest::qWait(300);
    QCOMPARE(p.state(), QProcess::Running); // one Ctrl-C waits for the job
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(p.processId()), SIGINT);
    // The message comes at once. The process is gone only when the system
    // lets go of the read the worker is blocked in (here when the emulator
    // answers): no process can end a thread waiting in the kernel.
    const QByteArray message = "molvane-cli: the device did not answer; the job was abandoned\n";
    QByteArray err;
    while (!err.contains(message) && t.elapsed() < 2500) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
    }
    QVERIFY2(err.contains(message), err.constData());
    QVERIFY(p.waitForFinished(15000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY2(!p.readAllStandardOutput().contains("Dump rom"), "the job never ended on its own");
}

// `molvane-cli flash img | head -1`: the reader goes away after the first
// line; the flash still programs the whole image and the CLI says once that
// its lines are lost.
void TestCliInterrupt::flash_outlives_a_closed_stdout() {
    const QByteArray rom = make_rom(1024 * 1024, "NZSJ", "PIPE TEST", 5);
    QVERIFY(write_file(path("piped.z64"), rom));
    const QString saved = path("piped-saved.z64");
    DEVSIM_MOUNT(m, QStringList({"--flash", "--flash-size", "4194304", "--save", saved}));
    int out[2], err[2];
    // Close-on-exec: the CLI must not hold the read ends itself.
    QVERIFY(::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0);
    const pid_t pid = spawn_cli({"flash", QFile::encodeName(path("piped.z64"))},
                                environment_with({}), out[1], err[1]);
    ::close(out[1]);
    ::close(err[1]);
    QVERIFY(pid > 0);
    // The first line, then the reader goes away.
    QByteArray first;
    char c = 0;
    while (!first.endsWith('\n') && ::read(out[0], &c, 1) == 1)
        first += c;
    ::close(out[0]);
    const int status = wait_for(pid, 120000);
    const QByteArray said = read_all(err[0]);
    ::close(err[0]);
    QVERIFY2(!first.isEmpty(), said.constData());
    QVERIFY2(WIFEXITED(status), qPrintable(QString::number(status))); // not SIGPIPE
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(said.count("molvane-cli: standard output is closed"), 1);
    QVERIFY(m.unmount());
    QCOMPARE(read_file(saved).left(rom.size()), rom);
}

void TestCliInterrupt::special_destination_is_refused_data() {
    QTest::addColumn<QString>("made"); // what the row puts in place before the dump
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("FIFO as the .partial name") << "fifo.partial";
    // /dev/null through a link to it: a CLI that wrongly took the name would,
    // run as root, rename its dump over the link, never over /dev/null itself.
    QTest::newRow("/dev/null") << "link to /dev/null";
}

// Opening a FIFO for writing waits for a reader, /dev/null swallows a dump:
// both are refused before the device gets any command.
void TestCliInterrupt::special_destination_is_refused() {
    QFETCH(QString, made);
    const QByteArray rom = make_rom(1024 * 1024, "NLCJ");
    QVERIFY(write_file(path("special.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("special.z64")});
    const QString target =
        path(QString(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9]"), "_"));
    QString refused = target;
    if (made == "fifo") {
        QVERIFY(::mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
    } else if (made == "fifo.partial") {
        refused = target + ".partial";
        QVERIFY(::mkfifo(QFile::encodeName(refused).constData(), 0600) == 0);
    } else {
        QVERIFY(::symlink("/dev/null", QFile::encodeName(target).constData()) == 0);
    }
    const Run r = run_cli({"dump", target}, 20000);
    QCOMPARE(r.exit_code, 1);
    QVERIFY2(r.out.contains("Can not dump into " + refused +
                            ": it is not a regular file (a pipe, a device or a socket)."),
             qPrintable(r.out + r.err));
    QVERIFY(m.commands().isEmpty());
    QVERIFY(!QFileInfo(target).isFile()); // still the FIFO or the link to /dev/null
}

// LC_ALL=C.UTF-8 and a name with a Latin-1 byte (0xE9, "é"): the dump is
// written under exactly those bytes, not a replacement character.
void TestCliInterrupt::file_name_keeps_its_bytes() {
    const QByteArray rom = make_rom(1024 * 1024, "NLCJ");
    QVERIFY(write_file(path("latin1.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("latin1.z64")});
    QTemporaryDir out_dir;
    QVERIFY(out_dir.isValid());
    const QByteArray folder = QFile::encodeName(out_dir.path());
    const QByteArray name("caf\xE9.z64");
    const QByteArray target = folder + '/' + name;

    const int null_fd = ::open("/dev/null", O_WRONLY);
    QVERIFY(null_fd >= 0);
    const pid_t pid =
        spawn_cli({"dump", target}, environment_with({"LC_ALL=C.UTF-8"}), null_fd, null_fd);
    ::close(null_fd);
    QVERIFY(pid > 0);
    const int status = wait_for(pid, 120000);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);

    QByteArrayList names;
    DIR *d = ::opendir(folder.constData());
    QVERIFY(d != nullptr);
    while (const dirent *entry = ::readdir(d))
        if (entry->d_name[0] != '.')
            names << QByteArray(entry->d_name);
    ::closedir(d);
    // The report beside it keeps the same bytes in its name.
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (QByteArrayList{"caf\xE9.txt", name}));
    // Qt cannot open that name; the file is read by its bytes. The name asks
    // for the 80 37 order.
    const int fd = ::open(target.constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QByteArray written(rom.size(), '\0');
    qint64 got = 0;
    while (got < written.size()) {
        const ssize_t n = ::read(fd, written.data() + got, size_t(written.size() - got));
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    // The game table sizes this cartridge at 4 MiB; the image fills the start.
    QCOMPARE(written.left(int(got)), rom);

    // The same name given back to verify and to flash reads that file.
    int out[2];
    QVERIFY(::pipe2(out, O_CLOEXEC) == 0);
    const pid_t verify =
        spawn_cli({"verify", target}, environment_with({"LC_ALL=C.UTF-8"}), out[1], out[1]);
    ::close(out[1]);
    QVERIFY(verify > 0);
    const QByteArray said = read_all(out[0]);
    ::close(out[0]);
    const int verified = wait_for(verify, 60000);
    // JSON is Unicode: its "file" is readable, and the exact bytes come as hex.
    QVERIFY(::pipe2(out, O_CLOEXEC) == 0);
    const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t json = spawn_cli({"--json", "verify", target}, environment_with({"LC_ALL=C.UTF-8"}),
                                 out[1], quiet);
    ::close(out[1]);
    ::close(quiet);
    QVERIFY(json > 0);
    const QJsonObject result = QJsonDocument::fromJson(read_all(out[0])).object();
    ::close(out[0]);
    wait_for(json, 60000);
    ::unlink(target.constData()); // QTemporaryDir cannot name it either
    QVERIFY2(WIFEXITED(verified) && WEXITSTATUS(verified) == 0, said.constData());
    QVERIFY2(said.contains("Byte order: z64 (big-endian)\nFile size: 4 MiB"), said.constData());
    QCOMPARE(result.value("file").toString(),
             QFile::decodeName(folder) + QStringLiteral("/caf\uFFFD.z64"));
    QCOMPARE(result.value("file_hex").toString().toLatin1(), target.toHex());
}

QTEST_GUILESS_MAIN(TestCliInterrupt)
#include "tst_cli_interrupt.moc"
