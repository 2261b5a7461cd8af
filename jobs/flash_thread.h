// The flash job on a worker thread: erases a flash cartridge and programs a
// ROM image into it, optionally reading every chunk back ("-check"). The job
// itself is FlashJob; this forwards its lines and progress to signals and
// ends with one error(int).
#pragma once

#include "job_result.h"

#include "flash_job.h"
#include "job_thread.h"

#include <cstdint>

// 1 when every programmed chunk is read back and compared. Set once at start-up
// (before any worker exists) by the command line of the window or the CLI.
extern int32_t check_mode;

// The chip erase reports progress as set_progress(polls, CHIP_ERASE_PROGRESS_MAX)
// (flash_job.h).

class FlashThread : public QThread {
    Q_OBJECT
public:
    explicit FlashThread(QObject *parent = nullptr);
    ~FlashThread() override;

    // Before each start: the file, and a cleared Stop.
    void set_file_path(const QString &path) { state_.prepare(path); }
    QString file_path() const { return state_.file_path; }
    bool cancel_requested() const { return state_.cancel_flag.load() != 0; }

    // The last job's typed result; read it once error(int) has come.
    const JobResult &result() const { return result_; }

signals:
    void show(QString);
    void set_progress(int ile, int max);
    void error(int err);
    // The same progress as set_progress, tagged with the step it measures
    // and in 64-bit counts.
    void stage_progress(JobStage stage, qint64 done, qint64 total);

public slots:
    void canceled();

protected:
    void run() override;

private:
    JobState state_;
    JobResult result_;
};
