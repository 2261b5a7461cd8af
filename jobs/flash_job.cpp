// The flash job from the device to its plan: finding and claiming the
// device, the image and its checks, the chip's identification and the
// comparison with the cartridge. flash_execution.cpp carries the plan out.
#include "flash_job.h"
#include "cart_image_reader.h"
#include "rom_image_source.h"
#include "visible_text.h"

#include "device.h"
#include "device_claim.h"
#include "device_file.h"
#include "device_lock.h"
#include "flash_chip.h"
#include "n64_image.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The boot code the first BOOT_CODE_END bytes of a chunk in the device's
// order (37 80) were written for.
BootCode chunk_boot_code(const uint8_t *device_order) {
    QByteArray head(reinterpret_cast<const char *>(device_order), BOOT_CODE_END);
    convert_byte_order(reinterpret_cast<uint8_t *>(head.data()), BOOT_CODE_END, ByteOrder::V64,
                       ByteOrder::Z64);
    return identify_boot_code(boot_code_crc32(head));
}

} // namespace

FlashJob::FlashJob(FlashRequest request) : request_(std::move(request)) {}

void FlashJob::show(const QString &text) const {
    if (sink_->line)
        sink_->line(text);
}

void FlashJob::progress(JobStage stage, qint64 done, qint64 total) const {
    if (sink_->progress)
        sink_->progress(stage, done, total);
}

void FlashJob::tell_plan(const FlashPlan &plan, int image_size, const WritePlan *writes) {
    cell_bytes_ = unit_size(plan);
    const int cells = int((image_size + cell_bytes_ - 1) / cell_bytes_);
    const bool compares = request_.write == FlashWrite::Changed;
    erases_planned_ = writes != nullptr ? writes->changed : cells;
    if (!sink_->plan)
        return;
    JobPlan p;
    p.cell_bytes = cell_bytes_;
    p.cells = cells;
    p.total_bytes = image_size;
    if (compares)
        p.work.append({JobStep::Reading, image_size, false, 0});
    const bool writes_any = writes == nullptr || writes->changed > 0;
    if (writes_any) {
        if (plan.sector_mode) {
            p.work.append({JobStep::Erasing, erases_planned_, false, 0});
        } else {
            // One erase of the whole chip, as costly as erasing its sectors.
            const qint64 sectors = plan.chip_size > 0 && plan.sector_size > 0
                                       ? plan.chip_size / plan.sector_size
                                       : qint64(cells);
            p.work.append({JobStep::Erasing, 1, true, sectors});
        }
        p.work.append(
            {JobStep::Programming, writes != nullptr ? writes->bytes : image_size, false, 0});
        if (request_.read_back)
            p.work.append({JobStep::ReadingBack, image_size, false, 0});
    }
    sink_->plan(p);
}

void FlashJob::tell_step(JobStep step, qint64 done, int index, int count) const {
    if (!sink_->step)
        return;
    JobPoint point;
    point.step = step;
    point.done = done;
    point.index = index;
    point.count = count;
    sink_->step(point);
}

void FlashJob::tell_cells(int64_t from, int64_t bytes, CellState state) const {
    if (!sink_->cells || bytes <= 0)
        return;
    const int first = int(from / cell_bytes_);
    const int last = int((from + bytes - 1) / cell_bytes_);
    sink_->cells({first, last - first + 1, state});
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
    cell_bytes_ = CHUNK_SIZE;
    erases_done_ = 0;
    erases_planned_ = 0;
    program_done_ = 0;
    read_back_done_ = 0;
    tell_step(JobStep::Searching, 0);
    {
        // The image is read through this one handle for the whole job: a file
        // renamed over its name meanwhile is not mixed in.
        RomImageSource source;
        // One job per device: a second process's commands would corrupt this
        // one's answers. Held until the job ends.
        DeviceLock lock;
        const DeviceSearch search = search_device(sink, request_.device);
        note_search(result_, search);
        if (search.pick != DevicePick::Picked) {
            fail(search.pick == DevicePick::NoneFound
                     ? tr("Can not open device.")
                     : device_choice_text(search.pick, request_.device));
        } else {
            // The job's own link to the device it found.
            DeviceLink link(search.device, sink.clock);
            link_ = &link;
            note_device(result_, link);
            // The device's folder held for the job's commands, with the same
            // checks per command (device.h); let go before the lock.
            const DeviceFolderHold folder(link);
            if (open_device(source, lock) && wait_for_idle_chip() && identify())
                flash_identified(source);
            link_ = nullptr;
        }
        source.close();
    }
    result_.bytes_done = programmed_;
    result_.flash.cartridge_changed = erase_sent_;
    if (result_.succeeded())
        result_.cause.clear();
    sink_ = nullptr;
    cancel_ = nullptr;
    return std::exchange(result_, JobResult());
}

bool FlashJob::open_device(RomImageSource &source, DeviceLock &lock) {
    // Opened before the device hears anything, so a file that is no image
    // costs no command.
    if (!open_source(source))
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

void FlashJob::flash_identified(RomImageSource &source) {
    // The ID block in transfer_buffer decides how the chip is erased and
    // programmed, once, before the buffer is reused for the image.
    const FlashPlan plan = flash_plan(link_->transfer_buffer());
    ImageProbe image;
    image.source = &source;
    if (!probe_image(image) || !fits_chip(plan, image))
        return;
    tell_plan(plan, image.size, nullptr);
    // A Stop during the identification or the probes (a slow link) ends the
    // job with the cartridge untouched.
    if (stopped_before_change(image.size) || !check_boot_code(image))
        return;
    result_.flash.read_back = request_.read_back;
    std::vector<bool> differing;
    if (request_.write == FlashWrite::Changed && !compare_cartridge(plan, image, differing))
        return;
    // A chip-erase chip is erased whole, so all of the image is written.
    const WritePlan writes = plan_writes(plan, image.size, request_.write, differing);
    tell_plan(plan, image.size, &writes);
    // The units the comparison found holding the image are left alone.
    if (request_.write == FlashWrite::Changed) {
        for (size_t unit = 0; unit < writes.dirty.size(); ++unit)
            if (!writes.dirty[unit])
                tell_cells(int64_t(unit) * writes.unit, writes.unit, CellState::Unchanged);
    }
    if (request_.write == FlashWrite::Changed) {
        result_.flash.compared = true;
        result_.flash.units_total = writes.units_total();
        result_.flash.sector_units = plan.sector_mode;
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
                     .arg(writes.skipped())
                     .arg(writes.units_total())
                     .arg(writes.changed));
        }
    }
    result_.flash.units_written = writes.changed;
    if (!plan.sector_mode && !erase_whole_chip(plan, image.size))
        return;
    if (start_programming(image))
        program_image(plan, image, writes);
}

bool FlashJob::check_boot_code(const ImageProbe &image) {
    if (!image.source->load_chunk(link_->compare_buffer(), 0, std::min(CHUNK_SIZE, image.size)))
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
    result_.flash.cartridge_boot_code = held;
    result_.flash.image_boot_code = wanted;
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
                                 std::vector<bool> &differing) {
    show(tr("Reading the cartridge to compare it with the image ..."));
    const int64_t slice = slice_size(plan);
    differing.assign(size_t((image.size + slice - 1) / slice), false);
    // Every chunk is read twice. A dirty contact can make a sector that
    // differs read as the image (skipped, it would stay wrong) or one that
    // holds the image read as different (erased for nothing): a sector is
    // skipped only when two reads found the image there, and marked only when
    // two reads found the same bytes. Reads that disagree say nothing sure of
    // the cartridge, so nothing is erased.
    CartImageReader reader(*link_, *image.source, image.size, CartImageReader::Order::Device,
                           slice);
    progress(JobStage::Read, 0, image.size);
    tell_step(JobStep::Reading, 0);
    for (int offset = 0; offset < image.size; offset += CHUNK_SIZE) {
        // Nothing has been erased yet: a Stop leaves the cartridge as it was.
        if (stopped_before_change(image.size))
            return false;
        const ChunkMatch match = reader.read(offset);
        switch (match) {
        case ChunkMatch::Same:
            break;
        case ChunkMatch::Differs:
            // Slices past the image belong to no unit of it and are left alone.
            for (int64_t at = 0; at < CHUNK_SIZE && offset + at < image.size; at += slice) {
                if (std::memcmp(reader.cart() + at, reader.image() + at, size_t(slice)) != 0)
                    differing[size_t((offset + at) / slice)] = true;
            }
            break;
        case ChunkMatch::CartFailed:
            return fail(tr("Read cartridge error!"));
        case ChunkMatch::Unstable:
            show(tr("The cartridge read differently twice at %1 KB while it was compared with "
                    "the image: nothing was erased or programmed.")
                     .arg(offset / 1024));
            return fail(unstable_contact_text(), JobOutcome::Unstable);
        case ChunkMatch::ImageFailed:
            return fail(tr("Read rom file error!"));
        }
        progress(JobStage::Read, offset + reader.expected(offset), image.size);
        tell_step(JobStep::Reading, offset + reader.expected(offset));
        // A chip-erase chip is erased whole at the first difference.
        if (!plan.sector_mode && match == ChunkMatch::Differs)
            break;
    }
    return true;
}

bool FlashJob::open_source(RomImageSource &source) {
    if (request_.image_data.isNull())
        return open_image(source);
    return source.open_bytes(request_.image_data) || fail(tr("Read rom file error!"));
}

bool FlashJob::open_image(RomImageSource &source) {
    QString why;
    FileKind kind = FileKind::Missing;
    if (source.open_file(request_.path, &why, &kind))
        return true;
    // What is wrong is the file: the device has not been asked anything.
    const QString name = visible_text(request_.path);
    if (kind == FileKind::Directory)
        return fail(tr("Can not flash %1: it is a folder.").arg(name));
    if (kind == FileKind::Other)
        return fail(tr("Can not flash %1: it is not a regular file (a pipe, a device or a socket).")
                        .arg(name));
    return fail(tr("Can not open %1: %2").arg(name, why));
}

bool FlashJob::probe_image(ImageProbe &image) {
    // The first two bytes decide: 80 37, 37 80 or 40 12.
    const ByteOrder order = image.source->probe();
    const int64_t size = image.source->size();
    result_.total = size;
    if (order == ByteOrder::Unknown)
        return fail(tr("Unknow rom format."));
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
    switch (chip_fit(plan, image.size)) {
    case ChipFit::Fits:
        return true;
    case ChipFit::TooLarge:
        show(tr("Rom file too large."));
        return fail(
            tr("Cause: the image (%1 KB) is larger than the cartridge's flash chip (%2 KB).")
                .arg(image.size / 1024)
                .arg(plan.chip_size / 1024));
    case ChipFit::Unknown:
        break;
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
