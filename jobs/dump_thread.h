// The dump job on a worker thread: runs DumpJob and turns what it reports
// into the signals the window and the CLI listen to.
#pragma once

#include "job_result.h"

#include "cart_info.h"
#include "catalogue.h"
#include "image_digests.h"
#include "job_thread.h"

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
    const ImageDigester *digests() const { return result_.digests.get(); }
    ByteOrder file_order() const { return result_.file_order; }
    QString game_code() const { return game_code_; }
    QVector<qint64> catalogued_sizes() const { return result_.catalogued_sizes; }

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
    JobState state_;
    const Catalogue *catalogue_ = nullptr;
    bool full_digests_ = false;
    bool catalogued_size_first_ = false;
    QString game_code_;
    JobResult result_;
};
