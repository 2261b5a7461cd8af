// What the dump and flash workers have in common: the job signal protocol,
// the file path handed in by the front end, the cancel flag, and running a
// job core with its lines and progress forwarded to the signals.
#pragma once

#include "job_result.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

class JobThread : public QThread {
    Q_OBJECT
public:
    explicit JobThread(QObject *parent = nullptr);

    // Before each start: the file, and a cleared Stop. The flag is cleared
    // here, not when run() begins: a Stop between start() and the worker's
    // first step must not be lost.
    void set_file_path(const QString &path) {
        file_path_ = path;
        cancel_flag_.store(0);
    }
    QString file_path() const { return file_path_; }
    // The device the next jobs use, by drive or label (pick_device); empty:
    // the only one there is.
    void set_device(const QString &selector) { device_ = selector; }
    QString device() const { return device_; }
    // The clock the jobs' device links mark (the runner's watchdog reads
    // it); none: each link's own.
    void set_call_clock(DeviceCallClock *clock) { clock_ = clock; }
    bool cancel_requested() const { return cancel_flag_.load() != 0; }

    // The last job's typed result; read it once error(int) has come.
    const JobResult &result() const { return result_; }

signals:
    void show(QString);
    void set_progress(int ile, int max);
    // The one end of every job: 1 for success, 0 for any other outcome.
    void error(int err);
    // The same progress as set_progress, tagged with the step it measures
    // (a JobStage) and in 64-bit counts. Only built-in types travel through
    // the queue to another thread, so their copies are made inside Qt.
    void stage_progress(int stage, qint64 done, qint64 total);
    // Each interface's firmware name as discovery read it (JobSink::firmware).
    void firmware(QString name);

public slots:
    // Written on the front end's thread, polled by the worker after every chunk.
    void canceled() { cancel_flag_.store(1); }

protected:
    using Core = std::function<JobResult(const JobSink &, const std::atomic<int> &cancel)>;
    // Runs core on this thread with a sink that emits show and the progress
    // signals, keeps its result, then emits error(int) once.
    void run_core(const Core &core);

private:
    QString file_path_; // set by the front end before each start; read by run()
    QString device_;
    DeviceCallClock *clock_ = nullptr;
    std::atomic<int> cancel_flag_{0};
    JobResult result_;
};
