// dump-many against the emulator with its cartridge changed while mounted
// (--control): cartridges taken one after another on Enter, named in the
// folder, a repeat recognised and not written, the session log and the
// reports; and a session killed mid-dump leaves only whole dumps and at
// most one ".partial". The kill is sent with kill(), so POSIX only.
#include "cli_run.h"
#include "devsim_fixture.h"
#include "rom_image.h"
#include "session_log.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace cli_test;

namespace {

// Waits until the process's standard output holds lines lines (or 60 s).
bool wait_for_lines(QProcess &p, QByteArray &out, int lines) {
    QElapsedTimer t;
    t.start();
    while (out.count('\n') < lines && t.elapsed() < 60000) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    return out.count('\n') >= lines;
}

// Header reads (Info's and the poll's: two of 1024 bytes each) in the trace.
int header_reads(const DevsimMount &m) {
    int n = 0;
    for (const QJsonObject &e : m.trace())
        n += e["ev"].toString() == "read" && e["file"].toString() == "DUMP.ROM" &&
                     e["count"].toInt() == 1024
                 ? 1
                 : 0;
    return n;
}

bool control(const DevsimMount &m, const QByteArray &line) {
    QFile f(m.path(QStringLiteral(".devsim-control")));
    return f.open(QIODevice::WriteOnly) && f.write(line + '\n') == line.size() + 1 && f.flush();
}

} // namespace

class TestCliDumpMany : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void three_cartridges_and_a_repeat();
    void killed_mid_dump_leaves_whole_dumps();
    void poll_takes_changed_cartridges();
    void poll_goes_on_with_input_closed();
    void log_line_quoting_data();
    void log_line_quoting();

private:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

void TestCliDumpMany::three_cartridges_and_a_repeat() {
    // Two the game table names, one it does not (named from its header,
    // read to the largest size there is).
    const QByteArray first = make_rom(4 * 1024 * 1024, "NLCJ", "MOLVANE ONE", 1);
    const QByteArray second = make_rom(4 * 1024 * 1024, "NWBJ", "MOLVANE TWO", 2);
    const QByteArray third = make_rom(4 * 1024 * 1024, "ZZBE", "MOLVANE THREE", 3);
    const qint64 largest = 64 * 1024 * 1024;
    QVERIFY(write_file(path("one.z64"), first));
    // The same cartridge in another order is the same cartridge.
    QVERIFY(write_file(path("two.v64"), to_order(second, RomOrder::ByteSwapped)));
    QVERIFY(write_file(path("three.z64"), third));
    QVERIFY(QDir(path("")).mkpath("box"));
    DEVSIM_MOUNT(m, QStringList({"--control", "--rom", path("one.z64")}));

    QProcess p;
    p.setProgram(QStringLiteral(MOLVANE_CLI_PATH));
    p.setArguments({"--json", "dump-many", path("box")});
    p.start();
    QVERIFY(p.waitForStarted());
    QByteArray out;
    const QList<QByteArray> changes = {"", "insert " + path("two.v64").toUtf8(),
                                       "insert " + path("three.z64").toUtf8(),
                                       "insert " + path("two.v64").toUtf8()};
    for (int i = 0; i < changes.size(); ++i) {
        if (!changes[i].isEmpty())
            QVERIFY(control(m, changes[i]));
        p.write("\n");
        QVERIFY2(wait_for_lines(p, out, i + 1), out.constData());
    }
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    out += p.readAllStandardOutput();
    const QByteArray err = p.readAllStandardError();
    QCOMPARE(p.exitCode(), 0);

    const QList<QByteArray> lines = out.split('\n');
    QVector<QJsonObject> rows;
    for (int i = 0; i < 4; ++i)
        rows << QJsonDocument::fromJson(lines[i]).object();
    const QStringList results = {rows[0]["result"].toString(), rows[1]["result"].toString(),
                                 rows[2]["result"].toString(), rows[3]["result"].toString()};
    QCOMPARE(results, QStringList({"dumped", "dumped", "dumped", "repeat"}));
    QCOMPARE(rows[3]["file"].toString(), rows[1]["file"].toString());
    QCOMPARE(rows[3]["sha1"].toString(), rows[1]["sha1"].toString());
    // The closing object is the summary.
    const QJsonObject summary = QJsonDocument::fromJson(lines.mid(4).join('\n')).object();
    QCOMPARE(summary["dumped"].toInt(), 3);
    QCOMPARE(summary["repeats"].toInt(), 1);
    QCOMPARE(summary["failed"].toInt(), 0);
    QCOMPARE(qint64(summary["bytes"].toDouble()), first.size() + second.size() + largest);

    const QDir box(path("box"));
    QStringList names = box.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    QCOMPARE(names,
             QStringList({"Iggy-kun no Bura Bura Poyon (NUS-NWBJ).txt",
                          "Iggy-kun no Bura Bura Poyon (NUS-NWBJ).z64", "MOLVANE THREE (ZZBE).txt",
                          "MOLVANE THREE (ZZBE).z64", "Super Speed Race 64 (NUS-NLCJ).txt",
                          "Super Speed Race 64 (NUS-NLCJ).z64", "dump-session.csv"}));
    QCOMPARE(read_file(box.filePath("Super Speed Race 64 (NUS-NLCJ).z64")), first);
    QCOMPARE(read_file(box.filePath("Iggy-kun no Bura Bura Poyon (NUS-NWBJ).z64")), second);
    const QByteArray whole = read_file(box.filePath("MOLVANE THREE (ZZBE).z64"));
    QCOMPARE(whole.size(), largest);
    QCOMPARE(whole.left(third.size()), third);

    const QList<QByteArray> log = read_file(box.filePath("dump-session.csv")).split('\n');
    QCOMPARE(log.size(), 6); // the header, four lines and the last line end
    QVERIFY(log[0].startsWith("date,file,title,serial,size,crc32,md5,sha1,sha256,verdict"));
    QVERIFY2(log[2].contains(",Iggy-kun no Bura Bura Poyon (NUS-NWBJ).z64,Iggy-kun no Bura Bura "
                             "Poyon,NUS-NWBJ,4194304,"),
             log[2]);
    QVERIFY2(log[3].contains(",MOLVANE THREE,ZZBE,67108864,"), log[3]);
    QVERIFY2(log[2].contains(rows[1]["sha1"].toString().toLatin1()), log[2]);
    QVERIFY2(log[4].contains(",repeat of Iggy-kun no Bura Bura Poyon (NUS-NWBJ).z64,"), log[4]);
    QVERIFY(log[5].isEmpty());
    QVERIFY2(err.contains("Insert the next cartridge."), err.constData());
}

void TestCliDumpMany::killed_mid_dump_leaves_whole_dumps() {
    const QByteArray first = make_rom(4 * 1024 * 1024, "NLCJ", "MOLVANE ONE", 4);
    const QByteArray second = make_rom(4 * 1024 * 1024, "NWBJ", "MOLVANE TWO", 5);
    QVERIFY(write_file(path("k1.z64"), first));
    QVERIFY(write_file(path("k2.z64"), second));
    QVERIFY(QDir(path("")).mkpath("killed"));
    DEVSIM_MOUNT(m, QStringList({"--control", "--rom", path("k1.z64"), "--read-delay-ms", "10"}));
    QProcess p;
    p.setProgram(QStringLiteral(MOLVANE_CLI_PATH));
    p.setArguments({"dump-many", path("killed"), "--passes", "1"});
    p.start();
    QVERIFY(p.waitForStarted());
    QByteArray out;
    p.write("\n");
    QVERIFY2(wait_for_lines(p, out, 1), out.constData());
    QVERIFY(control(m, "insert " + path("k2.z64").toUtf8()));
    p.write("\n");
    QByteArray err;
    QElapsedTimer t;
    t.start();
    // Well into the second dump.
    while (err.count("progress: 30%") < 2 && t.elapsed() < 60000) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
    }
    QVERIFY2(err.count("progress: 30%") >= 2, err.constData());
    ::kill(pid_t(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished(30000));

    const QDir folder(path("killed"));
    int partials = 0;
    for (const QFileInfo &f : folder.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (f.fileName().endsWith(".partial")) {
            ++partials;
            QVERIFY(f.size() < second.size());
        } else if (f.suffix() == "z64") {
            QCOMPARE(read_file(f.filePath()), first);
        } else {
            QVERIFY2(f.suffix() == "txt" || f.suffix() == "csv", qPrintable(f.fileName()));
        }
    }
    QVERIFY(partials <= 1);
    QVERIFY(QFile::exists(folder.filePath("Super Speed Race 64 (NUS-NLCJ).z64")));
    QVERIFY(!QFile::exists(folder.filePath("Iggy-kun no Bura Bura Poyon (NUS-NWBJ).z64")));
}

// --poll: the first cartridge is taken without Enter, a changed header is
// taken, an unchanged one is not (however often it is read), the first
// cartridge back in is a repeat; Ctrl-C ends the session with its summary.
// The folder's log from an earlier session is appended to.
void TestCliDumpMany::poll_takes_changed_cartridges() {
    const QByteArray first = make_rom(4 * 1024 * 1024, "NLCJ", "POLLED ONE", 6);
    const QByteArray second = make_rom(4 * 1024 * 1024, "NWBJ", "POLLED TWO", 7);
    QVERIFY(write_file(path("p1.z64"), first));
    QVERIFY(write_file(path("p2.z64"), second));
    QVERIFY(QDir(path("")).mkpath("polled"));
    const QString log_path = path("polled/dump-session.csv");
    const QByteArray earlier =
        csv_line(session_log_columns()).toUtf8() +
        "2026-01-01T00:00:00Z,old.z64,OLD,NUS-NOLD,4194304,,,,,not catalogued,none,0,,,\r\n";
    QVERIFY(write_file(log_path, earlier));
    DEVSIM_MOUNT(m, QStringList({"--control", "--rom", path("p1.z64")}));

    QProcess p;
    p.setProgram(QStringLiteral(MOLVANE_CLI_PATH));
    p.setArguments({"dump-many", path("polled"), "--poll", "--every", "0.2"});
    p.start();
    QVERIFY(p.waitForStarted());
    QByteArray out;
    QVERIFY2(wait_for_lines(p, out, 1), out.constData());
    // Three polls or more of the same cartridge take nothing.
    const int reads = header_reads(m);
    QTRY_VERIFY_WITH_TIMEOUT(header_reads(m) >= reads + 6, 10000);
    out += p.readAllStandardOutput();
    QCOMPARE(out.count('\n'), 1);
    QVERIFY(control(m, "insert " + path("p2.z64").toUtf8()));
    QVERIFY2(wait_for_lines(p, out, 2), out.constData());
    QVERIFY(control(m, "insert " + path("p1.z64").toUtf8()));
    QVERIFY2(wait_for_lines(p, out, 3), out.constData());
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(30000));
    out += p.readAllStandardOutput();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);

    const QList<QByteArray> lines = out.trimmed().split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].startsWith("1 dumped Super Speed Race 64 (NUS-NLCJ)"), lines[0]);
    QVERIFY2(lines[1].startsWith("2 dumped Iggy-kun no Bura Bura Poyon (NUS-NWBJ)"), lines[1]);
    QVERIFY2(lines[2].startsWith("3 repeat Super Speed Race 64 (NUS-NLCJ) 4096 KB repeat of "
                                 "Super Speed Race 64 (NUS-NLCJ).z64 "),
             lines[2]);
    QVERIFY2(lines[3].startsWith("Summary: 2 dumped, 1 repeats, 0 failed, 8192 KB in "), lines[3]);
    QCOMPARE(QDir(path("polled")).entryList({"*.z64"}, QDir::Files).size(), 2);

    const QByteArray log = read_file(log_path);
    QVERIFY(log.startsWith(earlier));
    QCOMPARE(log.count("date,file,title,"), 1);
    QCOMPARE(log.mid(earlier.size()).count("\r\n"), 3);
}

// --poll run with standard input closed (cron, CI) dumps what it finds and
// ends at SIGINT alone; with --json every line of its output is one object.
// The cartridge is one the game table does not know, its name field filled
// to the end and text after it: the title is the field's alone.
void TestCliDumpMany::poll_goes_on_with_input_closed() {
    QByteArray rom = make_rom(4 * 1024 * 1024, "ZZCE", "MOLVANE CLOSED INPUT", 8);
    rom.replace(0x34, 7, QByteArray("JUNK\x01!~"));
    QVERIFY(write_file(path("c1.z64"), rom));
    QVERIFY(QDir(path("")).mkpath("closed"));
    DEVSIM_MOUNT(m, QStringList({"--rom", path("c1.z64")}));

    QProcess p;
    p.setProgram(QStringLiteral(MOLVANE_CLI_PATH));
    p.setStandardInputFile(QProcess::nullDevice());
    p.setArguments({"--json", "dump-many", path("closed"), "--poll", "--every", "0.2"});
    p.start();
    QVERIFY(p.waitForStarted());
    QByteArray out;
    QVERIFY2(wait_for_lines(p, out, 1), (out + p.readAllStandardError()).constData());
    QCOMPARE(p.state(), QProcess::Running);
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(30000));
    out += p.readAllStandardOutput();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);

    const QList<QByteArray> lines = out.trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    QVector<QJsonObject> objects;
    for (const QByteArray &line : lines) {
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &e);
        QVERIFY2(e.error == QJsonParseError::NoError && doc.isObject(), line.constData());
        objects << doc.object();
    }
    QCOMPARE(objects[0]["result"].toString(), QStringLiteral("dumped"));
    QCOMPARE(objects[0]["title"].toString(), QStringLiteral("MOLVANE CLOSED INPUT"));
    QCOMPARE(objects[1]["dumped"].toInt(), 1);
    QCOMPARE(objects[1]["failed"].toInt(), 0);
    const QByteArray log = read_file(path("closed/dump-session.csv"));
    QVERIFY2(log.contains(",MOLVANE CLOSED INPUT,ZZCE,"), log.constData());
}

// A log line is one CSV record whatever its fields hold.
void TestCliDumpMany::log_line_quoting_data() {
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QString>("line");
    QTest::newRow("plain") << QStringList{"a", "b c", "1"} << "a,b c,1\r\n";
    QTest::newRow("comma") << QStringList{"GAME, THE", "x"} << "\"GAME, THE\",x\r\n";
    QTest::newRow("quote") << QStringList{"say \"hi\"", "x"} << "\"say \"\"hi\"\"\",x\r\n";
    QTest::newRow("line breaks") << QStringList{"two\nlines", "cr\r"}
                                 << "\"two\nlines\",\"cr\r\"\r\n";
    QTest::newRow("empty fields") << QStringList{"", "x", ""} << ",x,\r\n";
    QTest::newRow("edge spaces") << QStringList{" lead", "trail "} << "\" lead\",\"trail \"\r\n";
}

void TestCliDumpMany::log_line_quoting() {
    QFETCH(QStringList, fields);
    QFETCH(QString, line);
    QCOMPARE(csv_line(fields), line);
}

QTEST_GUILESS_MAIN(TestCliDumpMany)
#include "tst_cli_dump_many.moc"
