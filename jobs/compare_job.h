// The compare job's core: reads the cartridge over a ROM file's length and
// compares the two, without writing anything. Plain C++, like the other
// cores: it reports through a JobSink and ends with one JobResult, whose
// comparison says where they differ.
#pragma once

#include "job_result.h"

#include <QCoreApplication>
#include <QString>

#include <atomic>

class DeviceLink;
class QFile;

class CompareJob {
    Q_DECLARE_TR_FUNCTIONS(CompareThread)
public:
    // file: a ROM image in any of the three byte orders.
    explicit CompareJob(QString file);

    // Runs the whole job on the calling thread. Success when the cartridge
    // holds the file's bytes, Different when it does not (the comparison
    // says where), Stopped, DeviceBusy, DeviceGone or Failed otherwise.
    // The device to use, by its drive or its label (pick_device); empty: the
    // only one there is.
    void set_device(const QString &selector) { device_ = selector; }

    JobResult run(const JobSink &sink, const std::atomic<int> &cancel);

    // Why the file at path can be on no cartridge (empty, too short, in no
    // ROM byte order, larger than the cartridge's bus window), or empty when
    // it can, or cannot be opened (whoever opens it says why).
    static QString file_refusal(const QString &path);

private:
    void show(const QString &text) const;
    bool fail(const QString &text, JobOutcome outcome = JobOutcome::Failed);
    bool open_file(QFile &file, ByteOrder &order);
    // file_refusal's reason for an open file; order: the file's byte order.
    static QString image_refusal(QFile &file, ByteOrder &order);
    // The sector size of a sector-erase flash cartridge, 0 for any other;
    // chip_size: the flash chip's size, 0 when it is none or its ID does not tell.
    int64_t probe_flash(int64_t &chip_size);
    bool compare(QFile &file, ByteOrder order);
    // Counts the differing bytes of the chunk at offset (the cartridge's in
    // transfer_buffer, the file's in compare_buffer) and notes where they are.
    void note_differences(qint64 offset, int expected, qint64 &last_sector);
    void report();

    QString file_;
    QString device_;
    const JobSink *sink_ = nullptr;
    // The link run() made to the device it found, while the job uses it.
    DeviceLink *link_ = nullptr;
    const std::atomic<int> *cancel_ = nullptr;
    JobResult result_;
};
