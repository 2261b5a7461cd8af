// The dump job: copies a cartridge's ROM into a file in 128 KiB chunks.
#pragma once

#include "cart_info.h"
#include "job_thread.h"

#include <cstdint>

class OutputFile;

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
    enum class StreamResult {
        Copied,   // every chunk read whole and written
        Failed,   // a window read came back short or a write failed
        Canceled, // Stop, seen after the chunk in progress was written
    };

    // Shows text, then ends the job with error(0).
    void fail(const QString &text);
    // Reads the ROM header and shows what it tells; a header that is not
    // recognised gives the default size.
    CartInfo read_header();
    // Copies size bytes of the started stream into file, chunk by chunk; the
    // file holds whole chunks only, whatever the result.
    StreamResult copy_stream(OutputFile &file, int32_t size);

    JobState state_;
};
