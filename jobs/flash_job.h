// The flash job's core: erases a flash cartridge and programs a ROM image into
// it, optionally reading every chunk back. Plain C++: it reports through a
// JobSink while it runs and ends every way with one JobResult, so the window's
// worker, the CLI and a runner share one home for a job's life. The image is
// read through rom_image_source, the comparison through cart_image_reader,
// what to write is write_plan's; flash_execution.cpp holds the erases and the
// programming with its read-back.
#pragma once

#include "job_requests.h"
#include "job_result.h"
#include "write_plan.h"

#include "flash_chip.h"
#include "n64_image.h"

#include <QCoreApplication>
#include <QString>

#include <QByteArray>

#include <atomic>
#include <vector>

class DeviceLink;
class DeviceLock;
class RomImageSource;

// The chip erase reports progress as (JobStage::Erase, polls,
// CHIP_ERASE_PROGRESS_MAX): a count of status polls on a nominal scale, not
// bytes, so a front end shows no rate or time left for it.
constexpr int CHIP_ERASE_PROGRESS_MAX = 300;

// How many more times a chunk that reads back wrong is erased and programmed
// on a sector-erase chip before the job gives it up.
constexpr int CHUNK_RETRIES = 2;

class FlashJob {
    // Its texts keep the worker's translation context: the lines and their
    // translations are the ones FlashThread always showed.
    Q_DECLARE_TR_FUNCTIONS(FlashThread)
public:
    // request: the image (a file, or bytes made in memory that the path only
    // names), how much to write and whether to read it back (job_requests.h).
    explicit FlashJob(FlashRequest request);

    // Runs the whole job on the calling thread: the lines and progress go to
    // sink as they come (and its question, when it has one, before an image
    // for another boot chip is flashed), cancel (non-zero once Stop was pressed) is looked at
    // before every change to the chip. Returns how the job ended:
    // Success, Stopped, CheckMismatch (every chunk programmed, some read back
    // different), DeviceBusy (another holder has the device's lock),
    // DeviceGone (failed while the device's drive had gone) or Failed;
    // bytes_done is what was programmed, total the image's size once measured.
    JobResult run(const JobSink &sink, const std::atomic<int> &cancel);

private:
    // What the size and format probes found out about the image.
    struct ImageProbe {
        RomImageSource *source = nullptr; // open for the whole job, probed
        int size = 0;
    };
    enum class ChunkResult {
        Programmed, // and, when verifying, read back equal
        Mismatch,   // read back different from the image
        Ended,      // the job has ended (its lines are out, its result is set)
    };

    void show(const QString &text) const;
    void progress(JobStage stage, qint64 done, qint64 total) const;
    // The plan for the image on this chip: before the comparison, the worst
    // case (every unit erased and written); with writes, what it found.
    void tell_plan(const FlashPlan &plan, int image_size, const WritePlan *writes);
    void tell_step(JobStep step, qint64 done, int index = 0, int count = 0) const;
    // The map's cells (units of the chip) of image bytes [from, from + bytes).
    void tell_cells(int64_t from, int64_t bytes, CellState state) const;
    bool cancel_requested() const { return cancel_->load() != 0; }

    // The ends of a job. Each sets the result and returns false, so a step
    // can end the job with "return fail(...)".
    // Shows text (and the device-gone line when the drive has gone), then
    // ends the job as outcome (DeviceGone instead when the drive has gone).
    bool fail(const QString &text, JobOutcome outcome = JobOutcome::Failed);
    // Stop ends a job with a line that says what the cartridge now holds and
    // the bar full.
    bool end_stopped(int image_size);
    // Ends the job as stopped when Stop has been pressed; looked at right
    // before every step that changes the chip (an erase, a chunk's program).
    bool stopped_before_change(int image_size);

    // The steps of a job; each returns false when it has ended the job.
    // Finds the device, opens the image, takes the device's lock and
    // initialises the device.
    bool open_device(RomImageSource &source, DeviceLock &lock);
    // The image the job reads: the file, or the image made in memory.
    bool open_source(RomImageSource &source);
    // An earlier erase that may still run on the chip is waited out before
    // anything is sent to it.
    bool wait_for_idle_chip();
    // Reads the ID block into transfer_buffer and applies the flash test.
    bool identify();
    // From the identified chip to the job's end.
    void flash_identified(RomImageSource &source);
    // Opens the image file for the job; a file that cannot be opened or is no
    // regular file ends the job before any command.
    bool open_image(RomImageSource &source);
    // Size and byte order; nothing has been erased when it refuses the image.
    bool probe_image(ImageProbe &image);
    // Refuses an image larger than the chip, before anything is erased.
    bool fits_chip(const FlashPlan &plan, const ImageProbe &image);
    // The chip erase and its polls, with the erase time.
    bool erase_whole_chip(const FlashPlan &plan, int image_size);
    // Turns the outcome of an erase into the job's end, or true to go on.
    bool end_erase(EraseResult result, int image_size);
    // Stop is remembered during an erase and takes effect once the chip is done.
    EraseWatch erase_watch();
    // The lines before the data, and the transfer key.
    bool start_programming(const ImageProbe &image);
    // Reads the cartridge's boot code and, when it is for another boot chip
    // than the image's, says so and asks whether to go on.
    bool check_boot_code(const ImageProbe &image);
    // Reads the cartridge twice over the image's range and marks the slices
    // (slice_size) both reads found different (sector mode), or whether
    // anything is (chip erase); reads that disagree end the job as unstable,
    // nothing erased.
    bool compare_cartridge(const FlashPlan &plan, const ImageProbe &image,
                           std::vector<bool> &differing);
    // The chunk loop, to the job's last line.
    void program_image(const FlashPlan &plan, const ImageProbe &image, const WritePlan &writes);
    // The line of a chunk that reads back wrong (after its retries); the
    // first one is the job's cause.
    void note_check_error(int offset);
    // The finish line and the job's verdict once every chunk is programmed.
    void finish_programming(qint64 size, qint64 flash_ms);
    // Which slices of the chunk at offset are written: a chunk holds
    // CHUNK_SIZE / slice bytes slices of min(sector, chunk) bytes each.
    using Slices = std::vector<bool>;
    // Reads, (erases,) programs and (verifies) the slices of the chunk at
    // offset; one that reads back wrong is tried again (CHUNK_RETRIES). With
    // no slice to write, the chunk is only read back (and rewritten where it
    // does not hold the image).
    ChunkResult flash_chunk(const FlashPlan &plan, const ImageProbe &image, int offset,
                            Slices slices);
    // Loads, erases (sector by sector) and programs the slices of the chunk
    // at offset.
    ChunkResult write_chunk(const FlashPlan &plan, const ImageProbe &image, int offset,
                            int expected, const Slices &slices);
    // The read-back of the chunk at offset, compared with the image; the
    // slices that differ are set in differing.
    ChunkResult verify_chunk(const ImageProbe &image, int offset, int expected, Slices &differing);

    const FlashRequest request_;
    // Set for the length of run().
    const JobSink *sink_ = nullptr;
    // The link run() made to the device it found, while the job uses it.
    DeviceLink *link_ = nullptr;
    const std::atomic<int> *cancel_ = nullptr;
    JobResult result_;
    // Bytes of the image programmed so far in this job (whole chunks, the
    // last one as long as the image); what a stopped job leaves on the chip.
    int programmed_ = 0;
    // Whether this job has sent an erase: until then a stopped job has left
    // the cartridge as it was.
    bool erase_sent_ = false;
    // Sector mode after a comparison: the job writes only the sectors that
    // differ, and counts them as it goes.
    bool changed_only_ = false;
    int sectors_to_write_ = 0;
    int sectors_written_ = 0;
    // What the map's cells and the steps count: the unit a cell covers, the
    // sector erases done of those planned, the bytes programmed and read back.
    int64_t cell_bytes_ = CHUNK_SIZE;
    int erases_done_ = 0;
    int erases_planned_ = 0;
    qint64 program_done_ = 0;
    qint64 read_back_done_ = 0;
};
