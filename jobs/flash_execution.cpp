// The flash job's plan carried out: the erases (the chip whole, or sector by
// sector right before a chunk is programmed), the programming and the
// read-back with its retries, to the job's last line.
#include "flash_job.h"
#include "rom_image_source.h"
#include "visible_text.h"

#include "device.h"
#include "flash_chip.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

int64_t elapsed_ms(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

} // namespace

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
    tell_step(JobStep::Erasing, 0);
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
    tell_step(JobStep::Erasing, 1);
    tell_cells(0, image_size, CellState::Erased);
    show(tr("Erase cartridge finished."));
    show(tr("Erase time: ") + QString::number(erase_ms / 1000) + QStringLiteral("S"));
    return true;
}

bool FlashJob::start_programming(const ImageProbe &image) {
    show(tr("Flashing cartridge,please wait ..."));
    show(tr("FILE: ") + visible_text(request_.path));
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
    const qint64 total = writes.bytes;
    qint64 written = 0; // bytes of the image in the slices written so far
    progress(JobStage::Program, 0, total);
    const Clock::time_point flash_start = Clock::now();
    for (int offset = 0; offset < size; offset += CHUNK_SIZE) {
        const ChunkWrite chunk_plan = chunk_write(plan, writes, offset, size);
        const qint64 bytes = chunk_plan.bytes;
        // The cartridge was read to hold this chunk already; the read-back,
        // when on, looks at it all the same, so that its verdict covers the
        // whole of the image.
        if (bytes == 0 && !request_.read_back)
            continue;
        // The middle of the chunk's work: shown before it starts.
        progress(JobStage::Program, written + bytes / 2, total);
        const ChunkResult chunk = flash_chunk(plan, image, offset, chunk_plan.slices);
        if (chunk == ChunkResult::Ended)
            return;
        written += bytes;
        if (chunk == ChunkResult::Mismatch)
            note_check_error(offset);
        programmed_ = changed_only_ ? int(written) : std::min(offset + CHUNK_SIZE, size);
        sectors_written_ += chunk_plan.units_ended;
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
    if (!request_.read_back)
        show(tr("Not read back: what was written was not compared with the image."));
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
    // The slices this job wrote in the chunk, retries included: their cells
    // are read back or failed; the others stay as the comparison left them.
    Slices touched = slices;
    ChunkResult result =
        writes ? write_chunk(plan, image, offset, expected, slices) : ChunkResult::Programmed;
    if (result != ChunkResult::Programmed || !request_.read_back)
        return result;
    const auto tell_read_back = [&](const Slices &differing) {
        const int64_t slice = CHUNK_SIZE / int64_t(touched.size());
        for (size_t i = 0; i < touched.size(); ++i) {
            const int64_t at = offset + int64_t(i) * slice;
            if (at >= image.size)
                continue;
            const int64_t bytes = std::min<int64_t>(slice, image.size - at);
            if (differing[i])
                tell_cells(at, bytes, CellState::Failed);
            else if (touched[i])
                tell_cells(at, bytes, CellState::ReadBack);
        }
    };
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
        for (size_t i = 0; i < slices.size(); ++i)
            touched[i] = touched[i] || slices[i];
        result = write_chunk(plan, image, offset, expected, slices);
        if (result == ChunkResult::Programmed)
            result = verify_chunk(image, offset, expected, slices);
    }
    if (result != ChunkResult::Ended)
        tell_read_back(result == ChunkResult::Mismatch ? slices : Slices(slices.size(), false));
    return result;
}

FlashJob::ChunkResult FlashJob::write_chunk(const FlashPlan &plan, const ImageProbe &image,
                                            int offset, int expected, const Slices &slices) {
    if (!image.source->load_chunk(link_->transfer_buffer(), offset, expected)) {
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
    for (const uint32_t sector : chunk_erases(plan, offset, slices)) {
        erase_sent_ = true;
        // Retries erase again: the count grows with them.
        const int index = erases_done_ + 1;
        const int count = std::max(erases_planned_, index);
        tell_step(JobStep::Erasing, erases_done_, index, count);
        if (!end_erase(erase_sector(*link_, sector, plan.sector_erase_limit_ms, erase_watch()),
                       image.size))
            return ChunkResult::Ended;
        ++erases_done_;
        tell_step(JobStep::Erasing, erases_done_, index, count);
        tell_cells(int64_t(sector - CART_BASE), cell_bytes_, CellState::Erased);
        if (stopped_before_change(image.size))
            return ChunkResult::Ended;
    }
    // Each run of written slices goes in one program command. It enciphers
    // the head of every payload in place: transfer_buffer is not the chunk
    // any more afterwards. Every slice is programmed right after this job
    // erased it, so its all-0xFF pieces (an image's padding) need not be sent.
    tell_step(JobStep::Programming, program_done_);
    for (const ProgramRun &run : program_runs(slices)) {
        if (!(link_->*plan.program)(CART_BASE + uint32_t(offset + run.at),
                                    link_->transfer_buffer() + run.at, run.count,
                                    ErasedPieces::Skip)) {
            fail(tr("Write cartridge error!"));
            return ChunkResult::Ended;
        }
        // Of the image: the run may reach past its end.
        const int64_t bytes = std::min<int64_t>(run.count, image.size - (offset + run.at));
        program_done_ += bytes;
        tell_step(JobStep::Programming, program_done_);
        tell_cells(offset + run.at, bytes, CellState::Written);
    }
    return ChunkResult::Programmed;
}

FlashJob::ChunkResult FlashJob::verify_chunk(const ImageProbe &image, int offset, int expected,
                                             Slices &differing) {
    const uint32_t address = CART_BASE + uint32_t(offset);
    tell_step(JobStep::ReadingBack, read_back_done_);
    if (link_->read_block(address, link_->transfer_buffer(), CHUNK_SIZE) != CHUNK_SIZE) {
        fail(tr("Read cartridge error!"));
        return ChunkResult::Ended;
    }
    read_back_done_ += expected;
    tell_step(JobStep::ReadingBack, read_back_done_);
    if (!image.source->load_chunk(link_->compare_buffer(), offset, expected)) {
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
