// One runner for the window and the CLI: it starts and stops the Info, dump,
// flash and compare workers, watches the device call in progress and gives a
// stuck job up, measures rate and time left, gives a dump its file checks and
// the catalogue's verdict, and says the closing lines. The front ends only
// show what it reports.
#pragma once

#include "job_estimate.h"
#include "job_events.h"
#include "job_requests.h"
#include "job_result.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Catalogue;
class DeviceCallClock;
class CompareThread;
class DumpThread;
class FlashThread;
class InfoThread;
class JobThread;
class QThread;
class QTimer;

enum class JobKind { None, Info, Dump, Flash, Compare };

// One progress report with what the runner measured of its stage.
struct JobProgress {
    JobStage stage = JobStage::Read;
    qint64 done = 0;
    qint64 total = 0;
    qint64 stage_ms = 0;         // since the stage (or its total) began
    double bytes_per_second = 0; // over the stage so far; 0 while unknown
    qint64 seconds_left = -1;    // -1 while unknown
    // Byte stages have a rate and a time left; a chip erase counts polls
    // on a nominal scale and has neither.
    bool counts_bytes() const { return stage == JobStage::Read || stage == JobStage::Program; }

    // Over the whole job, every step weighed by its expected cost (the
    // job's plan, corrected by the rates measured so far): the step it is
    // on, how far the whole job is (0 to 1), the time left for all of it
    // (-1 while unknown) and the time since it began.
    JobPoint point;
    double job_fraction = 0;
    qint64 job_seconds_left = -1;
    qint64 job_ms = 0;
};

// "12.5 MB/s" (MiB, the unit the bytes done are shown in), "1:05" and
// "1:05 left", as both front ends show them.
QString rate_text(double bytes_per_second);
QString minutes_seconds(qint64 seconds);
QString left_text(qint64 seconds);
// The JSON name of an outcome ("success", "failure", "canceled", ...).
QString outcome_name(JobOutcome outcome);

class JobRunner : public QObject {
    Q_OBJECT
public:
    explicit JobRunner(QObject *parent = nullptr);
    // Stops a job still running and waits for its worker.
    ~JobRunner() override;

    // The catalogue Info names entries from and a dump is sized and judged
    // by (the built-in one unless set); it must outlive the runner's jobs.
    void set_catalogue(const Catalogue *catalogue);
    // How often the device call in progress (and the polls below) are looked at.
    void set_watch_interval(int ms);

    // For a front end whose stop or give-up request arrives off the event
    // loop (a signal handler): looked at by the watchdog, and right before
    // each progress report on the worker, so a stop lands on the next chunk
    // boundary.
    std::function<bool()> stop_requested;
    std::function<bool()> give_up_requested;
    // Asks the user a job's yes/no question (a flash for another boot chip);
    // unset, the job says its warning and goes on.
    std::function<bool(const QString &)> ask;
    // Each job starts from its whole request: nothing of an earlier job's
    // carries over.
    void start_info(const InfoRequest &request);
    void start_dump(const DumpRequest &request);
    void start_flash(const FlashRequest &request);
    // Reads the cartridge and compares it with the request's ROM file.
    void start_compare(const CompareRequest &request);
    // Asks a running dump or flash to stop at its next safe point.
    void stop();
    // Stops a running job and waits until its worker has returned, so that
    // the output file is closed whole and no device command is cut off.
    void finish();
    // Waits until every worker has returned from run().
    void wait_for_workers();

    // The job from its start until its end has been reported.
    JobKind job() const { return job_; }
    bool running() const { return job_ != JobKind::None; }
    // Counts the jobs begun; an answer a front end got about one job
    // belongs to it, whatever has started since.
    quint64 serial() const { return serial_; }
    // The running job was given up as stuck in a device call; its end has
    // been reported, and its worker has not come back yet.
    bool abandoned() const { return abandoned_; }

    DumpThread *dump_thread() const { return dump_thread_; }
    FlashThread *flash_thread() const { return flash_thread_; }
    InfoThread *info_thread() const { return info_thread_; }
    CompareThread *compare_thread() const { return compare_thread_; }

signals:
    void started(JobKind job);
    void line(const QString &text); // plain text, outside names already made visible
    void separator();
    // Each interface's firmware name as the job's discovery read it, its
    // bytes one per character (Latin-1): a front end shows firmware_line()
    // of them.
    void firmware(const QString &name);
    void progress(const JobProgress &progress);
    // The job's plan of work and the cartridge map's cells (again when the
    // job learns more), and what happened to a run of cells.
    void plan(const JobPlan &plan);
    void cells(const CellSpan &span);
    // Once per job, after its closing lines (an abandoned job: when it is
    // given up, not when its worker returns).
    void finished(JobKind job, const JobResult &result);
    // An abandoned job's worker has come back: the device is free again.
    void settled();

private:
    void connect_job_worker(JobThread *worker, JobKind kind);
    // Before a new job: the previous one has returned and its last signals
    // have been handled.
    void settle_previous_job();
    void begin(JobKind job);
    void on_line(const QString &text);
    void on_progress(JobStage stage, qint64 done, qint64 total);
    void on_plan(const JobPlan &plan);
    void on_step(const JobPoint &point);
    // The last stage progress with the whole job's figures as they are now.
    void emit_progress();
    // The last progress of a job, before its closing lines.
    void close_progress(bool succeeded);
    void on_worker_ended(JobKind kind, const JobResult &worker_result);
    // A whole dump: its file checks and the catalogue's verdict.
    void judge_dump(JobResult &result);
    // A dump that nothing proves says so.
    void say_proof(const JobResult &result);
    // Writes a whole dump's report and says where it went.
    void report_dump(JobResult &result);
    void close_job(JobKind kind, JobResult &result);
    void watch();
    void give_up();
    const Catalogue &catalogue() const;

    DumpThread *dump_thread_;
    FlashThread *flash_thread_;
    InfoThread *info_thread_;
    CompareThread *compare_thread_;
    QTimer *watchdog_;
    // Marked by the device links of this runner's jobs; the watchdog reads it.
    std::unique_ptr<DeviceCallClock> call_clock_;
    const Catalogue *catalogue_ = nullptr;
    // The running dump's, for its file checks and its report.
    DumpRequest dump_request_;

    JobKind job_ = JobKind::None;
    quint64 serial_ = 0;
    bool abandoned_ = false;
    bool late_lines_marked_ = false;
    // The stage the rate is measured over: restarted when the stage or its
    // total changes, or the count goes back.
    QElapsedTimer stage_clock_;
    // Since the job began, and when that was.
    QElapsedTimer job_clock_;
    QDateTime job_started_;
    JobStage stage_ = JobStage::Identify;
    qint64 stage_total_ = -1;
    qint64 stage_base_ = 0;
    // The last stage progress reported, and the whole job's estimate.
    JobProgress last_;
    JobEstimate estimate_;
};

Q_DECLARE_METATYPE(JobProgress)
Q_DECLARE_METATYPE(JobKind)
