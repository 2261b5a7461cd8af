// "Flash again when the file changes" under a flash's result: shown for a
// flash of a file only, a change to the file starts a round with its new
// bytes, and another job ends the watch.
#include "flash_watch.h"
#include "flash_watch_box.h"
#include "rom_image.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

class FlashWatchBoxTest : public QObject {
    Q_OBJECT
private slots:
    void shown_for_a_flash_of_a_file_only();
    void a_change_starts_a_round_and_another_job_ends_the_watch();
};

namespace {

JobResult ended(JobOutcome outcome) {
    JobResult r;
    r.outcome = outcome;
    return r;
}

} // namespace

void FlashWatchBoxTest::shown_for_a_flash_of_a_file_only() {
    FlashWatchBox box;
    box.flash_starting("image.z64", false); // a patched image made in memory
    box.job_started(JobKind::Flash);
    box.job_finished(JobKind::Flash, ended(JobOutcome::Success));
    QVERIFY(box.isHidden());
    box.flash_starting("image.z64", true);
    box.job_started(JobKind::Flash);
    box.job_finished(JobKind::Flash, ended(JobOutcome::Failed));
    QVERIFY(!box.isHidden());
    box.job_started(JobKind::Dump);
    box.job_finished(JobKind::Dump, ended(JobOutcome::Success));
    QVERIFY(box.isHidden());
}

void FlashWatchBoxTest::a_change_starts_a_round_and_another_job_ends_the_watch() {
    QTemporaryDir dir;
    const QString path = dir.filePath("build.z64");
    QByteArray image = make_rom(128 * 1024, "NZWJ", "WINDOW", 4);
    QVERIFY(write_file(path, image));

    FlashWatchBox box;
    box.set_waits(200, 100);
    QStringList logged;
    QVector<QByteArray> started;
    bool running = false;
    box.log = [&](const QString &text) { logged << text; };
    box.busy = [&]() { return running; };
    box.start_round = [&](const QString &p, const QByteArray &bytes) {
        QCOMPARE(p, path);
        started << bytes;
        running = true;
        box.job_started(JobKind::Flash);
    };
    box.flash_starting(path, true);
    box.job_started(JobKind::Flash);
    box.job_finished(JobKind::Flash, ended(JobOutcome::Success));
    box.setChecked(true);
    QVERIFY(box.watch() != nullptr);
    // The file the flash found is on the cartridge: nothing to do yet.
    QTest::qWait(600);
    QVERIFY(started.isEmpty());

    image[0x1234] = char(image[0x1234] ^ 1);
    QVERIFY(write_file(path, image));
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 5000);
    QCOMPARE(started.at(0), image);
    running = false;
    box.job_finished(JobKind::Flash, ended(JobOutcome::Success));
    QVERIFY(std::any_of(logged.cbegin(), logged.cend(),
                        [](const QString &l) { return l.startsWith("Round 1 of the watch on "); }));
    QVERIFY(box.isChecked());

    // The same bytes again: no round.
    QVERIFY(write_file(path, image));
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(logged.cbegin(), logged.cend(),
                    [](const QString &l) { return l.contains("with the bytes last flashed"); }),
        5000);
    QCOMPARE(started.size(), 1);

    // A change while a job still holds the device (one given up as stuck,
    // its worker not back): it waits for the device, then is flashed, as the
    // newest bytes.
    running = true;
    image[0x3456] = char(image[0x3456] ^ 1);
    QVERIFY(write_file(path, image));
    QTest::qWait(800);
    QCOMPARE(started.size(), 1);
    running = false;
    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 2, 5000);
    QCOMPARE(started.at(1), image);
    running = false;
    box.job_finished(JobKind::Flash, ended(JobOutcome::Success));

    // Another job of the user's: the watch ends, and a change starts nothing.
    box.job_started(JobKind::Info);
    QVERIFY(!box.isChecked());
    QVERIFY(box.watch() == nullptr);
    image[0x2345] = char(image[0x2345] ^ 1);
    QVERIFY(write_file(path, image));
    QTest::qWait(600);
    QCOMPARE(started.size(), 2);
}

QTEST_MAIN(FlashWatchBoxTest)
#include "tst_flash_watch_box.moc"
