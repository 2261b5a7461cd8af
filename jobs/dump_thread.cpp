/*
 * Copies the request's settings into a DumpJob that lives on the worker's stack for one run, and
 * lets run_core drive it with the sink and the cancel flag.
 */
#include "dump_thread.h"

#include "dump_job.h"

DumpThread::DumpThread(QObject *parent) : JobThread(parent) {}

DumpThread::~DumpThread() = default;

void DumpThread::run() {
    DumpJob job;
    job.set_file_path(file_path());
    job.set_device(device());
    job.set_catalogue(catalogue_);
    job.set_full_digests(full_digests_);
    job.set_catalogued_size_first(catalogued_size_first_);
    job.set_passes(passes_);
    job.set_into_folder(into_folder_);
    job.set_order(order_);
    job.set_report_beside(report_beside_);
    run_core([this, &job](const JobSink &sink, const std::atomic<int> &cancel) {
        JobResult result = job.run(sink, cancel);
        // Taken here because the job is gone once run() returns.
        game_code_ = job.game_code();
        return result;
    });
}
