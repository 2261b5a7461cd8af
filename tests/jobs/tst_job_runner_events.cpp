// The runner against the emulator: the plan and the map's cells a job tells
// reach its signals, and every progress carries the whole job's figures,
// ending at the end's (never an estimate of work not done).
#include "device.h"
#include "devsim_fixture.h"
#include "job_runner.h"
#include "rom_image.h"
#include "test_requests.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int MIB = 1024 * 1024;

// What one job through the runner told: its plans, its map, its progress.
struct RunnerLog {
    QVector<JobPlan> plans;
    QString map; // one letter per cell: P r . R U u e w b F = D, as CellState counts
    QVector<JobProgress> progress;
    JobResult result;
    int ends = 0;
};

void record(JobRunner &runner, RunnerLog &log, QObject *context) {
    QObject::connect(&runner, &JobRunner::plan, context, [&log](const JobPlan &p) {
        if (log.plans.isEmpty() || log.plans.last().cells != p.cells)
            log.map = QString(p.cells, 'P');
        log.plans << p;
    });
    QObject::connect(&runner, &JobRunner::cells, context, [&log](const CellSpan &s) {
        static const char letters[] = "Pr.RUuewbF=D";
        for (int i = s.first; i < s.first + s.count && i < log.map.size(); ++i)
            log.map[i] = QLatin1Char(letters[int(s.state)]);
    });
    QObject::connect(&runner, &JobRunner::progress, context,
                     [&log](const JobProgress &p) { log.progress << p; });
    QObject::connect(&runner, &JobRunner::finished, context, [&log](JobKind, const JobResult &r) {
        log.result = r;
        ++log.ends;
    });
}

} // namespace

class JobRunnerEventsTest : public QObject {
    Q_OBJECT
private slots:
    void compare_with_differences();
    void proven_dump();

private:
    QTemporaryDir dir_;
};

// Chunks 2 and 5 of the file differ from the cartridge: the map says so at
// those cells and nowhere else; a compare that finds differences does not
// end whole, but ends with nothing left.
void JobRunnerEventsTest::compare_with_differences() {
    const QByteArray rom = make_rom(1 * MIB, "NCMP", "COMPARED", 7);
    const QString cart = dir_.filePath("cart.z64");
    QVERIFY(write_file(cart, rom));
    QByteArray file = rom;
    file[2 * CHUNK_SIZE + 0x44] = char(~file[2 * CHUNK_SIZE + 0x44]);
    file[5 * CHUNK_SIZE + 0x1000] = char(~file[5 * CHUNK_SIZE + 0x1000]);
    const QString other = dir_.filePath("other.z64");
    QVERIFY(write_file(other, file));
    DEVSIM_MOUNT(m, QStringList({"--rom", cart}));
    JobRunner runner;
    RunnerLog log;
    record(runner, log, this);
    CompareRequest request;
    request.path = other;
    runner.start_compare(request);
    QTRY_VERIFY_WITH_TIMEOUT(log.ends == 1, 60000);
    QVERIFY(m.unmount());

    QCOMPARE(log.result.outcome, JobOutcome::Different);
    QCOMPARE(log.map, QStringLiteral("==D==D=="));
    QCOMPARE(log.plans.size(), 1);
    QCOMPARE(log.plans.first().work.size(), 1);
    QCOMPARE(log.plans.first().work.first().step, JobStep::Comparing);
    QCOMPARE(log.plans.first().work.first().units, qint64(rom.size()));
    QVERIFY(!log.progress.isEmpty());
    QCOMPARE(log.progress.last().point.step, JobStep::Comparing);
    QCOMPARE(log.progress.last().point.done, qint64(rom.size()));
    QVERIFY(log.progress.last().job_fraction < 1.0);
    QCOMPARE(log.progress.last().job_seconds_left, qint64(0));
}

// A two-pass dump: the runner's fraction only grows, across the pass
// boundary too, and reaches 1 with the end alone.
void JobRunnerEventsTest::proven_dump() {
    const QByteArray rom = make_rom(2 * MIB, "NPRV", "PROVEN", 11);
    const QString cart = dir_.filePath("proven.z64");
    QVERIFY(write_file(cart, rom));
    DEVSIM_MOUNT(m, QStringList({"--rom", cart}));
    JobRunner runner;
    RunnerLog log;
    record(runner, log, this);
    DumpRequest request = plain_dump_request(dir_.filePath("dump.z64"));
    request.passes = 2;
    runner.start_dump(request);
    QTRY_VERIFY_WITH_TIMEOUT(log.ends == 1, 60000);
    QVERIFY(m.unmount());

    QCOMPARE(log.result.outcome, JobOutcome::Success);
    // An unknown header: the dump reads the default size, the map covers it.
    QVERIFY(!log.plans.isEmpty());
    QCOMPARE(log.plans.last().total_bytes, log.result.total);
    QCOMPARE(log.map, QString(int(log.result.total / CHUNK_SIZE), '.'));
    bool proving = false;
    double fraction = 0;
    for (int i = 0; i < log.progress.size(); ++i) {
        const JobProgress &p = log.progress[i];
        QVERIFY2(p.job_fraction >= fraction, qPrintable(QString::number(i)));
        fraction = p.job_fraction;
        QCOMPARE(p.job_fraction == 1.0, i == log.progress.size() - 1);
        if (p.point.step == JobStep::Proving) {
            proving = true;
            QCOMPARE(p.point.pass, 2);
            QCOMPARE(p.point.passes, 2);
        }
    }
    QVERIFY(proving);
    QCOMPARE(log.progress.last().job_seconds_left, qint64(0));
}

QTEST_GUILESS_MAIN(JobRunnerEventsTest)
#include "tst_job_runner_events.moc"
