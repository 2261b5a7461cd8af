// The job panel, the cartridge map and the result, driven by recorded job
// events as the runner sends them; and where the window places them.
#include "cart_map.h"
#include "console.h"
#include "gui.h"
#include "job_panel.h"
#include "job_result_view.h"
#include "rom_image.h"
#include "visible_text.h"

#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 KIB = 1024, MIB = 1024 * KIB;
constexpr qint64 CELL = 128 * KIB;
constexpr int CELLS = 64;          // an 8 MiB cartridge
constexpr double RATE = 1.0 * MIB; // bytes per second the recordings run at

// One event of a recording: a plan, a progress report or a run of cells.
struct Event {
    enum Type { Plan, Progress, Cells } type;
    JobPlan plan;
    JobProgress progress;
    CellSpan span;
};

using CellCounts = QMap<CellState, int>;

struct Recording {
    JobKind kind = JobKind::Dump;
    QVector<Event> events;
    JobResult result;
};

// Writes events as the core and the runner would: every step's units, the
// whole job's fraction and time left with a few percent of noise in the
// measured rate, and each stage's own time left (which starts again at every
// pass and must not be what the panel shows).
class Recorder {
public:
    explicit Recorder(JobKind kind) { rec_.kind = kind; }

    void plan(const QVector<JobWork> &work, int passes = 0) {
        JobPlan p;
        p.work = work;
        p.cell_bytes = CELL;
        p.cells = CELLS;
        p.total_bytes = CELLS * CELL;
        p.passes = passes;
        total_cost_ = 0;
        for (const JobWork &w : work)
            total_cost_ += cost(w.step, w.units);
        rec_.events << Event{Event::Plan, p, {}, {}};
    }

    // One unit of a step (a chunk read, a sector erased) and the cells it
    // finished; stage_done/stage_total are the old per-stage counts.
    void step(JobStep step, JobStage stage, qint64 units, qint64 stage_done, qint64 stage_total,
              int pass = 0, int passes = 0, int index = 0, int count = 0) {
        done_[int(step)] += units;
        spent_ += cost(step, units);
        JobProgress p;
        p.stage = stage;
        p.done = stage_done;
        p.total = stage_total;
        p.point = JobPoint{step, done_[int(step)], pass, passes, index, count};
        p.job_fraction = total_cost_ > 0 ? spent_ / total_cost_ : 0;
        p.job_ms = qint64(spent_ * 1000);
        // The measured rate wobbles by up to 3 %.
        const double wobble = 1.0 + 0.03 * std::sin(double(++reports_));
        p.bytes_per_second = RATE * wobble;
        p.job_seconds_left = qint64(std::lround((total_cost_ - spent_) / wobble));
        p.stage_ms = p.job_ms;
        p.seconds_left = qint64((stage_total - stage_done) / p.bytes_per_second);
        rec_.events << Event{Event::Progress, {}, p, {}};
    }

    void cells(int first, int count, CellState state) {
        rec_.events << Event{Event::Cells, {}, {}, CellSpan{first, count, state}};
    }

    // A whole pass over the cartridge, each chunk ending in state (or
    // special's state for the cells it names); stop_at cuts it short.
    void pass(JobStep step, JobStage stage, int pass, int passes, CellState state,
              const QMap<int, CellState> &special = {}, int stop_at = CELLS) {
        for (int i = 0; i < stop_at; ++i) {
            this->step(step, stage, CELL, (i + 1) * CELL, CELLS * CELL, pass, passes);
            cells(i, 1, special.value(i, state));
        }
    }

    Recording end(JobOutcome outcome, qint64 bytes_done) {
        rec_.result.outcome = outcome;
        rec_.result.bytes_done = bytes_done;
        rec_.result.total = CELLS * CELL;
        rec_.result.job_ms = qint64(spent_ * 1000);
        return rec_;
    }
    JobResult &result() { return rec_.result; }

private:
    // Seconds a step's units are expected to take.
    static double cost(JobStep step, qint64 units) {
        return step == JobStep::Erasing ? 0.5 * double(units) : double(units) / RATE;
    }

    Recording rec_;
    double total_cost_ = 0, spent_ = 0;
    qint64 done_[16] = {};
    int reports_ = 0;
};

const qint64 IMAGE = CELLS * CELL;

Recording proven_dump() {
    Recorder r(JobKind::Dump);
    r.plan({{JobStep::Reading, IMAGE}, {JobStep::Proving, IMAGE}}, 2);
    r.pass(JobStep::Reading, JobStage::Read, 1, 2, CellState::Read);
    r.pass(JobStep::Proving, JobStage::Read, 2, 2, CellState::Proven);
    r.step(JobStep::Checking, JobStage::Check, 0, 0, 0);
    r.result().dump.proof = DumpProof::SecondRead;
    return r.end(JobOutcome::Success, IMAGE);
}

// A dump read whole whose bytes the folder already held under another
// name: discarded, so no file of its own.
Recording repeated_dump(const QString &same_as) {
    Recording rec = proven_dump();
    rec.result.dump.repeat_of = same_as;
    return rec;
}

// Reads that disagree in the chunks named; the repair then decides them
// (repaired) or cannot (unstable).
Recording reread_dump(bool decided) {
    Recorder r(JobKind::Dump);
    const QList<int> bad = {5, 6, 40};
    QMap<int, CellState> unstable;
    for (int i : bad)
        unstable[i] = CellState::Unstable;
    r.plan({{JobStep::Reading, IMAGE}, {JobStep::Proving, IMAGE}}, 2);
    r.pass(JobStep::Reading, JobStage::Read, 1, 2, CellState::Read);
    r.pass(JobStep::Proving, JobStage::Read, 2, 2, CellState::Proven, unstable);
    // The repair's reads join the plan once the proof has found them.
    r.plan({{JobStep::Reading, IMAGE},
            {JobStep::Proving, IMAGE},
            {JobStep::Repairing, bad.size() * 8 * CELL}},
           2);
    for (int i : bad) {
        r.step(JobStep::Repairing, JobStage::Read, 8 * CELL, 0, 0);
        r.cells(i, 1, decided || i != 40 ? CellState::Repaired : CellState::Unstable);
    }
    for (int i : bad) {
        UnstableChunk chunk;
        chunk.offset = i * CELL;
        chunk.agreed = decided || i != 40;
        r.result().dump.unstable_chunks << chunk;
    }
    if (decided) {
        r.step(JobStep::Checking, JobStage::Check, 0, 0, 0);
        r.result().dump.proof = DumpProof::Repaired;
        return r.end(JobOutcome::Success, IMAGE);
    }
    r.result().cause = QStringLiteral("The cartridge read differently each time.");
    return r.end(JobOutcome::Unstable, IMAGE);
}

// A dump that ends part-way through its first pass.
Recording cut_dump(JobOutcome outcome, int at) {
    Recorder r(JobKind::Dump);
    r.plan({{JobStep::Reading, IMAGE}, {JobStep::Proving, IMAGE}}, 2);
    r.pass(JobStep::Reading, JobStage::Read, 1, 2, CellState::Read, {}, at);
    if (outcome == JobOutcome::DeviceGone)
        r.result().cause = QStringLiteral("The device is gone.");
    return r.end(outcome, at * CELL);
}

// A flash that reads the cartridge, finds sectors 8..11 and 30..33 differ,
// erases and programs them and reads them back; fail_at: that sector reads
// back different.
Recording delta_flash(int fail_at) {
    Recorder r(JobKind::Flash);
    r.plan({{JobStep::Reading, IMAGE}});
    r.pass(JobStep::Reading, JobStage::Read, 0, 0, CellState::Pending);
    QList<int> differ;
    for (int i = 8; i < 12; ++i)
        differ << i << i + 22;
    std::sort(differ.begin(), differ.end());
    const qint64 bytes = differ.size() * CELL;
    // What the look found: a new plan of the same cells keeps them.
    r.plan({{JobStep::Reading, IMAGE},
            {JobStep::Erasing, differ.size()},
            {JobStep::Programming, bytes},
            {JobStep::ReadingBack, bytes}});
    for (int i = 0; i < CELLS; ++i)
        if (!differ.contains(i))
            r.cells(i, 1, CellState::Unchanged);
    for (int k = 0; k < differ.size(); ++k) {
        r.step(JobStep::Erasing, JobStage::Erase, 1, k, differ.size(), 0, 0, k + 1, differ.size());
        r.cells(differ[k], 1, CellState::Erased);
    }
    for (int k = 0; k < differ.size(); ++k) {
        r.step(JobStep::Programming, JobStage::Program, CELL, (k + 1) * CELL, bytes);
        r.cells(differ[k], 1, CellState::Written);
    }
    for (int k = 0; k < differ.size(); ++k) {
        r.step(JobStep::ReadingBack, JobStage::Read, CELL, (k + 1) * CELL, bytes);
        r.cells(differ[k], 1, differ[k] == fail_at ? CellState::Failed : CellState::ReadBack);
    }
    r.result().flash.compared = true;
    r.result().flash.units_total = CELLS;
    r.result().flash.units_written = differ.size();
    r.result().flash.cartridge_changed = true;
    if (fail_at >= 0) {
        r.result().cause = QStringLiteral("Read back: 1 chunk differs from the image.");
        return r.end(JobOutcome::CheckMismatch, bytes);
    }
    return r.end(JobOutcome::Success, bytes);
}

Recording compare_with_differences() {
    Recorder r(JobKind::Compare);
    r.plan({{JobStep::Comparing, IMAGE}});
    r.pass(JobStep::Comparing, JobStage::Read, 0, 0, CellState::Equal,
           {{3, CellState::Different}, {4, CellState::Different}, {60, CellState::Different}});
    r.result().compare.finished = true;
    r.result().compare.comparison.differing_bytes = 300;
    r.result().compare.comparison.chunks = {3 * CELL, 4 * CELL, 60 * CELL};
    return r.end(JobOutcome::Different, IMAGE);
}

// The three views a window shows, fed a recording's events.
struct Views {
    JobPanel panel;
    CartMap map;
    JobResultView result;
    QStringList steps; // the step texts seen, each once in a row
    // The time left the panel showed after each report, one list per plan
    // (a new plan may add work, and with it time).
    QVector<QVector<qint64>> lefts; // the time left the panel showed after each report
    QVector<double> fractions;      // the bar's fraction after each report

    void play(const Recording &rec) {
        panel.job_started(rec.kind);
        map.job_started();
        result.job_started(rec.kind);
        const auto note_step = [this] {
            if (steps.isEmpty() || steps.last() != panel.step_label->text())
                steps << panel.step_label->text();
        };
        for (const Event &e : rec.events) {
            switch (e.type) {
            case Event::Plan:
                lefts.append(QVector<qint64>());
                panel.job_plan(e.plan);
                map.job_plan(e.plan);
                break;
            case Event::Progress:
                panel.show_progress(e.progress);
                note_step();
                lefts.last() << panel.shown_seconds_left();
                fractions << double(panel.bar->value()) / std::max(1, panel.bar->maximum());
                break;
            case Event::Cells:
                map.job_cells(e.span);
                break;
            }
        }
        panel.job_finished(rec.kind, rec.result);
        result.job_finished(rec.kind, rec.result);
        note_step();
    }
};

CellCounts state_counts(const CartMap &map) {
    CellCounts out;
    for (CellState s : map.states())
        ++out[s];
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Recording)
Q_DECLARE_METATYPE(CellCounts)
Q_DECLARE_METATYPE(VerdictKind)

class TestJobView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recorded_jobs_data();
    void recorded_jobs();
    void step_texts_data();
    void step_texts();
    void panel_without_a_plan_counts_the_stage();
    void percent_for_title_and_taskbar();
    void map_tips_legend_and_replans();
    void map_saves_a_png();
    void result_buttons_open_what_exists();
    void result_saves_a_submission();
    void window_shows_panel_map_and_result_data();
    void window_shows_panel_map_and_result();

private:
    QTemporaryDir config_;
};

void TestJobView::initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    qputenv("MOLVANE_VOLUMES", "N64X=/nonexistent-molvane-volume");
    QCoreApplication::setOrganizationName(QStringLiteral("molvane-test"));
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestJobView::recorded_jobs_data() {
    QTest::addColumn<Recording>("recording");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<CellCounts>("cells");
    QTest::addColumn<VerdictKind>("verdict");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("detail"); // a line the result's details hold
    QTest::addColumn<bool>("whole");     // the job did all its work: the bar ends full

    using S = CellState;
    const QString pass2 = QStringLiteral("Proving, pass 2 of 2");
    QTest::newRow("proven dump") << proven_dump()
                                 << QStringList{"Reading", pass2, "Checking the file", "Finished"}
                                 << CellCounts{{S::Proven, 64}} << VerdictKind::Succeeded
                                 << "Dump succeeded"
                                 << "8.0 MB in 0:16 · 0.5 MB/s average" << true;
    const QString earlier = QStringLiteral("/box/Super Speed Race 64 (NUS-NLCJ).z64");
    QTest::newRow("repeat of a dump in the folder")
        << repeated_dump(earlier) << QStringList{"Reading", pass2, "Checking the file", "Finished"}
        << CellCounts{{S::Proven, 64}} << VerdictKind::Repeat
        << QStringLiteral("The same cartridge as %1: nothing was written").arg(shown_path(earlier))
        << "8.0 MB in 0:16 · 0.5 MB/s average" << true;
    QTest::newRow("repaired dump")
        << reread_dump(true)
        << QStringList{"Reading", pass2, "Repairing", "Checking the file", "Finished"}
        << CellCounts{{S::Proven, 61}, {S::Repaired, 3}} << VerdictKind::Repaired
        << "Dump succeeded with 3 repaired chunks"
        << "8.0 MB in 0:19 · 0.4 MB/s average" << true;
    QTest::newRow("unstable dump")
        << reread_dump(false) << QStringList{"Reading", pass2, "Repairing", "Ended"}
        << CellCounts{{S::Proven, 61}, {S::Repaired, 2}, {S::Unstable, 1}} << VerdictKind::Unstable
        << "Unstable: the cartridge reads differently each time"
        << "The cartridge read differently each time." << true;
    QTest::newRow("stopped dump") << cut_dump(JobOutcome::Stopped, 24)
                                  << QStringList{"Reading", "Ended"}
                                  << CellCounts{{S::Read, 24}, {S::Pending, 40}}
                                  << VerdictKind::Stopped << "Stopped by you"
                                  << "3.0 MB in 0:03 · 1.0 MB/s average" << false;
    QTest::newRow("device gone mid-dump")
        << cut_dump(JobOutcome::DeviceGone, 10) << QStringList{"Reading", "Ended"}
        << CellCounts{{S::Read, 10}, {S::Pending, 54}} << VerdictKind::DeviceGone
        << "The device is gone"
        << "The device is gone." << false;
    QStringList erases;
    for (int i = 1; i <= 8; ++i)
        erases << QStringLiteral("Erasing sector %1 of 8").arg(i);
    QTest::newRow("delta flash") << delta_flash(-1)
                                 << QStringList{"Reading"} + erases +
                                        QStringList{"Programming", "Reading back", "Finished"}
                                 << CellCounts{{S::Unchanged, 56}, {S::ReadBack, 8}}
                                 << VerdictKind::Succeeded << "Flash succeeded"
                                 << "8 of 64 sectors to write, 56 unchanged and skipped" << true;
    QTest::newRow("failed read-back")
        << delta_flash(31)
        << QStringList{"Reading"} + erases + QStringList{"Programming", "Reading back", "Ended"}
        << CellCounts{{S::Unchanged, 56}, {S::ReadBack, 7}, {S::Failed, 1}}
        << VerdictKind::ReadBackFailed << "Read back failed: the cartridge does not hold the image"
        << "Read back: 1 chunk differs from the image." << true;
    QTest::newRow("compare with differences")
        << compare_with_differences() << QStringList{"Comparing", "Ended"}
        << CellCounts{{S::Equal, 61}, {S::Different, 3}} << VerdictKind::Different
        << "Different: the cartridge does not hold the file"
        << "300 bytes in 3 chunks differ" << true;
}

void TestJobView::recorded_jobs() {
    QFETCH(Recording, recording);
    QFETCH(QStringList, steps);
    QFETCH(CellCounts, cells);
    QFETCH(VerdictKind, verdict);
    QFETCH(QString, headline);
    QFETCH(QString, detail);
    QFETCH(bool, whole);
    Views v;
    v.play(recording);

    QCOMPARE(v.steps, steps);
    QCOMPARE(state_counts(v.map), cells);
    QCOMPARE(v.result.verdict().kind, verdict);
    QCOMPARE(v.result.verdict_label->text().section('\n', 0, 0), headline);
    QVERIFY2(v.result.details_label->text().split('\n').contains(detail),
             qPrintable(v.result.details_label->text()));

    // One bar over the whole job: it never goes back, not even when a pass
    // ends and the next begins.
    for (int i = 1; i < v.fractions.size(); ++i)
        QVERIFY2(v.fractions[i] >= v.fractions[i - 1], qPrintable(QString::number(i)));
    // The time left counts down over the whole job: a new pass does not
    // send it back up by more than the rate's noise.
    for (const QVector<qint64> &lefts : v.lefts)
        for (int i = 1; i < lefts.size(); ++i) {
            QVERIFY(lefts[i] >= 0);
            QVERIFY2(lefts[i] <= lefts[i - 1] + std::max<qint64>(2, lefts[i - 1] / 10),
                     qPrintable(QStringLiteral("report %1: %2 s after %3 s")
                                    .arg(i)
                                    .arg(lefts[i])
                                    .arg(lefts[i - 1])));
        }
    // The end shows its figures, never a stale estimate.
    QCOMPARE(v.panel.shown_seconds_left(), qint64(-1));
    QVERIFY2(!v.panel.figures_label->text().contains("left"),
             qPrintable(v.panel.figures_label->text()));
    QCOMPARE(v.panel.bar->value() == v.panel.bar->maximum(), whole);
    // The map keeps the job's cells after its end, its legend lists what they went through.
    QCOMPARE(v.map.legend_states(), QVector<CellState>::fromList(cells.keys()));
}

void TestJobView::step_texts_data() {
    QTest::addColumn<JobPoint>("point");
    QTest::addColumn<QString>("text");
    QTest::newRow("searching") << JobPoint{JobStep::Searching, 0, 0, 0, 0, 0}
                               << "Looking for the device";
    QTest::newRow("reading") << JobPoint{JobStep::Reading, 5, 1, 2, 0, 0} << "Reading";
    QTest::newRow("proving 2 of 3")
        << JobPoint{JobStep::Proving, 5, 2, 3, 0, 0} << "Proving, pass 2 of 3";
    QTest::newRow("sector erase") << JobPoint{JobStep::Erasing, 3, 0, 0, 3, 12}
                                  << "Erasing sector 3 of 12";
    QTest::newRow("chip erase") << JobPoint{JobStep::Erasing, 0, 0, 0, 1, 0} << "Erasing the chip";
    QTest::newRow("reading back") << JobPoint{JobStep::ReadingBack, 1, 0, 0, 0, 0}
                                  << "Reading back";
}

void TestJobView::step_texts() {
    QFETCH(JobPoint, point);
    QFETCH(QString, text);
    QCOMPARE(step_text(point), text);
}

// A job that sent no plan is shown by its stage: its bar and its time left
// are the stage's, and a chip erase keeps the bar busy.
void TestJobView::panel_without_a_plan_counts_the_stage() {
    JobPanel panel;
    panel.job_started(JobKind::Flash);
    JobProgress erase;
    erase.stage = JobStage::Erase;
    erase.stage_ms = 65000;
    panel.show_progress(erase);
    QCOMPARE(panel.step_label->text(), QStringLiteral("Erasing the chip"));
    QCOMPARE(panel.bar->maximum(), 0);
    QCOMPARE(panel.figures_label->text(), QStringLiteral("Erasing the chip: 1:05 elapsed"));

    JobProgress program;
    program.stage = JobStage::Program;
    program.done = 2 * MIB;
    program.total = 8 * MIB;
    program.bytes_per_second = double(MIB);
    program.seconds_left = 6;
    program.stage_ms = 2000;
    panel.show_progress(program);
    QCOMPARE(panel.step_label->text(), QStringLiteral("Programming"));
    QCOMPARE(panel.bar->value() * 4, panel.bar->maximum());
    QCOMPARE(panel.figures_label->text(),
             QStringLiteral("2.0 of 8.0 MB · 1.0 MB/s · 0:06 left · 0:02 elapsed"));
}

void TestJobView::percent_for_title_and_taskbar() {
    JobPanel panel;
    QSignalSpy spy(&panel, &JobPanel::percent_changed);
    const Recording rec = proven_dump();
    panel.job_started(rec.kind);
    for (const Event &e : rec.events) {
        if (e.type == Event::Plan)
            panel.job_plan(e.plan);
        else if (e.type == Event::Progress)
            panel.show_progress(e.progress);
    }
    QCOMPARE(panel.percent(), 100);
    QCOMPARE(panel.job(), JobKind::Dump);
    panel.job_finished(rec.kind, rec.result);
    QCOMPARE(panel.percent(), -1);
    // 0 at the start, each percent once on the way, then -1 at the end.
    QCOMPARE(spy.size(), 1 + 100 + 1);
    QCOMPARE(spy.first().at(1).toInt(), 0);
    QCOMPARE(spy.at(50).at(1).toInt(), 50);
    QCOMPARE(spy.last().at(0).value<JobKind>(), JobKind::Dump);
    QCOMPARE(spy.last().at(1).toInt(), -1);
}

void TestJobView::map_tips_legend_and_replans() {
    CartMap map;
    map.resize(300, 200);
    JobPlan plan;
    plan.cell_bytes = CELL;
    plan.cells = 3;
    plan.total_bytes = 2 * CELL + 4096; // the last cell is short
    map.job_plan(plan);
    map.job_cells(CellSpan{1, 5, CellState::Repaired}); // runs past the end: clipped
    QCOMPARE(map.states(),
             (QVector<CellState>{CellState::Pending, CellState::Repaired, CellState::Repaired}));
    QCOMPARE(map.cell_tip(0), QStringLiteral("0x00000000–0x0001FFFF: not done yet"));
    QCOMPARE(map.cell_tip(2), QString("0x00040000–0x00040FFF: repaired: read many times, every "
                                      "bit decided by a clear majority"));
    QVERIFY(map.cell_tip(3).isEmpty());
    QCOMPARE(map.legend_states(), (QVector<CellState>{CellState::Pending, CellState::Repaired}));
    QVERIFY(map.legend_label->text().contains("repaired"));
    QVERIFY(!map.legend_label->text().contains("proven"));

    // The pointer finds the cell it is over, and nothing between or past them.
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    QCOMPARE(map.cell_at(QPoint(1, 1)), 0);
    const int second = map.cell_at(QPoint(map.grid()->width() / 2, 1));
    QVERIFY(second == -1 || second == 1 || second == 2);
    QCOMPARE(map.cell_at(QPoint(map.grid()->width() - 1, map.grid()->height() - 1)), -1);

    // The same cells again keep their states; another layout starts afresh.
    map.job_plan(plan);
    QCOMPARE(map.state(1), CellState::Repaired);
    plan.cells = 4;
    plan.total_bytes = 4 * CELL;
    map.job_plan(plan);
    QCOMPARE(map.states(), QVector<CellState>(4, CellState::Pending));
    // A new job keeps the last one's map until its plan arrives.
    map.job_cells(CellSpan{0, 1, CellState::Written});
    map.job_started();
    QCOMPARE(map.state(0), CellState::Written);
    // and that plan starts from nothing, even with the last job's layout.
    map.job_plan(plan);
    QCOMPARE(map.states(), QVector<CellState>(4, CellState::Pending));
    // Bad states stand out without their colour too.
    QVERIFY(cell_hatched(CellState::Unstable) && cell_hatched(CellState::Failed) &&
            cell_hatched(CellState::Different));
    QVERIFY(!cell_hatched(CellState::Proven) && !cell_hatched(CellState::Repaired));
}

void TestJobView::map_saves_a_png() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CartMap map;
    map.resize(300, 200);
    QStringList asked;
    QString answer;
    map.choose_save_file = [&](const QString &title, const QString &, const QString &filters) {
        asked << title << filters;
        return answer;
    };
    QStringList told;
    map.tell = [&](const QString &text) { told << text; };
    QVERIFY(!map.save_button->isEnabled()); // nothing to save before a plan
    JobPlan plan;
    plan.cell_bytes = CELL;
    plan.cells = CELLS;
    plan.total_bytes = IMAGE;
    map.job_plan(plan);
    map.job_cells(CellSpan{0, CELLS, CellState::Equal});
    map.job_cells(CellSpan{3, 1, CellState::Different});
    QVERIFY(map.save_button->isEnabled());

    // Cancelled: nothing written.
    QVERIFY(!map.save_map());
    QCOMPARE(asked, (QStringList{"Save the cartridge map", "PNG images (*.png)"}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());

    answer = dir.filePath("map.png");
    map.save_button->click();
    QImage saved(answer);
    QVERIFY(!saved.isNull());
    QCOMPARE(saved.size(), map.image().size());
    // The first cell is drawn in its state's colour at the picture's corner.
    QCOMPARE(saved.pixelColor(1, 1), cell_color(CellState::Equal));

    answer = dir.filePath("no-such-folder/map.png");
    QVERIFY(!map.save_map());
    QCOMPARE(told.size(), 1);
}

void TestJobView::result_buttons_open_what_exists() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("game.z64"), report = dir.filePath("game.txt");
    QFile(file).open(QIODevice::WriteOnly);
    QFile(report).open(QIODevice::WriteOnly);
    JobResultView view;
    QList<QUrl> opened;
    view.open_url = [&](const QUrl &url) {
        opened << url;
        return true;
    };
    JobResult result;
    result.outcome = JobOutcome::Success;
    result.bytes_done = IMAGE;
    result.job_ms = 4000;
    result.dump.file = file;
    result.dump.report.path = report;
    view.job_finished(JobKind::Dump, result);
    QVERIFY(!view.open_file_button->isHidden() && !view.open_folder_button->isHidden() &&
            !view.open_report_button->isHidden());
    QVERIFY(view.details_label->text().contains(QDir::toNativeSeparators(file)));
    view.open_file_button->click();
    view.open_folder_button->click();
    view.open_report_button->click();
    QCOMPARE(opened, (QList<QUrl>{QUrl::fromLocalFile(file), QUrl::fromLocalFile(dir.path()),
                                  QUrl::fromLocalFile(report)}));

    // A dump that failed before its file and report were made: the folder only.
    result.outcome = JobOutcome::Failed;
    result.dump.file = dir.filePath("never.z64");
    result.dump.report.path.clear();
    view.job_finished(JobKind::Dump, result);
    QVERIFY(view.open_file_button->isHidden() && view.open_report_button->isHidden());
    QVERIFY(!view.open_folder_button->isHidden());
    QVERIFY2(!view.details_label->text().contains("Written to"),
             qPrintable(view.details_label->text()));
    QCOMPARE(view.verdict().kind, VerdictKind::Failed);
    // A new job clears the last verdict.
    view.job_started(JobKind::Info);
    QVERIFY(!view.showing() && view.verdict_label->text().isEmpty());
    QVERIFY(view.open_folder_button->isHidden());

    // A flash's failure says whether the cartridge was touched.
    JobResult flash;
    flash.outcome = JobOutcome::Failed;
    QCOMPARE(judge_job(JobKind::Flash, flash).kind, VerdictKind::FailedUnchanged);
    flash.flash.cartridge_changed = true;
    QCOMPARE(judge_job(JobKind::Flash, flash).kind, VerdictKind::FailedChanged);
    QCOMPARE(judge_job(JobKind::Flash, flash).headline,
             QStringLiteral("Flash failed, the cartridge was changed"));
    flash.outcome = JobOutcome::Stopped;
    QCOMPARE(judge_job(JobKind::Flash, flash).advice,
             QStringLiteral("The cartridge does not hold the whole image."));
    QCOMPARE(judge_job(JobKind::Flash, flash).tone, VerdictTone::Neutral);
    JobResult equal;
    equal.outcome = JobOutcome::Success;
    QCOMPARE(judge_job(JobKind::Compare, equal).kind, VerdictKind::Equal);
}

// A whole dump with its hashes offers its submission; the file is written
// where the dialog says, and a dump the catalogue knows is said to be known.
void TestJobView::result_saves_a_submission() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("game.z64");
    QFile(file).open(QIODevice::WriteOnly);
    JobResultView view;
    QStringList proposed;
    QString answer;
    view.choose_submission_file = [&](const QString &path) {
        proposed << path;
        return answer;
    };
    JobResult result;
    result.outcome = JobOutcome::Success;
    result.bytes_done = IMAGE;
    result.dump.file = file;
    result.dump.header = make_rom(64, "NLCJ", "VIEWED");
    result.dump.report.program = "Molvane 1.0 (molvane)";
    result.dump.report.dumper = "Me";
    result.dump.report.hashes = {
        "0A1B2C3D", "00112233445566778899aabbccddeeff", "0123456789abcdef0123456789abcdef01234567",
        "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"};
    view.job_finished(JobKind::Dump, result);
    QVERIFY(!view.save_submission_button->isHidden());

    // Cancelled: nothing written.
    view.save_submission_button->click();
    QCOMPARE(proposed, QStringList{dir.filePath("game.xml")});
    QVERIFY(!QFileInfo::exists(dir.filePath("game.xml")));

    answer = dir.filePath("mine.xml");
    view.save_submission_button->click();
    QXmlStreamReader xml(read_file(answer));
    QString sha1, dumper;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("file"))
                sha1 = xml.attributes().value("sha1").toString();
            if (xml.name() == QLatin1String("details"))
                dumper = xml.attributes().value("dumper").toString();
        }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(sha1, result.dump.report.hashes.sha1);
    QCOMPARE(dumper, QString("Me"));
    QVERIFY2(view.details_label->text().contains("Submission saved: " +
                                                 QDir::toNativeSeparators(answer)),
             qPrintable(view.details_label->text()));
    QVERIFY(!view.details_label->text().contains("already knows"));

    result.dump.looked_up = true;
    result.dump.match.kind = MatchKind::Sha1;
    result.dump.match.entry.name = "Speed Race (Japan)";
    view.job_finished(JobKind::Dump, result);
    view.save_submission_button->click();
    QVERIFY2(view.details_label->text().contains(
                 "The catalogue already knows this dump (Speed Race (Japan))"),
             qPrintable(view.details_label->text()));

    // No hashes (no report was made), or no file: nothing to submit.
    result.dump.report.hashes = FileHashes();
    view.job_finished(JobKind::Dump, result);
    QVERIFY(view.save_submission_button->isHidden());
    view.job_finished(JobKind::Flash, JobResult());
    QVERIFY(view.save_submission_button->isHidden());
}

void TestJobView::window_shows_panel_map_and_result_data() {
    QTest::addColumn<bool>("minimum"); // the window at its minimum size, else 800×600
    QTest::newRow("800x600") << false;
    QTest::newRow("minimum") << true;
}

// Beside the log, the panel, the map and the result all show whole, with a
// long verdict in the result.
void TestJobView::window_shows_panel_map_and_result() {
    QFETCH(bool, minimum);
    Gui w(nullptr);
    const Recording rec = reread_dump(false);
    for (const Event &e : rec.events) {
        if (e.type == Event::Plan)
            w.cart_map->job_plan(e.plan);
        else if (e.type == Event::Cells)
            w.cart_map->job_cells(e.span);
    }
    w.job_finished(rec.kind, rec.result);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(minimum ? w.minimumSize().expandedTo(w.minimumSizeHint()) : QSize(800, 600));
    QApplication::processEvents();
    if (!minimum)
        QCOMPARE(w.size(), QSize(800, 600));

    const QList<QWidget *> shown{w.console,
                                 w.job_panel,
                                 w.progress_bar,
                                 w.status_label,
                                 w.stop_button,
                                 w.result_view,
                                 w.result_view->verdict_label,
                                 w.result_view->details_label,
                                 w.cart_map,
                                 w.cart_map->grid(),
                                 w.cart_map->legend_label,
                                 w.cart_map->save_button,
                                 w.dump_button,
                                 w.flash_button,
                                 w.about_button};
    for (QWidget *widget : shown) {
        const QRect r(widget->mapTo(&w, QPoint(0, 0)), widget->size());
        QVERIFY2(widget->isVisible(), widget->metaObject()->className());
        QVERIFY2(w.rect().contains(r), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                                      .arg(widget->metaObject()->className())
                                                      .arg(r.x())
                                                      .arg(r.y())
                                                      .arg(r.width())
                                                      .arg(r.height())));
        // Not squeezed below what it needs to show its text (a label that
        // wraps is held to the height its width needs, below).
        const QSize need = widget->minimumSizeHint();
        const auto *label = qobject_cast<QLabel *>(widget);
        const bool wraps = label != nullptr && label->wordWrap();
        QVERIFY2(r.width() >= need.width() && (wraps || r.height() >= need.height()),
                 qPrintable(QStringLiteral("%1 %6 is %2x%3, needs %4x%5")
                                .arg(widget->metaObject()->className())
                                .arg(r.width())
                                .arg(r.height())
                                .arg(need.width())
                                .arg(need.height())
                                .arg(widget->property("text").toString())));
    }
    // The labels that wrap need the height their text takes at their width.
    for (QLabel *label :
         {w.result_view->verdict_label, w.result_view->details_label, w.cart_map->legend_label})
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(label->text()));
    // The log still shows a few lines of its own.
    QVERIFY(w.console->viewport()->height() >= 5 * w.console->fontMetrics().lineSpacing());
}

QTEST_MAIN(TestJobView)
#include "tst_job_view.moc"
