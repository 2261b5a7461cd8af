#include "dump_thread.h"

#include "cart_info.h"
#include "device.h"
#include "device_file.h"

#include <cstring>

namespace {
constexpr int HEADER_READ_SIZE = 1024;
static_assert(HEADER_READ_SIZE <= CHUNK_SIZE, "the header is read into the transfer buffer");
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
    while (copied < size) {
        // A window read that comes back short (or not at all) would leave
        // stale bytes in the rest of the buffer; such a chunk is never written.
        if (read_stream(transfer_buffer, CHUNK_SIZE, 0) < CHUNK_SIZE) {
            file.close();
            emit show(failed);
            emit error(0);
            return;
        }
        copied += CHUNK_SIZE;
        emit set_progress(copied, size);
        if (file.write(transfer_buffer, CHUNK_SIZE) < CHUNK_SIZE) {
            file.close();
            emit show(failed);
            emit error(0);
            return;
        }
        if (state_.cancel_flag.load() != 0) {
            file.close();
            emit show(tr("Dump rom canceled!"));
            emit error(0);
            return;
        }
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
