// The dump job on a worker thread: runs DumpJob and turns what it reports
// into the signals the window and the CLI listen to.
#pragma once

#include "cart_info.h"
#include "catalogue.h"
#include "image_digests.h"
#include "job_thread.h"

class DumpThread : public JobThread {
    Q_OBJECT
public:
    explicit DumpThread(QObject *parent = nullptr);
    ~DumpThread() override;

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
    // Full reads of the cartridge (DumpJob::set_passes); 1 unless set (the
    // runner sets 2 for both front ends).
    void set_passes(int passes) { passes_ = passes; }
    // DumpJob::set_into_folder, set_order and set_report_beside.
    void set_into_folder(bool on) { into_folder_ = on; }
    void set_order(ByteOrder order) { order_ = order; }
    void set_report_beside(bool on) { report_beside_ = on; }

    // After the job: the digests taken while it streamed (null when none
    // were needed), the order the file was written in, the header's code and
    // the catalogued sizes digested on the way.
    const ImageDigester *digests() const { return result().digests.get(); }
    ByteOrder file_order() const { return result().file_order; }
    QString game_code() const { return game_code_; }
    QVector<qint64> catalogued_sizes() const { return result().catalogued_sizes; }

protected:
    void run() override;

private:
    const Catalogue *catalogue_ = nullptr;
    bool full_digests_ = false;
    bool catalogued_size_first_ = false;
    int passes_ = 1;
    bool into_folder_ = false;
    ByteOrder order_ = ByteOrder::Unknown;
    bool report_beside_ = false;
    QString game_code_;
};
