// The main window and the About dialog, offscreen.
#include "about.h"
#include "console.h"
#include "device.h"
#include "devsim_fixture.h"
#include "dump_thread.h"
#include "flash_thread.h"
#include "gui.h"
#include "rom_image.h"
#include "startup.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>

namespace {

// The log as a list of blocks, a horizontal rule shown as "<rule>".
QStringList log_blocks(const Console *console) {
    QStringList out;
    for (QTextBlock b = console->document()->begin(); b.isValid(); b = b.next()) {
        if (b.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
            out << QStringLiteral("<rule>");
        else
            out << b.text();
    }
    return out;
}

// The blocks one separator ("<hr><br>") adds to a log: taken from a fresh
// console, and checked to hold a horizontal rule.
QStringList separator_blocks() {
    Console c(nullptr);
    c.add_separator();
    const QStringList blocks = log_blocks(&c);
    if (!blocks.contains(QStringLiteral("<rule>")))
        qFatal("a separator must show a horizontal rule");
    return blocks;
}

struct ButtonStates {
    bool flash, info, dump, stop, about;
};

void verify_buttons(const Gui &w, ButtonStates s) {
    QCOMPARE(w.flash_button->isEnabled(), s.flash);
    QCOMPARE(w.info_button->isEnabled(), s.info);
    QCOMPARE(w.dump_button->isEnabled(), s.dump);
    QCOMPARE(w.stop_button->isEnabled(), s.stop);
    QCOMPARE(w.about_button->isEnabled(), s.about);
}

constexpr ButtonStates IDLE{true, true, true, false, true};
constexpr ButtonStates BUSY{false, false, false, true, true};

} // namespace

class TestGui : public QObject {
    Q_OBJECT
private slots:
    void init() { qputenv("MOLVANE_VOLUMES", "N64X=/nonexistent-molvane-volume"); }
    void layout_and_widgets();
    void log_and_buttons_after_start();
    void print_error_data();
    void print_error();
    void set_progress();
    void set_enabled_buttons();
    void buttons_during_a_job();
    void dump_succeeds_and_a_second_one_runs();
    void about_dialog();
    void closing_stops_a_running_dump();
};

void TestGui::layout_and_widgets() {
    Gui w(nullptr);
    QCOMPARE(w.info_button->text(), QStringLiteral("Info"));
    QCOMPARE(w.dump_button->text(), QStringLiteral("Dump"));
    QCOMPARE(w.flash_button->text(), QStringLiteral("Flash"));
    QCOMPARE(w.about_button->text(), QStringLiteral("About"));
    QCOMPARE(w.stop_button->text(), QStringLiteral("Stop"));
    QCOMPARE(w.info_button->minimumHeight(), 33);
    QCOMPARE(w.dump_button->minimumHeight(), 50);
    QCOMPARE(w.flash_button->minimumHeight(), 60);
    QCOMPARE(w.about_button->minimumHeight(), 33);
    QCOMPARE(w.info_button->toolTip(), QStringLiteral("Shwo cartridge information!"));
    QCOMPARE(w.dump_button->toolTip(),
             QStringLiteral(
                 "Read ROM from cartridge!\nIf can not detect ROM size, will dump 64MB ROM."));
    QCOMPARE(w.flash_button->toolTip(), QStringLiteral("Write ROM to a writeable cartridge!"));
    QVERIFY(w.about_button->toolTip().isEmpty());
    QCOMPARE(w.progress_bar->styleSheet(),
             QStringLiteral("color: blue;selection-background-color: green;"));
    QCOMPARE(w.console->minimumWidth(), 400);
    QVERIFY(w.console->isReadOnly());
    QCOMPARE(w.console->palette().color(QPalette::Active, QPalette::Base), QColor(112, 146, 190));
    QCOMPARE(w.console->palette().color(QPalette::Disabled, QPalette::Base), QColor(112, 146, 190));
    QCOMPARE(w.console->font().family(), QStringLiteral("Courier"));
    QCOMPARE(w.console->font().pointSize(), 9);

    // Grid: log column at (0,0), buttons at (0,1); the flash button stretches 32.
    QCOMPARE(w.layout(), static_cast<QLayout *>(w.main_layout));
    QCOMPARE(w.main_layout->itemAtPosition(0, 0)->layout(),
             static_cast<QLayout *>(w.console_column));
    QCOMPARE(w.main_layout->itemAtPosition(0, 1)->layout(),
             static_cast<QLayout *>(w.button_column));
    QCOMPARE(w.console_column->itemAt(1)->widget(), static_cast<QWidget *>(w.console));
    QCOMPARE(w.console_column->itemAt(3)->layout(), static_cast<QLayout *>(w.progress_row));
    QCOMPARE(w.progress_row->itemAt(0)->widget(), static_cast<QWidget *>(w.progress_bar));
    QCOMPARE(w.progress_row->itemAt(1)->widget(), static_cast<QWidget *>(w.stop_button));
    const QList<QWidget *> column = {nullptr, w.info_button,  nullptr,        w.dump_button,
                                     nullptr, w.flash_button, w.about_button, nullptr};
    QCOMPARE(w.button_column->count(), column.size());
    for (int i = 0; i < column.size(); ++i)
        QCOMPARE(w.button_column->itemAt(i)->widget(), column[i]);
    QCOMPARE(w.button_column->stretch(5), 32);
    QCOMPARE(w.button_column->stretch(7), 1);
    QVERIFY(w.dump_thread->parent() == nullptr && w.flash_thread->parent() == nullptr);
}

void TestGui::log_and_buttons_after_start() {
    Gui w(nullptr);
    const QStringList expected =
        separator_blocks() +
        // rich text: the two blanks before "to" collapse into one when shown
        QStringList{"Press Info to show cartridge info !", "Press Dump to dump cartridge rom !",
                    "Press Flash to flash cartridge !"} +
        separator_blocks();
    QCOMPARE(log_blocks(w.console), expected);
    QVERIFY(w.console->toHtml().contains("color:#ffe500"));
    verify_buttons(w, IDLE);
    QCOMPARE(w.progress_bar->minimum(), 0);
    QCOMPARE(w.progress_bar->maximum(), 1);
    QCOMPARE(w.progress_bar->value(), 0);
}

void TestGui::print_error_data() {
    QTest::addColumn<int>("err");
    QTest::addColumn<QStringList>("added");
    const QStringList rule = separator_blocks();
    QTest::newRow("failure") << 0 << (QStringList{">Failure!"} + rule);
    QTest::newRow("success") << 1 << (QStringList{">Success!"} + rule);
    QTest::newRow("other value") << 7 << rule;
}

void TestGui::print_error() {
    QFETCH(int, err);
    QFETCH(QStringList, added);
    Gui w(nullptr);
    const QStringList before = log_blocks(w.console);
    w.setEnabledButtons(false);
    w.setProgress(40, 80);
    w.print_error(err);
    QCOMPARE(log_blocks(w.console), before + added);
    QCOMPARE(w.progress_bar->minimum(), 0);
    QCOMPARE(w.progress_bar->maximum(), 1);
    QCOMPARE(w.progress_bar->value(), 0);
    verify_buttons(w, IDLE);
}

void TestGui::set_progress() {
    Gui w(nullptr);
    // What the workers send: bytes done, then the total.
    w.setProgress(131072, 12582912);
    QCOMPARE(w.progress_bar->minimum(), 0);
    QCOMPARE(w.progress_bar->maximum(), 12582912);
    QCOMPARE(w.progress_bar->value(), 131072);
}

void TestGui::set_enabled_buttons() {
    Gui w(nullptr);
    w.setEnabledButtons(false);
    verify_buttons(w, BUSY);
    w.setEnabledButtons(true);
    verify_buttons(w, IDLE);
}

void TestGui::buttons_during_a_job() {
    Gui w(nullptr);
    QSignalSpy ended(w.dump_thread, SIGNAL(error(int)));
    // No device is listed, so the job ends at once, but only after the window
    // has returned to its event loop.
    w.start_dump(QDir::temp().filePath("molvane-never-created.z64"));
    verify_buttons(w, BUSY);
    QVERIFY(ended.wait(10000));
    QTRY_VERIFY(w.dump_button->isEnabled());
    verify_buttons(w, IDLE);
    const QStringList log = log_blocks(w.console);
    const QStringList tail = QStringList{"Can not open device.", ">Failure!"} + separator_blocks();
    QCOMPARE(log.mid(log.size() - tail.size()), tail);
    QVERIFY(!QFile::exists(QDir::temp().filePath("molvane-never-created.z64")));

    // The same with the flash worker; a second job right after the first starts.
    QSignalSpy flash_ended(w.flash_thread, SIGNAL(error(int)));
    w.start_flash(QStringLiteral("/nonexistent/image.z64"));
    verify_buttons(w, BUSY);
    QVERIFY(flash_ended.wait(10000));
    QTRY_VERIFY(w.flash_button->isEnabled());
    w.start_dump(QDir::temp().filePath("molvane-never-created.z64"));
    QVERIFY(ended.count() == 2 || ended.wait(10000));
    QCOMPARE(ended.count(), 2);
}

void TestGui::dump_succeeds_and_a_second_one_runs() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rom = make_rom(4 * 1024 * 1024, "NLCJ");
    QVERIFY(write_file(dir.filePath("cart.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64")});

    Gui w(nullptr);
    QSignalSpy progress(w.dump_thread, SIGNAL(set_progress(int, int)));
    QStringList log_after_first;
    int ends = 0;
    // The second dump starts the moment the first one's result reaches the
    // window, as a quick user would start it: the worker may still be
    // returning from run(), and the start must not be lost.
    connect(w.dump_thread, &DumpThread::error, &w, [&](int err) {
        QCOMPARE(err, 1);
        if (++ends == 1) {
            log_after_first = log_blocks(w.console);
            verify_buttons(w, IDLE);
            QCOMPARE(w.progress_bar->maximum(), 1);
            QCOMPARE(w.progress_bar->value(), 0);
            QCOMPARE(progress.size(), 32 + 1); // a signal per chunk, then (100, 100)
            w.start_dump(dir.filePath("second.v64"));
        }
    });
    w.start_dump(dir.filePath("first.v64"));
    QTRY_COMPARE_WITH_TIMEOUT(ends, 2, 30000);
    QTRY_VERIFY(w.dump_button->isEnabled());

    // NLCJ is catalogued, so the window says what the synthetic bytes are not.
    const QStringList tail =
        QStringList{"Dump rom success!", "Catalogue: not catalogued", ">Success!"} +
        separator_blocks();
    QCOMPARE(log_after_first.mid(log_after_first.size() - tail.size()), tail);
    const QStringList log = log_blocks(w.console);
    QCOMPARE(log.mid(log.size() - tail.size()), tail);
    const QByteArray delivered = to_order(rom, RomOrder::ByteSwapped);
    QCOMPARE(read_file(dir.filePath("first.v64")), delivered);
    QCOMPARE(read_file(dir.filePath("second.v64")), delivered);

    // The same guarantee where the race is certain: a start while the worker
    // still runs waits for it instead of being ignored.
    ends = 2;
    w.start_dump(dir.filePath("third.v64"));
    w.start_dump(dir.filePath("fourth.v64"));
    QTRY_COMPARE_WITH_TIMEOUT(ends, 4, 30000);
    QCOMPARE(read_file(dir.filePath("third.v64")), delivered);
    QCOMPARE(read_file(dir.filePath("fourth.v64")), delivered);
}

void TestGui::about_dialog() {
    Gui w(nullptr);
    About about(&w);
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QCOMPARE(about.group_box->title(), QStringLiteral("Oskerin Driver Series"));
    QCOMPARE(about.group_box->minimumWidth(), 400);
    QCOMPARE(about.group_box->maximumWidth(), 400);
    QCOMPARE(about.name_label->text(), QStringLiteral("Molvane"));
    QVERIFY(!about.notice_label->text().isEmpty());
    QCOMPARE(about.description_label->text(),
             QStringLiteral("This program and device, called set, enables to:\n"
                            "- make game backups from owned cartridges and play them on PC,\n"
                            "- test written by yourself games directly on console \n"
                            "  (rewritable cartridge required).\n"));
    QVERIFY(about.web_label->text().startsWith("Web site: <a href=\""));
    QVERIFY(about.web_label->openExternalLinks());
    QVERIFY(!about.description_label->wordWrap());
    QCOMPARE(about.close_button->text(), QStringLiteral("Close"));
    // Top to bottom: name, notice, web, description inside the box; then Close.
    const QList<QWidget *> order = {about.name_label, about.notice_label, about.web_label,
                                    about.description_label};
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(about.group_layout->itemAt(i)->widget(), order[i]);
    QCOMPARE(about.dialog_layout->itemAt(0)->widget(), static_cast<QWidget *>(about.group_box));
    QCOMPARE(about.dialog_layout->itemAt(1)->widget(), static_cast<QWidget *>(about.close_button));

    // The About button opens it modally; Close ends it.
    bool seen = false;
    QTimer::singleShot(0, [&]() {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (auto *dlg = qobject_cast<About *>(top); dlg && dlg->isVisible()) {
                seen = true;
                dlg->close_button->click();
            }
        }
    });
    w.about_button->click();
    QVERIFY(seen);
}

// Closing the window mid-dump goes the way the program quits: the last window
// closed ends the event loop, and aboutToQuit stops the job and waits for it.
// The file then holds whole chunks only, the first ones of the cartridge.
void TestGui::closing_stops_a_running_dump() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int rom_size = 32 * CHUNK_SIZE;
    const QByteArray rom = make_rom(rom_size, "NCLS");
    QVERIFY(write_file(dir.filePath("cart.z64"), rom));
    // Slow enough that the dump is still running when the close arrives.
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64"), "--read-delay-ms", "40"});

    Gui w(nullptr);
    finish_job_on_quit(*qApp, w);
    QSignalSpy ended(w.dump_thread, SIGNAL(error(int)));
    QSignalSpy shown(w.dump_thread, SIGNAL(show(QString)));
    int copied_at_close = 0;
    connect(w.dump_thread, &DumpThread::set_progress, &w, [&](int copied, int) {
        if (copied >= 4 * CHUNK_SIZE && copied_at_close == 0) {
            copied_at_close = copied;
            w.close();
        }
    });
    // Should the close never come, the loop still ends, and the checks fail.
    QTimer::singleShot(60000, qApp, &QCoreApplication::quit);
    w.show();
    const QString out = dir.filePath("closed.v64");
    w.start_dump(out);
    QCOMPARE(QApplication::exec(), 0);

    QVERIFY(copied_at_close > 0);
    QVERIFY(w.dump_thread->isFinished());
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).toInt(), 0);
    QVERIFY(std::any_of(shown.cbegin(), shown.cend(), [](const QList<QVariant> &args) {
        return args.at(0).toString() == QLatin1String("Dump rom canceled!");
    }));
    const QByteArray dumped = read_file(out);
    QVERIFY2(dumped.size() % CHUNK_SIZE == 0, qPrintable(QString::number(dumped.size())));
    QVERIFY(dumped.size() >= copied_at_close);
    QVERIFY(dumped.size() < rom_size);
    QVERIFY(dumped == to_order(rom, RomOrder::ByteSwapped).left(dumped.size()));
}

QTEST_MAIN(TestGui)
#include "tst_gui.moc"
