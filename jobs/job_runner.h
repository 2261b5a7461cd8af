// One runner for the window and the CLI: it starts and stops the Info, dump
// and flash workers, watches the device call in progress and gives a stuck
// job up, measures rate and time left, gives a dump its file checks and the
// catalogue's verdict, and says the closing lines. The front ends only show
// what it reports.
#pragma once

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
    // Whether a dump's file is checked (byte order, boot code, header
    // checksum) once it is whole; on by default.
    void set_dump_checks(bool on) { dump_checks_ = on; }
    // Whether a cartridge the game table does not know but the catalogue
    // does is read to its catalogued size first; on by default.
    void set_catalogued_size_first(bool on) { catalogued_size_first_ = on; }
    // How many times a dump reads the cartridge: 2 (the default) proves a
    // dump no catalogue knows by a second read; 1 reads once.
    void set_dump_passes(int passes) { dump_passes_ = passes; }
    // The order a dump's file is written in; Unknown (the default): the one
    // its name asks for.
    void set_dump_order(ByteOrder order) { dump_order_ = order; }
    // A dump's path names a folder, in which the dump names itself
    // (DumpJob::set_into_folder); off by default.
    void set_dump_into_folder(bool on) { dump_into_folder_ = on; }
    // Whether a whole dump gets its report (on by default), and where it
    // goes: beside the dump unless a path is given.
    void set_dump_report(bool on) { dump_report_ = on; }
    void set_dump_report_path(const QString &path) { dump_report_path_ = path; }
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
    // Whether a flash erases and programs all of the image instead of only
    // the sectors that differ from what the cartridge holds; off by default.
    void set_full_erase(bool on) { full_erase_ = on; }

    void start_info();
    void start_dump(const QString &path);
    // image_data, when given: the image to program (a patched ROM), which
    // path only names.
    void start_flash(const QString &path, const QByteArray &image_data = QByteArray());
    // Reads the cartridge and compares it with the ROM file at path.
    void start_compare(const QString &path);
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
    // Once per job, after its closing lines (an abandoned job: when it is
    // given up, not when its worker returns).
    void finished(JobKind job, const JobResult &result);
    // An abandoned job's worker has come back: the device is free again.
    void settled();

private:
    void connect_worker_lines(QThread *worker);
    template <typename Worker> void connect_job_worker(Worker *worker, JobKind kind);
    // Before a new job: the previous one has returned and its last signals
    // have been handled.
    void settle_previous_job();
    void begin(JobKind job);
    void on_line(const QString &text);
    void on_progress(JobStage stage, qint64 done, qint64 total);
    void on_worker_ended(JobKind kind, const JobResult &worker_result);
    // A whole dump: its file checks and the catalogue's verdict.
    void judge_dump(JobResult &result);
    // A dump that nothing proves says so.
    void say_proof(const JobResult &result);
    // Writes a whole dump's report and says where it went.
    void report_dump(JobResult &result);
    void close_job(JobKind kind, const JobResult &result);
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
    bool dump_checks_ = true;
    bool catalogued_size_first_ = true;
    bool full_erase_ = false;
    int dump_passes_ = 2;
    ByteOrder dump_order_ = ByteOrder::Unknown;
    bool dump_into_folder_ = false;
    bool dump_report_ = true;
    QString dump_report_path_;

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
};

Q_DECLARE_METATYPE(JobProgress)
Q_DECLARE_METATYPE(JobKind)
