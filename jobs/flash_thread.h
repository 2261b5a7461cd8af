// The flash job: erases a flash cartridge and programs a ROM image into it,
// optionally reading every chunk back ("-check").
#pragma once

#include "job_result.h"

#include "flash_chip.h"
#include "job_thread.h"
#include "n64_image.h"

#include <cstdint>

class QFile;

// 1 when every programmed chunk is read back and compared. Set once at start-up
// (before any worker exists) by the command line of the window or the CLI.
extern int32_t check_mode;

// The chip erase reports progress as set_progress(polls, CHIP_ERASE_PROGRESS_MAX):
// a count of status polls on a nominal scale, not bytes, so a front end shows
// no rate or time left for it.
constexpr int CHIP_ERASE_PROGRESS_MAX = 300;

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
    // Shows text, then ends the job with error(0).
    void fail(const QString &text);
    // Stop ends a job with a line that says what the cartridge now holds: the
    // bar full, then error(0).
    void end_canceled(int image_size);
    // Ends the job as stopped when Stop has been pressed; looked at right
    // before every step that changes the chip (an erase, a chunk's program).
    bool stopped_before_change(int image_size);

    // What the size and format probes found out about the image.
    struct ImageProbe {
        QFile *file = nullptr; // open for the whole job
        int size = 0;
        ByteOrder order = ByteOrder::V64; // the file's; chunks are converted to 37 80 when read
    };
    enum class ChunkResult {
        Programmed, // and, when verifying, read back equal
        Mismatch,   // read back different from the image
        Ended,      // the job has ended (its message and error(0) are out)
    };

    // The steps of a job; each returns false when it has ended the job.
    // An earlier erase that may still run on the chip is waited out before
    // anything is sent to it.
    bool wait_for_idle_chip();
    // Reads the ID block into transfer_buffer and applies the flash test.
    bool identify();
    // The chip erase and its polls, with the erase time.
    bool erase_whole_chip(const FlashPlan &plan, int image_size);
    // Turns the outcome of an erase into the job's end, or true to go on.
    bool end_erase(EraseResult result, int image_size);
    // Stop is remembered during an erase and takes effect once the chip is done.
    EraseWatch erase_watch();
    // Opens the image for the job; a file that cannot be opened or is no
    // regular file ends the job before any command.
    bool open_image(QFile &file);
    // Size and byte order; nothing has been erased when it refuses the image.
    bool probe_image(ImageProbe &image);
    // The chunk loop, to the job's last line and signal.
    void program_image(const FlashPlan &plan, const ImageProbe &image);
    // Reads, (erases,) programs and (verifies) the chunk at offset.
    ChunkResult flash_chunk(const FlashPlan &plan, const ImageProbe &image, int offset,
                            bool verify);

    JobState state_;
    // Bytes of the image programmed so far in this job (whole chunks, the
    // last one as long as the image); what a stopped job leaves on the chip.
    int programmed_ = 0;
    // Whether this job has sent an erase: until then a stopped job has left
    // the cartridge as it was.
    bool erase_sent_ = false;
    JobResult result_;
};
