// The flash job on a worker thread: erases a flash cartridge and programs a
// ROM image into it, optionally reading every chunk back ("-check"). The job
// itself is FlashJob; this forwards its lines and progress to signals and
// ends with one error(int).
#pragma once

#include "flash_job.h"
#include "job_thread.h"

#include <cstdint>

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

protected:
    void run() override;

private:
    QByteArray image_data_;
};
