#include "dump_proof.h"

#include "aligned_chunk.h"
#include "majority_vote.h"

#include "catalogue.h"
#include "device.h"
#include "device_file.h"
#include "image_digests.h"
#include "native_path.h"

#include <QFile>
#include <QStringList>

#include <cstring>
#include <utility>

bool DumpProver::prove(OutputFile &file) {
    const qint64 size = result_.bytes_done;
    result_.dump.passes = 1;
    // A catalogued dump's SHA-1 proves every byte of it at once.
    if (digester_) {
        qint64 over = 0;
        const CatalogueMatch match = identify(catalogue(), *digester_, over);
        if (match.kind == MatchKind::Sha1 && over == 0) {
            result_.dump.proof = DumpProof::Catalogue;
            // No proof pass is left to do, and every chunk is proven.
            context_.tell_plan(size, false);
            context_.tell_cells(0, size, CellState::Proven);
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
    if (!context_.link().start_stream(CART_BASE))
        return end_unfinished(file, failure(), tr("Dump rom error!"), device_cause());
    progress(0, size, JobStage::Read);
    context_.tell_step(JobStep::Proving, 0, 2);
    result_.dump.passes = 2;
    for (qint64 offset = 0; offset < size; offset += CHUNK_SIZE) {
        if (cancel_.load() != 0)
            return end_unfinished(file, JobOutcome::Stopped, tr("Dump rom canceled!"), QString());
        if (!prove_chunk(file, written, offset, context_.link().transfer_buffer()))
            return false;
        progress(offset + CHUNK_SIZE, size, JobStage::Read);
        context_.tell_step(JobStep::Proving, offset + CHUNK_SIZE, 2);
    }
    const bool repaired = !result_.dump.unstable_chunks.isEmpty();
    // Digests taken on the way (the checks, the catalogue) must be of the
    // bytes the file holds now.
    if (repaired && digester_ && !digest_again(written))
        return end_unfinished(file, failure(), tr("Dump rom error!"), os_cause(file));
    if (!repaired) {
        result_.dump.proof = DumpProof::SecondRead;
        show(tr("Proven: a second read of the cartridge gave the same %1 KB.").arg(size / 1024));
        return true;
    }
    // Decided bits that give a catalogued dump's SHA-1 are proven by it.
    if (digester_) {
        qint64 over = 0;
        if (identify(catalogue(), *digester_, over).kind == MatchKind::Sha1 && over == 0) {
            result_.dump.proof = DumpProof::Catalogue;
            context_.tell_cells(0, size, CellState::Proven);
            return true;
        }
    }
    // Bits decided by majority are the likeliest values, not proven ones:
    // the runner says so with the verdict, wherever the proof is named.
    result_.dump.proof = DumpProof::Repaired;
    return true;
}

void DumpProver::to_file_order(uint8_t *chunk) const {
    if (device_order_ != result_.dump.file_order && device_order_ != ByteOrder::Unknown &&
        result_.dump.file_order != ByteOrder::Unknown)
        convert_byte_order(chunk, CHUNK_SIZE, device_order_, result_.dump.file_order);
}

bool DumpProver::read_more(qint64 offset, std::vector<std::vector<uint8_t>> &reads) {
    const AlignedChunk next;
    while (int(reads.size()) < MAJORITY_READS) {
        if (context_.link().read_block(CART_BASE + uint32_t(offset), next.data(), CHUNK_SIZE) !=
            CHUNK_SIZE)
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

bool DumpProver::prove_chunk(OutputFile &file, QIODevice &written, qint64 offset, uint8_t *second) {
    if (context_.link().read_stream(second, CHUNK_SIZE, 0) != CHUNK_SIZE)
        return end_unfinished(file, failure(), tr("Dump rom error!"), device_cause());
    to_file_order(second);
    // reads[0] is the first pass's, as the file holds it.
    std::vector<std::vector<uint8_t>> reads(1, std::vector<uint8_t>(CHUNK_SIZE));
    if (!written.seek(offset) ||
        written.read(reinterpret_cast<char *>(reads[0].data()), CHUNK_SIZE) != CHUNK_SIZE)
        return end_unfinished(file, failure(), tr("Dump rom error!"),
                              tr("Cause: %1").arg(written.errorString()));
    if (std::memcmp(reads[0].data(), second, CHUNK_SIZE) == 0) {
        context_.tell_cells(offset, CHUNK_SIZE, CellState::Proven);
        return true;
    }
    reads.emplace_back(second, second + CHUNK_SIZE);
    // The two passes differ here: the chunk is read until it has been read
    // MAJORITY_READS times, and decided bit by bit.
    const qint64 more = qint64(MAJORITY_READS - int(reads.size())) * CHUNK_SIZE;
    context_.plan_repair(more);
    context_.tell_step(JobStep::Repairing, repaired_bytes_, 2);
    if (!read_more(offset, reads))
        return end_unfinished(file, failure(), tr("Dump rom error!"), device_cause());
    repaired_bytes_ += more;
    context_.tell_step(JobStep::Repairing, repaired_bytes_, 2);
    std::vector<const uint8_t *> views;
    views.reserve(reads.size());
    for (const std::vector<uint8_t> &r : reads)
        views.push_back(r.data());
    std::vector<uint8_t> decided(CHUNK_SIZE);
    const UnstableChunk u = decide_by_majority(views, CHUNK_SIZE, offset, decided.data());
    result_.dump.unstable_chunks.append(u);
    QStringList named;
    for (const BitVote &v : u.votes) {
        if (named.size() == VOTES_IN_LOG)
            break;
        if (u.agreed || v.value < 0)
            named << vote_text(v);
    }
    context_.tell_cells(offset, CHUNK_SIZE, u.agreed ? CellState::Repaired : CellState::Unstable);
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
    if (!context_.link().start_stream(CART_BASE + uint32_t(offset + CHUNK_SIZE)))
        return end_unfinished(file, failure(), tr("Dump rom error!"), device_cause());
    return true;
}

bool DumpProver::digest_again(QIODevice &written) {
    auto digester = std::make_shared<ImageDigester>(
        result_.dump.file_order, result_.dump.catalogued_sizes, result_.dump.file_order);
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
