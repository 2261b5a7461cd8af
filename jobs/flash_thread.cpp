#include "flash_thread.h"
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

int32_t check_mode = 0;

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
int read_image(QFile &file, uint8_t *buffer, int count, int64_t offset) {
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
bool load_image_chunk(QFile &file, uint8_t *buffer, int64_t offset, int expected, ByteOrder order) {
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

} // namespace

FlashThread::FlashThread(QObject *parent) : QThread(parent) {}

FlashThread::~FlashThread() = default;

void FlashThread::canceled() {
    state_.cancel_flag.store(1);
}

void FlashThread::fail(const QString &text) {
    emit show(text);
    if (const QString gone = device_gone_text(); !gone.isEmpty())
        emit show(gone);
    emit error(0);
}

void FlashThread::end_canceled(int image_size) {
    // The chip keeps what was programmed before Stop; whoever plugs the
    // cartridge into a console next should know it is not the image.
    const QString programmed = QString::number(programmed_ / 1024);
    const QString total = QString::number(image_size / 1024);
    if (!erase_sent_)
        emit show(tr("Flash stopped before anything was erased: the cartridge is unchanged."));
    else if (programmed_ < image_size)
        emit show(tr("Flash stopped: %1 KB of %2 KB programmed; the cartridge holds a partial "
                     "image.")
                      .arg(programmed, total));
    else
        emit show(tr("Flash stopped after its last chunk: all %1 KB are programmed.").arg(total));
    emit set_progress(image_size, image_size);
    emit error(0);
}

bool FlashThread::stopped_before_change(int image_size) {
    if (state_.cancel_flag.load() == 0)
        return false;
    end_canceled(image_size);
    return true;
}

bool FlashThread::wait_for_idle_chip() {
    const IdleResult idle =
        wait_until_idle(chip_erase_time_limit_ms(), &state_.cancel_flag, [this]() {
            emit show(tr("The flash chip is still busy with an earlier erase; waiting for it to "
                         "finish ..."));
        });
    if (idle == IdleResult::Idle)
        return true;
    if (idle == IdleResult::Canceled)
        emit error(0); // nothing of this job's own runs on the chip: stop at once
    else if (idle == IdleResult::NeverSettled)
        fail(tr("The flash chip did not become ready. Nothing was erased or written. Power-cycle "
                "the cartridge before trying again."));
    else
        fail(idle == IdleResult::NotSent ? tr("Send command error!") : tr("Read cartridge error!"));
    return false;
}

bool FlashThread::identify() {
    const IdRead id = read_flash_id();
    if (id != IdRead::Done) {
        // A command that cannot be written means the device stopped answering;
        // going on would read old answers as new ones.
        fail(id == IdRead::NotSent ? tr("Send command error!") : tr("Read cartridge error!"));
        return false;
    }
    if (!is_flash_id()) {
        fail(tr("Can not find flash cartridge."));
        return false;
    }
    emit show(tr("Find flash cartridge."));
    return true;
}

bool FlashThread::end_erase(EraseResult result, int image_size) {
    switch (result) {
    case EraseResult::Done:
        return true;
    case EraseResult::Canceled:
        end_canceled(image_size);
        break;
    case EraseResult::NotSent:
        fail(tr("Send command error!"));
        break;
    case EraseResult::ReadFailed:
        fail(tr("Read erase status error!"));
        break;
    case EraseResult::EraseFailed:
        fail(tr("Erase cartridge error!"));
        break;
    case EraseResult::TimedOut:
        emit show(tr("Erase cartridge timeout!"));
        fail(tr("The chip did not finish erasing. Power-cycle the cartridge before using it "
                "again."));
        break;
    }
    return false;
}

EraseWatch FlashThread::erase_watch() {
    EraseWatch watch;
    watch.cancel = &state_.cancel_flag;
    watch.finishing = [this]() {
        emit show(tr("Stop pressed: the erase in progress is finished first, then the job "
                     "stops ..."));
    };
    return watch;
}

bool FlashThread::erase_whole_chip(const FlashPlan &plan, int image_size) {
    emit show(tr("Erasing cartridge,please wait ..."));
    // Looked at after the line, so a Stop that came with it still finds the
    // cartridge as it was.
    if (stopped_before_change(image_size))
        return false;
    erase_sent_ = true;
    if (!erase_chip()) {
        fail(tr("Send command error!"));
        return false;
    }
    Clock::time_point erase_start;
    EraseWatch watch = erase_watch();
    // The erase time covers the polls after the first one.
    watch.polled = [&](int polls) {
        if (polls == 0)
            erase_start = Clock::now();
        emit set_progress(polls, CHIP_ERASE_PROGRESS_MAX);
    };
    const EraseResult result =
        wait_for_erase(CART_BASE, chip_erase_poll, plan.chip_erase_limit_ms, watch);
    if (!end_erase(result, image_size))
        return false;
    const int64_t erase_ms = elapsed_ms(erase_start);
    emit set_progress(CHIP_ERASE_PROGRESS_MAX, CHIP_ERASE_PROGRESS_MAX);
    emit show(tr("Erase cartridge finished."));
    emit show(tr("Erase time: ") + QString::number(erase_ms / 1000) + QStringLiteral("S"));
    return true;
}

void FlashThread::run() {
    programmed_ = 0;
    erase_sent_ = false;
    if (!find_device("N64")) {
        fail(tr("Can not open device."));
        return;
    }
    // The image is read through this one handle for the whole job: a file
    // renamed over its name meanwhile is not mixed in. Opened before the
    // device hears anything, so a file that is no image costs no command.
    QFile image_file;
    if (!open_image(image_file))
        return;
    // One job per device: a second process's commands would corrupt this one's
    // answers. Held until run() returns.
    DeviceLock lock;
    if (const QString busy = claim_device(lock); !busy.isEmpty()) {
        fail(busy);
        return;
    }
    if (!device_init()) {
        fail(tr("Send command error!"));
        return;
    }
    if (!wait_for_idle_chip() || !identify())
        return;
    // The ID block in transfer_buffer decides how the chip is erased and
    // programmed, once, before the buffer is reused for the image.
    const FlashPlan plan = flash_plan(transfer_buffer);
    ImageProbe image;
    image.file = &image_file;
    if (!probe_image(image))
        return;
    // Past the chip's end the program commands would land nowhere (or wrap),
    // and the erase of a sector that does not exist never finishes: refuse
    // before anything is erased.
    if (plan.chip_size > 0 && image.size > plan.chip_size) {
        emit show(tr("Rom file too large."));
        fail(tr("Cause: the image (%1 KB) is larger than the cartridge's flash chip (%2 KB).")
                 .arg(image.size / 1024)
                 .arg(plan.chip_size / 1024));
        return;
    }
    // A Stop during the identification or the probes (a slow link) ends the
    // job with the cartridge untouched.
    if (stopped_before_change(image.size))
        return;
    if (!plan.sector_mode && !erase_whole_chip(plan, image.size))
        return;

    emit show(tr("Flashing cartridge,please wait ..."));
    emit show(tr("FILE: ") + visible_text(file_path()));
    emit show(tr("SIZE: ") + QString::number(image.size / 1024) + QStringLiteral("KB"));
    // Once per job: every payload of every chunk is enciphered with this key.
    if (!fetch_transfer_key(compare_buffer)) {
        fail(tr("Read transfer key error!"));
        return;
    }
    set_transfer_key(compare_buffer);
    program_image(plan, image);
}

bool FlashThread::open_image(QFile &file) {
    QString why;
    FileKind kind = FileKind::Missing;
    if (open_image_file(file, file_path(), &why, &kind))
        return true;
    // What is wrong is the file: the device has not been asked anything.
    const QString name = visible_text(file_path());
    if (kind == FileKind::Directory)
        fail(tr("Can not flash %1: it is a folder.").arg(name));
    else if (kind == FileKind::Other)
        fail(tr("Can not flash %1: it is not a regular file (a pipe, a device or a socket).")
                 .arg(name));
    else
        fail(tr("Can not open %1: %2").arg(name, why));
    return false;
}

bool FlashThread::probe_image(ImageProbe &image) {
    QFile &file = *image.file;
    // A regular file: its size is known without reading it to its end.
    const int64_t size = file.size();
    const int probed = read_image(file, compare_buffer, FORMAT_PROBE_SIZE, 0);
    // The first two bytes decide: 80 37, 37 80 or 40 12.
    const ByteOrder order = probed >= 2 ? match_first_bytes(compare_buffer, 2) : ByteOrder::Unknown;
    if (order == ByteOrder::Unknown) {
        fail(tr("Unknow rom format."));
        return false;
    }
    image.order = order;
    if (size > MAX_IMAGE_SIZE) {
        fail(tr("Rom file too large."));
        return false;
    }
    // Its first bytes look like a ROM, but the console could not even boot
    // it: erasing a cartridge for it would only destroy what is there.
    if (size < BOOT_CODE_END) {
        fail(tr("Rom file too small: %1 bytes; a ROM image holds at least its header and boot "
                "code (%2 bytes).")
                 .arg(size)
                 .arg(BOOT_CODE_END));
        return false;
    }
    image.size = int(size);
    return true;
}

void FlashThread::program_image(const FlashPlan &plan, const ImageProbe &image) {
    const bool verify = check_mode != 0;
    const int size = image.size;
    emit set_progress(0, size);
    const Clock::time_point flash_start = Clock::now();
    bool check_failed = false;
    for (int offset = 0; offset < size; offset += CHUNK_SIZE) {
        const ChunkResult result = flash_chunk(plan, image, offset, verify);
        if (result == ChunkResult::Mismatch) {
            // One line per chunk at most, naming the chunk, not the word.
            emit show(tr("Check error: ") + QString::number(offset / 1024) + tr(" KB"));
            check_failed = true;
        } else if (result == ChunkResult::Ended) {
            return;
        }
        programmed_ = std::min(offset + CHUNK_SIZE, size);
        if (state_.cancel_flag.load() != 0) {
            end_canceled(size);
            return;
        }
    }
    emit set_progress(size, size);
    const int64_t flash_ms = elapsed_ms(flash_start);
    emit show(tr("Flash finished. Time: ") + QString::number(flash_ms / 1000) + tr("s"));
    emit set_progress(100, 100);
    // Every chunk was programmed and every mismatch listed, but a cartridge that
    // does not hold the image is not a success.
    emit error(check_failed ? 0 : 1);
}

FlashThread::ChunkResult FlashThread::flash_chunk(const FlashPlan &plan, const ImageProbe &image,
                                                  int offset, bool verify) {
    const uint32_t address = CART_BASE + uint32_t(offset);
    const int expected = std::min(CHUNK_SIZE, image.size - offset);
    if (!load_image_chunk(*image.file, transfer_buffer, offset, expected, image.order)) {
        fail(tr("Read rom file error!"));
        return ChunkResult::Ended;
    }
    // The middle of the chunk: shown before the chunk's work starts.
    emit set_progress(offset + CHUNK_SIZE / 2, image.size);

    // Stop is looked at right before each step that changes the chip, after
    // the progress signal above, so a Stop that came with it programs nothing
    // more.
    if (stopped_before_change(image.size))
        return ChunkResult::Ended;
    // Every sector that starts inside the chunk (two for 64 KiB sectors),
    // each a step of its own that a Stop may come before.
    for (const uint32_t sector : sector_erases_for_chunk(plan, offset)) {
        erase_sent_ = true;
        if (!end_erase(erase_sector(sector, plan.sector_erase_limit_ms, erase_watch()), image.size))
            return ChunkResult::Ended;
        if (stopped_before_change(image.size))
            return ChunkResult::Ended;
    }
    // Enciphers the head of every payload in place: transfer_buffer is not
    // the chunk any more afterwards.
    if (!plan.program(address, transfer_buffer, CHUNK_SIZE)) {
        fail(tr("Write cartridge error!"));
        return ChunkResult::Ended;
    }
    if (!verify)
        return ChunkResult::Programmed;
    if (read_block(address, transfer_buffer, CHUNK_SIZE) != CHUNK_SIZE) {
        fail(tr("Read cartridge error!"));
        return ChunkResult::Ended;
    }
    if (!load_image_chunk(*image.file, compare_buffer, offset, expected, image.order)) {
        fail(tr("Read rom file error!"));
        return ChunkResult::Ended;
    }
    return std::memcmp(transfer_buffer, compare_buffer, CHUNK_SIZE) == 0 ? ChunkResult::Programmed
                                                                         : ChunkResult::Mismatch;
}
