#include "flash_thread.h"

#include "device.h"
#include "flash_chip.h"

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

// Exchanges bytes 2k and 2k+1: big-endian (80 37) images become the order in
// which the device takes data (37 80).
void swap_byte_pairs(uint8_t *buffer, int count) {
    for (int i = 0; i + 1 < count; i += 2) {
        const uint8_t first = buffer[i];
        buffer[i] = buffer[i + 1];
        buffer[i + 1] = first;
    }
}

// Reads the chunk of the image at offset into buffer, in the order it is
// programmed in. Only the image's own bytes (expected of them) count; the rest
// of a last partial chunk is made the erased state, identically for the copy
// that is programmed and the one it is compared with. False when the image
// delivers fewer bytes than it did when it was measured.
bool load_image_chunk(const char *path, uint8_t *buffer, int64_t offset, int expected,
                      bool swap_bytes) {
    const int count = read_device_file(path, buffer, CHUNK_SIZE, offset);
    if (count < expected)
        return false;
    if (expected < CHUNK_SIZE)
        std::memset(buffer + expected, ERASED_BYTE, size_t(CHUNK_SIZE - expected));
    if (swap_bytes)
        swap_byte_pairs(buffer, CHUNK_SIZE);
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
    emit error(0);
}

void FlashThread::end_canceled(int image_size) {
    emit set_progress(image_size, image_size);
    emit error(0);
}

bool FlashThread::wait_for_idle_chip() {
    const IdleResult idle =
        wait_until_idle(chip_erase_time_limit_ms(), &state_.cancel_flag, [this]() {
            emit show(tr("The flash chip is still busy with an earlier erase; waiting for it to "
                         "finish ..."));
        });
    switch (idle) {
    case IdleResult::Idle:
        return true;
    case IdleResult::Canceled:
        // Nothing of this job's own is running on the chip: stop at once.
        emit error(0);
        return false;
    case IdleResult::ReadFailed:
        fail(tr("Read cartridge error!"));
        return false;
    case IdleResult::NotSent:
        fail(tr("Send command error!"));
        return false;
    case IdleResult::NeverSettled:
        fail(tr("The flash chip did not become ready. Nothing was erased or written. Power-cycle "
                "the cartridge before trying again."));
        return false;
    }
    return false;
}

bool FlashThread::identify() {
    switch (read_flash_id()) {
    case IdRead::Done:
        break;
    case IdRead::NotSent:
        // A command that cannot be written means the device stopped answering;
        // going on would read old answers as new ones.
        fail(tr("Send command error!"));
        return false;
    case IdRead::ReadFailed:
        fail(tr("Read cartridge error!"));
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
        return false;
    case EraseResult::NotSent:
        fail(tr("Send command error!"));
        return false;
    case EraseResult::ReadFailed:
        fail(tr("Read erase status error!"));
        return false;
    case EraseResult::EraseFailed:
        fail(tr("Erase cartridge error!"));
        return false;
    case EraseResult::TimedOut:
        emit show(tr("Erase cartridge timeout!"));
        fail(tr("The chip did not finish erasing. Power-cycle the cartridge before using it "
                "again."));
        return false;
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

bool FlashThread::erase_whole_chip(int image_size) {
    emit show(tr("Erasing cartridge,please wait ..."));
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
        wait_for_erase(CART_BASE, chip_erase_poll, chip_erase_time_limit_ms(), watch);
    if (!end_erase(result, image_size))
        return false;
    const int64_t erase_ms = elapsed_ms(erase_start);
    emit set_progress(CHIP_ERASE_PROGRESS_MAX, CHIP_ERASE_PROGRESS_MAX);
    emit show(tr("Erase cartridge finished."));
    emit show(tr("Erase time: ") + QString::number(erase_ms / 1000) + QStringLiteral("S"));
    return true;
}

void FlashThread::run() {
    state_.cancel_flag.store(0);
    const bool verify = check_mode != 0;

    if (!find_device("N64")) {
        fail(tr("Can not open device."));
        return;
    }
    if (!device_init()) {
        fail(tr("Send command error!"));
        return;
    }
    if (!wait_for_idle_chip() || !identify())
        return;

    // The platform layer takes UTF-8, so any name the file dialog returns opens.
    const QByteArray path_bytes = file_path().toUtf8();
    const char *path = path_bytes.constData();

    // Size probe: whole pieces until a short one. It stops as soon as the image
    // is known to be too large rather than reading a huge file to its end.
    int64_t image_size = 0;
    for (;;) {
        const int count = read_device_file(path, compare_buffer, CHUNK_SIZE, image_size);
        if (count > 0)
            image_size += count;
        if (count < CHUNK_SIZE || image_size > MAX_IMAGE_SIZE)
            break;
    }

    const bool sector_mode = ::sector_mode(transfer_buffer);

    bool swap_bytes = false;
    const int probed = read_device_file(path, compare_buffer, FORMAT_PROBE_SIZE, 0);
    if (probed >= 2 && compare_buffer[0] == 0x37 && compare_buffer[1] == 0x80) {
        swap_bytes = false;
    } else if (probed >= 2 && compare_buffer[0] == 0x80 && compare_buffer[1] == 0x37) {
        swap_bytes = true;
    } else {
        fail(tr("Unknow rom format."));
        return;
    }
    if (image_size > MAX_IMAGE_SIZE) {
        fail(tr("Rom file too large."));
        return;
    }
    const int size = int(image_size);

    if (!sector_mode && !erase_whole_chip(size))
        return;

    emit show(tr("Flashing cartridge,please wait ..."));
    emit show(tr("FILE: ") + file_path());
    emit show(tr("SIZE: ") + QString::number(size / 1024) + QStringLiteral("KB"));

    // Once per job: every payload of every chunk is enciphered with this key.
    if (!fetch_transfer_key(compare_buffer)) {
        fail(tr("Read transfer key error!"));
        return;
    }
    set_transfer_key(compare_buffer);

    emit set_progress(0, size);
    const Clock::time_point flash_start = Clock::now();
    bool check_failed = false;
    for (int64_t offset = 0; offset < image_size; offset += CHUNK_SIZE) {
        const uint32_t address = CART_BASE + uint32_t(offset);
        const int expected = int(std::min<int64_t>(CHUNK_SIZE, image_size - offset));
        if (!load_image_chunk(path, transfer_buffer, offset, expected, swap_bytes)) {
            fail(tr("Read rom file error!"));
            return;
        }
        // The middle of the chunk: shown before the chunk's work starts.
        emit set_progress(int(offset) + CHUNK_SIZE / 2, size);

        if (sector_mode && !end_erase(erase_sector(address, erase_watch()), size))
            return;

        // Enciphers the head of every payload in place: transfer_buffer is not
        // the chunk any more afterwards.
        const bool sent = sector_mode ? program_data_buffered(address, transfer_buffer, CHUNK_SIZE)
                                      : program_data(address, transfer_buffer, CHUNK_SIZE);
        if (!sent) {
            fail(tr("Write cartridge error!"));
            return;
        }

        if (verify) {
            if (read_block(address, transfer_buffer, CHUNK_SIZE) != CHUNK_SIZE) {
                fail(tr("Read cartridge error!"));
                return;
            }
            if (!load_image_chunk(path, compare_buffer, offset, expected, swap_bytes)) {
                fail(tr("Read rom file error!"));
                return;
            }
            // One line per chunk at most, naming the chunk, not the word.
            if (std::memcmp(transfer_buffer, compare_buffer, CHUNK_SIZE) != 0) {
                emit show(tr("Check error: ") + QString::number(offset / 1024) + tr(" KB"));
                check_failed = true;
            }
        }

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
