// The compare job on a worker thread: runs CompareJob for its request and
// forwards its lines and progress to the signals.
#pragma once

#include "job_requests.h"
#include "job_thread.h"

class CompareThread : public JobThread {
    Q_OBJECT
public:
    explicit CompareThread(QObject *parent = nullptr);
    ~CompareThread() override;

    // The job's request, before each start.
    void set_request(const CompareRequest &request) {
        request_ = request;
        arm();
    }

protected:
    void run() override;

private:
    CompareRequest request_;
};
