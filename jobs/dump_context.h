// What every step of a dump reports to and ends the job through: the sink
// the lines and progress go to, and the result being built. The steps are
// units of their own; they share this, not the job.
#pragma once

#include "job_result.h"

#include <QCoreApplication>
#include <QString>

class DeviceLink;
class OutputFile;

class DumpContext {
    // Its lines are the dump worker's, translated as they always were.
    Q_DECLARE_TR_FUNCTIONS(DumpThread)
public:
    DumpContext(const JobSink &sink, JobResult &result) : sink_(sink), result_(result) {}

    const JobSink &sink() const { return sink_; }
    JobResult &result() { return result_; }
    const JobResult &result() const { return result_; }
    // Once the device for this job was found and taken: a failure from then
    // on may be the device gone.
    void set_device_found() { device_found_ = true; }
    // The job's link to the device it found, from then on; every step that
    // talks to the device goes through it.
    void set_link(DeviceLink *link) { link_ = link; }
    DeviceLink &link() const { return *link_; }

    // How many full reads the dump plans (1, or 2 with a proof pass).
    void set_passes(int passes) { passes_ = passes; }
    int passes() const { return passes_; }
    // The plan for size bytes of the cartridge: a first read, the proof
    // passes unless proof_left is false (the catalogue proved it), and the
    // chunks repaired so far read many more times.
    void tell_plan(qint64 size, bool proof_left = true);
    // A chunk about to be read many more times: the plan grows by it.
    void plan_repair(qint64 bytes);
    void tell_step(JobStep step, qint64 done, int pass = 0) const;
    // The map's cells (one per chunk) of bytes [from, from + bytes) are now in state.
    void tell_cells(qint64 from, qint64 bytes, CellState state) const;

    void show(const QString &text) const;
    void progress(qint64 done, qint64 total, JobStage stage = JobStage::Read) const;
    // Shows text, the line that ends the job, and fails it with text as cause.
    bool fail(const QString &text);
    // Records how the job ended; always false.
    bool end(JobOutcome outcome, const QString &cause);
    // Failed, or DeviceGone when the device found for this job has gone away.
    JobOutcome failure() const;

    // The cause lines under an error: the system's words for a file that
    // failed, or the device that stopped answering.
    static QString os_cause(const OutputFile &file);
    QString device_cause() const;

private:
    const JobSink &sink_;
    JobResult &result_;
    bool device_found_ = false;
    DeviceLink *link_ = nullptr;
    int passes_ = 1;
    qint64 plan_size_ = 0;
    bool proof_left_ = true;
    qint64 repair_bytes_ = 0;
};
