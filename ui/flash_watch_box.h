// "Flash again when the file changes", on the result of a flash: while it is
// on, the window watches the image it flashed and starts the same flash
// again each time the file is rewritten and settles (the bytes the watch
// read, so a build still writing is never flashed torn). Starting another
// job, turning it off or closing the window ends the watch.
#pragma once

#include "job_runner.h"

#include <QByteArray>
#include <QCheckBox>
#include <QString>

#include <functional>
#include <memory>

class FlashWatch;
class QTimer;

class FlashWatchBox : public QCheckBox {
    Q_OBJECT
public:
    explicit FlashWatchBox(QWidget *parent = nullptr);
    ~FlashWatchBox() override;

    // Starts a round: the flash of path with these bytes, as the window
    // starts a flash of its own.
    std::function<void(const QString &path, const QByteArray &bytes)> start_round;
    // Whether a job runs: a change then waits.
    std::function<bool()> busy;
    // A line in the window's log.
    std::function<void(const QString &text)> log;

    // The window is about to flash path: from its file (a watch can follow
    // it), or bytes made in memory (a patch applied: nothing to follow).
    void flash_starting(const QString &path, bool from_file);
    // The watch's shortened waits, for tests.
    void set_waits(int settle_ms, int poll_ms);
    int rounds() const { return rounds_; }
    FlashWatch *watch() const { return watch_.get(); }

public slots:
    void job_started(JobKind job);
    void job_finished(JobKind job, const JobResult &result);

private:
    void turned(bool on);
    void changed(const QByteArray &bytes, const QByteArray &sha1);
    void end_watch();

    std::unique_ptr<FlashWatch> watch_;
    QString path_;
    bool from_file_ = false;
    // The SHA-1 of the file as the flash the box sits under began (the bytes
    // it read moments later): a time stamp alone cannot tell a rebuild in
    // the same second or two on a coarse clock.
    QByteArray flashed_sha1_;
    // A change that came while a job was still busy (one given up as stuck
    // whose worker has not come back): the newest, tried again shortly.
    QByteArray deferred_bytes_, deferred_sha1_;
    QTimer *retry_;
    bool last_succeeded_ = false;
    bool in_round_ = false;
    int rounds_ = 0;
    QByteArray round_sha1_;
    int settle_ms_ = -1, poll_ms_ = -1;
};
