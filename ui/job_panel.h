// The job panel: the step a job is on in words, one bar and one time left
// over the whole job, elapsed time and rate; at the end the job's final
// figures. Drawn from the runner's events alone.
#pragma once

#include "job_runner.h"

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

// The step in words: "Proving, pass 2 of 2", "Erasing sector 3 of 12".
QString step_text(const JobPoint &point);
// The same for a progress report that carries no step yet (a job that sent
// no plan): named from its stage.
QString stage_text(JobStage stage);
// A job's final figures: the bytes and the time, and for a read of the
// cartridge its average rate (a flash's bytes programmed over a job that
// also read the cartridge make no rate worth showing).
QString end_figures(JobKind job, const JobResult &result);

class JobPanel : public QWidget {
    Q_OBJECT
public:
    explicit JobPanel(QWidget *parent = nullptr);

    QLabel *step_label;
    QProgressBar *bar;
    QLabel *figures_label; // bytes done, rate, time left and elapsed; the final figures at the end

    // The whole job in percent (0..100) while one runs, -1 when none does.
    int percent() const { return percent_; }
    JobKind job() const { return job_; }
    // The time left the panel shows now, in seconds; -1 when it shows none.
    qint64 shown_seconds_left() const { return shown_left_; }

signals:
    // The whole job's percent, each time it changes, for the window's title
    // and the taskbar; -1 once the job has ended.
    void percent_changed(JobKind job, int percent);

public slots:
    void job_started(JobKind job);
    void job_plan(const JobPlan &plan);
    void show_progress(const JobProgress &progress);
    void job_finished(JobKind job, const JobResult &result);
    // Back to rest with nothing shown (Gui::setProgress and the like still
    // set the bar directly).
    void clear();

private:
    void set_percent(int percent);
    // The estimate shown: it follows the runner's, but a rise within the
    // noise of a re-estimate (a pass's end, a slower chunk) is not shown, so
    // the number does not jitter back up.
    qint64 steady_left(qint64 seconds);

    JobKind job_ = JobKind::None;
    bool planned_ = false; // the job sent a plan: the bar and the left are the whole job's
    int percent_ = -1;
    double fraction_ = 0; // the most of the job the bar has shown
    qint64 shown_left_ = -1;
};
