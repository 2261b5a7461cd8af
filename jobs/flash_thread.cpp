#include "flash_thread.h"

int32_t check_mode = 0;

FlashThread::FlashThread(QObject *parent) : QThread(parent) {
    // stage_progress may reach a receiver on another thread through a queue.
    qRegisterMetaType<JobStage>("JobStage");
}

FlashThread::~FlashThread() = default;

void FlashThread::canceled() {
    state_.cancel_flag.store(1);
}

void FlashThread::run() {
    JobSink sink;
    sink.line = [this](const QString &text) { emit show(text); };
    sink.progress = [this](JobStage stage, qint64 done, qint64 total) {
        emit set_progress(int(done), int(total));
        emit stage_progress(stage, done, total);
    };
    FlashJob job(file_path(), check_mode != 0);
    result_ = job.run(sink, state_.cancel_flag);
    // The one end of every job: 1 when the cartridge holds the image.
    emit error(result_.succeeded() ? 1 : 0);
}
