// Ctrl-C stops a dump of the real molvane-cli after the chunk in progress.
// The interrupt is sent with kill(), so this suite is built where POSIX is.
#include "cli_run.h"
#include "devsim_fixture.h"
#include "rom_image.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace cli_test;

class TestCliInterrupt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void ctrl_c_stops_a_dump();

private:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

void TestCliInterrupt::ctrl_c_stops_a_dump() {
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
    ::kill(pid_t(p.processId()), SIGINT);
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

QTEST_GUILESS_MAIN(TestCliInterrupt)
#include "tst_cli_interrupt.moc"
