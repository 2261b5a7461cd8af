// Watches a ROM image between flashes, for the developer's loop: it says when
// the file has been rewritten and has then stayed unchanged for a moment, and
// hands over the bytes it read only when they are whole and differ from what
// was last flashed. Both front ends flash those bytes (not the file again),
// so a build that rewrites the file meanwhile can never be programmed torn.
//
// Editors and linkers write in steps, truncate and then write, or write a
// new file and rename it over the old one. A file system watcher loses a file
// replaced by rename, so the file's folder is watched too, the file is added
// again whenever it is back, and a slow poll of the file's size and time
// backs both up (a watcher can miss a change, or not work at all on a network
// share).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

// How long a file must stay the same (size and time) before it is read.
constexpr int WATCH_SETTLE_MS = 700;
// How often the file is looked at without a watcher's word.
constexpr int WATCH_POLL_MS = 1000;

class FlashWatch : public QObject {
    Q_OBJECT
public:
    explicit FlashWatch(const QString &path, QObject *parent = nullptr);
    ~FlashWatch() override;

    // Tests shorten the waits.
    void set_settle_ms(int ms);
    void set_poll_ms(int ms);

    // Begins watching. The file as it is now counts as a change: once it
    // has settled it is read and offered (the first round of a watch).
    void start();
    // Stops watching; nothing is offered until start() again.
    void stop();
    bool watching() const { return watching_; }

    // While held (a flash is running), changes are noted and nothing is
    // read or offered; on release, a change noted meanwhile is read once it
    // has settled.
    void hold();
    void release();

    // The SHA-1 of the bytes the cartridge was last given whole (a round
    // that succeeded); a change to these same bytes is said, not offered.
    // Empty (a round that failed, or none yet): the next change is offered
    // whatever it holds.
    void set_flashed(const QByteArray &sha1) { flashed_ = sha1; }
    QByteArray flashed() const { return flashed_; }

    static QByteArray digest(const QByteArray &bytes);

signals:
    // The file settled with bytes other than the ones last flashed: read
    // whole, and its size and time were the same before and after the read.
    void changed(const QByteArray &bytes, const QByteArray &sha1);
    // The file was written again, but holds the bytes last flashed.
    void unchanged();
    // The file settled but cannot be read (gone, no regular file, ...):
    // why, in the user's language. The watch goes on.
    void unreadable(const QString &why);

private:
    struct Stamp {
        bool exists = false;
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const Stamp &o) const {
            return exists == o.exists && size == o.size && modified == o.modified;
        }
        bool operator!=(const Stamp &o) const { return !(*this == o); }
    };
    Stamp stamp() const;
    // The folder's word or the poll's: a stamp other than the last seen
    // one starts the settle time again.
    void look();
    // The file's own word: a write, whatever the stamp says (a file system
    // that keeps times to the second or two can show a rebuild of the same
    // size within them as no change at all).
    void written();
    void settled();
    void rewatch();

    QString path_;
    QFileSystemWatcher *watcher_;
    QTimer *settle_timer_;
    QTimer *poll_timer_;
    Stamp seen_;
    bool watching_ = false;
    bool held_ = false;
    // A change seen and not yet read.
    bool pending_ = false;
    // The change pending is only the file's word, its stamp as it was: its
    // bytes, if they are the ones flashed, are no news to say (reading the
    // file can itself touch its times).
    bool quiet_ = false;
    QByteArray flashed_;
};
