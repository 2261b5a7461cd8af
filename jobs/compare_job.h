// The compare job's core: reads the cartridge over a ROM file's length and
// compares the two, without writing anything. Plain C++, like the other
// cores: it reports through a JobSink and ends with one JobResult, whose
// comparison says where they differ.
#pragma once

#include "job_requests.h"
#include "job_result.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>

class DeviceLink;

class RomImageSource;

class CompareJob {
    Q_DECLARE_TR_FUNCTIONS(CompareThread)
public:
    // request: the ROM image to compare with (any of the three byte orders)
    // and the interface.
    explicit CompareJob(CompareRequest request);

    // Runs the whole job on the calling thread. Success when the cartridge
    // holds the file's bytes, Different when it does not (the comparison
    // says where), Stopped, DeviceBusy, DeviceGone or Failed otherwise.
    JobResult run(const JobSink &sink, const std::atomic<int> &cancel);

    // Why the file at path can be on no cartridge (empty, too short, in no
    // ROM byte order, larger than the cartridge's bus window), or empty when
    // it can, or cannot be opened (whoever opens it says why).
    static QString file_refusal(const QString &path);

private:
    void show(const QString &text) const;
    bool fail(const QString &text, JobOutcome outcome = JobOutcome::Failed);
    bool open_file(RomImageSource &file);
    // file_refusal's reason for an open file, which it probes.
    static QString image_refusal(RomImageSource &file);
    // The sector size of a sector-erase flash cartridge, 0 for any other;
    // chip_size: the flash chip's size, 0 when it is none or its ID does not tell.
    int64_t probe_flash(int64_t &chip_size);
    bool compare(RomImageSource &file);
    // Counts the differing bytes of the chunk at offset (the cartridge's in
    // transfer_buffer, the file's in compare_buffer) and notes where they are.
    void note_differences(qint64 offset, int expected, qint64 &last_sector);
    void report();

    const CompareRequest request_;
    const JobSink *sink_ = nullptr;
    // The link run() made to the device it found, while the job uses it.
    DeviceLink *link_ = nullptr;
    const std::atomic<int> *cancel_ = nullptr;
    JobResult result_;
};
