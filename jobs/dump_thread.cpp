#include "dump_thread.h"

#include "cart_info.h"
#include "chunk_writer.h"
#include "destination.h"
#include "device.h"
#include "device_claim.h"
#include "device_file.h"
#include "device_lock.h"
#include "native_path.h"
#include "visible_text.h"
#include "volumes.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
constexpr int HEADER_READ_SIZE = 1024;
static_assert(HEADER_READ_SIZE <= CHUNK_SIZE, "the header is read into the transfer buffer");
static_assert(CHUNK_SIZE == ImageDigester::PIECE, "a chunk is one fingerprinted piece");

// Where a chunk goes once it is read, each stage on a thread of its own so
// that neither holds up the next read: the file, in the order its name asks
// for, and (when wanted) the digests. A chunk is handed to both and stays
// untouched until both are done with it.
class ChunkStages {
public:
    ChunkStages(OutputFile &file, ByteOrder wanted, bool digest, const QVector<qint64> &checkpoints,
                std::unique_ptr<ImageDigester> &digester)
        : file_(file), wanted_(wanted), digest_(digest), checkpoints_(checkpoints),
          digester_(digester),
          writer_([this](const uint8_t *data, int length) { return write(data, length); },
                  CHUNK_SIZE) {}

    // The first chunk tells the order the device delivers, from its first word.
    void submit(const uint8_t *chunk) {
        if (first_) {
            first_ = false;
            from_ = match_first_bytes(chunk, FIRST_WORD_SIZE);
            // A name that asks for no order, or data that is no image, keeps the
            // device's order.
            to_ = wanted_ == ByteOrder::Unknown || from_ == ByteOrder::Unknown ? from_ : wanted_;
            if (from_ != to_)
                scratch_.resize(CHUNK_SIZE);
            if (digest_) {
                digester_ = std::make_unique<ImageDigester>(from_, checkpoints_);
                ImageDigester *const d = digester_.get();
                hasher_ = std::make_unique<ChunkWriter>(
                    [d](const uint8_t *data, int length) {
                        d->add(data, length);
                        return true;
                    },
                    CHUNK_SIZE);
            }
        }
        writer_.submit(chunk);
        if (hasher_)
            hasher_->submit(chunk);
    }
    bool wait() {
        const bool hashed = !hasher_ || hasher_->wait();
        return writer_.wait() && hashed;
    }
    ByteOrder file_order() const { return to_; }

private:
    // On the writer thread: the chunk itself, or a converted copy of it.
    bool write(const uint8_t *data, int length) {
        if (from_ != to_) {
            std::memcpy(scratch_.data(), data, size_t(length));
            convert_byte_order(scratch_.data(), length, from_, to_);
            data = scratch_.data();
        }
        return file_.write(data, length) == length;
    }

    OutputFile &file_;
    const ByteOrder wanted_;
    const bool digest_;
    const QVector<qint64> &checkpoints_;
    std::unique_ptr<ImageDigester> &digester_;
    bool first_ = true;
    ByteOrder from_ = ByteOrder::Unknown, to_ = ByteOrder::Unknown;
    std::vector<uint8_t> scratch_;
    // Declared before the writer, so the writer (whose thread reads the
    // members above) is destroyed first and the hasher after it.
    std::unique_ptr<ChunkWriter> hasher_;
    ChunkWriter writer_;
};

} // namespace

DumpThread::DumpThread(QObject *parent) : QThread(parent) {}

DumpThread::~DumpThread() = default;

void DumpThread::canceled() {
    state_.cancel_flag.store(1);
}

void DumpThread::run() {
    // Refused before the device hears anything: the cartridge is not read
    // for a dump that could never be written.
    if (!destination_is_a_file())
        return;
    if (!find_device("N64")) {
        fail(tr("Can not open device."));
        return;
    }
    if (!destination_off_device())
        return;
    // One job per device: a second process's commands would corrupt this one's
    // answers. Held until run() returns.
    DeviceLock lock;
    if (const QString busy = claim_device(lock); !busy.isEmpty()) {
        fail(busy);
        return;
    }
    // The dump goes to "<name>.partial" and takes the chosen name only once
    // its last chunk is written and on the disk: a dump that fails or is
    // stopped never leaves a short file under the name the user picked, nor
    // destroys a file that already had it. The file is made before the first
    // command, so a name that cannot be written costs the device nothing.
    OutputFile file;
    if (!create_partial(file))
        return;
    device_init();
    const CartInfo info = read_header();
    const int32_t first_part = plan_catalogue(info);
    const QString failed = tr("Dump rom error!");
    if (!start_stream(CART_BASE)) {
        // The device never got the read command: whatever the window holds
        // now is not this cartridge's ROM.
        end_unfinished(file, failed, device_cause());
        return;
    }
    switch (copy_stream(file, info, first_part)) {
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
    // On the disk before it takes the name: after a power cut the name holds
    // the whole dump or the earlier file, never an empty one.
    if (!file.sync()) {
        end_unfinished(file, failed, os_cause(file));
        return;
    }
    if (!take_chosen_name(file))
        return;
    emit show(tr("Dump rom success!"));
    emit error(1);
}

QString DumpThread::partial_path() const {
    return target_ + QStringLiteral(".partial");
}

bool DumpThread::destination_is_a_file() {
    // The name as the user gave it, links followed: "/dev/stdout" on a pipe
    // is a pipe. A pipe, a device, a socket or a folder is no dump file:
    // opening a pipe without a reader waits for ever, /dev/null swallows the
    // dump while the job reports success.
    if (!kind_takes_a_dump(file_path(), true))
        return false;
    // A link is followed to the file it names, which is what the dump
    // replaces, beside it; the link stays a link.
    const std::string resolved = resolve_links(native_path(file_path()).toStdString());
    if (resolved.empty()) {
        fail(tr("Can not dump into %1: its links do not lead to a file.")
                 .arg(visible_text(file_path())));
        return false;
    }
    target_ = path_from_native(QByteArray::fromStdString(resolved));
    // The ".partial" name itself is never followed: whatever stands there is
    // replaced by a new file, unless it is a folder or a special file.
    if (!kind_takes_a_dump(target_, true) || !kind_takes_a_dump(partial_path(), false))
        return false;
    if (is_standard_stream(resolved)) {
        // The file the log itself goes to ("/dev/stdout" redirected to it).
        fail(tr("Can not dump into %1: it is this program's own standard input, output or error.")
                 .arg(visible_text(file_path())));
        return false;
    }
    if (is_read_only(resolved)) {
        fail(tr("Can not dump into %1: it is read-only.").arg(visible_text(file_path())));
        return false;
    }
    return true;
}

bool DumpThread::kind_takes_a_dump(const QString &path, bool follow_links) {
    const FileKind kind = file_kind(native_path(path).constData(), follow_links);
    // A folder would only be found at the very end, when the finished dump
    // cannot take its name.
    if (kind == FileKind::Directory) {
        fail(tr("Can not dump into %1: it is a folder.").arg(visible_text(path)));
        return false;
    }
    if (kind == FileKind::Other) {
        fail(tr("Can not dump into %1: it is not a regular file (a pipe, a device or a "
                "socket).")
                 .arg(visible_text(path)));
        return false;
    }
    return true;
}

bool DumpThread::destination_off_device() {
    // The device's own files are its mailbox and windows: a dump written there
    // would be sent to it as commands, and any other file on that drive is
    // lost when the device next answers. The folder decides, as the file
    // itself need not exist yet; the file, once made, is checked again.
    const QByteArray folder = native_path(QFileInfo(target_).path());
    if (!same_volume(folder.toStdString(), device_root))
        return true;
    fail(tr("Can not dump into %1: it is on the device's own drive; choose a folder elsewhere.")
             .arg(visible_text(file_path())));
    return false;
}

bool DumpThread::create_partial(OutputFile &file) {
    switch (file.create_fresh(native_path(partial_path()).constData())) {
    case OutputFile::Fresh::Created:
        break;
    case OutputFile::Fresh::Busy:
        fail(tr("Can not dump into %1: another dump is being written to it.")
                 .arg(visible_text(file_path())));
        return false;
    case OutputFile::Fresh::Failed:
        emit show(tr("Create file error!"));
        fail(os_cause(file));
        return false;
    }
    // What was opened, not the name: a mount that appeared under the folder
    // since it was looked at is caught here.
    if (file.volume().has_value() && file.volume() == device_volume()) {
        file.close();
        fail(tr("Can not dump into %1: it is on the device's own drive; choose a folder "
                "elsewhere.")
                 .arg(visible_text(file_path())));
        return false;
    }
    return true;
}

QString DumpThread::os_cause(const OutputFile &file) {
    return tr("Cause: %1").arg(QString::fromStdString(file.error_text()));
}

QString DumpThread::device_cause() {
    QString gone = device_gone_text();
    return gone.isEmpty() ? tr("Cause: the device stopped answering.") : gone;
}

void DumpThread::end_unfinished(OutputFile &file, const QString &text, const QString &cause) {
    // A write the file system cut short (a full disk) can leave part of a
    // chunk behind; the ".partial" file keeps whole chunks only, so that it
    // is always the cartridge's first bytes and never a torn chunk.
    int64_t kept = std::max<int64_t>(file.size(), 0);
    if (kept % CHUNK_SIZE != 0 && file.truncate(kept - kept % CHUNK_SIZE))
        kept -= kept % CHUNK_SIZE;
    file.close();
    emit show(text);
    if (!cause.isEmpty())
        emit show(cause);
    emit show(tr("The dump did not finish: %1 keeps the %2 KB read so far; %3 was not changed.")
                  .arg(visible_text(partial_path()), QString::number(kept / 1024),
                       visible_text(file_path())));
    emit error(0);
}

bool DumpThread::take_chosen_name(OutputFile &file) {
    // The finished dump takes the name in one step, replacing an older file
    // of that name; should that fail, the whole dump is still there under its
    // ".partial" name. Only the file this job wrote is ever renamed: a name
    // that stands for something else by now is left alone.
    const QByteArray partial = native_path(partial_path());
    if (!file.is_named(partial.constData())) {
        file.close();
        emit show(tr("Dump rom error!"));
        fail(tr("Cause: %1 was replaced while the dump was written; %2 was not changed.")
                 .arg(visible_text(partial_path()), visible_text(file_path())));
        return false;
    }
    std::string why;
    const bool moved = replace_file(partial.constData(), native_path(target_).constData(), &why);
    file.close();
    if (!moved) {
        emit show(tr("Dump rom error!"));
        emit show(tr("Cause: %1").arg(QString::fromStdString(why)));
        emit show(tr("The whole dump is in %1; %2 could not be replaced.")
                      .arg(visible_text(partial_path()), visible_text(file_path())));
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
        // The title and the file name are outside text: their control
        // characters are shown written out, never sent to the log as they are.
        emit show(tr("Title: ") + visible_text(info.title));
        emit show(tr("SERIAL: ") + info.serial);
        emit show(tr("YEAR: ") + info.year);
    }
    emit show(tr("FILE: ") + visible_text(file_path()));
    emit show(tr("SIZE: ") + QString::number(info.size / 1024) + QStringLiteral("KB"));
    return info;
}

int32_t DumpThread::plan_catalogue(const CartInfo &info) {
    // transfer_buffer still holds the header read_header just read.
    game_code_ = header_game_code(transfer_buffer);
    const Catalogue &catalogue = catalogue_ != nullptr ? *catalogue_ : Catalogue::builtin();
    catalogued_sizes_ = catalogue.sizes_of(game_code_);
    digester_.reset();
    file_order_ = ByteOrder::Unknown;
    CartInfo table;
    if (!catalogued_size_first_ || catalogued_sizes_.isEmpty() ||
        parse_cart_header(transfer_buffer, table))
        return 0;
    const qint64 largest = catalogued_sizes_.last();
    if (largest >= info.size || largest % CHUNK_SIZE != 0)
        return 0;
    emit show(tr("Catalogue: %1 is catalogued at %2KB; reading that much first.")
                  .arg(visible_text(game_code_))
                  .arg(largest / 1024));
    return int32_t(largest);
}

void DumpThread::show_reading_on(int32_t first_part, int32_t size) {
    emit show(tr("Catalogue: no catalogued dump of %1 matches these %2KB (a hack, a prototype, "
                 "another revision or a bad read); reading on to %3KB so nothing is lost.")
                  .arg(visible_text(game_code_))
                  .arg(first_part / 1024)
                  .arg(size / 1024));
}

bool DumpThread::first_part_catalogued(int32_t first_part) const {
    const Catalogue &catalogue = catalogue_ != nullptr ? *catalogue_ : Catalogue::builtin();
    for (const ImageDigests &d : digester_->at_checkpoints()) {
        if (d.size == first_part)
            return catalogue.find(d).found();
    }
    return false;
}

DumpThread::StreamResult DumpThread::copy_stream(OutputFile &file, const CartInfo &info,
                                                 int32_t first_part) {
    // The data window stays open for the whole stream (one read per chunk
    // instead of an open, a read and a close); it is let go on every way out.
    // Should it not open, read_stream opens it per chunk instead.
    struct StreamWindow {
        StreamWindow() { hold_stream_window(); }
        ~StreamWindow() { release_stream_window(); }
    } window;

    ChunkStages stages(file, order_for_file_name(file_path()),
                       full_digests_ || !catalogued_sizes_.isEmpty() || first_part > 0,
                       catalogued_sizes_, digester_);
    bool in_flight = false;
    // Ends the chunk in flight: its write result first, then Stop, as if the
    // chunk had been read and written before anything else happened.
    const auto finish_chunk = [&]() {
        if (!in_flight)
            return StreamResult::Copied;
        in_flight = false;
        if (!stages.wait())
            return StreamResult::Failed;
        if (state_.cancel_flag.load() != 0)
            return StreamResult::Canceled;
        return StreamResult::Copied;
    };

    // Two buffers take turns: one is read into while the other is written.
    uint8_t *const buffers[2] = {transfer_buffer, compare_buffer};
    int turn = 0;
    int32_t size = first_part > 0 ? first_part : info.size;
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
        stages.submit(chunk);
        file_order_ = stages.file_order();
        in_flight = true;
        if (copied == first_part && size < info.size) {
            // The first part is decided on once every byte of it is digested.
            const StreamResult done = finish_chunk();
            if (done != StreamResult::Copied || first_part_catalogued(first_part))
                return done;
            show_reading_on(first_part, info.size);
            size = info.size;
        }
    }
    return finish_chunk();
}
