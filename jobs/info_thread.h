// The Info report on a worker thread, on the protocol of the other jobs: a
// device that stalls on a read then holds up this thread, never the window
// or the CLI, which can give it up.
#pragma once

#include "job_requests.h"
#include "job_thread.h"

class Catalogue;

class InfoThread : public JobThread {
    Q_OBJECT
public:
    explicit InfoThread(QObject *parent = nullptr);
    ~InfoThread() override;

    // The job's request, before each start.
    void set_request(const InfoRequest &request) {
        request_ = request;
        arm();
    }
    // The catalogue the report names the cartridge's entries from; the
    // built-in one unless set. It must outlive the run.
    void set_catalogue(const Catalogue *catalogue) { catalogue_ = catalogue; }

protected:
    void run() override;

private:
    InfoRequest request_;
    const Catalogue *catalogue_ = nullptr;
};
