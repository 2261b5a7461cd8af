// The dump job itself: copies a cartridge's ROM into a file in 128 KiB
// chunks, reporting to a sink and ending in one typed result. It knows no
// thread and no signal, so the window and the CLI can run it the same way.
#pragma once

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

class DeviceLink;
#include <vector>

class DeviceLock;
class OutputFile;
class QIODevice;

class DumpJob {
    // Its lines are the dump worker's, translated as they always were.
    Q_DECLARE_TR_FUNCTIONS(DumpThread)
public:
    // The file to dump into (the chosen name; the dump is written beside it
    // as "<name>.partial" until it is whole).
    void set_file_path(const QString &path) { file_path_ = path; }
    QString file_path() const { return file_path_; }
    // The catalogue the dump's sizes and digests are looked up in (the
    // built-in one unless set); it must outlive the job.
    void set_catalogue(const Catalogue *catalogue) { catalogue_ = catalogue; }
    // Digest the whole dump while it streams (CRC-32, MD5, SHA-1 in both
    // catalogued orders), so it can be verified without reading it again.
    void set_full_digests(bool on) { full_digests_ = on; }
    // A cartridge the game table does not know but whose code the catalogue
    // lists is read to its largest catalogued size first; the dump stops
    // there when those bytes are a catalogued dump, and reads on to the full
    // size otherwise, so nothing is lost.
    void set_catalogued_size_first(bool on) { catalogued_size_first_ = on; }
    // How many times the cartridge is read in full: with 2 (the default) a
    // dump no catalogue proves is read again and compared chunk by chunk; a
    // chunk that differs is decided bit by bit by majority (prove()). 1 reads
    // once.
    void set_passes(int passes) { passes_ = passes; }
    // The chosen name is a folder: the dump gets its name in it once it is
    // whole, from the catalogue's or DAT's entry it matches, else from the
    // header ("<title> (<serial>)"), and never replaces a file there: " (2)"
    // and on are added instead.
    void set_into_folder(bool on) { into_folder_ = on; }
    // The order the file is written in; Unknown: the one its name asks for
    // (in a folder, z64).
    void set_order(ByteOrder order) { order_ = order; }
    // A report is written beside the dump as "<name>.txt": a name chosen in
    // a folder leaves that name free too.
    void set_report_beside(bool on) { report_beside_ = on; }

    // The device to use, by its drive or its label (pick_device); empty: the
    // only one there is.
    void set_device(const QString &selector) { device_ = selector; }

    // Runs the whole job on the calling thread. Lines and Read progress go
    // to sink as they happen; cancel (non-zero: Stop) is looked at after
    // every chunk. The file under the chosen name is replaced only by a
    // whole dump.
    JobResult run(const JobSink &sink, const std::atomic<int> &cancel);

    // After run: the header's game code ("" when it was never read).
    QString game_code() const { return game_code_; }

private:
    enum class StreamResult {
        Copied,   // every chunk read whole and written
        Failed,   // a window read came back short or a write failed
        Canceled, // Stop, seen after the chunk in progress was written
    };

    // The steps of run(); each returns false once it has ended the job
    // (result_ then says how).
    bool dump();
    bool dump_into(OutputFile &file);
    // Shows text, the line that ends the job, and fails it with text as cause.
    bool fail(const QString &text);
    // Records how the job ended; always false.
    bool end(JobOutcome outcome, const QString &cause);
    // Failed, or DeviceGone when the device found for this job has gone away.
    JobOutcome failure() const;
    void show(const QString &text) const;
    void progress(qint64 done, qint64 total, JobStage stage = JobStage::Read) const;

    // Whether the chosen name can take a dump: not a pipe, a device, a socket
    // or a folder (its links followed, and its ".partial" one not), not one of
    // the process's own standard streams, not read-only. Sets target_; ends
    // the job when not.
    bool destination_is_a_file();
    // Whether the chosen name is a folder (its links followed) a dump can be
    // named in. Sets folder_; ends the job when not.
    bool destination_is_a_folder();
    // The line that refuses path: a folder, or else a special file.
    static QString kind_refusal(const QString &path, bool folder);
    // Whether the dump's folder lies off the device's drive (once the link
    // is made); ends the job when not.
    bool destination_off_device();
    // Takes the device for the job; ends the job when another holder has it
    // or it cannot be taken.
    bool claim(DeviceLock &lock);
    // Makes "<target>.partial" anew for this job alone; ends the job when it
    // cannot (another job writes it, or the system refuses).
    bool create_partial(OutputFile &file);
    // Where the dump is written until it is whole: "<target>.partial", beside
    // the file the chosen name leads to.
    QString partial_path() const;
    // The cause lines under an error: the system's words for a file that
    // failed, or the device that stopped answering.
    static QString os_cause(const OutputFile &file);
    QString device_cause() const;
    // Closes the file, shows text, the cause (when there is one) and what
    // the ".partial" file keeps, then ends the job as outcome.
    bool end_unfinished(OutputFile &file, JobOutcome outcome, const QString &text,
                        const QString &cause);
    // The finished dump (file, still open) replaces the chosen file; false
    // when it has ended the job because it could not.
    bool take_chosen_name(OutputFile &file);
    // Only the file this job wrote is ever renamed: false, the job ended,
    // when its ".partial" name stands for something else by now.
    bool still_named(OutputFile &file, const QByteArray &partial);
    // In a folder: the finished dump takes the first free name of its own;
    // false when it has ended the job because it could not.
    bool take_free_name(OutputFile &file);
    // In a folder: the dump's name from the header read (the final one may
    // come from the catalogue), its ".partial" made; false when it has ended
    // the job.
    bool name_in_folder(OutputFile &file, const CartInfo &info);
    // The order the file is to be written in, as far as it is asked for.
    ByteOrder wanted_order() const;
    // Reads the ROM header (twice) and shows what it tells; a header that is
    // not recognised gives the default size. stable is false, and nothing is
    // shown, when the two reads differ.
    CartInfo read_header(bool &stable);
    // What the catalogue means for this cartridge: the sizes to digest at and
    // the first part to read (0: the whole size at once).
    int32_t plan_catalogue(const CartInfo &info);
    const Catalogue &catalogue() const;
    // Copies info.size bytes of the started stream into file, chunk by
    // chunk, or only the planned first part when the catalogue knows it; the
    // file holds whole chunks only, whatever the result.
    StreamResult copy_stream(OutputFile &file, const CartInfo &info, int32_t first_part);
    // Whether the first part's digests are a catalogued dump.
    bool first_part_catalogued(int32_t first_part) const;
    // Why the dump goes on past the first part.
    void show_reading_on(int32_t first_part, int32_t size) const;
    // The dump in file (whole, still ".partial") proven: by the catalogue,
    // or by a second read that agrees everywhere; or repaired: chunks where
    // the two reads differ are read MAJORITY_READS times and decided bit by
    // bit, the file then holding the decided values. False when it has ended
    // the job: a bit without a clear majority, Stop or a failure.
    bool prove(OutputFile &file);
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

    QString file_path_;
    const Catalogue *catalogue_ = nullptr;
    bool full_digests_ = false;
    bool catalogued_size_first_ = false;
    int passes_ = 2;
    bool into_folder_ = false;
    ByteOrder order_ = ByteOrder::Unknown;
    bool report_beside_ = false;
    // The order the device delivered the first chunk in, and the file's.
    ByteOrder device_order_ = ByteOrder::Unknown;

    QString device_;

    // Per run.
    const JobSink *sink_ = nullptr;
    // The link dump() made to the device it found, while dump() runs.
    DeviceLink *link_ = nullptr;
    const std::atomic<int> *cancel_ = nullptr;
    // The file the chosen name leads to (its links followed); in a folder,
    // the name the dump is being written under, then the one it took.
    QString target_;
    QString folder_;
    // Once the device is found and claimed: a failure from then on may be
    // the device gone.
    bool device_found_ = false;
    std::shared_ptr<ImageDigester> digester_;
    QString game_code_;
    // In a folder: the name from the header, before any catalogue match.
    QString header_stem_;
    JobResult result_;
};
