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
};
