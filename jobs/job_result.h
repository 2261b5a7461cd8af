// What every job core speaks: the sink it reports to while it runs, and the
// one typed result it returns. The workers forward the sink to their
// signals; the runner turns the result into the closing lines and the
// verdict, and the front ends read its outcome (the CLI makes its exit
// status from it), so no front end rebuilds an outcome from log text or
// flags of its own.
#pragma once

#include "cart_info.h"
#include "catalogue.h"
#include "device.h"
#include "image_digests.h"
#include "info_report.h"
#include "job_events.h"
#include "n64_image.h"
#include "rom_verify.h"

#include <QDateTime>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class DeviceCallClock;
class ImageDigester;

// The step a progress report measures. Byte stages (Read, Program) count
// bytes of the job's total; Erase counts status polls of a chip erase on a
// nominal scale, and says nothing of how far the chip is.
enum class JobStage { Identify, Erase, Program, Read, Check };

enum class JobOutcome {
    Success,
    Failed,             // the file, the cartridge or the device refused
    Stopped,            // Stop (or Ctrl-C) ended the job at a safe point
    DeviceGone,         // failed, and the device's drive has gone away
    Abandoned,          // a device call never came back; the job was given up
    CheckMismatch,      // flash: every chunk programmed, some read back different
    Different,          // compare: the cartridge does not hold the file's bytes
    Unstable,           // the cartridge read differently each time: a dirty contact
    VerificationFailed, // dump: written whole, but the file is no good ROM image
    DeviceBusy,         // another process holds the device
};

struct JobSink {
    std::function<void(const QString &)> line;
    std::function<void(JobStage, qint64 done, qint64 total)> progress;
    std::function<void()> separator; // the log's rule (the Info report's blocks)
    // A yes/no question before a step the user may not want (a flash for
    // another boot chip); true to go on. Unset: the job goes on, its
    // warning line said.
    std::function<bool(const QString &)> ask;
    // Once per interface discovery read, in order: its firmware name, the
    // name's bytes as they are, one byte per character (Latin-1), for a
    // front end to show with firmware_line().
    std::function<void(const QString &)> firmware;
    // The job's plan (again when it learns more), the step it is on with
    // its units done, and the cells of the map a step has finished. Unset:
    // not told.
    std::function<void(const JobPlan &)> plan;
    std::function<void(const JobPoint &)> step;
    std::function<void(const CellSpan &)> cells;
    // Marked by the job's device link for each device call, so its runner
    // can tell a device that stopped answering; none: the link's own.
    DeviceCallClock *clock = nullptr;
};

// Where a cartridge and a file differ, in offsets from the cartridge's start
// (the file's bytes in big-endian order).
struct CartComparison {
    qint64 size = 0; // bytes compared: the file's
    qint64 differing_bytes = 0;
    QVector<qint64> first_differences; // the first few differing bytes
    QVector<qint64> chunks;            // the differing 128 KiB chunks
    qint64 sector_size = 0;            // of a sector-erase flash cartridge; 0 otherwise
    QVector<qint64> sectors;           // its differing sectors
};

// How a dump is known to be the cartridge's: a catalogued dump's SHA-1, or a
// second read of the cartridge that agreed with the first everywhere; or,
// short of proof, repaired: chunks whose reads disagreed were read many more
// times and every bit that read differently was decided by a clear majority.
// None when neither was done.
enum class DumpProof { None, Catalogue, SecondRead, Repaired };

// A dump's report beside the file: what it says beyond the rest of the
// result, and where it went.
struct DumpReport {
    QString path;  // the report written; empty when none was
    QString error; // why it could not be written
    QString program, os;
    // The program as a submission names its dumping tool, and who dumped
    // the cartridge (empty: not given).
    QString tool, tool_version;
    QString dumper;
    QString device_name, device_drive; // the firmware's name and the device's drive
    QDateTime started;                 // when the job began (UTC)
    qint64 job_ms = 0;
    FileHashes hashes; // of the file as it was written
};

// How one bit of an unstable chunk read over all of that chunk's reads.
struct BitVote {
    qint64 offset = 0; // byte, from the cartridge's start
    int bit = 0;       // 0 = lowest
    int ones = 0;      // reads that gave 1
    int reads = 0;     // reads in all
    // The value a clear majority of the reads gave, or -1 without one.
    int value = -1;
};

// A chunk whose reads disagreed during the proof.
struct UnstableChunk {
    qint64 offset = 0;   // from the cartridge's start
    int reads = 0;       // how many reads of it were made, the two passes' included
    bool agreed = false; // every bit was decided by a clear majority; the file holds that
    int bits = 0;        // bits that did not read the same in every read
    QVector<QPair<qint64, int>> first_bits; // the first few: byte offset and bit (0 = lowest)
    // Those bits, in cartridge order, each with its votes (at most
    // MAX_LISTED_BITS of them; bits counts them all).
    QVector<BitVote> votes;
    int undecided = 0; // bits without a clear majority
};

// A dump's findings.
struct DumpFindings {
    // The digests taken while it streamed (null when none were needed), the
    // order the file holds and the catalogued sizes of its code (the sizes
    // it was digested at).
    std::shared_ptr<const ImageDigester> digests;
    ByteOrder file_order = ByteOrder::Unknown;
    QVector<qint64> catalogued_sizes;
    // The file a whole dump is under (the name chosen in a folder), and the
    // cartridge's header as read (big-endian; empty when none was read).
    QString file;
    QByteArray header;
    // The file that already held these bytes (DumpRequest::same_as): the
    // dump was discarded, and file is empty.
    QString repeat_of;

    // Filled in by the runner once a dump is whole: the file checks (when
    // they ran) and the catalogue's verdict on the digests. match_over is
    // how many bytes the file holds past the catalogued dump that matched
    // its first part ("of the first N MiB"); 0 when it matched the whole.
    bool verified = false;
    VerifyReport verification;
    bool looked_up = false;
    CatalogueMatch match;
    qint64 match_over = 0;

    // Its proof: how, with how many full reads, and its unstable chunks (a
    // repaired dump lists each bit its majorities decided).
    DumpProof proof = DumpProof::None;
    int passes = 0;
    QVector<UnstableChunk> unstable_chunks;

    // A whole dump's report (when one was asked for).
    DumpReport report;
};

// A flash's findings.
struct FlashFindings {
    // Whether it compared the cartridge with the image first, how many
    // sectors (chunks on a chip-erase chip) the image covers and how many of
    // them the job set out to write (all of them once a chip-erase chip
    // differs anywhere).
    bool compared = false;
    int units_total = 0;
    int units_written = 0;
    // Those units are the chip's sectors (a sector-erase chip), else 128 KiB
    // chunks of a chip erased whole.
    bool sector_units = false;
    // The boot codes of cartridge and image when they differ (both known).
    BootCode cartridge_boot_code = BootCode::Unknown;
    BootCode image_boot_code = BootCode::Unknown;
    // Whether the job began to change the chip (an erase was sent, or its
    // command tried: on the safe side, that counts): a flash that failed
    // either left the cartridge as it was, or changed it and left it holding
    // neither its old contents nor the whole image.
    bool cartridge_changed = false;
    // Whether every chunk written was read back and compared with the image;
    // off, a flash that ends well has not been checked.
    bool read_back = false;
};

// A comparison of the cartridge with a file.
struct CompareFindings {
    bool finished = false; // it ran to its end; comparison is whole
    CartComparison comparison;
};

// The Info report's findings.
struct InfoFindings {
    InfoOutcome outcome = InfoOutcome::NoDevice;
    CartInfo cartridge;
};

// How a job ended: what every job has, then the findings of its own kind
// (the others' stay empty).
struct JobResult {
    JobOutcome outcome = JobOutcome::Failed;
    // Why the job did not succeed, in the user's language: the line that
    // says what went wrong (its cause line when it has one). Empty on success.
    QString cause;
    qint64 bytes_done = 0; // dumped into the file, programmed into the chip, or compared
    qint64 total = 0;      // what the job set out to dump, program or compare
    // When the job began (UTC) and how long it took to its end, set by the
    // runner.
    QDateTime started;
    qint64 job_ms = 0;

    // The interfaces the job's discovery found, and how its request's choice
    // among them went (Picked also for a job that looked for none).
    std::vector<FoundDevice> interfaces;
    DevicePick interface_pick = DevicePick::Picked;
    // The device the job used, once it found one: the firmware's name (its
    // bytes, Latin-1) and the drive (the root, as path_from_native gives it).
    QString device_name, device_drive;

    DumpFindings dump;
    FlashFindings flash;
    CompareFindings compare;
    InfoFindings info;

    bool succeeded() const { return outcome == JobOutcome::Success; }
};

Q_DECLARE_METATYPE(JobStage)
Q_DECLARE_METATYPE(JobOutcome)
Q_DECLARE_METATYPE(JobResult)
