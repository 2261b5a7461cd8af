#include "flash_thread.h"

int32_t check_mode = 0;

FlashThread::FlashThread(QObject *parent) : JobThread(parent) {}

FlashThread::~FlashThread() = default;

void FlashThread::run() {
    FlashJob job(file_path(), check_mode != 0);
    job.set_image_data(image_data_);
    run_core([&job](const JobSink &sink, const std::atomic<int> &cancel) {
        return job.run(sink, cancel);
    });
}
