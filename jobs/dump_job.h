// The dump job itself: copies a cartridge's ROM into a file in 128 KiB
// chunks, reporting to a sink and ending in one typed result. It knows no
// thread and no signal, so the window and the CLI can run it the same way.
// It sequences the dump's units: the destination and its ".partial" file,
// the stream of chunks, the proof.
#pragma once

#include "dump_context.h"
#include "job_requests.h"
#include "job_result.h"

#include "cart_info.h"
#include "catalogue.h"
#include "image_digests.h"

#include <QCoreApplication>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class DeviceLink;
class DeviceLock;
class DumpDestination;
class OutputFile;

class DumpJob {
    // Its lines are the dump worker's, translated as they always were.
    Q_DECLARE_TR_FUNCTIONS(DumpThread)
public:
    // request: what to dump where, and how (job_requests.h); catalogue: the
    // one the dump's sizes and digests are looked up in (the built-in one
    // when null), which must outlive the job.
    explicit DumpJob(DumpRequest request, const Catalogue *catalogue = nullptr)
        : request_(std::move(request)), catalogue_(catalogue) {}

    // Runs the whole job on the calling thread. Lines and Read progress go
    // to sink as they happen; cancel (non-zero: Stop) is looked at after
    // every chunk. The file under the chosen name is replaced only by a
    // whole dump.
    JobResult run(const JobSink &sink, const std::atomic<int> &cancel);

    // After run: the header's game code ("" when it was never read).
    QString game_code() const { return game_code_; }

private:
    // The steps of run(); each returns false once it has ended the job
    // (result_ then says how).
    bool dump();
    bool dump_into(OutputFile &file);
    // Takes the device for the job; ends the job when another holder has it
    // or it cannot be taken.
    bool claim(DeviceLock &lock);
    // Reads the ROM header (twice) and shows what it tells; a header that is
    // not recognised gives the default size. stable is false, and nothing is
    // shown, when the two reads differ.
    CartInfo read_header(bool &stable);
    // The header, read again (up to a few times), is still the one
    // read_header read.
    bool same_cartridge();
    // What the catalogue means for this cartridge: the sizes to digest at and
    // the first part to read (0: the whole size at once).
    int32_t plan_catalogue(const CartInfo &info);
    const Catalogue &catalogue() const;
    void show(const QString &text) const { context_->show(text); }

    const DumpRequest request_;
    const Catalogue *catalogue_ = nullptr;

    // Per run: what the steps report to, and where the dump goes.
    DumpContext *context_ = nullptr;
    // The link dump() made to the device it found, while dump() runs.
    DeviceLink *link_ = nullptr;
    DumpDestination *destination_ = nullptr;
    const std::atomic<int> *cancel_ = nullptr;
    std::shared_ptr<ImageDigester> digester_;
    QString game_code_;
    JobResult result_;
};
