#include "dump_job.h"

#include "dump_destination.h"
#include "dump_proof.h"
#include "dump_stream.h"

#include "cart_info.h"
#include "device.h"
#include "device_claim.h"
#include "device_file.h"
#include "device_lock.h"
#include "visible_text.h"

#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {
constexpr int HEADER_READ_SIZE = 1024;
static_assert(HEADER_READ_SIZE <= CHUNK_SIZE, "the header is read into the transfer buffer");
} // namespace

JobResult DumpJob::run(const JobSink &sink, const std::atomic<int> &cancel) {
    digester_.reset();
    game_code_.clear();
    result_ = JobResult();
    DumpContext context(sink, result_);
    DumpDestination destination(context, request_.path, request_.into_folder, request_.order,
                                request_.report_beside());
    context_ = &context;
    destination_ = &destination;
    cancel_ = &cancel;
    if (dump()) {
        result_.outcome = JobOutcome::Success;
        result_.cause.clear();
    }
    result_.dump.digests = std::move(digester_);
    digester_.reset();
    context_ = nullptr;
    destination_ = nullptr;
    link_ = nullptr;
    cancel_ = nullptr;
    return std::exchange(result_, JobResult());
}

bool DumpJob::dump() {
    // Refused before the device hears anything: the cartridge is not read
    // for a dump that could never be written.
    if (!(request_.into_folder ? destination_->is_a_folder() : destination_->is_a_file()))
        return false;
    context_->set_passes(request_.passes > 1 ? 2 : 1);
    context_->tell_step(JobStep::Searching, 0);
    const DeviceSearch search = search_device(context_->sink(), request_.device);
    note_search(result_, search);
    if (search.pick != DevicePick::Picked)
        return context_->fail(search.pick == DevicePick::NoneFound
                                  ? tr("Can not open device.")
                                  : device_choice_text(search.pick, request_.device));
    // The job's own link to the device it found, for as long as dump() runs.
    DeviceLink link(search.device, context_->sink().clock);
    context_->set_link(&link);
    link_ = &link;
    note_device(result_, link);
    if (!destination_->off_device())
        return false;
    // One job per device: a second process's commands would corrupt this one's
    // answers. Held until the job ends.
    DeviceLock lock;
    if (!claim(lock))
        return false;
    context_->set_device_found();
    // The dump goes to "<name>.partial" and takes the chosen name only once
    // its last chunk is written and on the disk: a dump that fails or is
    // stopped never leaves a short file under the name the user picked, nor
    // destroys a file that already had it. The file is made before the first
    // command, so a name that cannot be written costs the device nothing; in
    // a folder it is named after the header, so it is made once that is read.
    OutputFile file;
    if (!request_.into_folder && !destination_->create_partial(file))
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
            return context_->end(JobOutcome::Unstable, unstable_contact_text());
        }
        return destination_->end_unfinished(file, JobOutcome::Unstable, tr("Dump rom error!"),
                                            unstable_contact_text());
    }
    uint8_t *const header = link_->transfer_buffer();
    result_.dump.header =
        to_big_endian(QByteArray(reinterpret_cast<const char *>(header), CART_HEADER_SIZE),
                      match_first_bytes(header, FIRST_WORD_SIZE));
    // The transfer buffer still holds the header read_header just read.
    if (request_.into_folder && !destination_->name_in_folder(file, info, header))
        return false;
    const int32_t first_part = plan_catalogue(info);
    const QString failed = tr("Dump rom error!");
    if (!link_->start_stream(CART_BASE)) {
        // The device never got the read command: whatever the window holds
        // now is not this cartridge's ROM.
        return destination_->end_unfinished(file, context_->failure(), failed,
                                            context_->device_cause());
    }
    DumpStream stream(*context_, *cancel_, catalogue(), game_code_, request_.full_digests());
    switch (stream.copy(file, info, first_part, destination_->wanted_order(), digester_)) {
    case DumpStream::Result::Copied:
        break;
    case DumpStream::Result::Failed:
        // A chunk that did not reach the file left the OS's reason behind;
        // otherwise the window read came back short.
        return destination_->end_unfinished(
            file, context_->failure(), failed,
            file.error_text().empty() ? context_->device_cause() : DumpContext::os_cause(file));
    case DumpStream::Result::Canceled:
        return destination_->end_unfinished(file, JobOutcome::Stopped, tr("Dump rom canceled!"),
                                            QString());
    }
    DumpProver prover(*context_, *destination_, *cancel_, catalogue(), request_.passes,
                      stream.device_order(), digester_);
    if (!prover.prove(file))
        return false;
    // A cartridge pulled or swapped while it was read gives reads that agree
    // with one another from then on (an empty slot reads 0xFF), which the
    // proof cannot tell from the cartridge: its header must still be the one
    // the dump began with.
    if (!same_cartridge())
        return destination_->end_unfinished(
            file, context_->failure(), failed,
            tr("The cartridge was pulled or changed during the dump."));
    // The bar full on a scale of its own: the job checks its end.
    context_->tell_step(JobStep::Checking, 0);
    context_->progress(100, 100, JobStage::Check);
    // On the disk before it takes the name: after a power cut the name holds
    // the whole dump or the earlier file, never an empty one.
    if (!file.sync())
        return destination_->end_unfinished(file, context_->failure(), failed,
                                            DumpContext::os_cause(file));
    if (request_.into_folder && request_.same_as) {
        const QString sha1 = digester_ ? digester_->file_hashes().sha1 : QString();
        const QString same =
            request_.same_as(sha1, std::max<int64_t>(file.size(), 0), destination_->partial_path());
        if (!same.isEmpty()) {
            if (!destination_->discard_repeat(file, same))
                return false;
            result_.dump.repeat_of = same;
            return true;
        }
    }
    if (!(request_.into_folder ? destination_->take_free_name(file, catalogue(), digester_.get())
                               : destination_->take_chosen_name(file)))
        return false;
    result_.dump.file = destination_->target();
    show(tr("Dump rom success!"));
    return true;
}

bool DumpJob::claim(DeviceLock &lock) {
    DeviceLock::Result taken = DeviceLock::Result::Unavailable;
    const QString refused = claim_device(*link_, lock, &taken);
    if (refused.isEmpty())
        return true;
    show(refused);
    return context_->end(
        taken == DeviceLock::Result::Busy ? JobOutcome::DeviceBusy : JobOutcome::Failed, refused);
}

CartInfo DumpJob::read_header(bool &stable) {
    CartInfo info;
    // Cleared first, so a header read that delivers nothing is "not
    // recognised" instead of a guess from the previous job's bytes.
    uint8_t *const buffer = link_->transfer_buffer();
    std::memset(buffer, 0, HEADER_READ_SIZE);
    // Read twice: a dirty contact shows as two reads that differ.
    stable = header_reads_agree(*link_, CART_BASE, buffer, HEADER_READ_SIZE);
    if (!stable)
        return info;
    show(tr("Dumping cartridge,please wait ..."));
    if (parse_cart_header(buffer, info)) {
        // The title and the file name are outside text: their control
        // characters are shown written out, never sent to the log as they are.
        show(tr("Title: ") + visible_text(info.title));
        show(tr("SERIAL: ") + info.serial);
        show(tr("YEAR: ") + info.year);
    }
    show(tr("FILE: ") + visible_text(request_.path));
    show(tr("SIZE: ") + QString::number(info.size / 1024) + QStringLiteral("KB"));
    return info;
}

namespace {

// How many bits two headers of the same length differ in.
int bits_apart(const QByteArray &a, const QByteArray &b) {
    int bits = 0;
    for (int i = 0; i < std::min(a.size(), b.size()); ++i)
        bits += int(std::bitset<8>(uint8_t(a[i]) ^ uint8_t(b[i])).count());
    return bits + 8 * std::abs(a.size() - b.size());
}

} // namespace

bool DumpJob::same_cartridge() {
    // A pulled cartridge leaves an empty slot or another cartridge: half the
    // header's bits read otherwise, or its two checksums alone differ in
    // about 32. A dirty contact flips a few bits now and then, in the header
    // read at the start as well as now, and the proof has judged the bytes
    // themselves: a header within a few bits of the first, on the best of a
    // few reads, is the same cartridge.
    constexpr int TRIES = 5;
    constexpr int FLAKY_BITS = 8;
    uint8_t *const buffer = link_->transfer_buffer();
    int nearest = CART_HEADER_SIZE * 8;
    for (int attempt = 0; attempt < TRIES && nearest > 0; ++attempt) {
        std::memset(buffer, 0, HEADER_READ_SIZE);
        if (link_->read_block(CART_BASE, buffer, HEADER_READ_SIZE) < CART_HEADER_SIZE)
            return false; // the device no longer answers: nothing vouches for the cartridge
        const QByteArray header =
            to_big_endian(QByteArray(reinterpret_cast<const char *>(buffer), CART_HEADER_SIZE),
                          match_first_bytes(buffer, FIRST_WORD_SIZE));
        nearest = std::min(nearest, bits_apart(header, result_.dump.header));
    }
    return nearest <= FLAKY_BITS;
}

const Catalogue &DumpJob::catalogue() const {
    return catalogue_ != nullptr ? *catalogue_ : Catalogue::builtin();
}

int32_t DumpJob::plan_catalogue(const CartInfo &info) {
    // The transfer buffer still holds the header read_header just read.
    const uint8_t *const header = link_->transfer_buffer();
    game_code_ = header_game_code(header);
    result_.dump.catalogued_sizes = catalogue().sizes_of(game_code_);
    result_.total = info.size;
    CartInfo table;
    if (!request_.catalogued_size_first || result_.dump.catalogued_sizes.isEmpty() ||
        parse_cart_header(header, table))
        return 0;
    const qint64 largest = result_.dump.catalogued_sizes.last();
    if (largest >= info.size || largest % CHUNK_SIZE != 0)
        return 0;
    show(tr("Catalogue: %1 is catalogued at %2KB; reading that much first.")
             .arg(visible_text(game_code_))
             .arg(largest / 1024));
    result_.total = largest;
    return int32_t(largest);
}
