#include "dump_thread.h"

#include "dump_job.h"

DumpThread::DumpThread(QObject *parent) : JobThread(parent) {}

DumpThread::~DumpThread() = default;

void DumpThread::run() {
    DumpJob job;
    job.set_file_path(request_.path);
    job.set_catalogue(catalogue_);
    job.set_full_digests(request_.full_digests());
    job.set_catalogued_size_first(request_.catalogued_size_first);
    job.set_passes(request_.passes);
    job.set_into_folder(request_.into_folder);
    job.set_order(request_.order);
    job.set_report_beside(request_.report_beside());
    run_core([this, &job](const JobSink &sink, const std::atomic<int> &cancel) {
        JobResult result = job.run(sink, cancel);
        game_code_ = job.game_code();
        return result;
    });
}
