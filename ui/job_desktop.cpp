/*
 * Carries a job's start, progress and end to the window title, the progress display outside the
 * window, a notification and a sound. job_started() saves the title at rest, job_progress()
 * rewrites it as the percent moves, and job_ended() restores it and passes on what job_notice()
 * worded. The percent_ field links the three calls.
 */
#include "job_desktop.h"

#include "desktop_services.h"

#include <QAction>
#include <QSettings>
#include <QWidget>

#include <cmath>

namespace {

const QString SOUND_KEY = QStringLiteral("sound_at_job_end");

// Info is over in a moment while the user watches: it changes no title and
// sends no notice.
bool told(JobKind job) {
    return job == JobKind::Dump || job == JobKind::Flash || job == JobKind::Compare;
}

} // namespace

JobDesktop::JobDesktop(QWidget *window) : QObject(window), window_(window) {
    sound_action = new QAction(tr("Sound when a job ends"), this);
    sound_action->setCheckable(true);
    sound_action->setChecked(QSettings().value(SOUND_KEY, false).toBool());
    // Connected after setChecked(), so restoring the stored choice does not write it back.
    connect(sound_action, &QAction::toggled, this,
            [](bool on) { QSettings().setValue(SOUND_KEY, on); });

    in_front = [this] {
        return window_->isVisible() && window_->isActiveWindow() && !window_->isMinimized();
    };
    notify = [this](const JobNotice &notice) {
        send_desktop_notification(window_, notice.summary, notice.body, notice.failed);
    };
    sound = [](bool failed) { play_end_sound(failed); };
    outside_progress = [this](double fraction, bool visible) {
        show_outside_progress(window_, fraction, visible);
    };
}

QString JobDesktop::running_title(int percent, JobKind job) {
    return tr("%1 % %2 · Molvane").arg(percent).arg(job_name(job));
}

int JobDesktop::job_percent(const JobProgress &progress) {
    double fraction = -1;
    if (progress.job_fraction > 0)
        fraction = progress.job_fraction;
    else if (progress.counts_bytes() && progress.total > 0)
        fraction = double(progress.done) / double(progress.total);
    if (fraction < 0)
        return -1;
    // Rounded down, so 100 appears only once the work is complete: 999 of 1000 bytes gives 99.
    return int(std::floor(qBound(0.0, fraction, 1.0) * 100.0));
}

void JobDesktop::job_started(JobKind job) {
    job_ = job;
    if (!told(job))
        return;
    // A job's title never becomes the title to go back to.
    if (percent_ < 0)
        rest_title_ = window_->windowTitle();
    percent_ = 0;
    window_->setWindowTitle(running_title(0, job));
    outside_progress(0, true);
}

void JobDesktop::job_progress(const JobProgress &progress) {
    if (!told(job_))
        return;
    const int percent = job_percent(progress);
    // A step that tells no fraction (a chip erase) leaves the title as it was.
    if (percent < 0 || percent == percent_)
        return;
    percent_ = percent;
    window_->setWindowTitle(running_title(percent, job_));
    outside_progress(percent / 100.0, true);
}

void JobDesktop::job_ended(JobKind job, const JobResult &result) {
    // Cleared before the early return, so a progress report arriving after the end fails told()
    // and cannot bring the job's title back.
    job_ = JobKind::None;
    if (!told(job))
        return;
    // An end without a start finds -1 here; rest_title_ may then hold nothing, so the title is
    // left alone.
    if (percent_ >= 0)
        window_->setWindowTitle(rest_title_);
    percent_ = -1;
    outside_progress(0, false);
    const JobNotice notice = job_notice(job, result);
    if (!in_front())
        notify(notice);
    // Unlike the notification, the sound does not depend on the window being in front.
    if (sound_action->isChecked())
        sound(notice.failed);
}
