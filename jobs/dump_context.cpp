#include "dump_context.h"

#include "device.h"
#include "device_claim.h"
#include "device_file.h"

void DumpContext::show(const QString &text) const {
    if (sink_.line)
        sink_.line(text);
}

void DumpContext::progress(qint64 done, qint64 total, JobStage stage) const {
    if (sink_.progress)
        sink_.progress(stage, done, total);
}

bool DumpContext::fail(const QString &text) {
    show(text);
    return end(failure(), text);
}

bool DumpContext::end(JobOutcome outcome, const QString &cause) {
    result_.outcome = outcome;
    result_.cause = cause;
    return false;
}

JobOutcome DumpContext::failure() const {
    // Only the device this job holds counts: before it is found there is no
    // drive to have gone.
    return device_found_ && link_ != nullptr && link_->gone() ? JobOutcome::DeviceGone
                                                              : JobOutcome::Failed;
}

QString DumpContext::os_cause(const OutputFile &file) {
    return tr("Cause: %1").arg(QString::fromStdString(file.error_text()));
}

QString DumpContext::device_cause() const {
    QString gone = link_ != nullptr ? device_gone_text(*link_) : QString();
    return gone.isEmpty() ? tr("Cause: the device stopped answering.") : gone;
}
