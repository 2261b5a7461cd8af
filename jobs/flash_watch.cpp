/*
 * Watches one file and, once it has stopped changing, reads it whole and emits its bytes with
 * their SHA-1. File and folder notifications and a repeating poll lead to look() or written(),
 * which record the latest stamp and restart a single-shot settle timer; its timeout runs
 * settled(), which does the reading. The pending flag carries a change from its detection to that
 * read, across a hold too. start() sets it as well, so the file as it stands is read once without
 * any change.
 */
#include "flash_watch.h"

#include "native_path.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

FlashWatch::FlashWatch(const QString &path, QObject *parent)
    : QObject(parent), path_(QFileInfo(path).absoluteFilePath()),
      watcher_(new QFileSystemWatcher(this)), settle_timer_(new QTimer(this)),
      poll_timer_(new QTimer(this)) {
    settle_timer_->setSingleShot(true);
    settle_timer_->setInterval(WATCH_SETTLE_MS);
    poll_timer_->setInterval(WATCH_POLL_MS);
    connect(settle_timer_, &QTimer::timeout, this, &FlashWatch::settled);
    connect(poll_timer_, &QTimer::timeout, this, &FlashWatch::look);
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, &FlashWatch::written);
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &FlashWatch::look);
}

FlashWatch::~FlashWatch() = default;

void FlashWatch::set_settle_ms(int ms) {
    settle_timer_->setInterval(ms);
}

void FlashWatch::set_poll_ms(int ms) {
    poll_timer_->setInterval(ms);
}

QByteArray FlashWatch::digest(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

void FlashWatch::start() {
    watching_ = true;
    held_ = false;
    pending_ = true;
    seen_ = stamp();
    rewatch();
    poll_timer_->start();
    settle_timer_->start();
}

void FlashWatch::stop() {
    watching_ = false;
    pending_ = false;
    quiet_ = false;
    poll_timer_->stop();
    settle_timer_->stop();
    // QFileSystemWatcher warns when asked to remove an empty list.
    if (!watcher_->files().isEmpty())
        watcher_->removePaths(watcher_->files());
    if (!watcher_->directories().isEmpty())
        watcher_->removePaths(watcher_->directories());
}

void FlashWatch::hold() {
    held_ = true;
    settle_timer_->stop();
}

// Changes seen during the hold only set pending_, so the wait starts here in full, and several
// changes end in one read.
void FlashWatch::release() {
    held_ = false;
    if (watching_ && pending_)
        settle_timer_->start();
}

// A missing file keeps the default stamp, so both deletion and reappearance count as changes.
FlashWatch::Stamp FlashWatch::stamp() const {
    const QFileInfo info(path_);
    Stamp s;
    s.exists = info.exists();
    if (s.exists) {
        s.size = info.size();
        s.modified = info.lastModified();
    }
    return s;
}

void FlashWatch::rewatch() {
    // A file replaced by rename is a new file: the watcher lost the old one.
    if (!watcher_->files().contains(path_) && QFileInfo::exists(path_))
        watcher_->addPath(path_);
    const QString folder = QFileInfo(path_).absolutePath();
    if (!watcher_->directories().contains(folder))
        watcher_->addPath(folder);
}

void FlashWatch::look() {
    if (!watching_)
        return;
    rewatch();
    const Stamp now = stamp();
    if (now == seen_)
        return;
    seen_ = now;
    pending_ = true;
    quiet_ = false;
    if (!held_)
        settle_timer_->start(); // again from the start: a write in steps is not over
}

// A notification counts even when size and time are unchanged, which look() would pass over. With
// nothing pending, such a one is marked quiet: if the bytes then match flashed_, settled() emits
// nothing.
void FlashWatch::written() {
    if (!watching_)
        return;
    rewatch();
    const Stamp now = stamp();
    if (now != seen_)
        quiet_ = false;
    else if (!pending_)
        quiet_ = true;
    seen_ = now;
    pending_ = true;
    if (!held_)
        settle_timer_->start();
}

void FlashWatch::settled() {
    if (!watching_ || held_ || !pending_)
        return;
    rewatch();
    // A file seen at 4 MB and now at 8 MB is still growing: the new stamp is kept and the wait
    // starts again, with pending_ still set.
    const Stamp before = stamp();
    if (before != seen_) {
        seen_ = before;
        settle_timer_->start();
        return;
    }
    QFile file;
    QString why;
    QByteArray bytes;
    const bool opened = open_image_file(file, path_, &why);
    if (opened)
        bytes = file.readAll();
    const bool read_whole = opened && file.error() == QFile::NoError && bytes.size() == before.size;
    file.close();
    // Written to while it was read: the bytes may be torn. Wait for it to
    // settle again rather than offer them.
    const Stamp after = stamp();
    if (after != before) {
        seen_ = after;
        settle_timer_->start();
        return;
    }
    // Cleared before the outcome is known, so an unreadable file is reported once and not retried
    // until another change or start().
    pending_ = false;
    if (!opened) {
        emit unreadable(why);
        return;
    }
    if (!read_whole) {
        emit unreadable(file.errorString());
        return;
    }
    const QByteArray sha1 = digest(bytes);
    const bool quiet = quiet_;
    quiet_ = false;
    // The comparison is with flashed_, not with the bytes last offered; while flashed_ is empty
    // every settled read is emitted as changed.
    if (!flashed_.isEmpty() && sha1 == flashed_) {
        if (!quiet)
            emit unchanged();
        return;
    }
    emit changed(bytes, sha1);
}
