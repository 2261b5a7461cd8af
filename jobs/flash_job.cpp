#include "flash_job.h"
#include "aligned_chunk.h"
#include "native_path.h"
#include "visible_text.h"

#include "device.h"
#include "device_claim.h"
#include "device_file.h"
#include "device_lock.h"
#include "flash_chip.h"
#include "n64_image.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace {

// The cartridge's bus window runs from CART_BASE up to 0x1FC00000, where the
// console's boot ROM and PIF RAM begin; a larger image cannot be addressed.
// The cap also keeps every size and progress value well inside an int.
constexpr int64_t MAX_IMAGE_SIZE = 0x0FC00000;
static_assert(MAX_IMAGE_SIZE + CHUNK_SIZE <= INT32_MAX, "progress values must fit an int");

constexpr int FORMAT_PROBE_SIZE = 2048;
constexpr uint8_t ERASED_BYTE = 0xFF; // what an erased chip reads; fills a last partial chunk

using Clock = std::chrono::steady_clock;

int64_t elapsed_ms(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Up to count bytes of the image at offset; how many came, 0 on an error.
int read_image(QIODevice &file, uint8_t *buffer, int count, int64_t offset) {
    if (!file.seek(offset))
        return 0;
    const qint64 n = file.read(reinterpret_cast<char *>(buffer), count);
    return n > 0 ? int(n) : 0;
}

// Reads the chunk of the image at offset into buffer, in the order it is
// programmed in (the device's, 37 80). Only the image's own bytes (expected of them) count; the
// rest of a last partial chunk is made the erased state, identically for the copy that is
// programmed and the one it is compared with. False when the image delivers fewer bytes than it did
// when it was measured.
bool load_image_chunk(QIODevice &file, uint8_t *buffer, int64_t offset, int expected,
                      ByteOrder order) {
    const int count = read_image(file, buffer, CHUNK_SIZE, offset);
    if (count < expected)
        return false;
    // Little-endian (40 12) words become big-endian first. Only the image's
    // whole words turn: bytes after the last one stay as they are, as when
    // such an image is made from a big-endian one.
    if (order == ByteOrder::N64) {
        convert_byte_order(buffer, expected, ByteOrder::N64, ByteOrder::Z64);
        order = ByteOrder::Z64;
    }
    if (expected < CHUNK_SIZE)
        std::memset(buffer + expected, ERASED_BYTE, size_t(CHUNK_SIZE - expected));
    // Big-endian (80 37) images become the order in which the device takes
    // data (37 80).
    convert_byte_order(buffer, CHUNK_SIZE, order, ByteOrder::V64);
    return true;
}

// Bytes per write slice of a chunk: a sector smaller than a chunk is erased
// and programmed on its own, anything else with its whole chunk.
int64_t slice_size(const FlashPlan &plan) {
    return plan.sector_mode && plan.sector_size > 0 && plan.sector_size < CHUNK_SIZE
               ? plan.sector_size
               : int64_t(CHUNK_SIZE);
}

// The slices of the chunk at offset that lie in a dirty unit (of unit bytes)
// of an image of size bytes; bytes: how many of the image's bytes they hold.
std::vector<bool> chunk_slices(const std::vector<bool> &dirty, int64_t unit, int64_t slice,
                               int offset, int size, qint64 &bytes) {
    std::vector<bool> slices(size_t(CHUNK_SIZE / slice), false);
    bytes = 0;
    for (size_t i = 0; i < slices.size(); ++i) {
        const int64_t at = offset + int64_t(i) * slice;
        if (at < size && dirty[size_t(at / unit)]) {
            slices[i] = true;
            bytes += std::min<int64_t>(slice, size - at);
        }
    }
    return slices;
}

// How many units end inside the written slices of the chunk at offset: a
// sector counts as written once its last slice is.
int sectors_ended(const std::vector<bool> &slices, int64_t unit, int64_t slice, int offset,
                  int size) {
    int ended = 0;
    for (size_t i = 0; i < slices.size(); ++i) {
        const int64_t end = offset + int64_t(i + 1) * slice;
        if (slices[i] && (end % unit == 0 || end >= size))
            ++ended;
    }
    return ended;
}

// The boot code the first BOOT_CODE_END bytes of a chunk in the device's
// order (37 80) were written for.
BootCode chunk_boot_code(const uint8_t *device_order) {
    QByteArray head(reinterpret_cast<const char *>(device_order), BOOT_CODE_END);
    convert_byte_order(reinterpret_cast<uint8_t *>(head.data()), BOOT_CODE_END, ByteOrder::V64,
                       ByteOrder::Z64);
    return identify_boot_code(boot_code_crc32(head));
}

} // namespace

FlashJob::FlashJob(QString image_path, bool verify, FlashWrite write)
    : image_path_(std::move(image_path)), verify_(verify), write_(write) {}

void FlashJob::show(const QString &text) const {
    if (sink_->line)
        sink_->line(text);
}

void FlashJob::progress(JobStage stage, qint64 done, qint64 total) const {
    if (sink_->progress)
        sink_->progress(stage, done, total);
}

bool FlashJob::fail(const QString &text, JobOutcome outcome) {
    show(text);
    if (const QString gone = end_failed(link_, result_, text, outcome); !gone.isEmpty())
        show(gone);
    return false;
}

bool FlashJob::end_stopped(int image_size) {
    // The chip keeps what was programmed before Stop; whoever plugs the
    // cartridge into a console next should know it is not the image.
    const QString programmed = QString::number(programmed_ / 1024);
    const QString total = QString::number(image_size / 1024);
    QString line;
    if (!erase_sent_)
        line = tr("Flash stopped before anything was erased: the cartridge is unchanged.");
    else if (changed_only_)
        line = tr("Flash stopped: %1 of the %2 sectors that differ from the image are written; "
                  "the cartridge holds a partial image.")
                   .arg(sectors_written_)
                   .arg(sectors_to_write_);
    else if (programmed_ < image_size)
        line = tr("Flash stopped: %1 KB of %2 KB programmed; the cartridge holds a partial "
                  "image.")
                   .arg(programmed, total);
    else
        line = tr("Flash stopped after its last chunk: all %1 KB are programmed.").arg(total);
    show(line);
    progress(JobStage::Program, image_size, image_size);
    result_.outcome = JobOutcome::Stopped;
    result_.cause = line;
    return false;
}

bool FlashJob::stopped_before_change(int image_size) {
    if (!cancel_requested())
        return false;
    end_stopped(image_size);
    return true;
}

JobResult FlashJob::run(const JobSink &sink, const std::atomic<int> &cancel) {
    sink_ = &sink;
    cancel_ = &cancel;
    result_ = JobResult();
    programmed_ = 0;
    erase_sent_ = false;
    changed_only_ = false;
    sectors_to_write_ = 0;
    sectors_written_ = 0;
    {
        // The image is read through this one handle for the whole job: a file
        // renamed over its name meanwhile is not mixed in.
        QFile image_file;
        // One job per device: a second process's commands would corrupt this
        // one's answers. Held until the job ends.
        DeviceLock lock;
        const DeviceSearch search = search_device(sink, device_);
        if (search.pick != DevicePick::Picked) {
            fail(search.pick == DevicePick::NoneFound ? tr("Can not open device.")
                                                      : device_choice_text(search.pick, device_));
        } else {
            // The job's own link to the device it found.
            DeviceLink link(search.device, sink.clock);
            link_ = &link;
            note_device(result_, link);
            // The device's folder held for the job's commands, with the same
            // checks per command (device.h); let go before the lock.
            const DeviceFolderHold folder(link);
            if (open_device(image_file, lock) && wait_for_idle_chip() && identify())
                flash_identified(image_data_.isNull() ? static_cast<QIODevice &>(image_file)
                                                      : image_buffer_);
            link_ = nullptr;
        }
        image_buffer_.close();
    }
    result_.bytes_done = programmed_;
    if (result_.succeeded())
        result_.cause.clear();
    sink_ = nullptr;
    cancel_ = nullptr;
    return std::exchange(result_, JobResult());
}

bool FlashJob::open_device(QFile &image_file, DeviceLock &lock) {
    // Opened before the device hears anything, so a file that is no image
    // costs no command.
    if (!open_source(image_file))
        return false;
    DeviceLock::Result taken = DeviceLock::Result::Taken;
    if (const QString busy = claim_device(*link_, lock, &taken); !busy.isEmpty())
        return fail(busy, taken == DeviceLock::Result::Busy ? JobOutcome::DeviceBusy
                                                            : JobOutcome::Failed);
    if (!link_->init())
        return fail(tr("Send command error!"));
    return true;
}

bool FlashJob::wait_for_idle_chip() {
    const IdleResult idle = wait_until_idle(*link_, chip_erase_time_limit_ms(), cancel_, [this]() {
        show(tr("The flash chip is still busy with an earlier erase; waiting for it to "
                "finish ..."));
    });
    switch (idle) {
    case IdleResult::Idle:
        return true;
    case IdleResult::Canceled:
        // Nothing of this job's own runs on the chip: it stops at once, with
        // no line; the cartridge is as it was.
        result_.outcome = JobOutcome::Stopped;
        result_.cause = tr("Flash stopped before anything was erased: the cartridge is unchanged.");
        return false;
    case IdleResult::NeverSettled:
        return fail(tr("The flash chip did not become ready. Nothing was erased or written. "
                       "Power-cycle the cartridge before trying again."));
    case IdleResult::NotSent:
        return fail(tr("Send command error!"));
    case IdleResult::ReadFailed:
        break;
    }
    return fail(tr("Read cartridge error!"));
}

bool FlashJob::identify() {
    // Read twice: the ID decides how the chip is erased, and a dirty contact
    // shows as two reads that differ. Nothing is erased on a misread ID.
    uint8_t first[ID_BLOCK_SIZE];
    for (int read = 0; read < 2; ++read) {
        const IdRead id = read_flash_id(*link_);
        if (id != IdRead::Done) {
            // A command that cannot be written means the device stopped
            // answering; going on would read old answers as new ones.
            return fail(id == IdRead::NotSent ? tr("Send command error!")
                                              : tr("Read cartridge error!"));
        }
        if (read == 0)
            std::memcpy(first, link_->transfer_buffer(), ID_BLOCK_SIZE);
        else if (std::memcmp(first, link_->transfer_buffer(), ID_BLOCK_SIZE) != 0)
            return fail(unstable_contact_text(), JobOutcome::Unstable);
    }
    if (!is_flash_id(*link_))
        return fail(tr("Can not find flash cartridge."));
    show(tr("Find flash cartridge."));
    return true;
}

void FlashJob::flash_identified(QIODevice &image_file) {
    // The ID block in transfer_buffer decides how the chip is erased and
    // programmed, once, before the buffer is reused for the image.
    const FlashPlan plan = flash_plan(link_->transfer_buffer());
    ImageProbe image;
    image.file = &image_file;
    if (!probe_image(image) || !fits_chip(plan, image))
        return;
    // A Stop during the identification or the probes (a slow link) ends the
    // job with the cartridge untouched.
    if (stopped_before_change(image.size) || !check_boot_code(image))
        return;
    WritePlan writes;
    if (write_ == FlashWrite::Changed) {
        if (!compare_cartridge(plan, image, writes))
            return;
        if (writes.changed == 0) {
            // Nothing to erase: the image is there already, byte for byte.
            show(tr("The cartridge already holds this image: nothing was erased or programmed."));
            progress(JobStage::Check, 100, 100);
            result_.outcome = JobOutcome::Success;
            return;
        }
        if (plan.sector_mode) {
            changed_only_ = true;
            sectors_to_write_ = writes.changed;
            show(tr("%1 of %2 sectors already hold the image and are skipped; sectors to erase and "
                    "program: %3.")
                     .arg(writes.dirty.size() - size_t(writes.changed))
                     .arg(writes.dirty.size())
                     .arg(writes.changed));
        }
    }
    // A chip-erase chip is erased whole, so all of the image is written.
    if (write_ == FlashWrite::Full || !plan.sector_mode)
        writes = write_everything(plan, image);
    result_.units_written = writes.changed;
    if (!plan.sector_mode && !erase_whole_chip(plan, image.size))
        return;
    if (start_programming(image))
        program_image(plan, image, writes);
}

bool FlashJob::check_boot_code(const ImageProbe &image) {
    if (!load_image_chunk(*image.file, link_->compare_buffer(), 0, std::min(CHUNK_SIZE, image.size),
                          image.order))
        return fail(tr("Read rom file error!"));
    const BootCode wanted = chunk_boot_code(link_->compare_buffer());
    if (wanted == BootCode::Unknown)
        return true; // nothing to hold the cartridge's boot code against
    if (link_->read_block(CART_BASE, link_->transfer_buffer(), CHUNK_SIZE) != CHUNK_SIZE)
        return fail(tr("Read cartridge error!"));
    // A blank or unknown cartridge names no boot chip: nothing to warn of.
    const BootCode held = chunk_boot_code(link_->transfer_buffer());
    if (held == BootCode::Unknown || held == wanted)
        return true;
    result_.cartridge_boot_code = held;
    result_.image_boot_code = wanted;
    const QString warning =
        tr("Warning: the cartridge holds a game for the CIC %1 boot chip, the image is for CIC "
           "%2. A cartridge boots only games for the boot chip on its board: after this flash it "
           "may not start.")
            .arg(boot_code_name(held), boot_code_name(wanted));
    show(warning);
    if (!sink_->ask || sink_->ask(warning + QStringLiteral("\n\n") + tr("Flash it anyway?")))
        return true;
    return end_stopped(image.size);
}

bool FlashJob::compare_cartridge(const FlashPlan &plan, const ImageProbe &image,
                                 WritePlan &writes) {
    show(tr("Reading the cartridge to compare it with the image ..."));
    writes.unit = plan.sector_mode && plan.sector_size > 0 ? plan.sector_size : CHUNK_SIZE;
    writes.dirty.assign(size_t((image.size + writes.unit - 1) / writes.unit), false);
    const int64_t slice = slice_size(plan);
    const AlignedChunk second;
    progress(JobStage::Read, 0, image.size);
    for (int offset = 0; offset < image.size; offset += CHUNK_SIZE) {
        // Nothing has been erased yet: a Stop leaves the cartridge as it was.
        if (stopped_before_change(image.size))
            return false;
        const int expected = std::min(CHUNK_SIZE, image.size - offset);
        // Every chunk is read twice. A dirty contact can make a sector that
        // differs read as the image (skipped, it would stay wrong) or one
        // that holds the image read as different (erased for nothing): a
        // sector is skipped only when two reads found the image there, and
        // marked only when two reads found the same bytes. Reads that
        // disagree say nothing sure of the cartridge, so nothing is erased.
        switch (read_chunk_twice(*link_, CART_BASE + uint32_t(offset), link_->transfer_buffer(),
                                 second.data(), expected)) {
        case TwoReads::Agree:
            break;
        case TwoReads::Failed:
            return fail(tr("Read cartridge error!"));
        case TwoReads::Disagree:
            show(tr("The cartridge read differently twice at %1 KB while it was compared with "
                    "the image: nothing was erased or programmed.")
                     .arg(offset / 1024));
            return fail(unstable_contact_text(), JobOutcome::Unstable);
        }
        if (!load_image_chunk(*image.file, link_->compare_buffer(), offset, expected, image.order))
            return fail(tr("Read rom file error!"));
        // Slices past the image belong to no unit of it and are left alone.
        for (int64_t at = 0; at < CHUNK_SIZE && offset + at < image.size; at += slice) {
            if (std::memcmp(link_->transfer_buffer() + at, link_->compare_buffer() + at,
                            size_t(slice)) != 0)
                writes.dirty[size_t((offset + at) / writes.unit)] = true;
        }
        progress(JobStage::Read, offset + expected, image.size);
        // A chip-erase chip is erased whole at the first difference.
        if (!plan.sector_mode &&
            std::find(writes.dirty.begin(), writes.dirty.end(), true) != writes.dirty.end())
            break;
    }
    writes.changed = int(std::count(writes.dirty.begin(), writes.dirty.end(), true));
    for (size_t unit = 0; unit < writes.dirty.size(); ++unit) {
        if (writes.dirty[unit])
            writes.bytes +=
                std::min<int64_t>(writes.unit, image.size - int64_t(unit) * writes.unit);
    }
    result_.compared = true;
    result_.units_total = int(writes.dirty.size());
    return true;
}

FlashJob::WritePlan FlashJob::write_everything(const FlashPlan &plan,
                                               const ImageProbe &image) const {
    WritePlan writes;
    writes.unit = plan.sector_mode && plan.sector_size > 0 ? plan.sector_size : CHUNK_SIZE;
    writes.dirty.assign(size_t((image.size + writes.unit - 1) / writes.unit), true);
    writes.changed = int(writes.dirty.size());
    writes.bytes = image.size;
    return writes;
}

bool FlashJob::open_source(QFile &image_file) {
    if (image_data_.isNull())
        return open_image(image_file);
    image_buffer_.setData(image_data_);
    return image_buffer_.open(QIODevice::ReadOnly) || fail(tr("Read rom file error!"));
}

bool FlashJob::open_image(QFile &file) {
    QString why;
    FileKind kind = FileKind::Missing;
    if (open_image_file(file, image_path_, &why, &kind))
        return true;
    // What is wrong is the file: the device has not been asked anything.
    const QString name = visible_text(image_path_);
    if (kind == FileKind::Directory)
        return fail(tr("Can not flash %1: it is a folder.").arg(name));
    if (kind == FileKind::Other)
        return fail(tr("Can not flash %1: it is not a regular file (a pipe, a device or a socket).")
                        .arg(name));
    return fail(tr("Can not open %1: %2").arg(name, why));
}

bool FlashJob::probe_image(ImageProbe &image) {
    QIODevice &file = *image.file;
    // A regular file: its size is known without reading it to its end.
    const int64_t size = file.size();
    result_.total = size;
    const int probed = read_image(file, link_->compare_buffer(), FORMAT_PROBE_SIZE, 0);
    // The first two bytes decide: 80 37, 37 80 or 40 12.
    const ByteOrder order =
        probed >= 2 ? match_first_bytes(link_->compare_buffer(), 2) : ByteOrder::Unknown;
    if (order == ByteOrder::Unknown)
        return fail(tr("Unknow rom format."));
    image.order = order;
    if (size > MAX_IMAGE_SIZE)
        return fail(tr("Rom file too large."));
    // Its first bytes look like a ROM, but the console could not even boot
    // it: erasing a cartridge for it would only destroy what is there.
    if (size < BOOT_CODE_END)
        return fail(tr("Rom file too small: %1 bytes; a ROM image holds at least its header and "
                       "boot code (%2 bytes).")
                        .arg(size)
                        .arg(BOOT_CODE_END));
    image.size = int(size);
    return true;
}

bool FlashJob::fits_chip(const FlashPlan &plan, const ImageProbe &image) {
    // Past the chip's end the program commands would land nowhere (or wrap),
    // and the erase of a sector that does not exist never finishes: refuse
    // before anything is erased.
    if (plan.chip_size > 0) {
        if (image.size <= plan.chip_size)
            return true;
        show(tr("Rom file too large."));
        return fail(
            tr("Cause: the image (%1 KB) is larger than the cartridge's flash chip (%2 KB).")
                .arg(image.size / 1024)
                .arg(plan.chip_size / 1024));
    }
    // The ID does not tell the chip's size. A chip answers its ID anywhere
    // inside itself: asked where the image's last chunk goes, a chip that ends
    // before it gives none, and the image is refused before anything is
    // erased, not found out sectors later. Asked twice before a refusal, so
    // that one misread on a dirty contact does not refuse a good flash.
    const int last = (image.size - 1) / CHUNK_SIZE * CHUNK_SIZE;
    if (last == 0)
        return true;
    uint8_t id[ID_BLOCK_SIZE];
    std::memcpy(id, link_->transfer_buffer(), ID_BLOCK_SIZE);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const IdRead read = read_flash_id(*link_, CART_BASE + uint32_t(last));
        if (read != IdRead::Done)
            return fail(read == IdRead::NotSent ? tr("Send command error!")
                                                : tr("Read cartridge error!"));
        // The manufacturer and device words: the rest of the block may tell
        // of the sector it was read in (its protection).
        if (is_flash_id(link_->transfer_buffer()) &&
            std::memcmp(link_->transfer_buffer(), id, 4) == 0)
            return true;
    }
    show(tr("Rom file too large."));
    return fail(tr("Cause: the cartridge's flash chip, whose ID does not tell its size, does not "
                   "answer at %1 KB: the image (%2 KB) is larger than the chip.")
                    .arg(last / 1024)
                    .arg(image.size / 1024));
}

bool FlashJob::end_erase(EraseResult result, int image_size) {
    switch (result) {
    case EraseResult::Done:
        return true;
    case EraseResult::Canceled:
        return end_stopped(image_size);
    case EraseResult::NotSent:
        return fail(tr("Send command error!"));
    case EraseResult::ReadFailed:
        return fail(tr("Read erase status error!"));
    case EraseResult::EraseFailed:
        return fail(tr("Erase cartridge error!"));
    case EraseResult::TimedOut:
        break;
    }
    show(tr("Erase cartridge timeout!"));
    return fail(tr("The chip did not finish erasing. Power-cycle the cartridge before using it "
                   "again."));
}

EraseWatch FlashJob::erase_watch() {
    EraseWatch watch;
    watch.cancel = cancel_;
    watch.finishing = [this]() {
        show(tr("Stop pressed: the erase in progress is finished first, then the job "
                "stops ..."));
    };
    return watch;
}

bool FlashJob::erase_whole_chip(const FlashPlan &plan, int image_size) {
    show(tr("Erasing cartridge,please wait ..."));
    // Looked at after the line, so a Stop that came with it still finds the
    // cartridge as it was.
    if (stopped_before_change(image_size))
        return false;
    erase_sent_ = true;
    if (!erase_chip(*link_))
        return fail(tr("Send command error!"));
    Clock::time_point erase_start;
    EraseWatch watch = erase_watch();
    // The erase time covers the polls after the first one.
    watch.polled = [&](int polls) {
        if (polls == 0)
            erase_start = Clock::now();
        progress(JobStage::Erase, polls, CHIP_ERASE_PROGRESS_MAX);
    };
    const EraseResult result =
        wait_for_erase(*link_, CART_BASE, chip_erase_poll, plan.chip_erase_limit_ms, watch);
    if (!end_erase(result, image_size))
        return false;
    const int64_t erase_ms = elapsed_ms(erase_start);
    progress(JobStage::Erase, CHIP_ERASE_PROGRESS_MAX, CHIP_ERASE_PROGRESS_MAX);
    show(tr("Erase cartridge finished."));
    show(tr("Erase time: ") + QString::number(erase_ms / 1000) + QStringLiteral("S"));
    return true;
}

bool FlashJob::start_programming(const ImageProbe &image) {
    show(tr("Flashing cartridge,please wait ..."));
    show(tr("FILE: ") + visible_text(image_path_));
    show(tr("SIZE: ") + QString::number(image.size / 1024) + QStringLiteral("KB"));
    // Once per job: every payload of every chunk is enciphered with this key.
    if (!link_->fetch_transfer_key(link_->compare_buffer()))
        return fail(tr("Read transfer key error!"));
    link_->set_transfer_key(link_->compare_buffer());
    return true;
}

void FlashJob::program_image(const FlashPlan &plan, const ImageProbe &image,
                             const WritePlan &writes) {
    const int size = image.size;
    const int64_t slice = slice_size(plan);
    const qint64 total = writes.bytes;
    qint64 written = 0; // bytes of the image in the slices written so far
    progress(JobStage::Program, 0, total);
    const Clock::time_point flash_start = Clock::now();
    for (int offset = 0; offset < size; offset += CHUNK_SIZE) {
        qint64 bytes = 0;
        const Slices slices = chunk_slices(writes.dirty, writes.unit, slice, offset, size, bytes);
        // The cartridge was read to hold this chunk already; the read-back,
        // when on, looks at it all the same, so that its verdict covers the
        // whole of the image.
        if (bytes == 0 && !verify_)
            continue;
        // The middle of the chunk's work: shown before it starts.
        progress(JobStage::Program, written + bytes / 2, total);
        const ChunkResult chunk = flash_chunk(plan, image, offset, slices);
        if (chunk == ChunkResult::Ended)
            return;
        written += bytes;
        if (chunk == ChunkResult::Mismatch)
            note_check_error(offset);
        programmed_ = changed_only_ ? int(written) : std::min(offset + CHUNK_SIZE, size);
        sectors_written_ += sectors_ended(slices, writes.unit, slice, offset, size);
        if (cancel_requested()) {
            end_stopped(size);
            return;
        }
    }
    finish_programming(total, elapsed_ms(flash_start));
}

void FlashJob::note_check_error(int offset) {
    // One line per chunk at most, naming the chunk, not the word.
    const QString line = tr("Check error: ") + QString::number(offset / 1024) + tr(" KB");
    show(line);
    if (result_.outcome != JobOutcome::CheckMismatch) {
        result_.outcome = JobOutcome::CheckMismatch;
        result_.cause = line; // the first one
    }
}

void FlashJob::finish_programming(qint64 size, qint64 flash_ms) {
    progress(JobStage::Program, size, size);
    show(tr("Flash finished. Time: ") + QString::number(flash_ms / 1000) + tr("s"));
    // The bar full on a scale of its own: the job checks its end.
    progress(JobStage::Check, 100, 100);
    // Every chunk was programmed and every mismatch listed, but a cartridge that
    // does not hold the image is not a success.
    if (result_.outcome != JobOutcome::CheckMismatch)
        result_.outcome = JobOutcome::Success;
}

FlashJob::ChunkResult FlashJob::flash_chunk(const FlashPlan &plan, const ImageProbe &image,
                                            int offset, Slices slices) {
    const int expected = std::min(CHUNK_SIZE, image.size - offset);
    const bool writes = std::find(slices.begin(), slices.end(), true) != slices.end();
    ChunkResult result =
        writes ? write_chunk(plan, image, offset, expected, slices) : ChunkResult::Programmed;
    if (result != ChunkResult::Programmed || !verify_)
        return result;
    // The whole chunk is read back, the slices left alone too: what the
    // job reports is what the cartridge holds.
    result = verify_chunk(image, offset, expected, slices);
    // A cell that programmed wrong once (a marginal cell, a glitch on the
    // bus) usually takes it the next time: on a sector-erase chip the
    // chunk's sectors are erased and programmed again before the job gives
    // the chunk up. A chip-erase chip cannot erase one sector alone.
    for (int retry = 1;
         result == ChunkResult::Mismatch && plan.sector_mode && retry <= CHUNK_RETRIES; ++retry) {
        show(tr("Check error at %1 KB: its sector is erased and programmed again (retry %2 of "
                "%3).")
                 .arg(offset / 1024)
                 .arg(retry)
                 .arg(CHUNK_RETRIES));
        // Only the slices that read back wrong are written again.
        result = write_chunk(plan, image, offset, expected, slices);
        if (result == ChunkResult::Programmed)
            result = verify_chunk(image, offset, expected, slices);
    }
    return result;
}

FlashJob::ChunkResult FlashJob::write_chunk(const FlashPlan &plan, const ImageProbe &image,
                                            int offset, int expected, const Slices &slices) {
    const int slice = int(CHUNK_SIZE / int64_t(slices.size()));
    if (!load_image_chunk(*image.file, link_->transfer_buffer(), offset, expected, image.order)) {
        fail(tr("Read rom file error!"));
        return ChunkResult::Ended;
    }
    // Stop is looked at right before each step that changes the chip, after
    // the progress shown for the chunk, so a Stop that came with it programs
    // nothing more.
    if (stopped_before_change(image.size))
        return ChunkResult::Ended;
    // Every sector that starts inside a written slice (two for 64 KiB sectors
    // when both are written), each a step of its own that a Stop may come
    // before.
    for (const uint32_t sector : sector_erases_for_chunk(plan, offset)) {
        if (!slices[size_t(int64_t(sector - CART_BASE - uint32_t(offset)) / slice)])
            continue;
        erase_sent_ = true;
        if (!end_erase(erase_sector(*link_, sector, plan.sector_erase_limit_ms, erase_watch()),
                       image.size))
            return ChunkResult::Ended;
        if (stopped_before_change(image.size))
            return ChunkResult::Ended;
    }
    // Each run of written slices goes in one program command. It enciphers
    // the head of every payload in place: transfer_buffer is not the chunk
    // any more afterwards. Every slice is programmed right after this job
    // erased it, so its all-0xFF pieces (an image's padding) need not be sent.
    for (size_t first = 0; first < slices.size();) {
        if (!slices[first]) {
            ++first;
            continue;
        }
        size_t end = first;
        while (end < slices.size() && slices[end])
            ++end;
        const int at = int(first) * slice;
        if (!(link_->*plan.program)(CART_BASE + uint32_t(offset + at),
                                    link_->transfer_buffer() + at, int(end - first) * slice,
                                    ErasedPieces::Skip)) {
            fail(tr("Write cartridge error!"));
            return ChunkResult::Ended;
        }
        first = end;
    }
    return ChunkResult::Programmed;
}

FlashJob::ChunkResult FlashJob::verify_chunk(const ImageProbe &image, int offset, int expected,
                                             Slices &differing) {
    const uint32_t address = CART_BASE + uint32_t(offset);
    if (link_->read_block(address, link_->transfer_buffer(), CHUNK_SIZE) != CHUNK_SIZE) {
        fail(tr("Read cartridge error!"));
        return ChunkResult::Ended;
    }
    if (!load_image_chunk(*image.file, link_->compare_buffer(), offset, expected, image.order)) {
        fail(tr("Read rom file error!"));
        return ChunkResult::Ended;
    }
    const int slice = int(CHUNK_SIZE / int64_t(differing.size()));
    bool any = false;
    for (size_t i = 0; i < differing.size(); ++i) {
        const int at = int(i) * slice;
        // A slice past the image's end was not the job's to write.
        differing[i] = offset + at < image.size &&
                       std::memcmp(link_->transfer_buffer() + at, link_->compare_buffer() + at,
                                   size_t(slice)) != 0;
        any = any || differing[i];
    }
    return any ? ChunkResult::Mismatch : ChunkResult::Programmed;
}
