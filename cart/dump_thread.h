// The dump job: copies a cartridge's ROM into a file in 128 KiB chunks.
#pragma once

#include "job_thread.h"

class DumpThread : public QThread {
    Q_OBJECT
public:
    explicit DumpThread(QObject *parent = nullptr);
    ~DumpThread() override;

    void set_file_path(const QString &path) { state_.file_path = path; }
    QString file_path() const { return state_.file_path; }
    bool cancel_requested() const { return state_.cancel_flag.load() != 0; }

signals:
    void show(QString);
    void set_progress(int ile, int max);
    void error(int err);

public slots:
    void canceled();

protected:
    void run() override;

private:
    JobState state_;
};
