/*
 * Runs a CompareJob on the worker thread by handing run_core a callback that passes on sink and
 * cancel.
 */
#include "compare_thread.h"

#include "compare_job.h"

CompareThread::CompareThread(QObject *parent) : JobThread(parent) {}

CompareThread::~CompareThread() = default;

void CompareThread::run() {
    CompareJob job(file_path());
    job.set_device(device());
    run_core([&job](const JobSink &sink, const std::atomic<int> &cancel) {
        return job.run(sink, cancel);
    });
}
