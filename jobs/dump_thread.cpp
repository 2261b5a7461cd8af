#include "dump_thread.h"

#include "dump_job.h"

DumpThread::DumpThread(QObject *parent) : JobThread(parent) {}

DumpThread::~DumpThread() = default;

void DumpThread::run() {
    DumpJob job(request_, catalogue_);
    run_core([this, &job](const JobSink &sink, const std::atomic<int> &cancel) {
        JobResult result = job.run(sink, cancel);
        game_code_ = job.game_code();
        return result;
    });
}
