// What every job's worker has in common: the signals a job speaks while it
// runs and the one that ends it, the Stop flag, and running a job core with
// its lines and progress forwarded to those signals.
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

    bool cancel_requested() const { return cancel_flag_.load() != 0; }
    // The clock the jobs' device links mark (the runner's watchdog reads
    // it); none: each link's own.
    void set_call_clock(DeviceCallClock *clock) { clock_ = clock; }

    // The events' own types from what the signals carry.
    static JobPlan plan_from(const QByteArray &encoded);
    static JobPoint point_from(int step, qint64 done, int pass, int passes, int index, int count);
    static CellSpan span_from(int first, int count, int state);

    // The last job's typed result; read it once ended() has come.
    const JobResult &result() const { return result_; }

signals:
    // One log line, outside names already made visible.
    void line(QString text);
    // The log's rule between blocks (the Info report's).
    void separator();
    // How far the job is: a JobStage, and the stage's count of its total
    // (bytes, or a chip erase's polls on a nominal scale). Only built-in
    // types travel through the queue to another thread, so their copies are
    // made inside Qt.
    void progress(int stage, qint64 done, qint64 total);
    // Each interface's firmware name as discovery read it (JobSink::firmware).
    void firmware(QString name);
    // The job's plan, the step it is on and what happened to a run of the
    // map's cells (JobSink::plan, step, cells), in built-in types like the
    // signals above (plan_from, point_from and span_from give them back).
    void plan(QByteArray plan);
    void step(int step, qint64 done, int pass, int passes, int index, int count);
    void cells(int first, int count, int state);
    // The one end of every job, once result() holds how it went.
    void ended(bool succeeded);

public slots:
    // Written on the front end's thread, polled by the worker after every chunk.
    void canceled() { cancel_flag_.store(1); }

protected:
    // Before each start, with the job's request: a cleared Stop. The flag is
    // cleared here, not when run() begins: a Stop between start() and the
    // worker's first step must not be lost.
    void arm() { cancel_flag_.store(0); }

    using Core = std::function<JobResult(const JobSink &, const std::atomic<int> &cancel)>;
    // Runs core on this thread with a sink that emits the signals above,
    // keeps its result, then emits ended() once.
    void run_core(const Core &core);

private:
    DeviceCallClock *clock_ = nullptr;
    std::atomic<int> cancel_flag_{0};
    JobResult result_;
};
