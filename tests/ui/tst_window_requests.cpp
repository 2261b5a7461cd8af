// The requests the window builds: from empty settings, the defaults the
// requests document (the CLI's too), with only the window's own switch
// (read-back off unless "-check") and its Full erase setting on top.
#include "window_requests.h"

#include "test_requests.h"
#include <QSettings>
#include <QTemporaryDir>

#include <QtTest>

// QtTest runs each private slot as a test of its own. Both build requests through the window's
// functions and look only at the returned fields.
class WindowRequestsTest : public QObject {
    Q_OBJECT
private slots:
    void defaults_from_empty_settings();
    void settings_and_switches();

private:
    // Lives as long as the test object. Each test names its own file in it, so what one stores
    // can't reach the other.
    QTemporaryDir dir_;
};

void WindowRequestsTest::defaults_from_empty_settings() {
    // Nothing has written this file, so every lookup falls back to its default.
    const QSettings empty(dir_.filePath("empty.ini"), QSettings::IniFormat);
    const WindowChoices none;

    const DumpRequest dump = window_dump_request(empty, none, "out.v64");
    QCOMPARE(dump.path, QStringLiteral("out.v64"));
    QCOMPARE(off_dump_defaults(dump), QStringList());

    const FlashRequest flash = window_flash_request(empty, none, "in.z64");
    QCOMPARE(flash.path, QStringLiteral("in.z64"));
    // Compared as ints so that a failure can print both values.
    QCOMPARE(int(flash.write), int(FlashWrite::Changed));
    QCOMPARE(flash.read_back, false);
    // Null, not merely empty: no image bytes were passed in this call.
    QVERIFY(flash.image_data.isNull());

    QCOMPARE(window_compare_request(none, "in.z64").path, QStringLiteral("in.z64"));
    QCOMPARE(window_info_request(none).device, QString());
}

void WindowRequestsTest::settings_and_switches() {
    QSettings settings(dir_.filePath("full.ini"), QSettings::IniFormat);
    settings.setValue(QLatin1String(FULL_ERASE_KEY), true);
    settings.setValue(QLatin1String(DUMPER_KEY), QStringLiteral("A. Collector"));
    WindowChoices choices;
    // Read-back is expected to follow this switch, while the Full write below comes from the
    // stored setting.
    choices.check = true;
    choices.device = QStringLiteral("/media/u/N64 B");

    const FlashRequest flash = window_flash_request(settings, choices, "in.z64", "bytes");
    QCOMPARE(int(flash.write), int(FlashWrite::Full));
    QCOMPARE(flash.read_back, true);
    QCOMPARE(flash.image_data, QByteArray("bytes"));
    QCOMPARE(flash.device, choices.device);
    QCOMPARE(window_dump_request(settings, choices, "o.z64").device, choices.device);
    QCOMPARE(window_dump_request(settings, choices, "o.z64").dumper,
             QStringLiteral("A. Collector"));
    QCOMPARE(window_compare_request(choices, "i.z64").device, choices.device);
    QCOMPARE(window_info_request(choices).device, choices.device);
}

// Runs without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(WindowRequestsTest)
#include "tst_window_requests.moc"
