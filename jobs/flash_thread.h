// The flash job on a worker thread: erases a flash cartridge and programs a
// ROM image into it, optionally reading every chunk back. The job itself is
// FlashJob; this forwards its lines and progress to signals and ends with
// one ended().
#pragma once

#include "flash_job.h"
#include "job_thread.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

// The chip erase reports its progress as (JobStage::Erase, polls,
// CHIP_ERASE_PROGRESS_MAX) (flash_job.h).

class FlashThread : public JobThread {
    Q_OBJECT
public:
    explicit FlashThread(QObject *parent = nullptr);
    ~FlashThread() override;

    // The job's request, before each start.
    void set_request(const FlashRequest &request) {
        request_ = request;
        arm();
    }
    const FlashRequest &request() const { return request_; }
    // Whether a job may ask (question(), answered by answer()) before it
    // flashes an image for another boot chip; off, it warns and goes on.
    void set_asking(bool asking) { asking_ = asking; }

signals:
    // A yes/no question from the job, which waits for answer() (or Stop).
    void question(QString text);

public slots:
    void answer(bool yes);

protected:
    void run() override;

private:
    // Waits on the worker for answer() or Stop; false on Stop.
    bool ask(const QString &text);

    FlashRequest request_;
    bool asking_ = false;
    std::mutex answer_mutex_;
    std::condition_variable answered_;
    int answer_ = -1; // -1 none yet, else 0 or 1
};
