#include "flash_thread.h"

#include <chrono>

int32_t check_mode = 0;

FlashThread::FlashThread(QObject *parent) : JobThread(parent) {}

FlashThread::~FlashThread() = default;

void FlashThread::run() {
    FlashJob job(file_path(), check_mode != 0, write_);
    job.set_image_data(image_data_);
    job.set_device(device());
    {
        const std::lock_guard<std::mutex> hold(answer_mutex_);
        answer_ = -1;
    }
    run_core([this, &job](JobSink sink, const std::atomic<int> &cancel) {
        if (asking_)
            sink.ask = [this](const QString &text) { return ask(text); };
        return job.run(sink, cancel);
    });
}

void FlashThread::answer(bool yes) {
    {
        const std::lock_guard<std::mutex> hold(answer_mutex_);
        answer_ = yes ? 1 : 0;
    }
    answered_.notify_all();
}

bool FlashThread::ask(const QString &text) {
    emit question(text);
    std::unique_lock<std::mutex> hold(answer_mutex_);
    // Stop while the question is open is a no; the flag is looked at now
    // and then, as nothing notifies this wait of it.
    while (answer_ < 0 && !cancel_requested())
        answered_.wait_for(hold, std::chrono::milliseconds(50));
    const bool yes = answer_ == 1;
    answer_ = -1;
    return yes;
}
