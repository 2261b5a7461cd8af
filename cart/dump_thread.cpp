#include "dump_thread.h"

#include "cart_info.h"
#include "chunk_writer.h"
#include "device.h"
#include "device_file.h"

#include <QFile>
#include <QFileInfo>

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
        fail(tr("Can not open device."));
        return;
    }
    device_init();
    const CartInfo info = read_header();
    // The dump goes to "<name>.partial" and takes the chosen name only once
    // its last chunk is written and closed: a dump that fails or is stopped
    // never leaves a short file under the name the user picked, nor
    // destroys a file that already had it.
    OutputFile file;
    if (!file.create(partial_path().toUtf8().constData())) {
        emit show(tr("Create file error!"));
        fail(os_cause(file));
        return;
    }
    const QString failed = tr("Dump rom error!");
    if (!start_stream(CART_BASE)) {
        // The device never got the read command: whatever the window holds
        // now is not this cartridge's ROM.
        end_unfinished(file, failed, device_cause());
        return;
    }
    switch (copy_stream(file, info.size)) {
    case StreamResult::Copied:
        break;
    case StreamResult::Failed:
        // A chunk that did not reach the file left the OS's reason behind;
        // otherwise the window read came back short.
        end_unfinished(file, failed, file.error_text().empty() ? device_cause() : os_cause(file));
        return;
    case StreamResult::Canceled:
        end_unfinished(file, tr("Dump rom canceled!"), QString());
        return;
    }
    emit set_progress(100, 100);
    if (!file.close()) {
        // Buffered bytes that never reached the file system: the file is short.
        end_unfinished(file, failed, os_cause(file));
        return;
    }
    if (!take_chosen_name())
        return;
    emit show(tr("Dump rom success!"));
    emit error(1);
}

QString DumpThread::partial_path() const {
    return file_path() + QStringLiteral(".partial");
}

QString DumpThread::os_cause(const OutputFile &file) {
    return tr("Cause: %1").arg(QString::fromStdString(file.error_text()));
}

QString DumpThread::device_cause() {
    return tr("Cause: the device stopped answering.");
}

void DumpThread::end_unfinished(OutputFile &file, const QString &text, const QString &cause) {
    file.close();
    emit show(text);
    if (!cause.isEmpty())
        emit show(cause);
    // A write the file system cut short (a full disk) can leave part of a
    // chunk behind; the ".partial" file keeps whole chunks only, so that it
    // is always the cartridge's first bytes and never a torn chunk.
    qint64 kept = QFileInfo(partial_path()).size();
    if (kept % CHUNK_SIZE != 0 && QFile::resize(partial_path(), kept - kept % CHUNK_SIZE))
        kept -= kept % CHUNK_SIZE;
    emit show(tr("The dump did not finish: %1 keeps the %2 KB read so far; %3 was not changed.")
                  .arg(partial_path(), QString::number(kept / 1024), file_path()));
    emit error(0);
}

bool DumpThread::take_chosen_name() {
    // QFile::rename never replaces a file, so an older file of that name
    // goes first; should the rename then fail, the whole dump is still there
    // under its ".partial" name.
    const QString target = file_path();
    QFile partial(partial_path());
    if ((QFile::exists(target) && !QFile::remove(target)) || !partial.rename(target)) {
        emit show(tr("Dump rom error!"));
        emit show(tr("Cause: %1").arg(partial.errorString()));
        emit show(
            tr("The whole dump is in %1; %2 could not be replaced.").arg(partial_path(), target));
        emit error(0);
        return false;
    }
    return true;
}

void DumpThread::fail(const QString &text) {
    emit show(text);
    emit error(0);
}

CartInfo DumpThread::read_header() {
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
    emit show(tr("FILE: ") + file_path());
    emit show(tr("SIZE: ") + QString::number(info.size / 1024) + QStringLiteral("KB"));
    return info;
}

DumpThread::StreamResult DumpThread::copy_stream(OutputFile &file, int32_t size) {
    // The data window stays open for the whole stream (one read per chunk
    // instead of an open, a read and a close); it is let go on every way out.
    // Should it not open, read_stream opens it per chunk instead.
    struct StreamWindow {
        StreamWindow() { hold_stream_window(); }
        ~StreamWindow() { release_stream_window(); }
    } window;

    ChunkWriter writer(
        [&file](const uint8_t *data, int length) { return file.write(data, length) == length; },
        CHUNK_SIZE);
    bool in_flight = false;
    // Ends the chunk in flight: its write result first, then Stop, as if the
    // chunk had been read and written before anything else happened.
    const auto finish_chunk = [&]() {
        if (!in_flight)
            return StreamResult::Copied;
        in_flight = false;
        if (!writer.wait())
            return StreamResult::Failed;
        if (state_.cancel_flag.load() != 0)
            return StreamResult::Canceled;
        return StreamResult::Copied;
    };

    // Two buffers take turns: one is read into while the other is written.
    uint8_t *const buffers[2] = {transfer_buffer, compare_buffer};
    int turn = 0;
    for (int32_t copied = 0; copied < size;) {
        uint8_t *const chunk = buffers[turn];
        turn ^= 1;
        const int got = read_stream(chunk, CHUNK_SIZE, 0);
        const StreamResult previous = finish_chunk();
        if (previous != StreamResult::Copied)
            return previous;
        // A window read that comes back short (or not at all) would leave
        // stale bytes in the rest of the buffer; such a chunk is never written.
        if (got < CHUNK_SIZE)
            return StreamResult::Failed;
        copied += CHUNK_SIZE;
        emit set_progress(copied, size);
        writer.submit(chunk);
        in_flight = true;
    }
    return finish_chunk();
}
