// What the desktop is told about the window's jobs: the window title and the
// taskbar button or launcher entry carry a job's progress while it runs, and
// its end is a notification when the window is not in front, with a sound
// when the user asked for one.
#pragma once

#include "job_notice.h"
#include "job_runner.h"

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QWidget;

class JobDesktop : public QObject {
    Q_OBJECT
public:
    // window: the top-level window whose title and button show the jobs.
    explicit JobDesktop(QWidget *window);

    void job_started(JobKind job);
    void job_progress(const JobProgress &progress);
    void job_ended(JobKind job, const JobResult &result);

    // "42 % Dump · Molvane".
    static QString running_title(int percent, JobKind job);
    // The whole job's percent in a progress report: over the whole job when
    // the runner knows it, else over the bytes of the step it reports.
    // -1 when the report tells neither (a chip erase's polls).
    static int job_percent(const JobProgress &progress);

    // Checkable: a sound when a job ends. Kept in the settings.
    QAction *sound_action;

    // The desktop's side, which tests replace: whether the user has the
    // window in front (active and not minimised); the notification; the
    // sound; the progress outside the window (fraction, visible).
    std::function<bool()> in_front;
    std::function<void(const JobNotice &)> notify;
    std::function<void(bool failed)> sound;
    std::function<void(double fraction, bool visible)> outside_progress;

private:
    QWidget *window_;
    QString rest_title_; // the window's title between jobs
    JobKind job_ = JobKind::None;
    int percent_ = -1; // the percent the title shows; -1 none yet
};
