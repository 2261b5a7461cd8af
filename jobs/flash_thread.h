// The flash job on a worker thread: erases a flash cartridge and programs a
// ROM image into it, optionally reading every chunk back ("-check"). The job
// itself is FlashJob; this forwards its lines and progress to signals and
// ends with one error(int).
#pragma once

#include "flash_job.h"
#include "job_thread.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

// 1 when every programmed chunk is read back and compared. Set once at start-up
// (before any worker exists) by the command line of the window or the CLI.
extern int32_t check_mode;

// The chip erase reports progress as set_progress(polls, CHIP_ERASE_PROGRESS_MAX)
// (flash_job.h).

class FlashThread : public JobThread {
    Q_OBJECT
public:
    explicit FlashThread(QObject *parent = nullptr);
    ~FlashThread() override;

    // After set_file_path, for one job: an image made in memory (a patched
    // ROM) to program in place of the file's bytes; the file names it.
    void set_image_data(const QByteArray &data) { image_data_ = data; }
    // Whether the next jobs compare first and write only what changed (the
    // default) or erase and program all of the image.
    void set_write(FlashWrite write) { write_ = write; }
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

    QByteArray image_data_;
    FlashWrite write_ = FlashWrite::Changed;
    bool asking_ = false;
    std::mutex answer_mutex_;
    std::condition_variable answered_;
    int answer_ = -1; // -1 none yet, else 0 or 1
};
