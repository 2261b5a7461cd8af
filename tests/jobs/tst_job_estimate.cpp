// The whole job's fraction and time left, from a plan and points on a clock
// of the test's own (no device, no thread).
#include "job_estimate.h"

#include <QtTest>

namespace {

constexpr qint64 MIB = 1024 * 1024;

JobPoint at(JobStep step, qint64 done, int index = 0, int count = 0) {
    JobPoint p;
    p.step = step;
    p.done = done;
    p.index = index;
    p.count = count;
    return p;
}

JobPlan plan_of(const QVector<JobWork> &work) {
    JobPlan p;
    p.work = work;
    return p;
}

} // namespace

// One timed step of a scripted job: at now_ms the job reports point (after
// a new plan, when one is given).
struct Tick {
    qint64 now_ms;
    JobPoint point;
    QVector<JobWork> plan; // empty: none sent here
};

Q_DECLARE_METATYPE(JobWork)
Q_DECLARE_METATYPE(Tick)

class JobEstimateTest : public QObject {
    Q_OBJECT
private slots:
    void time_left_over_a_job_data();
    void time_left_over_a_job();
    void ends_whole_only_at_the_end();
    void erases_weigh_more_than_reads();
};

void JobEstimateTest::time_left_over_a_job_data() {
    QTest::addColumn<QVector<JobWork>>("plan");
    QTest::addColumn<QVector<Tick>>("ticks");
    QTest::addColumn<qint64>("slack_s"); // how much a time left may rise from one tick to the next
    QTest::addColumn<qint64>("final_left_s");

    // A two-pass dump of 8 MiB at 1 MiB/s with a little jitter, and the
    // pause between the passes (the file synced, the stream started again).
    {
        const QVector<JobWork> plan{{JobStep::Reading, 8 * MIB, false, 0},
                                    {JobStep::Proving, 8 * MIB, false, 0}};
        QVector<Tick> ticks{{0, at(JobStep::Reading, 0), {}}};
        qint64 now = 0;
        for (int k = 1; k <= 64; ++k) {
            now += 125 + (k % 3) * 4 - 4;
            ticks.append({now, at(JobStep::Reading, k * MIB / 8), {}});
        }
        now += 300;
        ticks.append({now, at(JobStep::Proving, 0), {}});
        for (int k = 1; k <= 64; ++k) {
            now += 125 + (k % 5) * 2 - 4;
            ticks.append({now, at(JobStep::Proving, k * MIB / 8), {}});
        }
        QTest::newRow("two-pass dump, steady rate") << plan << ticks << qint64(1) << qint64(0);
    }
    // A flash of 4 MiB on a sector chip (32 sectors): planned as if all were
    // written, the comparison finds 2 sectors to write; the revised plan
    // brings the time left down, and it never climbs back.
    {
        const qint64 size = 4 * MIB;
        const QVector<JobWork> worst{{JobStep::Reading, size, false, 0},
                                     {JobStep::Erasing, 32, false, 0},
                                     {JobStep::Programming, size, false, 0},
                                     {JobStep::ReadingBack, size, false, 0}};
        const QVector<JobWork> found{{JobStep::Reading, size, false, 0},
                                     {JobStep::Erasing, 2, false, 0},
                                     {JobStep::Programming, 2 * 128 * 1024, false, 0},
                                     {JobStep::ReadingBack, size, false, 0}};
        QVector<Tick> ticks{{0, at(JobStep::Reading, 0), {}}};
        qint64 now = 0;
        for (int k = 1; k <= 32; ++k) {
            now += 250; // each chunk read twice
            ticks.append({now, at(JobStep::Reading, k * 128 * 1024), {}});
        }
        ticks.append({now, at(JobStep::Reading, size), found});
        qint64 programmed = 0;
        qint64 erased = 0;
        for (int chunk = 0; chunk < 32; ++chunk) {
            if (chunk == 5 || chunk == 20) {
                ticks.append({now, at(JobStep::Erasing, erased, int(erased) + 1, 2), {}});
                now += 700;
                ++erased;
                ticks.append({now, at(JobStep::Erasing, erased, int(erased), 2), {}});
                ticks.append({now, at(JobStep::Programming, programmed), {}});
                now += 400;
                programmed += 128 * 1024;
                ticks.append({now, at(JobStep::Programming, programmed), {}});
            }
            ticks.append({now, at(JobStep::ReadingBack, chunk * 128 * 1024), {}});
            now += 125;
            ticks.append({now, at(JobStep::ReadingBack, (chunk + 1) * 128 * 1024), {}});
        }
        QTest::newRow("delta flash, plan revised after the comparison")
            << worst << ticks << qint64(2) << qint64(0);
    }
}

// The time left falls as the job goes, a pass's end included, within the
// noise of the rates; it is unknown before anything was measured.
void JobEstimateTest::time_left_over_a_job() {
    QFETCH(QVector<JobWork>, plan);
    QFETCH(QVector<Tick>, ticks);
    QFETCH(qint64, slack_s);
    QFETCH(qint64, final_left_s);
    JobEstimate e;
    e.set_plan(plan_of(plan));
    QCOMPARE(e.seconds_left(0), qint64(-1));
    qint64 previous = -1;
    double fraction = 0;
    qint64 revised_before = -1, revised_after = -1;
    for (const Tick &t : ticks) {
        if (!t.plan.isEmpty()) {
            revised_before = e.seconds_left(t.now_ms);
            e.set_plan(plan_of(t.plan));
            revised_after = e.seconds_left(t.now_ms);
            previous = revised_after;
        }
        e.point(t.point, t.now_ms);
        const qint64 left = e.seconds_left(t.now_ms);
        if (previous >= 0 && left >= 0)
            QVERIFY2(left <= previous + slack_s,
                     qPrintable(QStringLiteral("at %1 ms: %2 s left after %3 s")
                                    .arg(t.now_ms)
                                    .arg(left)
                                    .arg(previous)));
        if (left >= 0)
            previous = left;
        QVERIFY(e.fraction() >= fraction - 1e-9);
        fraction = e.fraction();
    }
    QVERIFY(previous >= 0);
    QCOMPARE(e.seconds_left(ticks.last().now_ms), final_left_s);
    if (revised_before >= 0)
        QVERIFY2(
            revised_after < revised_before / 2,
            qPrintable(QStringLiteral("%1 s, then %2 s").arg(revised_before).arg(revised_after)));
    QVERIFY(fraction < 1.0);
}

// However the points run past the plan, only the end makes the job whole;
// after it nothing is left, whatever the points said before.
void JobEstimateTest::ends_whole_only_at_the_end() {
    for (const bool succeeded : {true, false}) {
        JobEstimate e;
        e.set_plan(plan_of({{JobStep::Comparing, 4 * MIB, false, 0}}));
        e.point(at(JobStep::Comparing, 0), 0);
        e.point(at(JobStep::Comparing, 2 * MIB), 2000); // 1 MiB/s
        QVERIFY(qAbs(e.fraction() - 0.5) < 1e-9);
        QCOMPARE(e.seconds_left(2000), qint64(2));
        // Counting down between points, never below nothing.
        QCOMPARE(e.seconds_left(3000), qint64(1));
        QCOMPARE(e.seconds_left(9000), qint64(0));
        e.point(at(JobStep::Comparing, 5 * MIB), 4500);
        QVERIFY(e.fraction() < 1.0);
        e.finish(succeeded);
        QCOMPARE(e.seconds_left(4500), qint64(0));
        QCOMPARE(e.fraction() == 1.0, succeeded);
    }
}

// Before an erase is measured it weighs as much as reading ERASE_READ_BYTES
// at the measured read rate, a chip erase as all of its sectors; once
// measured, at its own rate.
void JobEstimateTest::erases_weigh_more_than_reads() {
    JobEstimate e;
    e.set_plan(plan_of({{JobStep::Reading, 1 * MIB, false, 0},
                        {JobStep::Erasing, 1, true, 64},
                        {JobStep::Programming, 1 * MIB, false, 0}}));
    e.point(at(JobStep::Reading, 0), 0);
    e.point(at(JobStep::Reading, 1 * MIB), 1000); // 1 MiB/s
    const double erase_s = 64 * JobEstimate::ERASE_READ_BYTES / double(MIB);
    const double program_s = JobEstimate::PROGRAM_VS_READ;
    QCOMPARE(e.seconds_left(1000), qint64(std::ceil(erase_s + program_s)));
    QVERIFY(qAbs(e.fraction() - 1.0 / (1.0 + erase_s + program_s)) < 1e-9);
    // The chip erase took 32 s: 0.5 s a sector, not the nominal 1 s.
    e.point(at(JobStep::Erasing, 0), 1000);
    e.point(at(JobStep::Erasing, 1), 33000);
    QCOMPARE(e.seconds_left(33000), qint64(std::ceil(program_s)));
}

QTEST_GUILESS_MAIN(JobEstimateTest)
#include "tst_job_estimate.moc"
