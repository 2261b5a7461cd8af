/*
 * Compares a cartridge with a ROM image file and reports where they differ. run() finds the
 * device, opens and checks the file, claims and initialises the device, then hands over to
 * compare(), which probes for a flash chip and walks the file chunk by chunk. Differences are
 * gathered in result_ without ending the walk, while a stop request or a failed or unstable read
 * ends it early. The helpers share sink_, cancel_ and link_, which are set only while run() is
 * working.
 */
#include "compare_job.h"
#include "cart_image_reader.h"
#include "rom_image_source.h"

#include "native_path.h"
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

// How many differing addresses and chunks the log lists before "and N more".
constexpr int LISTED = 16;

// "0x00123456, 0x00123457 and 3 more", of offsets, hex.
QString address_list(const QVector<qint64> &offsets, qint64 total) {
    // total counts the differences found, while offsets holds only those kept. With 40 differing
    // bytes and 16 kept, the text lists 16 addresses and ends in "and 24 more".
    QStringList shown;
    for (const qint64 at : offsets)
        shown << QStringLiteral("0x") + QString::number(at, 16).toUpper().rightJustified(8, '0');
    QString text = shown.join(QStringLiteral(", "));
    if (total > offsets.size())
        text += CompareJob::tr(" and %1 more").arg(total - offsets.size());
    return text;
}

// "0 KB, 256 KB and 3 more", of offsets, in KB.
QString kb_list(const QVector<qint64> &offsets) {
    QStringList shown;
    // Unlike address_list, this gets the full list and does the cutting itself: 20 offsets give 16
    // entries and "and 4 more".
    for (int i = 0; i < offsets.size() && i < LISTED; ++i)
        shown << QString::number(offsets[i] / 1024) + QStringLiteral(" KB");
    QString text = shown.join(QStringLiteral(", "));
    if (offsets.size() > LISTED)
        text += CompareJob::tr(" and %1 more").arg(offsets.size() - LISTED);
    return text;
}

} // namespace

CompareJob::CompareJob(CompareRequest request) : request_(std::move(request)) {}

void CompareJob::show(const QString &text) const {
    if (sink_->line)
        sink_->line(text);
}

// Returns false in every case, so a caller can end its own step with "return fail(...)". The text
// is shown first; whatever end_failed returns, if not empty, follows as a second line.
bool CompareJob::fail(const QString &text, JobOutcome outcome) {
    show(text);
    if (const QString gone = end_failed(link_, result_, text, outcome); !gone.isEmpty())
        show(gone);
    return false;
}

JobResult CompareJob::run(const JobSink &sink, const std::atomic<int> &cancel) {
    sink_ = &sink;
    cancel_ = &cancel;
    result_ = JobResult();
    // The steps sit in a lambda so that any of them can return early and still reach the cleanup
    // below. Its bool is dropped: the outcome travels in result_.
    [this]() {
        if (sink_->step)
            sink_->step(JobPoint()); // Searching
        const DeviceSearch search = search_device(*sink_, request_.device);
        note_search(result_, search);
        if (search.pick != DevicePick::Picked)
            return fail(search.pick == DevicePick::NoneFound
                            ? tr("Can not open device.")
                            : device_choice_text(search.pick, request_.device));
        // The job's own link to the device it found, for the rest of it.
        DeviceLink link(search.device, sink_->clock);
        link_ = &link;
        note_device(result_, link);
        // link is local to the lambda, so link_ would dangle after any of the returns below. Being
        // declared after link, this guard is destroyed before it and clears the pointer first.
        const struct Unlink {
            DeviceLink *&link;
            ~Unlink() { link = nullptr; }
        } unlink{link_};
        // The file is opened before the device hears anything: a file that
        // is no image costs no command.
        RomImageSource file;
        if (!open_file(file))
            return false;
        // Declared after link and its guard, so it goes out of scope before them, while link_
        // still points at a live link.
        DeviceLock lock;
        DeviceLock::Result taken = DeviceLock::Result::Taken;
        if (const QString busy = claim_device(*link_, lock, &taken); !busy.isEmpty())
            return fail(busy, taken == DeviceLock::Result::Busy ? JobOutcome::DeviceBusy
                                                                : JobOutcome::Failed);
        if (!link_->init())
            return fail(tr("Send command error!"));
        return compare(file);
    }();
    // sink and cancel belong to the caller and may not outlive this call, so the pointers to them
    // are dropped.
    sink_ = nullptr;
    cancel_ = nullptr;
    return std::exchange(result_, JobResult());
}

bool CompareJob::open_file(RomImageSource &file) {
    QString why;
    FileKind kind = FileKind::Missing;
    const QString name = visible_text(request_.path);
    if (!file.open_file(request_.path, &why, &kind)) {
        if (kind == FileKind::Directory || kind == FileKind::Other)
            return fail(tr("Can not compare with %1: it is not a regular file.").arg(name));
        return fail(tr("Can not open %1: %2").arg(name, why));
    }
    const QString refused = image_refusal(file);
    // Set before the refusal is acted on, so a refused file's size is in the result too.
    result_.total = file.size();
    if (!refused.isEmpty())
        return fail(tr("Can not compare with %1: %2").arg(name, refused));
    return true;
}

// Returns an empty string when the file is acceptable, otherwise the reason as the tail of a
// sentence. The order matters: size and head_read() are checked before the head bytes are quoted,
// and a huge file in no known byte order is called no ROM image rather than too large.
QString CompareJob::image_refusal(RomImageSource &file) {
    const ByteOrder order = file.probe();
    const qint64 size = file.size();
    if (size == 0)
        return tr("it is empty");
    if (size < FIRST_WORD_SIZE)
        return tr("it is too short to be a ROM image (%1 bytes)").arg(size);
    if (!file.head_read())
        return tr("its first bytes cannot be read");
    const uint8_t *head = file.head();
    const auto hex = [](uint8_t b) {
        return QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    };
    if (order == ByteOrder::Unknown)
        return tr("it is not a ROM image in any byte order (it begins %1 %2, not 80 37, 37 80 or "
                  "40 12)")
            .arg(hex(head[0]), hex(head[1]));
    if (size > MAX_IMAGE_SIZE)
        return tr("it is larger (%1 KB) than any cartridge (%2 KB)")
            .arg(size / 1024)
            .arg(MAX_IMAGE_SIZE / 1024);
    return QString();
}

QString CompareJob::file_refusal(const QString &path) {
    RomImageSource file;
    if (!file.open_file(path))
        return QString(); // said by whoever opens it
    return image_refusal(file);
}

// Returns the sector size, or 0 when no flash chip answers or its plan has no sector mode.
// chip_size is set in that last case as well, so the size check in compare() works without
// sectors. The plan is taken from the ID in the transfer buffer, so this has to finish before
// chunk reads reuse that buffer.
int64_t CompareJob::probe_flash(int64_t &chip_size) {
    chip_size = 0;
    // A ROM cartridge ignores the ID commands and answers with its data,
    // which the flash test tells from an ID.
    if (read_flash_id(*link_) != IdRead::Done || !is_flash_id(*link_))
        return 0;
    const FlashPlan plan = flash_plan(link_->transfer_buffer());
    chip_size = plan.chip_size;
    return plan.sector_mode ? plan.sector_size : 0;
}

bool CompareJob::compare(RomImageSource &file) {
    CartComparison &c = result_.compare.comparison;
    c.size = file.size();
    int64_t chip_size = 0;
    c.sector_size = probe_flash(chip_size);
    // Past a flash chip's end the reads wrap or answer nothing: the bytes
    // there would count as differences the cartridge cannot help. A ROM
    // cartridge's size is not known (the game table's is only the game's).
    if (chip_size > 0 && c.size > chip_size) {
        const QString verdict = tr("The file (%1 KB) is larger than the cartridge (%2 KB).")
                                    .arg(c.size / 1024)
                                    .arg(chip_size / 1024);
        show(verdict);
        result_.outcome = JobOutcome::Different;
        result_.cause = verdict;
        return false;
    }
    show(tr("Comparing the cartridge with %1 (%2 KB) ...")
             .arg(visible_text(request_.path))
             .arg(c.size / 1024));
    // Every chunk is read twice, and only reads that agree are compared: on a
    // dirty contact a differing byte can read as the file's, and "the
    // cartridge holds FILE" would then be said of one that does not.
    CartImageReader reader(*link_, file, c.size, CartImageReader::Order::BigEndian);
    if (sink_->progress)
        sink_->progress(JobStage::Read, 0, c.size);
    if (sink_->plan) {
        JobPlan plan;
        plan.work.append({JobStep::Comparing, c.size, false, 0});
        plan.cell_bytes = CHUNK_SIZE;
        // Rounds up so that a partial last chunk gets its own cell: with 128 KB chunks, a 300 KB
        // file has 3 cells.
        plan.cells = int((c.size + CHUNK_SIZE - 1) / CHUNK_SIZE);
        plan.total_bytes = c.size;
        sink_->plan(plan);
    }
    const auto tell_step = [this](qint64 done) {
        if (sink_->step) {
            JobPoint point;
            point.step = JobStep::Comparing;
            point.done = done;
            sink_->step(point);
        }
    };
    tell_step(0);
    // -1 matches no sector index, so a difference in sector 0 is still recorded. The variable
    // lives outside the loop because a sector can span several chunks.
    qint64 last_sector = -1;
    for (qint64 offset = 0; offset < c.size; offset += CHUNK_SIZE) {
        // Checked between chunks, so a stop leaves bytes_done at the end of the last chunk
        // compared.
        if (cancel_->load() != 0) {
            const QString line = tr("Compare stopped.");
            show(line);
            result_.outcome = JobOutcome::Stopped;
            result_.cause = line;
            return false;
        }
        const int expected = reader.expected(offset);
        const int cell = int(offset / CHUNK_SIZE);
        // Both in big-endian order, so the offsets are the cartridge's own.
        switch (reader.read(offset)) {
        case ChunkMatch::Same:
            if (sink_->cells)
                sink_->cells({cell, 1, CellState::Equal});
            break;
        case ChunkMatch::Differs:
            // Has to run before the next reader.read(), because it takes the differing bytes from
            // the buffers that call left behind.
            note_differences(offset, expected, last_sector);
            if (sink_->cells)
                sink_->cells({cell, 1, CellState::Different});
            break;
        case ChunkMatch::CartFailed:
            return fail(tr("Read cartridge error!"));
        case ChunkMatch::Unstable:
            show(tr("The cartridge read differently twice at %1 KB: the comparison says nothing "
                    "sure of it.")
                     .arg(offset / 1024));
            return fail(unstable_contact_text(), JobOutcome::Unstable);
        case ChunkMatch::ImageFailed:
            return fail(tr("Read rom file error!"));
        }
        // Reached only for chunks that were compared, equal or not. The last one adds just its
        // expected bytes, so the count ends exactly at the file's size.
        result_.bytes_done = offset + expected;
        if (sink_->progress)
            sink_->progress(JobStage::Read, offset + expected, c.size);
        tell_step(offset + expected);
    }
    // Only a walk over the whole file gets here; the early returns above leave the verdict to
    // their own messages.
    report();
    return true;
}

void CompareJob::note_differences(qint64 offset, int expected, qint64 &last_sector) {
    CartComparison &c = result_.compare.comparison;
    c.chunks << offset;
    for (int i = 0; i < expected; ++i) {
        if (link_->transfer_buffer()[i] == link_->compare_buffer()[i])
            continue;
        const qint64 at = offset + i;
        if (c.first_differences.size() < LISTED)
            c.first_differences << at;
        ++c.differing_bytes;
        // Offsets only rise, so comparing with the last sector noted is enough to list each sector
        // once. With 64 KB sectors, offset 70000 has index 1 and is listed by its start, 65536.
        // With 256 KB sectors, differences in the chunks at 0 and 128 KB give one entry.
        if (c.sector_size > 0 && at / c.sector_size != last_sector) {
            last_sector = at / c.sector_size;
            c.sectors << last_sector * c.sector_size;
        }
    }
}

void CompareJob::report() {
    const CartComparison &c = result_.compare.comparison;
    // Marks the comparison as complete whichever verdict follows, so a cartridge that differs also
    // counts as finished.
    result_.compare.finished = true;
    const QString name = visible_text(request_.path);
    if (c.differing_bytes == 0) {
        show(tr("The cartridge holds %1 byte for byte.").arg(name));
        result_.outcome = JobOutcome::Success;
        return;
    }
    const QString verdict = tr("The cartridge differs from %1: %2 of %3 bytes differ.")
                                .arg(name)
                                .arg(c.differing_bytes)
                                .arg(c.size);
    show(verdict);
    show(tr("First differing bytes at: %1")
             .arg(address_list(c.first_differences, c.differing_bytes)));
    show(tr("Differing 128 KB chunks (%1) at: %2").arg(c.chunks.size()).arg(kb_list(c.chunks)));
    if (c.sector_size > 0)
        show(tr("Differing %1 KB sectors (%2) at: %3")
                 .arg(c.sector_size / 1024)
                 .arg(c.sectors.size())
                 .arg(kb_list(c.sectors)));
    result_.outcome = JobOutcome::Different;
    result_.cause = verdict;
}
