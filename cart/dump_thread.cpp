#include "dump_thread.h"

#include "cart_info.h"
#include "device.h"
#include "device_file.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace {
constexpr int HEADER_READ_SIZE = 1024;
static_assert(HEADER_READ_SIZE <= CHUNK_SIZE, "the header is read into the transfer buffer");

// Writes chunks to the output file on a thread of its own, so that reading the
// next chunk from the device overlaps writing this one to disk. One chunk at a
// time is in flight; the job waits for it before it reuses the buffer, before
// it emits the next chunk's progress and before it decides to stop, so the file
// always ends on whole chunks exactly as if the two had run one after another.
class ChunkWriter {
public:
    explicit ChunkWriter(OutputFile &file) : file_(file), thread_([this] { loop(); }) {}
    ~ChunkWriter() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    ChunkWriter(const ChunkWriter &) = delete;
    ChunkWriter &operator=(const ChunkWriter &) = delete;

    void submit(const uint8_t *chunk) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending_ = chunk;
        }
        wake_.notify_all();
    }
    // Waits for the chunk in flight; false once any write fell short.
    bool wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return pending_ == nullptr; });
        return !failed_;
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return quit_ || pending_ != nullptr; });
            if (pending_ == nullptr)
                return;
            const uint8_t *chunk = pending_;
            const bool skip = failed_; // nothing goes after a short write
            lock.unlock();
            const bool ok = skip || file_.write(chunk, CHUNK_SIZE) == CHUNK_SIZE;
            lock.lock();
            failed_ = failed_ || !ok;
            pending_ = nullptr;
            wake_.notify_all();
        }
    }

    OutputFile &file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    const uint8_t *pending_ = nullptr;
    bool failed_ = false;
    bool quit_ = false;
    std::thread thread_; // last: starts once everything above is set up
};
} // namespace

DumpThread::DumpThread(QObject *parent) : QThread(parent) {}

DumpThread::~DumpThread() = default;

void DumpThread::canceled() {
    state_.cancel_flag.store(1);
}

void DumpThread::run() {
    state_.cancel_flag.store(0);

    if (!find_device("N64")) {
        emit show(tr("Can not open device."));
        emit error(0);
        return;
    }
    device_init();

    CartInfo info;
    // Cleared first, so a header read that delivers nothing is "not
    // recognised" instead of a guess from the previous job's bytes.
    std::memset(transfer_buffer, 0, HEADER_READ_SIZE);
    read_block(CART_BASE, transfer_buffer, HEADER_READ_SIZE);
    emit show(tr("Dumping cartridge,please wait ..."));

    if (parse_cart_header(transfer_buffer, info)) {
        emit show(tr("Title: ") + info.title);
        emit show(tr("SERIAL: ") + info.serial);
        emit show(tr("YEAR: ") + info.year);
    }
    const QString path = file_path();
    emit show(tr("FILE: ") + path);
    emit show(tr("SIZE: ") + QString::number(info.size / 1024) + QStringLiteral("KB"));

    OutputFile file;
    if (!file.create(path.toUtf8().constData())) {
        emit show(tr("Create file error!"));
        emit error(0);
        return;
    }

    const QString failed = tr("Dump rom error!");
    if (!start_stream(CART_BASE)) {
        // The device never got the read command: whatever the window holds
        // now is not this cartridge's ROM.
        file.close();
        emit show(failed);
        emit error(0);
        return;
    }

    // The data window stays open for the whole stream (one read per chunk
    // instead of an open, a read and a close); it is let go on every way out.
    // Should it not open, read_stream opens it per chunk instead.
    struct StreamWindow {
        StreamWindow() { hold_stream_window(); }
        ~StreamWindow() { release_stream_window(); }
    } window;

    const int32_t size = info.size;
    int32_t copied = 0;
    {
        ChunkWriter writer(file);
        bool in_flight = false;
        const auto stop = [&](const QString &text) {
            writer.wait(); // the file is closed with no write in flight
            file.close();
            emit show(text);
            emit error(0);
        };
        // Ends the chunk in flight: its write result first, then Stop, as if
        // the chunk had been read and written before anything else happened.
        const auto finish_chunk = [&]() {
            if (!in_flight)
                return true;
            in_flight = false;
            if (!writer.wait()) {
                stop(failed);
                return false;
            }
            if (state_.cancel_flag.load() != 0) {
                stop(tr("Dump rom canceled!"));
                return false;
            }
            return true;
        };

        // Two buffers take turns: one is read into while the other is written.
        uint8_t *const buffers[2] = {transfer_buffer, compare_buffer};
        int turn = 0;
        while (copied < size) {
            uint8_t *const chunk = buffers[turn];
            turn ^= 1;
            const int got = read_stream(chunk, CHUNK_SIZE, 0);
            if (!finish_chunk())
                return;
            // A window read that comes back short (or not at all) would leave
            // stale bytes in the rest of the buffer; such a chunk is never written.
            if (got < CHUNK_SIZE) {
                stop(failed);
                return;
            }
            copied += CHUNK_SIZE;
            emit set_progress(copied, size);
            writer.submit(chunk);
            in_flight = true;
        }
        if (!finish_chunk())
            return;
    }

    emit set_progress(100, 100);
    if (!file.close()) {
        // Buffered bytes that never reached the file system: the file is short.
        emit show(failed);
        emit error(0);
        return;
    }
    emit show(tr("Dump rom success!"));
    emit error(1);
}
