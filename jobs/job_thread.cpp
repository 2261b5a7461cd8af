#include "job_thread.h"

JobThread::JobThread(QObject *parent) : QThread(parent) {}

void JobThread::run_core(const Core &core) {
    JobSink sink;
    sink.line = [this](const QString &text) { emit line(text); };
    sink.progress = [this](JobStage stage, qint64 done, qint64 total) {
        emit progress(int(stage), done, total);
    };
    sink.separator = [this]() { emit separator(); };
    sink.firmware = [this](const QString &name) { emit firmware(name); };
    sink.plan = [this](const JobPlan &p) { emit plan(p); };
    sink.step = [this](const JobPoint &p) { emit step(p); };
    sink.cells = [this](const CellSpan &span) { emit cells(span); };
    sink.clock = clock_;
    result_ = core(sink, cancel_flag_);
    // Once everything above is in place for whoever reads it.
    emit ended(result_.succeeded());
}
