#include "dump_job.h"

#include "aligned_chunk.h"
#include "majority_vote.h"

#include "cart_info.h"
#include "chunk_writer.h"
#include "destination.h"
#include "device.h"
#include "device_claim.h"
#include "device_file.h"
#include "device_lock.h"
#include "file_names.h"
#include "native_path.h"
#include "visible_text.h"
#include "volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <utility>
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
                std::shared_ptr<ImageDigester> &digester)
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
                digester_ = std::make_shared<ImageDigester>(from_, checkpoints_, to_);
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
    ByteOrder device_order() const { return from_; }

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
    std::shared_ptr<ImageDigester> &digester_;
    bool first_ = true;
    ByteOrder from_ = ByteOrder::Unknown, to_ = ByteOrder::Unknown;
    std::vector<uint8_t> scratch_;
    // Declared before the writer, so the writer (whose thread reads the
    // members above) is destroyed first and the hasher after it.
    std::unique_ptr<ChunkWriter> hasher_;
    ChunkWriter writer_;
};

} // namespace

JobResult DumpJob::run(const JobSink &sink, const std::atomic<int> &cancel) {
    sink_ = &sink;
    cancel_ = &cancel;
    target_.clear();
    device_found_ = false;
    digester_.reset();
    game_code_.clear();
    header_stem_.clear();
    result_ = JobResult();
    if (dump()) {
        result_.outcome = JobOutcome::Success;
        result_.cause.clear();
    }
    result_.digests = std::move(digester_);
    digester_.reset();
    link_ = nullptr;
    sink_ = nullptr;
    cancel_ = nullptr;
    return std::exchange(result_, JobResult());
}

bool DumpJob::dump() {
    // Refused before the device hears anything: the cartridge is not read
    // for a dump that could never be written.
    if (!(into_folder_ ? destination_is_a_folder() : destination_is_a_file()))
        return false;
    const DeviceSearch search = search_device(*sink_, device_);
    if (search.pick != DevicePick::Picked)
        return fail(search.pick == DevicePick::NoneFound
                        ? tr("Can not open device.")
                        : device_choice_text(search.pick, device_));
    // The job's own link to the device it found, for as long as dump() runs.
    DeviceLink link(search.device, sink_->clock);
    link_ = &link;
    note_device(result_, link);
    if (!destination_off_device())
        return false;
    // One job per device: a second process's commands would corrupt this one's
    // answers. Held until the job ends.
    DeviceLock lock;
    if (!claim(lock))
        return false;
    device_found_ = true;
    // The dump goes to "<name>.partial" and takes the chosen name only once
    // its last chunk is written and on the disk: a dump that fails or is
    // stopped never leaves a short file under the name the user picked, nor
    // destroys a file that already had it. The file is made before the first
    // command, so a name that cannot be written costs the device nothing; in
    // a folder it is named after the header, so it is made once that is read.
    OutputFile file;
    if (!into_folder_ && !create_partial(file))
        return false;
    return dump_into(file);
}

bool DumpJob::dump_into(OutputFile &file) {
    link_->init();
    bool stable = true;
    const CartInfo info = read_header(stable);
    // A header that reads differently twice says nothing sure of the
    // cartridge's size or code: nothing more is read.
    if (!stable) {
        if (!file.is_open()) {
            show(tr("Dump rom error!"));
            show(unstable_contact_text());
            return end(JobOutcome::Unstable, unstable_contact_text());
        }
        return end_unfinished(file, JobOutcome::Unstable, tr("Dump rom error!"),
                              unstable_contact_text());
    }
    result_.header = to_big_endian(
        QByteArray(reinterpret_cast<const char *>(link_->transfer_buffer()), CART_HEADER_SIZE),
        match_first_bytes(link_->transfer_buffer(), FIRST_WORD_SIZE));
    if (into_folder_ && !name_in_folder(file, info))
        return false;
    const int32_t first_part = plan_catalogue(info);
    const QString failed = tr("Dump rom error!");
    if (!link_->start_stream(CART_BASE)) {
        // The device never got the read command: whatever the window holds
        // now is not this cartridge's ROM.
        return end_unfinished(file, failure(), failed, device_cause());
    }
    switch (copy_stream(file, info, first_part)) {
    case StreamResult::Copied:
        break;
    case StreamResult::Failed:
        // A chunk that did not reach the file left the OS's reason behind;
        // otherwise the window read came back short.
        return end_unfinished(file, failure(), failed,
                              file.error_text().empty() ? device_cause() : os_cause(file));
    case StreamResult::Canceled:
        return end_unfinished(file, JobOutcome::Stopped, tr("Dump rom canceled!"), QString());
    }
    if (!prove(file))
        return false;
    // The bar full on a scale of its own: the job checks its end.
    progress(100, 100, JobStage::Check);
    // On the disk before it takes the name: after a power cut the name holds
    // the whole dump or the earlier file, never an empty one.
    if (!file.sync())
        return end_unfinished(file, failure(), failed, os_cause(file));
    if (!(into_folder_ ? take_free_name(file) : take_chosen_name(file)))
        return false;
    result_.file = target_;
    show(tr("Dump rom success!"));
    return true;
}

bool DumpJob::fail(const QString &text) {
    show(text);
    return end(failure(), text);
}

bool DumpJob::end(JobOutcome outcome, const QString &cause) {
    result_.outcome = outcome;
    result_.cause = cause;
    return false;
}

JobOutcome DumpJob::failure() const {
    // Only the device this job holds counts: before it is found there is no
    // drive to have gone.
    return device_found_ && link_->gone() ? JobOutcome::DeviceGone : JobOutcome::Failed;
}

void DumpJob::show(const QString &text) const {
    if (sink_->line)
        sink_->line(text);
}

void DumpJob::progress(qint64 done, qint64 total, JobStage stage) const {
    if (sink_->progress)
        sink_->progress(stage, done, total);
}

QString DumpJob::partial_path() const {
    return target_ + QStringLiteral(".partial");
}

bool DumpJob::destination_is_a_file() {
    // A pipe, a device, a socket or a folder is no dump file: opening a pipe
    // without a reader waits for ever, /dev/null swallows the dump while the
    // job reports success. A link is followed to the file it names, which is
    // what the dump replaces, beside it; the link stays a link.
    const DestinationCheck check = check_destination(native_path(file_path()).toStdString());
    target_ = path_from_native(QByteArray::fromStdString(check.resolved));
    const QString at = path_from_native(QByteArray::fromStdString(check.at));
    switch (check.problem) {
    case DestinationProblem::None:
        return true;
    case DestinationProblem::Folder:
    case DestinationProblem::NotRegular:
        return fail(kind_refusal(at, check.problem == DestinationProblem::Folder));
    case DestinationProblem::Unresolvable:
        return fail(tr("Can not dump into %1: its links do not lead to a file.")
                        .arg(visible_text(file_path())));
    case DestinationProblem::StandardStream:
        // The file the log itself goes to ("/dev/stdout" redirected to it).
        return fail(
            tr("Can not dump into %1: it is this program's own standard input, output or error.")
                .arg(visible_text(file_path())));
    case DestinationProblem::ReadOnly:
        break;
    }
    return fail(tr("Can not dump into %1: it is read-only.").arg(visible_text(file_path())));
}

QString DumpJob::kind_refusal(const QString &path, bool folder) {
    // A folder would only be found at the very end, when the finished dump
    // cannot take its name.
    if (folder)
        return tr("Can not dump into %1: it is a folder.").arg(visible_text(path));
    return tr("Can not dump into %1: it is not a regular file (a pipe, a device or a "
              "socket).")
        .arg(visible_text(path));
}

bool DumpJob::destination_off_device() {
    // The device's own files are its mailbox and windows: a dump written there
    // would be sent to it as commands, and any other file on that drive is
    // lost when the device next answers. The folder decides, as the file
    // itself need not exist yet; the file, once made, is checked again.
    const QByteArray folder = native_path(QFileInfo(target_).path());
    if (!same_volume(folder.toStdString(), link_->root()))
        return true;
    return fail(
        tr("Can not dump into %1: it is on the device's own drive; choose a folder elsewhere.")
            .arg(visible_text(file_path())));
}

bool DumpJob::claim(DeviceLock &lock) {
    DeviceLock::Result taken = DeviceLock::Result::Unavailable;
    const QString refused = claim_device(*link_, lock, &taken);
    if (refused.isEmpty())
        return true;
    show(refused);
    return end(taken == DeviceLock::Result::Busy ? JobOutcome::DeviceBusy : JobOutcome::Failed,
               refused);
}

bool DumpJob::create_partial(OutputFile &file) {
    switch (file.create_fresh(native_path(partial_path()).constData())) {
    case OutputFile::Fresh::Created:
        break;
    case OutputFile::Fresh::Busy:
        return fail(tr("Can not dump into %1: another dump is being written to it.")
                        .arg(visible_text(file_path())));
    case OutputFile::Fresh::Failed:
        show(tr("Create file error!"));
        return fail(os_cause(file));
    }
    // What was opened, not the name: a mount that appeared under the folder
    // since it was looked at is caught here.
    if (file.volume().has_value() && file.volume() == link_->volume()) {
        file.close();
        return fail(tr("Can not dump into %1: it is on the device's own drive; choose a folder "
                       "elsewhere.")
                        .arg(visible_text(file_path())));
    }
    return true;
}

QString DumpJob::os_cause(const OutputFile &file) {
    return tr("Cause: %1").arg(QString::fromStdString(file.error_text()));
}

QString DumpJob::device_cause() const {
    QString gone = device_gone_text(*link_);
    return gone.isEmpty() ? tr("Cause: the device stopped answering.") : gone;
}

bool DumpJob::end_unfinished(OutputFile &file, JobOutcome outcome, const QString &text,
                             const QString &cause) {
    // A write the file system cut short (a full disk) can leave part of a
    // chunk behind; the ".partial" file keeps whole chunks only, so that it
    // is always the cartridge's first bytes and never a torn chunk.
    int64_t kept = std::max<int64_t>(file.size(), 0);
    if (kept % CHUNK_SIZE != 0 && file.truncate(kept - kept % CHUNK_SIZE))
        kept -= kept % CHUNK_SIZE;
    file.close();
    show(text);
    if (!cause.isEmpty())
        show(cause);
    if (into_folder_)
        show(tr("The dump did not finish: %1 keeps the %2 KB read so far.")
                 .arg(visible_text(partial_path()), QString::number(kept / 1024)));
    else
        show(tr("The dump did not finish: %1 keeps the %2 KB read so far; %3 was not changed.")
                 .arg(visible_text(partial_path()), QString::number(kept / 1024),
                      visible_text(file_path())));
    return end(outcome, cause.isEmpty() ? text : cause);
}

bool DumpJob::still_named(OutputFile &file, const QByteArray &partial) {
    if (file.is_named(partial.constData()))
        return true;
    file.close();
    show(tr("Dump rom error!"));
    return fail(tr("Cause: %1 was replaced while the dump was written; %2 was not changed.")
                    .arg(visible_text(partial_path()), visible_text(file_path())));
}

bool DumpJob::take_chosen_name(OutputFile &file) {
    // The finished dump takes the name in one step, replacing an older file
    // of that name; should that fail, the whole dump is still there under its
    // ".partial" name. Only the file this job wrote is ever renamed: a name
    // that stands for something else by now is left alone.
    const QByteArray partial = native_path(partial_path());
    if (!still_named(file, partial))
        return false;
    std::string why;
    const bool moved = replace_file(partial.constData(), native_path(target_).constData(), &why);
    file.close();
    if (moved)
        return true;
    const QString cause = tr("Cause: %1").arg(QString::fromStdString(why));
    show(tr("Dump rom error!"));
    show(cause);
    show(tr("The whole dump is in %1; %2 could not be replaced.")
             .arg(visible_text(partial_path()), visible_text(file_path())));
    return end(failure(), cause);
}

namespace {
// How many numbered names a folder dump tries before it gives up.
constexpr int MAX_COPIES = 999;
} // namespace

bool DumpJob::destination_is_a_folder() {
    const QByteArray chosen = native_path(file_path());
    if (file_kind(chosen.constData(), true) != FileKind::Directory)
        return fail(tr("Can not dump into %1: it is not a folder.").arg(visible_text(file_path())));
    const std::string resolved = resolve_links(chosen.toStdString());
    if (resolved.empty())
        return fail(tr("Can not dump into %1: its links do not lead to a file.")
                        .arg(visible_text(file_path())));
    folder_ = path_from_native(QByteArray::fromStdString(resolved));
    // A name inside it stands in until the header gives one: the folder is
    // what the device's drive is checked against.
    target_ = QDir(folder_).filePath(QStringLiteral("Cartridge"));
    return true;
}

ByteOrder DumpJob::wanted_order() const {
    if (order_ != ByteOrder::Unknown)
        return order_;
    return into_folder_ ? ByteOrder::Z64 : order_for_file_name(file_path());
}

bool DumpJob::name_in_folder(OutputFile &file, const CartInfo &info) {
    // transfer_buffer still holds the header read_header just read.
    CartInfo table;
    const bool in_table = parse_cart_header(link_->transfer_buffer(), table);
    QString title = info.title;
    if (!in_table) {
        // Only the header's own name field, and of it only what reads as
        // plain text: the bytes after it are no part of the name.
        title.clear();
        for (const char c : result_.header.mid(ROM_NAME_OFFSET, ROM_NAME_LENGTH))
            if (c >= 0x20 && c < 0x7F)
                title += QLatin1Char(c);
    }
    header_stem_ =
        dump_name_stem(CatalogueMatch(), title,
                       in_table ? info.serial : header_game_code(link_->transfer_buffer()));
    target_ = QDir(folder_).filePath(header_stem_ + byte_order_extension(wanted_order()));
    return create_partial(file);
}

bool DumpJob::take_free_name(OutputFile &file) {
    const QByteArray partial = native_path(partial_path());
    if (!still_named(file, partial))
        return false;
    // The catalogue's name for a dump it knows whole; a first part it knows
    // is not this file.
    CatalogueMatch match;
    if (digester_) {
        qint64 over = 0;
        match = identify(catalogue(), *digester_, over);
        if (over != 0)
            match = CatalogueMatch();
    }
    const QString stem = match.found() ? dump_name_stem(match, QString(), QString()) : header_stem_;
    const QString extension = byte_order_extension(result_.file_order);
    const QDir folder(folder_);
    QString cause;
    for (int copy = 1; copy <= MAX_COPIES && cause.isEmpty(); ++copy) {
        // Neither the dump nor its report may take the place of a file.
        const QString report = folder.filePath(numbered_name(stem, copy, QStringLiteral(".txt")));
        if (report_beside_ &&
            file_kind(native_path(report).constData(), false) != FileKind::Missing)
            continue;
        const QString name = folder.filePath(numbered_name(stem, copy, extension));
        std::string why;
        switch (move_to_fresh_name(partial.constData(), native_path(name).constData(), &why)) {
        case FreshMove::Moved:
            file.close();
            target_ = name;
            show(tr("Saved as %1.").arg(visible_text(name)));
            return true;
        case FreshMove::Taken:
            break;
        case FreshMove::Failed:
            cause = tr("Cause: %1").arg(QString::fromStdString(why));
            break;
        }
    }
    file.close();
    if (cause.isEmpty())
        cause = tr("Cause: every name up to \"%1\" is taken.")
                    .arg(visible_text(numbered_name(stem, MAX_COPIES, extension)));
    show(tr("Dump rom error!"));
    show(cause);
    show(tr("The whole dump is in %1; it could not be given a name of its own in %2.")
             .arg(visible_text(partial_path()), visible_text(file_path())));
    return end(failure(), cause);
}

CartInfo DumpJob::read_header(bool &stable) {
    CartInfo info;
    // Cleared first, so a header read that delivers nothing is "not
    // recognised" instead of a guess from the previous job's bytes.
    std::memset(link_->transfer_buffer(), 0, HEADER_READ_SIZE);
    // Read twice: a dirty contact shows as two reads that differ.
    stable = header_reads_agree(*link_, CART_BASE, link_->transfer_buffer(), HEADER_READ_SIZE);
    if (!stable)
        return info;
    show(tr("Dumping cartridge,please wait ..."));
    if (parse_cart_header(link_->transfer_buffer(), info)) {
        // The title and the file name are outside text: their control
        // characters are shown written out, never sent to the log as they are.
        show(tr("Title: ") + visible_text(info.title));
        show(tr("SERIAL: ") + info.serial);
        show(tr("YEAR: ") + info.year);
    }
    show(tr("FILE: ") + visible_text(file_path()));
    show(tr("SIZE: ") + QString::number(info.size / 1024) + QStringLiteral("KB"));
    return info;
}

const Catalogue &DumpJob::catalogue() const {
    return catalogue_ != nullptr ? *catalogue_ : Catalogue::builtin();
}

int32_t DumpJob::plan_catalogue(const CartInfo &info) {
    // transfer_buffer still holds the header read_header just read.
    game_code_ = header_game_code(link_->transfer_buffer());
    result_.catalogued_sizes = catalogue().sizes_of(game_code_);
    result_.total = info.size;
    CartInfo table;
    if (!catalogued_size_first_ || result_.catalogued_sizes.isEmpty() ||
        parse_cart_header(link_->transfer_buffer(), table))
        return 0;
    const qint64 largest = result_.catalogued_sizes.last();
    if (largest >= info.size || largest % CHUNK_SIZE != 0)
        return 0;
    show(tr("Catalogue: %1 is catalogued at %2KB; reading that much first.")
             .arg(visible_text(game_code_))
             .arg(largest / 1024));
    result_.total = largest;
    return int32_t(largest);
}

void DumpJob::show_reading_on(int32_t first_part, int32_t size) const {
    show(tr("Catalogue: no catalogued dump of %1 matches these %2KB (a hack, a prototype, "
            "another revision or a bad read); reading on to %3KB so nothing is lost.")
             .arg(visible_text(game_code_))
             .arg(first_part / 1024)
             .arg(size / 1024));
}

bool DumpJob::first_part_catalogued(int32_t first_part) const {
    for (const ImageDigests &d : digester_->at_checkpoints()) {
        if (d.size == first_part)
            return catalogue().find(d).found();
    }
    return false;
}

bool DumpJob::prove(OutputFile &file) {
    const qint64 size = result_.bytes_done;
    result_.passes = 1;
    // A catalogued dump's SHA-1 proves every byte of it at once.
    if (digester_) {
        qint64 over = 0;
        const CatalogueMatch match = identify(catalogue(), *digester_, over);
        if (match.kind == MatchKind::Sha1 && over == 0) {
            result_.proof = DumpProof::Catalogue;
            return true;
        }
    }
    // Read once: the runner says the dump is unproven, with its verdict.
    if (passes_ <= 1)
        return true;
    show(tr("Reading the cartridge a second time to prove the dump ..."));
    // The dump as written so far, read back through a handle of its own.
    QFile written;
    QString why;
    if (!file.sync() || !open_image_file(written, partial_path(), &why))
        return end_unfinished(file, failure(), tr("Dump rom error!"),
                              why.isEmpty() ? os_cause(file) : tr("Cause: %1").arg(why));
    if (!link_->start_stream(CART_BASE))
        return end_unfinished(file, failure(), tr("Dump rom error!"), device_cause());
    progress(0, size, JobStage::Read);
    result_.passes = 2;
    for (qint64 offset = 0; offset < size; offset += CHUNK_SIZE) {
        if (cancel_->load() != 0)
            return end_unfinished(file, JobOutcome::Stopped, tr("Dump rom canceled!"), QString());
        if (!prove_chunk(file, written, offset, link_->transfer_buffer()))
            return false;
        progress(offset + CHUNK_SIZE, size, JobStage::Read);
    }
    const bool repaired = !result_.unstable_chunks.isEmpty();
    // Digests taken on the way (the checks, the catalogue) must be of the
    // bytes the file holds now.
    if (repaired && digester_ && !digest_again(written))
        return end_unfinished(file, failure(), tr("Dump rom error!"), os_cause(file));
    if (!repaired) {
        result_.proof = DumpProof::SecondRead;
        show(tr("Proven: a second read of the cartridge gave the same %1 KB.").arg(size / 1024));
        return true;
    }
    // Decided bits that give a catalogued dump's SHA-1 are proven by it.
    if (digester_) {
        qint64 over = 0;
        if (identify(catalogue(), *digester_, over).kind == MatchKind::Sha1 && over == 0) {
            result_.proof = DumpProof::Catalogue;
            return true;
        }
    }
    // Bits decided by majority are the likeliest values, not proven ones:
    // the runner says so with the verdict, wherever the proof is named.
    result_.proof = DumpProof::Repaired;
    return true;
}

void DumpJob::to_file_order(uint8_t *chunk) const {
    if (device_order_ != result_.file_order && device_order_ != ByteOrder::Unknown &&
        result_.file_order != ByteOrder::Unknown)
        convert_byte_order(chunk, CHUNK_SIZE, device_order_, result_.file_order);
}

bool DumpJob::read_more(qint64 offset, std::vector<std::vector<uint8_t>> &reads) {
    const AlignedChunk next;
    while (int(reads.size()) < MAJORITY_READS) {
        if (link_->read_block(CART_BASE + uint32_t(offset), next.data(), CHUNK_SIZE) != CHUNK_SIZE)
            return false;
        to_file_order(next.data());
        reads.emplace_back(next.data(), next.data() + CHUNK_SIZE);
    }
    return true;
}

namespace {

// A bit and its votes, as the log names it.
QString vote_text(const BitVote &v) {
    return QStringLiteral("0x%1 bit %2: %3/%4")
        .arg(QString::number(v.offset, 16).toUpper().rightJustified(8, '0'))
        .arg(v.bit)
        .arg(v.ones)
        .arg(v.reads);
}

// How many votes a log line names; the report and the JSON list them all.
constexpr int VOTES_IN_LOG = 8;

} // namespace

bool DumpJob::prove_chunk(OutputFile &file, QIODevice &written, qint64 offset, uint8_t *second) {
    if (link_->read_stream(second, CHUNK_SIZE, 0) != CHUNK_SIZE)
        return end_unfinished(file, failure(), tr("Dump rom error!"), device_cause());
    to_file_order(second);
    // reads[0] is the first pass's, as the file holds it.
    std::vector<std::vector<uint8_t>> reads(1, std::vector<uint8_t>(CHUNK_SIZE));
    if (!written.seek(offset) ||
        written.read(reinterpret_cast<char *>(reads[0].data()), CHUNK_SIZE) != CHUNK_SIZE)
        return end_unfinished(file, failure(), tr("Dump rom error!"),
                              tr("Cause: %1").arg(written.errorString()));
    if (std::memcmp(reads[0].data(), second, CHUNK_SIZE) == 0)
        return true;
    reads.emplace_back(second, second + CHUNK_SIZE);
    // The two passes differ here: the chunk is read until it has been read
    // MAJORITY_READS times, and decided bit by bit.
    if (!read_more(offset, reads))
        return end_unfinished(file, failure(), tr("Dump rom error!"), device_cause());
    std::vector<const uint8_t *> views;
    views.reserve(reads.size());
    for (const std::vector<uint8_t> &r : reads)
        views.push_back(r.data());
    std::vector<uint8_t> decided(CHUNK_SIZE);
    const UnstableChunk u = decide_by_majority(views, CHUNK_SIZE, offset, decided.data());
    result_.unstable_chunks.append(u);
    QStringList named;
    for (const BitVote &v : u.votes) {
        if (named.size() == VOTES_IN_LOG)
            break;
        if (u.agreed || v.value < 0)
            named << vote_text(v);
    }
    if (!u.agreed) {
        show(tr("Unstable chunk at %1 KB: in %2 reads, %3 bits read neither way by a clear "
                "majority (reads of 1 per bit: %4).")
                 .arg(offset / 1024)
                 .arg(u.reads)
                 .arg(u.undecided)
                 .arg(named.join(QStringLiteral(", "))));
        return end_unfinished(
            file, JobOutcome::Unstable, tr("Dump rom error!"),
            tr("Bits of the chunk at %1 KB read neither way clearly in %2 reads: the connection "
               "is unstable. Clean the cartridge's edge contacts, reseat it and try again.")
                .arg(offset / 1024)
                .arg(u.reads));
    }
    show(tr("Unstable chunk at %1 KB: in %2 reads, %3 bits read differently; each was decided "
            "by a clear majority (reads of 1 per bit: %4%5).")
             .arg(offset / 1024)
             .arg(u.reads)
             .arg(u.bits)
             .arg(named.join(QStringLiteral(", ")))
             .arg(u.bits > named.size() ? tr(", and %1 more").arg(u.bits - named.size())
                                        : QString()));
    // The file gets the decided chunk; the stream goes on after it.
    if (!file.write_at(decided.data(), CHUNK_SIZE, offset))
        return end_unfinished(file, failure(), tr("Dump rom error!"), os_cause(file));
    if (!link_->start_stream(CART_BASE + uint32_t(offset + CHUNK_SIZE)))
        return end_unfinished(file, failure(), tr("Dump rom error!"), device_cause());
    return true;
}

bool DumpJob::digest_again(QIODevice &written) {
    auto digester = std::make_shared<ImageDigester>(result_.file_order, result_.catalogued_sizes,
                                                    result_.file_order);
    QByteArray piece(int(ImageDigester::PIECE), '\0');
    if (!written.seek(0))
        return false;
    for (qint64 n; (n = written.read(piece.data(), piece.size())) > 0;)
        digester->add(reinterpret_cast<const uint8_t *>(piece.constData()), n);
    if (digester->size() != result_.bytes_done)
        return false;
    digester_ = std::move(digester);
    return true;
}

DumpJob::StreamResult DumpJob::copy_stream(OutputFile &file, const CartInfo &info,
                                           int32_t first_part) {
    // The data window stays open for the whole stream (one read per chunk
    // instead of an open, a read and a close); it is let go on every way out.
    // Should it not open, read_stream opens it per chunk instead.
    struct StreamWindow {
        explicit StreamWindow(DeviceLink &link) : link_(link) { link_.hold_stream_window(); }
        ~StreamWindow() { link_.release_stream_window(); }
        DeviceLink &link_;
    } window(*link_);

    ChunkStages stages(file, wanted_order(),
                       full_digests_ || !result_.catalogued_sizes.isEmpty() || first_part > 0,
                       result_.catalogued_sizes, digester_);
    bool in_flight = false;
    // Ends the chunk in flight: its write result first, then Stop, as if the
    // chunk had been read and written before anything else happened.
    const auto finish_chunk = [&]() {
        if (!in_flight)
            return StreamResult::Copied;
        in_flight = false;
        if (!stages.wait())
            return StreamResult::Failed;
        result_.bytes_done += CHUNK_SIZE;
        if (cancel_->load() != 0)
            return StreamResult::Canceled;
        return StreamResult::Copied;
    };

    // Two buffers take turns: one is read into while the other is written.
    uint8_t *const buffers[2] = {link_->transfer_buffer(), link_->compare_buffer()};
    int turn = 0;
    int32_t size = first_part > 0 ? first_part : info.size;
    for (int32_t copied = 0; copied < size;) {
        uint8_t *const chunk = buffers[turn];
        turn ^= 1;
        const int got = link_->read_stream(chunk, CHUNK_SIZE, 0);
        const StreamResult previous = finish_chunk();
        if (previous != StreamResult::Copied)
            return previous;
        // A window read that comes back short (or not at all) would leave
        // stale bytes in the rest of the buffer; such a chunk is never written.
        if (got < CHUNK_SIZE)
            return StreamResult::Failed;
        copied += CHUNK_SIZE;
        progress(copied, size);
        stages.submit(chunk);
        result_.file_order = stages.file_order();
        device_order_ = stages.device_order();
        in_flight = true;
        if (copied == first_part && size < info.size) {
            // The first part is decided on once every byte of it is digested.
            const StreamResult done = finish_chunk();
            if (done != StreamResult::Copied || first_part_catalogued(first_part))
                return done;
            show_reading_on(first_part, info.size);
            size = info.size;
            result_.total = size;
        }
    }
    return finish_chunk();
}
