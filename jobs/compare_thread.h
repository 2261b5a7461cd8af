// The compare job on a worker thread: runs CompareJob for the file set with
// set_file_path and forwards its lines and progress to the signals.
#pragma once

#include "job_thread.h"

class CompareThread : public JobThread {
    Q_OBJECT
public:
    explicit CompareThread(QObject *parent = nullptr);
    ~CompareThread() override;

protected:
    void run() override;
};
