// The dump job on a worker thread: runs DumpJob and turns what it reports
// into the signals the window and the CLI listen to.
#pragma once

#include "cart_info.h"
#include "catalogue.h"
#include "image_digests.h"
#include "job_requests.h"
#include "job_thread.h"

class DumpThread : public JobThread {
    Q_OBJECT
public:
    explicit DumpThread(QObject *parent = nullptr);
    ~DumpThread() override;

    // The job's request, before each start.
    void set_request(const DumpRequest &request) {
        request_ = request;
        arm();
    }
    const DumpRequest &request() const { return request_; }
    // The catalogue the dump's sizes and digests are looked up in (the
    // built-in one unless set); it must outlive the job.
    void set_catalogue(const Catalogue *catalogue) { catalogue_ = catalogue; }

    // After the job: the digests taken while it streamed (null when none
    // were needed), the order the file was written in, the header's code and
    // the catalogued sizes digested on the way.
    const ImageDigester *digests() const { return result().dump.digests.get(); }
    ByteOrder file_order() const { return result().dump.file_order; }
    QString game_code() const { return game_code_; }
    QVector<qint64> catalogued_sizes() const { return result().dump.catalogued_sizes; }

protected:
    void run() override;

private:
    DumpRequest request_;
    const Catalogue *catalogue_ = nullptr;
    QString game_code_;
};
