// The dump job: copies a cartridge's ROM into a file in 128 KiB chunks.
#pragma once

#include "job_result.h"

#include "cart_info.h"
#include "catalogue.h"
#include "image_digests.h"
#include "job_thread.h"

#include <cstdint>
#include <memory>

class OutputFile;

class DumpThread : public QThread {
    Q_OBJECT
public:
    explicit DumpThread(QObject *parent = nullptr);
    ~DumpThread() override;

    // Before each start: the file, and a cleared Stop.
    void set_file_path(const QString &path) { state_.prepare(path); }
    QString file_path() const { return state_.file_path; }
    bool cancel_requested() const { return state_.cancel_flag.load() != 0; }

    // The catalogue the dump's sizes and digests are looked up in (the
    // built-in one unless set); it must outlive the job.
    void set_catalogue(const Catalogue *catalogue) { catalogue_ = catalogue; }
    // Digest the whole dump while it streams (CRC-32, MD5, SHA-1 in both
    // catalogued orders), so it can be verified without reading it again.
    void set_full_digests(bool on) { full_digests_ = on; }
    // For the CLI: a cartridge the game table does not know but whose code the
    // catalogue lists is read to its largest catalogued size first; the dump
    // stops there when those bytes are a catalogued dump, and reads on to the
    // full size otherwise, so nothing is lost.
    void set_catalogued_size_first(bool on) { catalogued_size_first_ = on; }

    // After the job: the digests taken while it streamed (null when none
    // were needed), the order the file was written in, the header's code and
    // the catalogued sizes digested on the way.
    const ImageDigester *digests() const { return digester_.get(); }
    ByteOrder file_order() const { return file_order_; }
    QString game_code() const { return game_code_; }
    QVector<qint64> catalogued_sizes() const { return catalogued_sizes_; }

    // The last job's typed result; read it once error(int) has come.
    const JobResult &result() const { return result_; }

signals:
    void show(QString);
    void set_progress(int ile, int max);
    void error(int err);
    // The same progress as set_progress, tagged with the step it measures
    // and in 64-bit counts.
    void stage_progress(JobStage stage, qint64 done, qint64 total);

public slots:
    void canceled();

protected:
    void run() override;

private:
    enum class StreamResult {
        Copied,   // every chunk read whole and written
        Failed,   // a window read came back short or a write failed
        Canceled, // Stop, seen after the chunk in progress was written
    };

    // Shows text, then ends the job with error(0).
    void fail(const QString &text);
    // Whether the chosen name can take a dump: not a pipe, a device, a socket
    // or a folder (its links followed, and its ".partial" one not), not one of
    // the process's own standard streams, not read-only. Sets target_; ends
    // the job when not.
    bool destination_is_a_file();
    // Whether path (links followed or not) is missing or a regular file;
    // ends the job when not.
    bool kind_takes_a_dump(const QString &path, bool follow_links);
    // Whether the dump's folder lies off the device's drive (find_device has
    // set device_root); ends the job when not.
    bool destination_off_device();
    // Makes "<target>.partial" anew for this job alone; ends the job when it
    // cannot (another job writes it, or the system refuses).
    bool create_partial(OutputFile &file);
    // Where the dump is written until it is whole: "<target>.partial", beside
    // the file the chosen name leads to.
    QString partial_path() const;
    // The cause lines under an error: the system's words for a file that
    // failed, or the device that stopped answering.
    static QString os_cause(const OutputFile &file);
    static QString device_cause();
    // Closes the file, shows text, the cause (when there is one) and what
    // the ".partial" file keeps, then error(0).
    void end_unfinished(OutputFile &file, const QString &text, const QString &cause);
    // The finished dump (file, still open) replaces the chosen file; false
    // when it has ended the job because it could not.
    bool take_chosen_name(OutputFile &file);
    // Reads the ROM header and shows what it tells; a header that is not
    // recognised gives the default size.
    CartInfo read_header();
    // What the catalogue means for this cartridge: the sizes to digest at and
    // the first part to read (0: the whole size at once).
    int32_t plan_catalogue(const CartInfo &info);
    // Copies info.size bytes of the started stream into file, chunk by
    // chunk, or only the planned first part when the catalogue knows it; the
    // file holds whole chunks only, whatever the result.
    StreamResult copy_stream(OutputFile &file, const CartInfo &info, int32_t first_part);
    // Whether the first part's digests are a catalogued dump.
    bool first_part_catalogued(int32_t first_part) const;
    // Why the dump goes on past the first part.
    void show_reading_on(int32_t first_part, int32_t size);

    JobState state_;
    // The file the chosen name leads to (its links followed), set per job.
    QString target_;
    const Catalogue *catalogue_ = nullptr;
    bool full_digests_ = false;
    bool catalogued_size_first_ = false;
    std::unique_ptr<ImageDigester> digester_;
    ByteOrder file_order_ = ByteOrder::Unknown;
    QString game_code_;
    QVector<qint64> catalogued_sizes_;
    JobResult result_;
};
