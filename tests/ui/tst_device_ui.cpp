// What the window says about the device before any job: the status line as
// drives come and go, the buttons that need a device, the Read back box,
// and the unfinished dumps it offers to clear away.
#include "console.h"
#include "device.h"
#include "device_status.h"
#include "devsim_fixture.h"
#include "flash_thread.h"
#include "gui.h"
#include "leftovers.h"
#include "n64_image.h"
#include "rom_image.h"
#include "window_requests.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Compared in full by several tests, so any change to the window's wording has to be made here as
// well.
const QString NO_DEVICE =
    QStringLiteral("No device is connected. Molvane looks for a removable drive labelled N64.");

// Walks the console's document block by block and returns one entry per log line, in order, so
// tests can match whole lines, count them or look at the last few.
QStringList log_lines(const Gui &w) {
    QStringList out;
    for (QTextBlock b = w.console->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

// A firmware read that answers only when let go, as a drive that hangs.
struct HeldRead {
    // Guards `released`, which the reading thread checks while it waits on `go`.
    std::mutex lock;
    std::condition_variable go;
    bool released = false;
    // Atomic because the reading thread counts itself in before it takes the lock, and the test
    // reads the number without the lock.
    std::atomic<int> calls{0};
    // The flag is set under the lock, so a reader cannot check it, miss the notification and then
    // sleep for good. It stays set: later readers pass straight through until a test sets it back
    // to false.
    void release() {
        const std::lock_guard<std::mutex> hold(lock);
        released = true;
        go.notify_all();
    }
};

} // namespace

// QtTest runs the private slots in the order declared here. A slot ending in `_data` is no test of
// its own: it fills the table whose rows the slot of the same name fetches, one run per row.
class TestDeviceUi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs before each test and each data row, so no test inherits the drives of the one before.
    // The label OTHER does not fit, which means every test starts with no device.
    void init() { qputenv("MOLVANE_VOLUMES", "OTHER=/nonexistent-molvane-volume"); }
    void status_follows_drives();
    void status_waits_for_no_drive();
    void status_shows_the_emulators_firmware();
    void buttons_need_a_device_data();
    void buttons_need_a_device();
    void read_back_box_data();
    void read_back_box();
    void flash_says_when_not_read_back_data();
    void flash_says_when_not_read_back();
    void stale_partials_are_ours_only();
    void leftovers_are_offered_before_a_dump_data();
    void leftovers_are_offered_before_a_dump();

private:
    // A member, so the settings folder lasts as long as the tests do and is deleted with the
    // object.
    QTemporaryDir config_;
};

void TestDeviceUi::initTestCase() {
    QVERIFY(config_.isValid());
    // Has to come before the first QSettings is opened, so that on Linux the remembered choices go
    // to the temporary folder and not to the user's own settings.
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("molvane-device-test"));
    // Tests open and close windows one after another; closing the last one must not ask the
    // application to quit while later tests still need its event loop.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestDeviceUi::status_follows_drives() {
    DeviceStatus status;
    status.timer->stop(); // the test polls by hand
    // Stands in for the real read: only N64A answers, and an empty string means that no firmware
    // answered at that root.
    status.read_firmware = [](const std::string &root) {
        return root == "/media/u/N64A" ? std::string("N64 FW 2.1") : std::string();
    };
    QSignalSpy changed(&status, &DeviceStatus::drives_changed);

    qputenv("MOLVANE_VOLUMES", "USB=/media/u/USB");
    status.poll();
    QCOMPARE(status.text(), NO_DEVICE); // a drive whose label does not fit is none
    QCOMPARE(changed.count(), 0);

    qputenv("MOLVANE_VOLUMES", "USB=/media/u/USB;N64A=/media/u/N64A");
    status.poll();
    // Checked with no waiting, so the signal has to be out by the time poll() returns; the
    // firmware text below may come later and is waited for.
    QCOMPARE(changed.count(), 1);
    QTRY_COMPARE(status.text(), QDir::toNativeSeparators(QStringLiteral(
                                    "Device: /media/u/N64A, label N64A, firmware N64 FW 2.1")));

    // A second drive whose label fits but where no firmware answers.
    qputenv("MOLVANE_VOLUMES", "N64A=/media/u/N64A;GENX=/media/u/GENX");
    status.poll();
    QTRY_COMPARE(status.text(),
                 QDir::toNativeSeparators(QStringLiteral("Device: /media/u/N64A, label N64A, "
                                                         "firmware N64 FW 2.1\nDrive "
                                                         "/media/u/GENX, label GENX: no "
                                                         "device firmware answers there")));
    // One more for the arrival of GENX. The firmware answers themselves do not add to the count.
    QCOMPARE(changed.count(), 2);

    // During a job the line stays; after it, it catches up.
    status.set_job_running(true);
    qputenv("MOLVANE_VOLUMES", "USB=/media/u/USB");
    status.poll();
    QVERIFY(status.text().startsWith(QDir::toNativeSeparators("Device: /media/u/N64A")));
    // No poll follows before the next check, so this call has to bring the line up to date by
    // itself.
    status.set_job_running(false);
    QCOMPARE(status.text(), NO_DEVICE);
    // Two drives went, N64A and GENX, but the count rose only from 2 to 3: the signal tells of a
    // change in the set, not of each drive.
    QCOMPARE(changed.count(), 3);
    status.poll();
    QCOMPARE(changed.count(), 3); // nothing came or went
}

void TestDeviceUi::status_waits_for_no_drive() {
    // A drive that does not answer: the window goes on, the line says it is
    // reading, and a drive that goes meanwhile is not shown when it answers.
    auto held = std::make_shared<HeldRead>();
    {
        // Declared in an inner scope so that it is destroyed while a read is still held.
        DeviceStatus status;
        status.timer->stop();
        // The shared pointer is copied into the function, so the lock and the condition outlive
        // whichever of the test and the reading thread ends first.
        status.read_firmware = [held](const std::string &) {
            ++held->calls;
            std::unique_lock<std::mutex> wait(held->lock);
            held->go.wait(wait, [&] { return held->released; });
            return std::string("N64 LATE");
        };
        qputenv("MOLVANE_VOLUMES", "N64A=/media/u/N64A");
        status.poll();
        QCOMPARE(status.text(), QDir::toNativeSeparators(QStringLiteral(
                                    "Device: /media/u/N64A, label N64A, reading its firmware…")));
        status.poll(); // no second read of a drive still being read
        // The read runs on its own thread and may not have begun when poll() returns, hence the
        // retry. Two polls have passed by now, and one call is expected.
        QTRY_COMPARE(held->calls.load(), 1);
        qputenv("MOLVANE_VOLUMES", "");
        status.poll();
        QCOMPARE(status.text(), NO_DEVICE);
        held->release();
        // The right outcome is that nothing changes, so there is no condition to wait for; a fixed
        // pause gives the late "N64 LATE" time to arrive and be dropped.
        QTest::qWait(100);
        QCoreApplication::processEvents();
        QCOMPARE(status.text(), NO_DEVICE);
        // Closes the gate again, so that a read started by the next poll is still pending when
        // `status` goes out of scope.
        held->released = false;
        qputenv("MOLVANE_VOLUMES", "N64A=/media/u/N64A");
        status.poll();
        // Gone before its answer came: the read thread finds no line to tell.
    }
    // Comes after the destructor on purpose: if that waited for a held read, the scope would never
    // end. The pause below lets the late answer come in with no status object left to take it.
    held->release();
    QTest::qWait(50);
    QCoreApplication::processEvents();
}

void TestDeviceUi::status_shows_the_emulators_firmware() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("cart.z64"), make_rom(1024 * 1024, "NLCJ")));
    DEVSIM_MOUNT(m, QStringList({"--rom", dir.filePath("cart.z64")}));
    Gui w(nullptr);
    // The picker's discovery read the firmware already.
    QVERIFY2(w.device_status->text().startsWith(
                 QStringLiteral("Device: %1, label N64SIM, firmware N64").arg(m.mountPoint())),
             qPrintable(w.device_status->text()));
    QVERIFY(m.unmount());
    qputenv("MOLVANE_VOLUMES", "");
    // The window's own timer is left running here, unlike in the tests that poll by hand, so the
    // wait is measured in poll intervals: three of them leave room for a slow tick.
    QTRY_COMPARE_WITH_TIMEOUT(w.device_status->text(), NO_DEVICE, 3 * DeviceStatus::POLL_MS);
}

void TestDeviceUi::buttons_need_a_device_data() {
    QTest::addColumn<QString>("button");
    // Rows carry names rather than pointers, because each run builds its own window and buttons.
    QTest::newRow("dump") << "dump";
    QTest::newRow("flash") << "flash";
    QTest::newRow("compare") << "compare";
}

void TestDeviceUi::buttons_need_a_device() {
    QFETCH(QString, button);
    Gui w(nullptr);
    int asked = 0;
    w.choose_file = [&](const QString &, const QString &) {
        ++asked;
        return QString();
    };
    w.choose_save_file = [&](const QString &, const QString &, const QString &) {
        ++asked;
        return QString();
    };
    QPushButton *b = button == "dump"    ? w.dump_button
                     : button == "flash" ? w.flash_button
                                         : w.compare_button;
    b->click();
    QCOMPARE(asked, 0);
    const QStringList log = log_lines(w);
    // More than two lines, so the two compared next were added below something already in the log.
    QVERIFY2(log.size() > 2, qPrintable(log.join('\n')));
    QCOMPARE(log.mid(log.size() - 2),
             QStringList({"Can not found device.",
                          "Connect the device: it shows up as a removable drive labelled N64."}));
    QVERIFY(!w.job_running());

    // With a drive of the right label the file is asked for; the job then
    // finds out for itself whether the drive answers.
    qputenv("MOLVANE_VOLUMES", "N64X=/nonexistent-molvane-volume");
    const int lines = int(log_lines(w).size());
    b->click();
    QCOMPARE(asked, 1);
    // A cancelled question leaves the log as it was, and in particular does not bring the "no
    // device" lines again.
    QCOMPARE(int(log_lines(w).size()), lines);
}

void TestDeviceUi::read_back_box_data() {
    // Three states in one column: an invalid QVariant means the key is absent, which differs from
    // a stored false.
    QTest::addColumn<QVariant>("remembered");
    QTest::addColumn<bool>("check");
    // What the box shows on opening and what the flash request yields while the box has given no
    // choice. In these rows it is true when either the setting or the switch is on: stored false
    // with -check gives true.
    QTest::addColumn<bool>("shown");
    QTest::newRow("nothing remembered") << QVariant() << false << false;
    QTest::newRow("nothing remembered, -check") << QVariant() << true << true;
    QTest::newRow("remembered on") << QVariant(true) << false << true;
    QTest::newRow("remembered off, -check turns it on") << QVariant(false) << true << true;
}

void TestDeviceUi::read_back_box() {
    QFETCH(QVariant, remembered);
    QFETCH(bool, check);
    QFETCH(bool, shown);
    // Settings outlast a row, so each run clears the key before it sets up its own case.
    QSettings().remove(QLatin1String(READ_BACK_KEY));
    if (remembered.isValid())
        QSettings().setValue(QLatin1String(READ_BACK_KEY), remembered);
    {
        Gui w(nullptr, check);
        QCOMPARE(w.read_back_box->isChecked(), shown);
        QCOMPARE(w.read_back_box->text(), QStringLiteral("Read back after writing"));
        // The title's "- check" stays the switch's.
        QCOMPARE(w.windowTitle().endsWith(QStringLiteral("- check")), check);
        // Set to the opposite of what it showed, so the stored value can only come from this
        // change. With nothing remembered and no switch, false becomes true, and true must be
        // found below.
        w.read_back_box->setChecked(!shown);
    }
    QCOMPARE(QSettings().value(QLatin1String(READ_BACK_KEY)).toBool(), !shown);
    // Opened without the switch, so the box can only follow the stored value. In the last row that
    // is false, although -check had turned the box on before.
    Gui again(nullptr);
    QCOMPARE(again.read_back_box->isChecked(), !shown);
    QSettings().remove(QLatin1String(READ_BACK_KEY));

    // The box as the user left it is what the flash request takes, over the
    // switch and the settings.
    QSettings settings(config_.filePath("r.ini"), QSettings::IniFormat);
    settings.setValue(QLatin1String(READ_BACK_KEY), remembered);
    WindowChoices choices;
    choices.check = check;
    // `read_back` has not been assigned yet, so the answer comes from the settings and the switch
    // alone.
    QCOMPARE(window_flash_request(settings, choices, "in.z64").read_back, shown);
    for (const bool box : {false, true}) {
        choices.read_back = box;
        // With -check on and the box off the result is false: an explicit choice wins in both
        // directions.
        QCOMPARE(window_flash_request(settings, choices, "in.z64").read_back, box);
    }
}

void TestDeviceUi::flash_says_when_not_read_back_data() {
    QTest::addColumn<bool>("read_back");
    QTest::newRow("read back") << true;
    QTest::newRow("not read back") << false;
}

void TestDeviceUi::flash_says_when_not_read_back() {
    QFETCH(bool, read_back);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray image = make_rom(2 * CHUNK_SIZE, "NRBK", "READ BACK", 3);
    QVERIFY(write_file(dir.filePath("image.z64"), image));
    DEVSIM_MOUNT(m, QStringList{"--flash", "--chip-id", QStringLiteral("0x227E0001"),
                                "--flash-size", "1048576"});
    Gui w(nullptr);
    w.read_back_box->setChecked(read_back);
    w.start_flash(dir.filePath("image.z64"));
    // No events are processed between the start and this check, so start_flash() itself has to
    // disable the box; a change during the job could no longer match what was asked for.
    QVERIFY(!w.read_back_box->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w.job_running(), 60000);
    QVERIFY(w.read_back_box->isEnabled());
    QVERIFY(m.unmount());
    const QStringList log = log_lines(w);
    const QString not_read = QStringLiteral("Not read back: what was written was not compared "
                                            "with the image.");
    QVERIFY2(log.contains(">Success!"), qPrintable(log.join('\n')));
    // Success is logged in both rows; the extra line must appear only when the comparison was left
    // out.
    QCOMPARE(log.contains(not_read), !read_back);
    QCOMPARE(w.flash_thread->result().flash.read_back, read_back);
    // Setting the box above stores its state, which would otherwise carry over into later windows.
    QSettings().remove(QLatin1String(READ_BACK_KEY));
}

void TestDeviceUi::stale_partials_are_ours_only() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rom = make_rom(CHUNK_SIZE, "NOLD").left(CHUNK_SIZE);
    QByteArray v64 = rom;
    // Converts in place. The non-const data() first detaches `v64` from `rom`, so `rom` keeps its
    // Z64 order for the files below.
    convert_byte_order(reinterpret_cast<uint8_t *>(v64.data()), v64.size(), ByteOrder::Z64,
                       ByteOrder::V64);
    QVERIFY(write_file(dir.filePath("Game (NOLD).z64.partial"), rom));
    QVERIFY(write_file(dir.filePath("swapped.bin.partial"), v64)); // any name, a dump's bytes
    // With no bytes to judge by, the ROM suffix before ".partial" has to decide; notes.txt.partial
    // below is just as empty and is left out.
    QVERIFY(write_file(dir.filePath("empty.v64.partial"), QByteArray()));
    // Not ours: another program's download, an empty file of no ROM name, a
    // link, a folder, a bare ".partial".
    QVERIFY(write_file(dir.filePath("movie.mkv.partial"), QByteArray("\x1a\x45\xdf\xa3 data")));
    QVERIFY(write_file(dir.filePath("notes.txt.partial"), QByteArray()));
    // The target is a genuine leftover, with a fitting name and fitting bytes, so being a link is
    // the only ground for leaving it out.
    QVERIFY(QFile::link(dir.filePath("Game (NOLD).z64.partial"), dir.filePath("link.z64.partial")));
    QVERIFY(QDir(dir.path()).mkdir("folder.z64.partial"));
    QVERIFY(write_file(dir.filePath(".partial"), rom));
    QVERIFY(write_file(dir.filePath("Game.z64"), rom));

    // The order counts too: capital G comes before e and s, so the list is sorted with regard to
    // case.
    QCOMPARE(stale_partials(dir.path()),
             QStringList({dir.filePath("Game (NOLD).z64.partial"),
                          dir.filePath("empty.v64.partial"), dir.filePath("swapped.bin.partial")}));
    // A folder that does not exist gives an empty list, not an error.
    QCOMPARE(stale_partials(dir.filePath("missing")), QStringList());
}

void TestDeviceUi::leftovers_are_offered_before_a_dump_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("yes removes them") << true;
    QTest::newRow("no keeps them") << false;
}

void TestDeviceUi::leftovers_are_offered_before_a_dump() {
    QFETCH(bool, answer);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rom = make_rom(CHUNK_SIZE, "NOLD").left(CHUNK_SIZE);
    QVERIFY(write_file(dir.filePath("a.z64.partial"), rom));
    // Four bytes, a dump cut off almost at once, are still enough for the file to be offered.
    QVERIFY(write_file(dir.filePath("b.z64.partial"), rom.left(4)));
    QVERIFY(write_file(dir.filePath("movie.mkv.partial"), QByteArray("not a cartridge")));
    // The folder of another dump is not looked at.
    QVERIFY(QDir(dir.path()).mkdir("elsewhere"));
    QVERIFY(write_file(dir.filePath("elsewhere/c.z64.partial"), rom));

    Gui w(nullptr);
    QStringList questions;
    // Keeps every question asked, so the test can check their number as well as their wording.
    w.confirm = [&](const QString &q) {
        questions << q;
        return answer;
    };
    w.start_dump(dir.filePath("new.z64"));
    QTRY_VERIFY_WITH_TIMEOUT(!w.job_running(), 30000);
    // One question covers both files, and the folder it names is that of the file about to be
    // dumped.
    QCOMPARE(questions, QStringList({QStringLiteral("Unfinished dumps were left in %1:\n"
                                                    "a.z64.partial\nb.z64.partial\n"
                                                    "Remove them?")
                                         .arg(QDir::toNativeSeparators(dir.path()))}));
    QCOMPARE(QFileInfo::exists(dir.filePath("a.z64.partial")), !answer);
    QCOMPARE(QFileInfo::exists(dir.filePath("b.z64.partial")), !answer);
    QVERIFY(QFileInfo::exists(dir.filePath("movie.mkv.partial")));
    QVERIFY(QFileInfo::exists(dir.filePath("elsewhere/c.z64.partial")));
    const QStringList log = log_lines(w);
    QCOMPARE(
        log.contains("Removed " + QDir::toNativeSeparators(dir.filePath("a.z64.partial")) + "."),
        answer);

    // Nothing left: no question the next time.
    questions.clear();
    // Only after a yes: a no keeps both files, so they would still be there to ask about.
    if (answer) {
        w.start_dump(dir.filePath("new.z64"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.job_running(), 30000);
        QCOMPARE(questions, QStringList());
    }
}

// Supplies main() and creates the QApplication that has to exist before any window is built.
QTEST_MAIN(TestDeviceUi)
#include "tst_device_ui.moc"
