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
    // Where the dump is written until it is whole: "<name>.partial".
    QString partial_path() const;
    // The cause lines under an error: the system's words for a file that
    // failed, or the device that stopped answering.
    static QString os_cause(const OutputFile &file);
    static QString device_cause();
    // Closes the file, shows text, the cause (when there is one) and what
    // the ".partial" file keeps, then error(0).
    void end_unfinished(OutputFile &file, const QString &text, const QString &cause);
    // The finished dump replaces the chosen file; false when it has ended
    // the job because it could not.
    bool take_chosen_name();
    // Reads the ROM header and shows what it tells; a header that is not
    // recognised gives the default size.
    CartInfo read_header();
    // Copies size bytes of the started stream into file, chunk by chunk; the
    // file holds whole chunks only, whatever the result.
    StreamResult copy_stream(OutputFile &file, int32_t size);

    JobState state_;
};
