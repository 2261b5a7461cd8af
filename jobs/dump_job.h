// The dump job itself: copies a cartridge's ROM into a file in 128 KiB
// chunks, reporting to a sink and ending in one typed result. It knows no
// thread and no signal, so the window and the CLI can run it the same way.
// It sequences the dump's units: the destination and its ".partial" file,
// the stream of chunks, the proof.
#pragma once

#include "dump_context.h"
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
#include <vector>

class DeviceLock;
class DumpDestination;
class OutputFile;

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
    // chunk that differs is decided bit by bit by majority (DumpProver). 1 reads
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
    // What the catalogue means for this cartridge: the sizes to digest at and
    // the first part to read (0: the whole size at once).
    int32_t plan_catalogue(const CartInfo &info);
    const Catalogue &catalogue() const;
    void show(const QString &text) const { context_->show(text); }

    QString file_path_;
    const Catalogue *catalogue_ = nullptr;
    bool full_digests_ = false;
    bool catalogued_size_first_ = false;
    int passes_ = 2;
    bool into_folder_ = false;
    ByteOrder order_ = ByteOrder::Unknown;
    bool report_beside_ = false;

    // Per run: what the steps report to, and where the dump goes.
    DumpContext *context_ = nullptr;
    DumpDestination *destination_ = nullptr;
    const std::atomic<int> *cancel_ = nullptr;
    std::shared_ptr<ImageDigester> digester_;
    QString game_code_;
    JobResult result_;
};
