#include "flash_watch_box.h"

#include "flash_watch.h"
#include "job_result_view.h"
#include "native_path.h"
#include "visible_text.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

FlashWatchBox::FlashWatchBox(QWidget *parent)
    : QCheckBox(tr("Flash again when the file changes"), parent), retry_(new QTimer(this)) {
    retry_->setSingleShot(true);
    retry_->setInterval(500);
    connect(retry_, &QTimer::timeout, this, [this]() {
        // Copies: changed() clears what it was given to wait with.
        const QByteArray bytes = deferred_bytes_, sha1 = deferred_sha1_;
        if (watch_ != nullptr && !sha1.isEmpty())
            changed(bytes, sha1);
    });
    setToolTip(tr("Watch the image just flashed and flash it again each time it is rewritten "
                  "and then stays unchanged for a moment. Only the sectors that differ are "
                  "written, unless Full erase is on."));
    hide();
    connect(this, &QCheckBox::toggled, this, &FlashWatchBox::turned);
}

FlashWatchBox::~FlashWatchBox() = default;

void FlashWatchBox::set_waits(int settle_ms, int poll_ms) {
    settle_ms_ = settle_ms;
    poll_ms_ = poll_ms;
}

void FlashWatchBox::flash_starting(const QString &path, bool from_file) {
    if (in_round_)
        return;
    path_ = path;
    from_file_ = from_file;
    flashed_sha1_.clear();
    QFile file;
    if (from_file && open_image_file(file, path))
        flashed_sha1_ = FlashWatch::digest(file.readAll());
}

void FlashWatchBox::job_started(JobKind) {
    if (in_round_) {
        if (watch_ != nullptr)
            watch_->hold();
        return;
    }
    // Another job (or a flash the user started): the watch ends with it.
    end_watch();
    setChecked(false);
    hide();
}

void FlashWatchBox::job_finished(JobKind job, const JobResult &result) {
    if (!in_round_) {
        last_succeeded_ = job == JobKind::Flash && result.succeeded();
        setVisible(job == JobKind::Flash && from_file_ && !path_.isEmpty());
        return;
    }
    in_round_ = false;
    if (log)
        log(tr("Round %1 of the watch on %2: %3")
                .arg(rounds_)
                .arg(shown_path(path_), judge_job(job, result).headline));
    if (watch_ == nullptr)
        return;
    // After a round that did not end well, what the cartridge holds is not
    // known: the next change is flashed whatever it holds.
    watch_->set_flashed(result.succeeded() ? round_sha1_ : QByteArray());
    watch_->release();
}

void FlashWatchBox::turned(bool on) {
    if (!on) {
        if (watch_ != nullptr && log)
            log(tr("Stopped watching %1.").arg(shown_path(path_)));
        end_watch();
        return;
    }
    if (watch_ != nullptr || path_.isEmpty())
        return;
    watch_ = std::make_unique<FlashWatch>(path_);
    if (settle_ms_ >= 0)
        watch_->set_settle_ms(settle_ms_);
    if (poll_ms_ >= 0)
        watch_->set_poll_ms(poll_ms_);
    connect(watch_.get(), &FlashWatch::changed, this, &FlashWatchBox::changed);
    connect(watch_.get(), &FlashWatch::unchanged, this, [this]() {
        if (log)
            log(tr("%1 was written again with the bytes last flashed; nothing to do.")
                    .arg(shown_path(path_)));
    });
    connect(watch_.get(), &FlashWatch::unreadable, this, [this](const QString &why) {
        if (log)
            log(tr("Can not read %1: %2; waiting for the next change.")
                    .arg(shown_path(path_), visible_text(why)));
    });
    // The file as the flash found it is on the cartridge: only a change
    // after it is flashed. One changed since, or a flash that did not end
    // well, is flashed at once.
    if (last_succeeded_ && !flashed_sha1_.isEmpty())
        watch_->set_flashed(flashed_sha1_);
    rounds_ = 0;
    if (log)
        log(tr("Watching %1: it is flashed again each time it changes.").arg(shown_path(path_)));
    watch_->start();
}

void FlashWatchBox::changed(const QByteArray &bytes, const QByteArray &sha1) {
    if (!start_round)
        return;
    if (busy && busy()) {
        // A job still holds the device (one given up as stuck has not come
        // back): the change waits for it rather than being lost.
        deferred_bytes_ = bytes;
        deferred_sha1_ = sha1;
        retry_->start();
        return;
    }
    deferred_bytes_.clear();
    deferred_sha1_.clear();
    in_round_ = true;
    ++rounds_;
    round_sha1_ = sha1;
    watch_->hold();
    start_round(path_, bytes);
}

void FlashWatchBox::end_watch() {
    retry_->stop();
    deferred_bytes_.clear();
    deferred_sha1_.clear();
    if (watch_ == nullptr)
        return;
    watch_->stop();
    watch_.reset();
}
