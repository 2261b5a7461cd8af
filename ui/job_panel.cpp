/*
 * Turns a job's progress reports into a line of words, a bar and a line of figures, and passes the
 * job's percent on by signal. job_started resets the state, job_plan then decides how later
 * reports are read, show_progress draws them, and job_finished leaves the closing figures. With a
 * plan the bar and the time left cover the whole job; without one they follow the current stage.
 * Progress that comes while no job runs is dropped.
 */
#include "job_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace {

// The bar's scale over the whole job.
constexpr int BAR_STEPS = 1000;

// "12.5" for a byte count in MiB.
QString mib(double bytes) {
    // 13107200 bytes give "12.5"; the one decimal is kept for a whole number too, so 8388608 gives
    // "8.0".
    return QString::number(bytes / (1024.0 * 1024.0), 'f', 1);
}

} // namespace

QString step_text(const JobPoint &point) {
    switch (point.step) {
    case JobStep::Searching:
        return JobPanel::tr("Looking for the device");
    case JobStep::Reading:
        return JobPanel::tr("Reading");
    case JobStep::Proving:
        if (point.passes > 1)
            return JobPanel::tr("Proving, pass %1 of %2").arg(point.pass).arg(point.passes);
        return JobPanel::tr("Proving");
    case JobStep::Repairing:
        return JobPanel::tr("Repairing");
    case JobStep::Comparing:
        return JobPanel::tr("Comparing");
    case JobStep::Erasing:
        // Without a sector count the chip is erased as a whole, so there is no "3 of 12" to show.
        if (point.count <= 0)
            return JobPanel::tr("Erasing the chip");
        return JobPanel::tr("Erasing sector %1 of %2").arg(point.index).arg(point.count);
    case JobStep::Programming:
        return JobPanel::tr("Programming");
    case JobStep::ReadingBack:
        return JobPanel::tr("Reading back");
    case JobStep::Checking:
        return JobPanel::tr("Checking the file");
    }
    return QString();
}

QString stage_text(JobStage stage) {
    switch (stage) {
    case JobStage::Identify:
        return JobPanel::tr("Looking for the device");
    case JobStage::Erase:
        return JobPanel::tr("Erasing the chip");
    case JobStage::Program:
        return JobPanel::tr("Programming");
    case JobStage::Read:
        return JobPanel::tr("Reading");
    case JobStage::Check:
        return JobPanel::tr("Checking the file");
    }
    return QString();
}

JobPanel::JobPanel(QWidget *parent) : QWidget(parent) {
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setVerticalSpacing(2);
    step_label = new QLabel(this);
    step_label->setTextFormat(Qt::PlainText);
    QFont bold = step_label->font();
    bold.setBold(true);
    step_label->setFont(bold);
    bar = new QProgressBar(this);
    bar->setStyleSheet(QStringLiteral("color: blue;selection-background-color: green;"));
    bar->setRange(0, 1);
    bar->setValue(0);
    figures_label = new QLabel(this);
    figures_label->setTextFormat(Qt::PlainText);
    layout->addWidget(step_label, 0, 0);
    layout->addWidget(bar, 1, 0);
    layout->addWidget(figures_label, 2, 0);
}

void JobPanel::clear() {
    step_label->clear();
    figures_label->clear();
    // A range of 0 to 0 would make Qt draw a moving busy bar, so rest is 0 of 1.
    bar->setRange(0, 1);
    bar->setValue(0);
    shown_left_ = -1;
}

void JobPanel::set_percent(int percent) {
    if (percent == percent_)
        return;
    percent_ = percent;
    emit percent_changed(job_, percent);
}

void JobPanel::job_started(JobKind job) {
    clear();
    job_ = job;
    planned_ = false;
    fraction_ = 0;
    step_label->setText(stage_text(JobStage::Identify));
    // Sent once job_ is set, since the signal carries it.
    set_percent(0);
}

void JobPanel::job_plan(const JobPlan &plan) {
    // A plan without work counts as none, and show_progress then goes by stages. This must come
    // after job_started, which resets the flag.
    planned_ = !plan.work.isEmpty();
}

// A fall is shown at once, a rise only when it passes the noise. With 100 shown the noise is 10:
// 108 still shows 100, 111 shows 111. With 5 shown it is 2, so 8 is the first rise seen. A
// negative estimate means none and forgets the old one, so the next is taken as it is.
qint64 JobPanel::steady_left(qint64 seconds) {
    if (seconds < 0) {
        shown_left_ = -1;
        return -1;
    }
    // The noise a fresh estimate may rise by unseen: 2 s, or a tenth.
    const qint64 noise = std::max<qint64>(2, shown_left_ / 10);
    if (shown_left_ < 0 || seconds <= shown_left_ || seconds > shown_left_ + noise)
        shown_left_ = seconds;
    return shown_left_;
}

void JobPanel::show_progress(const JobProgress &progress) {
    // A report that arrives after the end must not overwrite the final figures.
    if (job_ == JobKind::None)
        return;
    step_label->setText(planned_ ? step_text(progress.point) : stage_text(progress.stage));
    qint64 left = -1;
    if (planned_) {
        // The bar never goes back: work the job finds on its way (a repair,
        // the sectors a flash must write) holds it until the job catches up.
        const double fraction = std::max(std::clamp(progress.job_fraction, 0.0, 1.0), fraction_);
        fraction_ = fraction;
        bar->setRange(0, BAR_STEPS);
        bar->setValue(int(std::lround(fraction * BAR_STEPS)));
        // Truncated where the bar rounds: at 0.996 the percent is 99 and the bar stands at 996, so
        // 100 is reached only with the whole job.
        set_percent(int(fraction * 100));
        left = steady_left(progress.job_seconds_left);
    } else if (progress.stage == JobStage::Erase) {
        // A chip erase reports polls, not bytes, and cannot tell how far it
        // is: the bar only shows that it is busy.
        bar->setRange(0, 0);
    } else if (progress.total > 0) {
        // A dump's bytes fit an int: the bar counts in ints.
        bar->setRange(0, int(progress.total));
        bar->setValue(int(progress.done));
        set_percent(int(progress.done * 100 / progress.total));
        left = steady_left(progress.seconds_left);
    }

    // The clock matches the bar's scope: the whole job with a plan, else the stage.
    const qint64 elapsed = (planned_ ? progress.job_ms : progress.stage_ms) / 1000;
    if (progress.stage == JobStage::Erase) {
        figures_label->setText(tr("Erasing the chip: %1 elapsed").arg(minutes_seconds(elapsed)));
        return;
    }
    QStringList parts;
    if (progress.counts_bytes() && progress.total > 0)
        parts << tr("%1 of %2 MB").arg(mib(double(progress.done)), mib(double(progress.total)));
    if (progress.counts_bytes() && progress.bytes_per_second > 0)
        parts << rate_text(progress.bytes_per_second);
    if (left >= 0)
        parts << left_text(left);
    parts << tr("%1 elapsed").arg(minutes_seconds(elapsed));
    figures_label->setText(parts.join(QStringLiteral(" · ")));
}

QString end_figures(JobKind job, const JobResult &result) {
    const QString took = minutes_seconds(result.job_ms / 1000);
    // Also keeps the average below from dividing by zero.
    if (result.bytes_done <= 0 || result.job_ms <= 0)
        return JobPanel::tr("Took %1").arg(took);
    const QString bytes = mib(double(result.bytes_done));
    if (job == JobKind::Flash)
        return JobPanel::tr("%1 MB programmed in %2").arg(bytes, took);
    // 8388608 bytes in 4000 ms average 2097152 bytes a second.
    return JobPanel::tr("%1 MB in %2 · %3 average")
        .arg(bytes, took, rate_text(double(result.bytes_done) * 1000.0 / double(result.job_ms)));
}

void JobPanel::job_finished(JobKind job, const JobResult &result) {
    job_ = job;
    shown_left_ = -1;
    step_label->setText(result.succeeded() ? tr("Finished") : tr("Ended"));
    // A whole job fills the bar; one cut short keeps where it stopped (a
    // chip erase's busy bar stops moving).
    if (result.succeeded() || bar->maximum() == 0) {
        bar->setRange(0, BAR_STEPS);
        bar->setValue(result.succeeded() ? BAR_STEPS : 0);
    }
    figures_label->setText(end_figures(job, result));
    // Before job_ is cleared, so that the signal still names the job that ended.
    set_percent(-1);
    job_ = JobKind::None;
}
