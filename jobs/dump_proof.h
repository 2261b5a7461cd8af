// The proof of a whole dump: by the catalogue, or by a second read of the
// cartridge that agrees everywhere; or its repair, where the two reads
// differ, by reading those chunks again and deciding them bit by bit.
#pragma once

#include "dump_context.h"
#include "dump_destination.h"

#include "cart_info.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class Catalogue;
class ImageDigester;
class OutputFile;
class QIODevice;

class DumpProver {
    // Its lines are the dump worker's, translated as they always were.
    Q_DECLARE_TR_FUNCTIONS(DumpThread)
public:
    // cancel (non-zero: Stop) is looked at after every chunk; passes: how
    // many times the cartridge is read in full (1: once, nothing re-read);
    // device_order: the order the stream delivered the dump in; digester:
    // the dump's digests as it streamed (may be empty), replaced by those of
    // the repaired file. A job that ends unfinished ends through destination.
    DumpProver(DumpContext &context, DumpDestination &destination, const std::atomic<int> &cancel,
               const Catalogue &catalogue, int passes, ByteOrder device_order,
               std::shared_ptr<ImageDigester> &digester)
        : context_(context), destination_(destination), cancel_(cancel), catalogue_(catalogue),
          passes_(passes), device_order_(device_order), digester_(digester),
          result_(context.result()) {}

    // The dump in file (whole, still ".partial") proven: by the catalogue,
    // or by a second read that agrees everywhere; or repaired: chunks where
    // the two reads differ are read MAJORITY_READS times and decided bit by
    // bit, the file then holding the decided values. False when it has ended
    // the job: a bit without a clear majority, Stop or a failure.
    bool prove(OutputFile &file);

private:
    // The second read of the chunk at offset into the file order, compared
    // with the file's; false when it has ended the job.
    bool prove_chunk(OutputFile &file, QIODevice &written, qint64 offset, uint8_t *second);
    // A chunk read by the device into the order the file is written in.
    void to_file_order(uint8_t *chunk) const;
    // Reads the chunk at offset again, in the file's order, until reads
    // holds MAJORITY_READS of them; false when a read did not come back whole.
    bool read_more(qint64 offset, std::vector<std::vector<uint8_t>> &reads);
    // After a chunk was repaired: the digests of the file as it is now.
    bool digest_again(QIODevice &written);

    bool end_unfinished(OutputFile &file, JobOutcome outcome, const QString &text,
                        const QString &cause) {
        return destination_.end_unfinished(file, outcome, text, cause);
    }
    QString partial_path() const { return destination_.partial_path(); }
    const Catalogue &catalogue() const { return catalogue_; }
    void show(const QString &text) const { context_.show(text); }
    void progress(qint64 done, qint64 total, JobStage stage) const {
        context_.progress(done, total, stage);
    }
    JobOutcome failure() const { return context_.failure(); }
    static QString os_cause(const OutputFile &file) { return DumpContext::os_cause(file); }
    QString device_cause() const { return context_.device_cause(); }

    DumpContext &context_;
    DumpDestination &destination_;
    const std::atomic<int> &cancel_;
    const Catalogue &catalogue_;
    const int passes_;
    const ByteOrder device_order_;
    std::shared_ptr<ImageDigester> &digester_;
    JobResult &result_;
    // Bytes read so far by the repairs, over the job (the plan counts them).
    qint64 repaired_bytes_ = 0;
};
