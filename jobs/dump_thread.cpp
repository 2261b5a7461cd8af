#include "dump_thread.h"

#include "dump_job.h"

DumpThread::DumpThread(QObject *parent) : QThread(parent) {}

DumpThread::~DumpThread() = default;

void DumpThread::canceled() {
    state_.cancel_flag.store(1);
}

void DumpThread::run() {
    DumpJob job;
    job.set_file_path(file_path());
    job.set_catalogue(catalogue_);
    job.set_full_digests(full_digests_);
    job.set_catalogued_size_first(catalogued_size_first_);
    JobSink sink;
    sink.line = [this](const QString &text) { emit show(text); };
    sink.progress = [this](JobStage stage, qint64 done, qint64 total) {
        emit set_progress(int(done), int(total));
        emit stage_progress(stage, done, total);
    };
    result_ = job.run(sink, state_.cancel_flag);
    game_code_ = job.game_code();
    // The one signal that ends the job, once everything above is in place
    // for whoever reads it.
    emit error(result_.succeeded() ? 1 : 0);
}
