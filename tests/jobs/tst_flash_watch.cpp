// The file watch behind a flash's developer's loop: what it offers after the
// ways editors, linkers and build tools rewrite a file, and what it keeps to
// itself (bytes already flashed, a file still being written, a change while a
// flash runs).
#include "flash_watch.h"
#include "rom_image.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

constexpr int SETTLE_MS = 300;
constexpr int IMAGE_SIZE = 256 * 1024;

// Writes part of bytes to path (truncating first when asked), as one step of
// a rewrite.
void write_part(const QString &path, const QByteArray &bytes, bool truncate) {
    QFile f(path);
    QVERIFY(f.open(truncate ? QIODevice::WriteOnly | QIODevice::Truncate
                            : QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

} // namespace

using Rewrite = std::function<void(const QString &path, const QByteArray &bytes)>;
Q_DECLARE_METATYPE(Rewrite)

class FlashWatchTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        path = dir->filePath("image.z64");
        first = make_rom(IMAGE_SIZE, "NZWJ", "WATCHED", 3);
        QVERIFY(write_file(path, first));
    }
    void rewrites_data();
    void rewrites();
    void same_bytes_are_not_offered();
    void changes_while_held_wait_for_release();
    void a_file_gone_is_said_and_its_return_offered();

private:
    // A watch on path, its first offer (the file as it was) taken and
    // marked flashed.
    void start_watch(FlashWatch &watch, QSignalSpy &changed) {
        watch.set_settle_ms(SETTLE_MS);
        watch.set_poll_ms(100);
        watch.start();
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
        QCOMPARE(changed.at(0).at(0).toByteArray(), first);
        watch.set_flashed(changed.at(0).at(1).toByteArray());
        changed.clear();
    }

    std::unique_ptr<QTemporaryDir> dir;
    QString path;
    QByteArray first;
};

void FlashWatchTest::rewrites_data() {
    QTest::addColumn<Rewrite>("rewrite");
    // One byte changed where it lies.
    QTest::newRow("in place") << Rewrite(
        [](const QString &p, const QByteArray &b) { write_part(p, b, true); });
    // Truncated, then written in pieces with pauses shorter than the settle
    // time: the pieces in between must never be offered.
    QTest::newRow("truncated, then written in steps")
        << Rewrite([](const QString &p, const QByteArray &b) {
               write_part(p, QByteArray(), true);
               QTest::qWait(SETTLE_MS / 3);
               write_part(p, b.left(b.size() / 3), false);
               QTest::qWait(SETTLE_MS / 3);
               write_part(p, b.mid(b.size() / 3, b.size() / 3), false);
               QTest::qWait(SETTLE_MS / 3);
               write_part(p, b.mid(2 * (b.size() / 3)), false);
           });
    // One byte changed, the size and the time as they were: what a rebuild
    // within a coarse clock's tick (FAT keeps two seconds) looks like.
    QTest::newRow("in place, its time unchanged")
        << Rewrite([](const QString &p, const QByteArray &b) {
               const QDateTime before = QFileInfo(p).lastModified();
               write_part(p, b, true);
               QFile f(p);
               QVERIFY(f.open(QIODevice::ReadWrite));
               QVERIFY(f.setFileTime(before, QFileDevice::FileModificationTime));
           });
    // A new file renamed over the old one: the watcher loses the old file.
    QTest::newRow("replaced by rename") << Rewrite([](const QString &p, const QByteArray &b) {
        const QString fresh = p + ".new";
        QVERIFY(write_file(fresh, b));
        QFile::remove(p);
        QVERIFY(QFile::rename(fresh, p));
    });
}

// Each way of rewriting is offered once, with the final bytes, and a second
// rewrite after it is offered again (the watch kept the file after a rename).
void FlashWatchTest::rewrites() {
    QFETCH(Rewrite, rewrite);
#ifdef Q_OS_WIN
    // Qt's watcher on Windows itself tells a file's changes by its size and
    // time, so no word comes of such a write there.
    if (QByteArray(QTest::currentDataTag()) == "in place, its time unchanged")
        QSKIP("the system's watcher compares size and time itself");
#endif
    FlashWatch watch(path);
    QSignalSpy changed(&watch, &FlashWatch::changed);
    QSignalSpy unchanged(&watch, &FlashWatch::unchanged);
    start_watch(watch, changed);
    QByteArray next = first;
    for (int round = 1; round <= 2; ++round) {
        next[IMAGE_SIZE / 2 + round] = char(next[IMAGE_SIZE / 2 + round] ^ 0x5A);
        rewrite(path, next);
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
        QTest::qWait(2 * SETTLE_MS); // nothing more comes of the same rewrite
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toByteArray(), next);
        QCOMPARE(changed.at(0).at(1).toByteArray(), FlashWatch::digest(next));
        watch.set_flashed(changed.at(0).at(1).toByteArray());
        changed.clear();
    }
    QCOMPARE(unchanged.count(), 0);
}

// A build that writes the same bytes again (new time, same contents) is
// said, not offered; once a round failed (nothing known flashed), the same
// bytes are offered again.
void FlashWatchTest::same_bytes_are_not_offered() {
    FlashWatch watch(path);
    QSignalSpy changed(&watch, &FlashWatch::changed);
    QSignalSpy unchanged(&watch, &FlashWatch::unchanged);
    start_watch(watch, changed);
    QTest::qWait(20); // a time stamp of its own
    QVERIFY(write_file(path, first));
    QTRY_COMPARE_WITH_TIMEOUT(unchanged.count(), 1, 5000);
    QCOMPARE(changed.count(), 0);
    watch.set_flashed(QByteArray());
    QTest::qWait(20);
    QVERIFY(write_file(path, first));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
    QCOMPARE(changed.at(0).at(0).toByteArray(), first);
    QCOMPARE(unchanged.count(), 1);
}

// While a flash runs nothing is read; the change made meanwhile is offered
// once the watch is released, with the latest bytes.
void FlashWatchTest::changes_while_held_wait_for_release() {
    FlashWatch watch(path);
    QSignalSpy changed(&watch, &FlashWatch::changed);
    start_watch(watch, changed);
    watch.hold();
    QByteArray next = first;
    next[100] = char(next[100] ^ 1);
    QVERIFY(write_file(path, next));
    QTest::qWait(300);
    next[200] = char(next[200] ^ 1);
    QVERIFY(write_file(path, next));
    QTest::qWait(3 * SETTLE_MS);
    QCOMPARE(changed.count(), 0);
    watch.release();
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
    QCOMPARE(changed.at(0).at(0).toByteArray(), next);
}

void FlashWatchTest::a_file_gone_is_said_and_its_return_offered() {
    FlashWatch watch(path);
    QSignalSpy changed(&watch, &FlashWatch::changed);
    QSignalSpy unreadable(&watch, &FlashWatch::unreadable);
    start_watch(watch, changed);
    QVERIFY(QFile::remove(path));
    QTRY_COMPARE_WITH_TIMEOUT(unreadable.count(), 1, 5000);
    QVERIFY(!unreadable.at(0).at(0).toString().isEmpty());
    QByteArray next = first;
    next[7] = char(next[7] ^ 1);
    QVERIFY(write_file(path, next));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 5000);
    QCOMPARE(changed.at(0).at(0).toByteArray(), next);
    QCOMPARE(unreadable.count(), 1);
}

QTEST_GUILESS_MAIN(FlashWatchTest)
#include "tst_flash_watch.moc"
