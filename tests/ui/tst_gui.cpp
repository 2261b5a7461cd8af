// The main window and the About dialog, offscreen.
#include "about.h"
#include "cart_map.h"
#include "console.h"
#include "device.h"
#include "device_picker.h"
#include "device_status.h"
#include "devsim_fixture.h"
#include "dump_thread.h"
#include "flash_thread.h"
#include "forged_boot.h"
#include "gui.h"
#include "info_report.h"
#include "info_thread.h"
#include "job_panel.h"
#include "job_result_view.h"
#include "job_support.h"
#include "main_thread_spy.h"
#include "patch_files.h"
#include "rom_image.h"
#include "rom_patch.h"
#include "startup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <QFileDialog>
#include <QMessageBox>

#include <algorithm>
#include <memory>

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

// The lines a job said, as the CLI prints them: no firmware lines, no rule,
// and the file's name made one word so two dumps' logs compare.
QStringList job_said(const QStringList &lines, const QString &file) {
    QStringList out;
    for (QString l : lines) {
        if (l.trimmed().isEmpty() || l.startsWith("FW:") || l.startsWith("----") || l == "<rule>")
            continue;
        const QString report = file.left(file.lastIndexOf('.')) + QStringLiteral(".txt");
        out << l.replace(QDir::toNativeSeparators(file), QStringLiteral("FILE"))
                   .replace(QDir::toNativeSeparators(report), QStringLiteral("REPORT"));
    }
    return out;
}

// A user DAT listing one dump, in the clrmamepro text format.
QByteArray dat_for(const QByteArray &big_endian, const QByteArray &game) {
    const QByteArray sha1 = QCryptographicHash::hash(big_endian, QCryptographicHash::Sha1).toHex();
    return "clrmamepro (\n\tname \"Mine\"\n)\n\ngame (\n\tname \"" + game + "\"\n\trom ( name \"" +
           game + ".z64\" size " + QByteArray::number(big_endian.size()) + " sha1 " + sha1 +
           " )\n)\n";
}

// A user DAT that names header codes: NQ1X under one name (twice, as two
// revisions that keep it), NQ2X under two.
const QByteArray CODES_DAT = "clrmamepro (\n\tname \"Mine\"\n)\n\n"
                             "game (\n\tname \"Game: Act 1/2 (USA)\"\n\tserial \"NQ1X\"\n"
                             "\trom ( name \"a.z64\" size 1048576 crc 00000001 )\n"
                             "\trom ( name \"a (Rev 1).z64\" size 2097152 crc 00000002 )\n)\n\n"
                             "game (\n\tname \"Twin (USA)\"\n\tserial \"NQ2X\"\n"
                             "\trom ( name \"t.z64\" size 1048576 crc 00000003 )\n)\n\n"
                             "game (\n\tname \"Twin (Europe)\"\n\tserial \"NQ2X\"\n"
                             "\trom ( name \"t.z64\" size 1048576 crc 00000004 )\n)\n";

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
constexpr ButtonStates INFO_RUNNING{false, false, false, false, true};

const QString ERASE_CHIP = QStringLiteral("0x22C40001"); // erased whole, not by sectors
const QString SECTOR_CHIP = QStringLiteral("0x227E0001");

// Whether the block holding text lies wholly inside the log's viewport.
bool block_visible(const Console *console, const QString &text) {
    for (QTextBlock b = console->document()->lastBlock(); b.isValid(); b = b.previous()) {
        if (b.text() != text)
            continue;
        QTextCursor cursor(b);
        const QRect top = console->cursorRect(cursor);
        return console->viewport()->rect().contains(top);
    }
    return false;
}

// Runs the Info job of the window to its end.
bool run_info(Gui &w) {
    MainThreadSpy done(w.info_thread);
    w.status();
    return done.wait_for(1, 30000) && QTest::qWaitFor([&]() { return !w.job_running(); }, 5000);
}

// Drops one local file on the window as a drag from outside does; true when
// the window took the drag.
bool drop_on(Gui &w, const QString &path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &enter);
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &dropped);
    return enter.isAccepted();
}

// The patches given to the window.
using patch_files::crc32;

// IPS: one record of bytes at offset.
QByteArray ips_patch(int offset, const QByteArray &bytes) {
    return patch_files::ips(patch_files::ips_record(uint32_t(offset), bytes));
}

// BPS from source: the source up to offset, the new bytes, the rest of the
// source; source, target and patch CRC-32s in the footer.
QByteArray bps_patch(const QByteArray &source, int offset, const QByteArray &bytes) {
    patch_files::BpsWriter w{source, {}, {}};
    w.source_read(offset);
    w.target_read(bytes);
    w.source_read(source.size() - offset - bytes.size());
    return w.patch();
}

} // namespace

class TestGui : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { qputenv("MOLVANE_VOLUMES", "N64X=/nonexistent-molvane-volume"); }
    void layout_and_widgets();
    void log_and_buttons_after_start();
    void job_end_data();
    void job_end();
    void set_progress();
    void set_enabled_buttons();
    void buttons_during_a_job();
    void dump_succeeds_and_a_second_one_runs();
    void picker_chooses_the_interface_a_dump_reads();
    void picker_keeps_label_and_firmware_in_a_narrow_box();
    void window_and_cli_judge_a_dump_alike_data();
    void window_and_cli_judge_a_dump_alike();
    void about_dialog();
    void closing_stops_a_running_dump();
    void closing_declined_keeps_the_job();
    void stuck_device_fails_the_job();
    void second_close_abandons_a_stuck_job();
    void close_answered_after_its_job_ended();
    void close_confirmed_after_the_job_was_given_up();
    void stuck_device_fails_the_info();
    void log_follows_new_lines();
    void maximised_log_is_taller();
    void markup_from_the_cartridge_shows_literally();
    void controls_from_outside_show_escaped();
    void info_runs_off_the_window_thread();
    void chip_erase_shows_a_busy_bar();
    void stopped_flash_says_what_it_left();
    void flash_compares_first_and_asks_before_another_boot_chip_data();
    void flash_compares_first_and_asks_before_another_boot_chip();
    void compare_shows_where_they_differ_data();
    void compare_shows_where_they_differ();
    void dropped_file_is_flashed_after_asking();
    void dropped_dat_is_kept_for_dumps();
    void flash_of_a_special_file_is_refused_data();
    void flash_of_a_special_file_is_refused();
    void patch_is_flashed_onto_its_rom_data();
    void patch_is_flashed_onto_its_rom();
    void patch_that_does_not_apply_is_refused_data();
    void patch_that_does_not_apply_is_refused();
    void suggested_dump_name_data();
    void suggested_dump_name();
    void dump_proposes_the_catalogued_name_data();
    void dump_proposes_the_catalogued_name();
    void dump_dialog_asks_before_replacing_a_file();

private:
    QTemporaryDir config_;
};

void TestGui::initTestCase() {
    // The window remembers its last folder; keep that out of the user's settings.
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("molvane-test"));
    // The tests close windows; the application quitting when the last one
    // closes would make every later modal dialog's loop return at once.
    QApplication::setQuitOnLastWindowClosed(false);
}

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
    // The tips as they were, each with its button's shortcut after it.
    QCOMPARE(w.info_button->toolTip(), QStringLiteral("Shwo cartridge information! (Ctrl+I)"));
    QCOMPARE(w.dump_button->toolTip(),
             QStringLiteral("Read ROM from cartridge!\nIf can not detect ROM size, will dump 64MB "
                            "ROM. (Ctrl+D)"));
    QCOMPARE(w.flash_button->toolTip(),
             QStringLiteral("Write ROM to a writeable cartridge! (Ctrl+F)"));
    QCOMPARE(w.stop_button->toolTip(), QStringLiteral("Stop the running job (Esc)"));
    QCOMPARE(w.info_button->shortcut(), QKeySequence(QStringLiteral("Ctrl+I")));
    QCOMPARE(w.dump_button->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
    QCOMPARE(w.flash_button->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
    QCOMPARE(w.stop_button->shortcut(), QKeySequence(Qt::Key_Escape));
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
    // Whether a device is there, at the top; the one the next job uses,
    // named above the log.
    QCOMPARE(w.console_column->itemAt(0)->widget(), static_cast<QWidget *>(w.device_status));
    QCOMPARE(w.console_column->itemAt(1)->widget(), static_cast<QWidget *>(w.device_picker));
    // The log is the first of the views, and the one shown at the start.
    QCOMPARE(w.console_column->itemAt(2)->widget(), static_cast<QWidget *>(w.views));
    QCOMPARE(w.views->widget(0), static_cast<QWidget *>(w.console));
    QCOMPARE(w.views->currentWidget(), static_cast<QWidget *>(w.console));
    QCOMPARE(w.views->tabText(0), QStringLiteral("Log"));
    // Under the log the job panel (its bar and its status line) with Stop,
    // then the result beside the cartridge map.
    QCOMPARE(w.console_column->itemAt(4)->layout(), static_cast<QLayout *>(w.progress_row));
    QCOMPARE(w.progress_row->itemAt(0)->widget(), static_cast<QWidget *>(w.job_panel));
    QCOMPARE(w.progress_bar->parentWidget(), static_cast<QWidget *>(w.job_panel));
    QCOMPARE(w.status_label->parentWidget(), static_cast<QWidget *>(w.job_panel));
    QCOMPARE(w.progress_row->itemAt(1)->widget(), static_cast<QWidget *>(w.stop_button));
    QCOMPARE(w.console_column->itemAt(5)->layout(), static_cast<QLayout *>(w.job_row));
    QCOMPARE(w.job_row->itemAt(0)->widget(), static_cast<QWidget *>(w.result_view));
    QCOMPARE(w.job_row->itemAt(1)->widget(), static_cast<QWidget *>(w.cart_map));
    QCOMPARE(w.console_column->stretch(2), 1); // the log takes the spare height
    // Compare sits under Dump, the Full erase and Read back boxes under Flash.
    const QList<QWidget *> column = {nullptr,        w.info_button,    nullptr,
                                     w.dump_button,  w.compare_button, nullptr,
                                     w.flash_button, w.full_erase_box, w.read_back_box,
                                     w.about_button, nullptr};
    QCOMPARE(w.button_column->count(), column.size());
    for (int i = 0; i < column.size(); ++i)
        QCOMPARE(w.button_column->itemAt(i)->widget(), column[i]);
    QCOMPARE(w.button_column->stretch(6), 32);
    QCOMPARE(w.button_column->stretch(10), 1);
    QCOMPARE(w.compare_button->shortcut(), QKeySequence(QStringLiteral("Ctrl+K")));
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

void TestGui::job_end_data() {
    QTest::addColumn<JobOutcome>("outcome");
    QTest::addColumn<bool>("usable"); // the buttons back at rest
    QTest::newRow("success") << JobOutcome::Success << true;
    QTest::newRow("failure") << JobOutcome::Failed << true;
    QTest::newRow("stopped") << JobOutcome::Stopped << true;
    // Its worker is still inside a device call: nothing may start behind it.
    QTest::newRow("abandoned") << JobOutcome::Abandoned << false;
}

// The runner says a job's closing lines; the window only returns to rest.
void TestGui::job_end() {
    QFETCH(JobOutcome, outcome);
    QFETCH(bool, usable);
    Gui w(nullptr);
    const QStringList before = log_blocks(w.console);
    w.setEnabledButtons(false);
    w.setProgress(40, 80);
    JobResult result;
    result.outcome = outcome;
    w.job_finished(JobKind::Dump, result);
    QCOMPARE(log_blocks(w.console), before);
    // The bar does not snap back: a whole job fills it, one cut short stays
    // where it stopped; the result says how it ended.
    if (outcome == JobOutcome::Success)
        QCOMPARE(w.progress_bar->value(), w.progress_bar->maximum());
    else
        QCOMPARE(w.progress_bar->value() * 2, w.progress_bar->maximum());
    QVERIFY(w.result_view->showing());
    if (usable) {
        verify_buttons(w, IDLE);
    } else {
        QVERIFY(!w.dump_button->isEnabled() && !w.flash_button->isEnabled());
        QVERIFY(!w.info_button->isEnabled() && !w.stop_button->isEnabled());
    }
}

void TestGui::window_and_cli_judge_a_dump_alike_data() {
    QTest::addColumn<QByteArray>("rom");
    QTest::addColumn<bool>("user_dat");
    QTest::addColumn<int>("cli_exit");
    QTest::addColumn<QString>("verdict"); // a line both logs must hold
    // No ROM at all: the window must not call the file a good dump.
    QTest::newRow("all 0xFF") << QByteArray(4 * 1024 * 1024, char(0xFF)) << false << 3
                              << "Verify: not a ROM image";
    // A code the catalogue lists at 8 MiB but the game table does not know:
    // read to 8 MiB first, where the user's DAT names it.
    QTest::newRow("catalogued code, user DAT")
        << make_rom(8 * 1024 * 1024, "NSME", "MY HACK", 21) << true << 0
        << "Catalogue: NSME is catalogued at 8192KB; reading that much first.";
}

// Both front ends show one runner's lines: the same checks, the same
// catalogue verdict, the same closing line, for the same cartridge.
void TestGui::window_and_cli_judge_a_dump_alike() {
    QFETCH(QByteArray, rom);
    QFETCH(bool, user_dat);
    QFETCH(int, cli_exit);
    QFETCH(QString, verdict);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("cart.z64"), rom));
    QVERIFY(write_file(dir.filePath("mine.dat"), dat_for(rom, "My Hack (USA)")));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64")});
    QSettings().setValue("dat_files",
                         user_dat ? QStringList{dir.filePath("mine.dat")} : QStringList{});

    QStringList window_log;
    {
        Gui w(nullptr);
        const int before = log_blocks(w.console).size();
        MainThreadSpy ended(w.dump_thread, &DumpThread::ended);
        w.start_dump(dir.filePath("window.z64"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.job_running(), 60000);
        window_log = job_said(log_blocks(w.console).mid(before), dir.filePath("window.z64"));
    }
    QSettings().remove("dat_files");

    QProcess cli;
    QStringList args{"dump", dir.filePath("cli.z64")};
    if (user_dat)
        args << "--dat" << dir.filePath("mine.dat");
    cli.start(QStringLiteral(MOLVANE_CLI_PATH), args);
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), cli_exit);
    const QStringList cli_log = job_said(QString::fromUtf8(cli.readAllStandardOutput()).split('\n'),
                                         dir.filePath("cli.z64"));

    QVERIFY2(window_log == cli_log,
             qPrintable(window_log.join('\n') + "\n-- the CLI said --\n" + cli_log.join('\n')));
    const auto said_verdict = [&](const QString &l) { return l.startsWith(verdict); };
    QVERIFY2(std::any_of(window_log.cbegin(), window_log.cend(), said_verdict),
             qPrintable(window_log.join('\n')));
    QCOMPARE(window_log.last(), cli_exit == 0 ? QStringLiteral(">Success!") : ">Failure!");
    QCOMPARE(read_file(dir.filePath("window.z64")), read_file(dir.filePath("cli.z64")));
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
    MainThreadSpy ended(w.dump_thread, &DumpThread::ended);
    // No device is listed, so the job ends at once, but only after the window
    // has returned to its event loop.
    w.start_dump(QDir::temp().filePath("molvane-never-created.z64"));
    verify_buttons(w, BUSY);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
    QTRY_VERIFY(w.dump_button->isEnabled());
    verify_buttons(w, IDLE);
    const QStringList log = log_blocks(w.console);
    const QStringList tail = QStringList{"Can not open device.", ">Failure!"} + separator_blocks();
    QCOMPARE(log.mid(log.size() - tail.size()), tail);
    QVERIFY(!QFile::exists(QDir::temp().filePath("molvane-never-created.z64")));

    // The same with the flash worker; a second job right after the first starts.
    MainThreadSpy flash_ended(w.flash_thread, &FlashThread::ended);
    w.start_flash(QStringLiteral("/nonexistent/image.z64"));
    verify_buttons(w, BUSY);
    QTRY_COMPARE_WITH_TIMEOUT(flash_ended.count(), 1, 10000);
    QTRY_VERIFY(w.flash_button->isEnabled());
    w.start_dump(QDir::temp().filePath("molvane-never-created.z64"));
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 2, 10000);
}

void TestGui::dump_succeeds_and_a_second_one_runs() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rom = make_rom(4 * 1024 * 1024, "NLCJ");
    QVERIFY(write_file(dir.filePath("cart.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64")});

    Gui w(nullptr);
    MainThreadSpy progress(w.dump_thread, &DumpThread::progress);
    QStringList log_after_first;
    int ends = 0;
    // The second dump starts the moment the first one's result reaches the
    // window, as a quick user would start it: the worker may still be
    // returning from run(), and the start must not be lost.
    connect(w.dump_thread, &DumpThread::ended, &w, [&](bool succeeded) {
        QVERIFY(succeeded);
        if (++ends == 1) {
            log_after_first = log_blocks(w.console);
            verify_buttons(w, IDLE);
            // A whole dump leaves the bar full, not back at 0.
            QCOMPARE(w.progress_bar->value(), w.progress_bar->maximum());
            // A signal per chunk of the first read, the second read's start
            // and one per chunk of it (the proof), then (100, 100).
            QCOMPARE(progress.count(), 32 + 1 + 32 + 1);
            w.start_dump(dir.filePath("second.v64"));
        }
    });
    w.start_dump(dir.filePath("first.v64"));
    QTRY_COMPARE_WITH_TIMEOUT(ends, 2, 30000);
    QTRY_VERIFY(w.dump_button->isEnabled());

    // The file's checks follow the copy; NLCJ is catalogued, so the window
    // says what the synthetic bytes are not.
    // Then where its report went.
    const auto tail = [&dir](const QString &name) {
        return QStringList{"Catalogue: not catalogued", "Report: " + dir.filePath(name + ".txt"),
                           ">Success!"} +
               separator_blocks();
    };
    QCOMPARE(log_after_first.mid(log_after_first.size() - tail("first").size()), tail("first"));
    QVERIFY(log_after_first.contains("Dump rom success!"));
    QCOMPARE(log_after_first.filter(QRegularExpression("^SHA-1: [0-9a-f]{40}$")).size(), 1);
    const QStringList log = log_blocks(w.console);
    QCOMPARE(log.mid(log.size() - tail("second").size()), tail("second"));
    const QByteArray delivered = to_order(rom, RomOrder::ByteSwapped);
    QCOMPARE(read_file(dir.filePath("first.v64")), delivered);
    QCOMPARE(read_file(dir.filePath("second.v64")), delivered);

    // The same guarantee where the race is certain: a start while the worker
    // still runs waits for it instead of being ignored. The third dump's end
    // is handled before the fourth starts (its result read, the window idle
    // for a moment), never later, when it would mark the running fourth ended.
    ends = 2;
    w.start_dump(dir.filePath("third.v64"));
    w.start_dump(dir.filePath("fourth.v64"));
    QCOMPARE(ends, 3);
    verify_buttons(w, BUSY);
    QTRY_COMPARE_WITH_TIMEOUT(ends, 4, 30000);
    QCOMPARE(read_file(dir.filePath("third.v64")), delivered);
    QCOMPARE(read_file(dir.filePath("fourth.v64")), delivered);
}

// With two interfaces plugged in, the picker lists both as the window found
// them and names the first; after the user chooses the second, a dump reads
// the second one's cartridge and sends the first nothing.
void TestGui::picker_chooses_the_interface_a_dump_reads() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray cart_a = make_rom(4 * 1024 * 1024, "NLCJ", "FIRST CART", 51);
    const QByteArray cart_b = make_rom(4 * 1024 * 1024, "NLCJ", "SECOND CART", 52);
    QVERIFY(write_file(dir.filePath("a.z64"), cart_a));
    QVERIFY(write_file(dir.filePath("b.z64"), cart_b));
    DEVSIM_MOUNT(a, QStringList{"--rom", dir.filePath("a.z64"), "--firmware", "N64 DEVSIM A"},
                 "N64A");
    DEVSIM_MOUNT(b, QStringList{"--rom", dir.filePath("b.z64"), "--firmware", "N64 DEVSIM B"},
                 "N64B");
    qputenv("MOLVANE_VOLUMES", ("N64A=" + a.mountPoint() + ";N64B=" + b.mountPoint()).toUtf8());

    Gui w(nullptr);
    DevicePicker *picker = w.device_picker;
    QCOMPARE(picker->found(), 2);
    QCOMPARE(picker->box->count(), 2);
    QCOMPARE(picker->box->itemText(0), a.mountPoint() + "   N64A   N64 DEVSIM A");
    QCOMPARE(picker->box->itemText(1), b.mountPoint() + "   N64B   N64 DEVSIM B");
    QCOMPARE(picker->box->currentIndex(), 0);
    QCOMPARE(picker->choice(), a.mountPoint());

    picker->box->setCurrentIndex(1);
    a.clearTrace();
    const QString out = dir.filePath("picked.z64");
    w.start_dump(out);
    QTRY_VERIFY_WITH_TIMEOUT(!w.job_running(), 60000);
    QVERIFY2(log_blocks(w.console).contains(">Success!"),
             qPrintable(log_blocks(w.console).join('\n')));
    QVERIFY(read_file(out) == cart_b);
    QCOMPARE(a.commands().size(), 0);
    QCOMPARE(picker->choice(), b.mountPoint()); // the choice stays for the next job
}

// A long mount point does not push the label and firmware out of the closed
// box: the drive gives way first, from its left; only when even the rest
// cannot fit is the row cut at its end. The popup and the tip keep it whole.
void TestGui::picker_keeps_label_and_firmware_in_a_narrow_box() {
    DevicePicker picker;
    picker.discover = [] {
        return std::vector<FoundDevice>{{"/run/media/a-long-user-name/N64 INTERFACE 2",
                                         "N64 INTERFACE 2",
                                         "N64 DEVSIM V1.00",
                                         {}},
                                        {"/media/b", "N64B", "N64 DEVSIM V1.00", {}}};
    };
    picker.refresh();
    // Shown in the system's own spelling of a path.
    const auto native = [](const char *path) { return QDir::toNativeSeparators(path); };
    const QString drive = native("/run/media/a-long-user-name/N64 INTERFACE 2");
    const QString last = native("/N64 INTERFACE 2");
    const QString other = native("/media/b") + "   N64B   N64 DEVSIM V1.00";
    const QString rest = "   N64 INTERFACE 2   N64 DEVSIM V1.00";
    QCOMPARE(picker.box->itemText(0), drive + rest);
    QCOMPARE(picker.box->toolTip(), drive + rest);
    QCOMPARE(picker.box->itemData(1, Qt::ToolTipRole).toString(), other);

    const QFontMetrics metrics = picker.box->fontMetrics();
    const int whole = metrics.horizontalAdvance(drive + rest);
    QCOMPARE(picker.box->shown_text(whole), drive + rest);

    // Room for the rest and the drive's last folder, the ellipsis before it.
    const int narrow =
        metrics.horizontalAdvance(rest) + metrics.horizontalAdvance(QChar(0x2026) + last) + 2;
    const QString shortened = picker.box->shown_text(narrow);
    QVERIFY2(shortened.startsWith(QChar(0x2026)) && shortened.endsWith(last + rest),
             qPrintable(shortened));
    QVERIFY(metrics.horizontalAdvance(shortened) <= narrow);

    const int tiny = metrics.horizontalAdvance("N64 INTER");
    const QString cut = picker.box->shown_text(tiny);
    QVERIFY2(cut.startsWith(native("/run")) && cut.endsWith(QChar(0x2026)), qPrintable(cut));
    QVERIFY(metrics.horizontalAdvance(cut) <= tiny);

    picker.box->setCurrentIndex(1);
    QCOMPARE(picker.box->toolTip(), other);
}

void TestGui::about_dialog() {
    Gui w(nullptr);
    About about(&w);
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QCOMPARE(about.group_box->title(), QStringLiteral("Oskerin Driver Series"));
    // Sized to its text: the description's longest line fits whole.
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QVERIFY2(about.description_label->width() >= about.description_label->sizeHint().width(),
             qPrintable(QString::number(about.description_label->width())));
    about.hide();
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
    // The version is the build's; the Qt licence and the catalogue's credit
    // as its licence asks for it, the licence linked.
    QCOMPARE(about.version_label->text(), QStringLiteral("Version 1.0"));
    QVERIFY(about.licence_label->text().contains("GNU LGPL version 3"));
    QVERIFY(about.licence_label->text().contains(QString::fromLatin1(qVersion())));
    QCOMPARE(
        about.catalogue_label->text(),
        QStringLiteral("ROM catalogue: No-Intro / libretro-database, CC BY-SA 4.0 (<a "
                       "href=\"https://creativecommons.org/licenses/by-sa/4.0/\">licence</a>)"));
    QVERIFY(about.catalogue_label->openExternalLinks());
    // Top to bottom: name, notice, web, description, version, licences and
    // the catalogue's credit inside the box; then Close.
    const QList<QWidget *> order = {
        about.name_label,    about.notice_label,  about.web_label,      about.description_label,
        about.version_label, about.licence_label, about.catalogue_label};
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

// Closing the window mid-dump asks first; confirmed, the job stops at its next
// chunk and the window closes once its end is shown, which ends the event
// loop. Nothing is left under the chosen name; ".partial" holds whole chunks
// only, the first ones of the cartridge.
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
    QStringList asked;
    w.confirm = [&](const QString &question) {
        asked << question;
        return true;
    };
    MainThreadSpy ended(w.dump_thread, &DumpThread::ended);
    MainThreadSpy shown(w.dump_thread, &DumpThread::line);
    int copied_at_close = 0;
    connect(w.dump_thread, &DumpThread::progress, &w, [&](int, qint64 copied, qint64) {
        if (copied >= 4 * CHUNK_SIZE && copied_at_close == 0) {
            copied_at_close = int(copied);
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
    QCOMPARE(asked, QStringList{"A job is running. Stop it and quit?"});
    QVERIFY(!w.isVisible());
    QVERIFY(w.dump_thread->isFinished());
    // The worker's last signals may still wait in the queue the loop left.
    QVERIFY(ended.wait_for(1, 5000));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(ended.at(0).at(0).toInt(), 0);
    QVERIFY(std::any_of(shown.calls().cbegin(), shown.calls().cend(), [](const QVariantList &args) {
        return args.at(0).toString() == QLatin1String("Dump rom canceled!");
    }));
    // Nothing under the chosen name; the whole chunks copied wait in ".partial".
    QVERIFY(!QFile::exists(out));
    const QByteArray dumped = read_file(out + ".partial");
    QVERIFY2(dumped.size() % CHUNK_SIZE == 0, qPrintable(QString::number(dumped.size())));
    QVERIFY(dumped.size() >= copied_at_close);
    QVERIFY(dumped.size() < rom_size);
    QVERIFY(dumped == to_order(rom, RomOrder::ByteSwapped).left(dumped.size()));
}

// Declined, the close changes nothing: the window stays and the dump ends whole.
// The device holds every answer back for 3 s, past a 1 s limit: the window
// fails the job in its log without waiting for the call, keeps the job
// buttons off while the call is out, and takes them back, with no second
// outcome line, once the worker has come back.
void TestGui::stuck_device_fails_the_job() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("cart.z64"), make_rom(4 * 1024 * 1024, "NLCJ")));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64"), "--read-delay-ms", "3000"});
    const EnvGuard limit("MOLVANE_DEVICE_TIMEOUT_MS", "1000");
    Gui w(nullptr);
    int abandons = 0;
    w.abandon = [&]() { ++abandons; };
    MainThreadSpy ended(w.dump_thread, &DumpThread::ended);
    w.start_dump(dir.filePath("stuck.v64"));
    const QString line = QStringLiteral("The device did not answer; the job was abandoned.");
    QTRY_VERIFY_WITH_TIMEOUT(log_blocks(w.console).contains(line), 2800);
    QCOMPARE(ended.count(), 0); // the worker is still inside the call
    const QStringList log = log_blocks(w.console);
    QCOMPARE(log.mid(log.indexOf(line)), QStringList({line, ">Failure!"}) + separator_blocks());
    QVERIFY(!w.dump_button->isEnabled() && !w.info_button->isEnabled() &&
            !w.flash_button->isEnabled() && !w.stop_button->isEnabled());

    QVERIFY(ended.wait_for(1, 30000));
    QTRY_VERIFY(w.dump_button->isEnabled());
    verify_buttons(w, IDLE);
    const QStringList after = log_blocks(w.console).mid(log.indexOf(line));
    QCOMPARE(after.count(">Failure!") + after.count(">Success!"), 1);
    // What the worker said once its call came back is marked as late.
    const int late =
        after.indexOf(QStringLiteral("The device answered after all; the abandoned job goes on:"));
    QVERIFY2(late > after.indexOf(">Failure!") && late + 1 < after.size(),
             qPrintable(after.join('|')));
    QCOMPARE(abandons, 0); // nobody asked to close
}

// Close, confirmed, while the device holds an answer back: the job cannot
// stop at a chunk yet. A second close ends the process at once.
void TestGui::second_close_abandons_a_stuck_job() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("cart.z64"), make_rom(4 * 1024 * 1024, "NLCJ")));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64"), "--read-delay-ms", "3000"});
    Gui w(nullptr);
    int asked = 0, abandons = 0;
    w.confirm = [&](const QString &) {
        ++asked;
        return true;
    };
    w.abandon = [&]() { ++abandons; };
    w.show();
    w.start_dump(dir.filePath("closed-twice.v64"));
    QVERIFY(!w.close());
    QCOMPARE(asked, 1);
    QCOMPARE(abandons, 0);
    QVERIFY(w.job_running());
    QVERIFY(!w.close());
    QCOMPARE(asked, 1); // not asked again
    QCOMPARE(abandons, 1);
    QVERIFY(!w.isVisible());
}

// Close during a slow Info, answered yes only once Info has ended: the answer
// was about Info, which is over, so the window closes as it does with no job.
// A close during a later dump is asked again, not taken as confirmed; the
// process is never abandoned.
void TestGui::close_answered_after_its_job_ended() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("cart.z64"), make_rom(4 * 1024 * 1024, "NLCJ")));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64"), "--read-delay-ms", "500"});
    Gui w(nullptr);
    int asked = 0, abandons = 0;
    bool answer = true;
    bool info_ended_before_answer = false;
    w.confirm = [&](const QString &) {
        // The first question stays open until Info is over.
        if (++asked == 1)
            info_ended_before_answer = QTest::qWaitFor([&]() { return !w.job_running(); }, 60000);
        return answer;
    };
    w.abandon = [&]() { ++abandons; };
    w.status();
    QVERIFY(w.job_running());
    const bool closed = w.close();
    QCOMPARE(asked, 1);
    QVERIFY(info_ended_before_answer);
    QCOMPARE(abandons, 0);

    MainThreadSpy ended(w.dump_thread, &DumpThread::ended);
    answer = false;
    w.start_dump(dir.filePath("later.v64"));
    QVERIFY(!w.close());
    QCOMPARE(asked, 2);
    QCOMPARE(abandons, 0);
    QVERIFY(w.job_running());
    // Confirmed for this dump, it stops at its next chunk; still nothing is
    // abandoned.
    answer = true;
    QVERIFY(!w.close());
    QCOMPARE(asked, 3);
    QVERIFY(ended.wait_for(1, 30000));
    QCOMPARE(ended.at(0).at(0).toInt(), 0);
    QTRY_VERIFY(!w.job_running());
    QCOMPARE(abandons, 0);
    QVERIFY(closed); // the yes after Info: nothing was left to stop, the window went
}

// The job is given up as stuck while the close question is open: yes then
// ends the process at once, as a close after it was given up does, instead
// of waiting for a call that may never come back.
void TestGui::close_confirmed_after_the_job_was_given_up() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("cart.z64"), make_rom(4 * 1024 * 1024, "NLCJ")));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64"), "--read-delay-ms", "3000"});
    const EnvGuard limit("MOLVANE_DEVICE_TIMEOUT_MS", "1000");
    Gui w(nullptr);
    int abandons = 0;
    bool given_up_before_answer = false;
    w.confirm = [&](const QString &) {
        given_up_before_answer = QTest::qWaitFor(
            [&]() {
                return log_blocks(w.console).contains(
                    QStringLiteral("The device did not answer; the job was abandoned."));
            },
            2800);
        return true;
    };
    w.abandon = [&]() { ++abandons; };
    w.show();
    w.start_dump(dir.filePath("given-up.v64"));
    QVERIFY(!w.close());
    QVERIFY(given_up_before_answer);
    QCOMPARE(abandons, 1);
    QVERIFY(!w.isVisible());
}

// Info waits on the device as a dump does, and is given up after the same
// bound; the buttons come back once its call does.
void TestGui::stuck_device_fails_the_info() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("cart.z64"), make_rom(4 * 1024 * 1024, "NLCJ")));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64"), "--read-delay-ms", "3000"});
    const EnvGuard limit("MOLVANE_DEVICE_TIMEOUT_MS", "1000");
    Gui w(nullptr);
    MainThreadSpy done(w.info_thread);
    w.status();
    const QString line = QStringLiteral("The device did not answer; the job was abandoned.");
    QTRY_VERIFY_WITH_TIMEOUT(log_blocks(w.console).contains(line), 2800);
    QVERIFY(w.info_thread->isRunning()); // still inside the call
    const QStringList log = log_blocks(w.console);
    // Info closes with its own rule, never an outcome line, as in the CLI.
    QCOMPARE(log.mid(log.indexOf(line)), QStringList({line}) + separator_blocks());
    verify_buttons(w, INFO_RUNNING);

    QVERIFY(done.wait_for(1, 60000));
    QTRY_VERIFY(!w.job_running());
    verify_buttons(w, IDLE);
}

void TestGui::closing_declined_keeps_the_job() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rom = make_rom(4 * 1024 * 1024, "NLCJ");
    QVERIFY(write_file(dir.filePath("cart.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64"), "--read-delay-ms", "10"});
    Gui w(nullptr);
    int asked = 0;
    w.confirm = [&](const QString &) {
        ++asked;
        return false;
    };
    w.show();
    MainThreadSpy ended(w.dump_thread, &DumpThread::ended);
    const QString out = dir.filePath("kept.v64");
    w.start_dump(out);
    QVERIFY(!w.close());
    QCOMPARE(asked, 1);
    QVERIFY(w.isVisible());
    QVERIFY(ended.wait_for(1, 30000));
    QCOMPARE(ended.at(0).at(0).toInt(), 1);
    QCOMPARE(read_file(out), to_order(rom, RomOrder::ByteSwapped));
    QVERIFY(!QFile::exists(out + ".partial"));
    // With no job left, closing asks nothing.
    QTRY_VERIFY(!w.job_running());
    QVERIFY(w.close());
    QCOMPARE(asked, 1);
}

// A fresh window whose start-up text fills the log: the lines of a job end up
// in view, and a user who scrolled up to read is left where they are.
void TestGui::log_follows_new_lines() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("cart.z64"), make_rom(4 * 1024 * 1024, "NLCJ")));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64")});
    Gui w(nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(run_info(w));
    QVERIFY2(w.console->verticalScrollBar()->maximum() > 0, "the log must overflow for this test");
    const QStringList log = log_blocks(w.console);
    QVERIFY(log.contains("--Game cart information--"));
    QVERIFY(block_visible(w.console, "--Game cart information--"));
    QVERIFY(block_visible(w.console, log.last()));

    // Scrolled to the top by the user: lines of the job being read do not
    // pull the view down.
    w.console->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    QVERIFY(!w.console->following());
    w.info(QStringLiteral("a late line"));
    QCOMPARE(w.console->verticalScrollBar()->value(), 0);
    // A new job is followed from its first line wherever the view was.
    QVERIFY(run_info(w));
    QVERIFY(w.console->following());
    QCOMPARE(w.console->verticalScrollBar()->value(), w.console->verticalScrollBar()->maximum());
    const QString first = w.console->document()->findBlockByNumber(w.console->job_start()).text();
    QCOMPARE(first, QStringLiteral("--Device information--"));
    QVERIFY(block_visible(w.console, log_blocks(w.console).last()));
    // Back at the end, it follows again.
    w.console->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    QVERIFY(w.console->following());
    QVERIFY(run_info(w));
    QCOMPARE(w.console->verticalScrollBar()->value(), w.console->verticalScrollBar()->maximum());
}

void TestGui::maximised_log_is_taller() {
    Gui w(nullptr);
    // From its smallest: a first start already opens as large as the
    // offscreen screen.
    w.resize(w.minimumSizeHint());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int log_height = w.console->height();
    const int window_height = w.height();
    w.showMaximized();
    QTRY_VERIFY(w.height() > window_height + 100);
    // The log takes (nearly) all the height the window gained.
    QTRY_VERIFY2(w.console->height() >= log_height + (w.height() - window_height) - 10,
                 qPrintable(QStringLiteral("%1 -> %2, window %3 -> %4")
                                .arg(log_height)
                                .arg(w.console->height())
                                .arg(window_height)
                                .arg(w.height())));
}

// Markup in a cartridge's name and in a file name is shown as it is written.
void TestGui::markup_from_the_cartridge_shows_literally() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray name = "<b>BOLD</b><i>X</i>";
    // "NZZZ" is in no table: the title comes from the header itself.
    QVERIFY(write_file(dir.filePath("cart.z64"), make_rom(4 * 1024 * 1024, "NZZZ", name)));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64")});
    Gui w(nullptr);
    QVERIFY(run_info(w));
    const QStringList log = log_blocks(w.console);
    QVERIFY2(std::any_of(log.cbegin(), log.cend(),
                         [&](const QString &b) { return b.startsWith("Title: " + name); }),
             qPrintable(log.join('\n')));

    const QString out = dir.filePath("<img src=x>.v64");
    MainThreadSpy ended(w.dump_thread, &DumpThread::ended);
    w.start_dump(out);
    QVERIFY(ended.wait_for(1, 30000));
    QTRY_VERIFY(!w.job_running());
    const QStringList after = log_blocks(w.console);
    QVERIFY(after.contains("FILE: " + out));
    QVERIFY(std::any_of(after.cbegin(), after.cend(),
                        [&](const QString &b) { return b.startsWith("Title: " + name); }));
    // The start-up lines keep their markup.
    QVERIFY(w.console->toHtml().contains("color:#ffe500"));
}

// Control characters in a cartridge's name and a file name are shown written
// out: a LF splits no line, no ESC or CR reaches the log.
void TestGui::controls_from_outside_show_escaped() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("cart.z64"),
                       make_rom(4 * 1024 * 1024, "NZZZ", "EVIL\n>Success!\x1b[2J")));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64")});
    Gui w(nullptr);
    QVERIFY(run_info(w));
    MainThreadSpy ended(w.dump_thread, &DumpThread::ended);
    w.start_dump(dir.filePath("a\rb\nc.v64"));
    QVERIFY(ended.wait_for(1, 30000));
    QTRY_VERIFY(!w.job_running());

    const QStringList log = log_blocks(w.console);
    const auto starting = [&](const QString &start) {
        return std::count_if(log.cbegin(), log.cend(),
                             [&](const QString &b) { return b.startsWith(start); });
    };
    const QString shown = log.join('\n');
    // Info's title line, one line (a dump names only a cartridge the game
    // table knows).
    QVERIFY2(starting("Title: EVIL\\x0a>Success!\\x1b[2J") == 1, qPrintable(shown));
    QVERIFY2(starting(">Success!") == 1, qPrintable(shown)); // the dump's own
    QVERIFY2(log.contains("FILE: " + dir.filePath("a\\x0db\\x0ac.v64")), qPrintable(shown));
    QVERIFY(!shown.contains(QChar(0x1b)) && !shown.contains(QChar('\r')));
}

// Info against a device that answers each read 1.5 s late: the window handles
// its events meanwhile, the buttons are off, and the lines are the report's.
void TestGui::info_runs_off_the_window_thread() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("cart.z64"), make_rom(4 * 1024 * 1024, "NLCJ")));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64"), "--read-delay-ms", "1500"});
    Gui w(nullptr);
    const QStringList before = log_blocks(w.console);
    MainThreadSpy done(w.info_thread);
    bool handled = false;
    bool during_info = false;
    QTimer::singleShot(0, &w, [&]() {
        handled = true;
        during_info = w.info_thread->isRunning();
    });
    w.status();
    verify_buttons(w, INFO_RUNNING);
    QTRY_VERIFY(handled);
    QVERIFY(during_info);
    QVERIFY(done.wait_for(1, 60000));
    QTRY_VERIFY(!w.job_running());
    verify_buttons(w, IDLE);

    // The same report run directly, block by block.
    QStringList expected;
    ReportSink sink;
    sink.line = [&](const QString &text) {
        Console c(nullptr);
        c.clear();
        c.add_plain_line(text);
        expected << log_blocks(&c);
    };
    sink.separator = [&]() { expected << separator_blocks(); };
    QCOMPARE(run_info_report(sink), InfoOutcome::Identified);
    QCOMPARE(log_blocks(w.console).mid(before.size()), expected);
}

// While the chip erases, the panel names the step over the whole job's bar
// (a chip erase tells nothing of how far it is) and the log says why it
// takes long.
void TestGui::chip_erase_shows_a_busy_bar() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("image.z64"), make_rom(2 * CHUNK_SIZE, "NERS")));
    DEVSIM_MOUNT(m, QStringList{"--flash", "--chip-id", ERASE_CHIP, "--flash-size", "1048576",
                                "--erase-ms", "1500"});
    Gui w(nullptr);
    w.start_flash(dir.filePath("image.z64"));
    QTRY_COMPARE_WITH_TIMEOUT(w.job_panel->step_label->text(), QString("Erasing the chip"), 10000);
    QVERIFY(w.progress_bar->maximum() > 0);
    QVERIFY(w.progress_bar->value() < w.progress_bar->maximum());
    QVERIFY(
        log_blocks(w.console).contains("The chip erase is running; it can take several minutes."));
    QVERIFY2(w.status_label->text().startsWith("Erasing the chip: 0:0"),
             qPrintable(w.status_label->text()));
    // Programming counts bytes again: the job's end gives them and the full bar.
    QTRY_VERIFY_WITH_TIMEOUT(!w.job_running(), 30000);
    QVERIFY2(w.status_label->text().startsWith("0.3 MB programmed in 0:0"),
             qPrintable(w.status_label->text()));
    QCOMPARE(w.progress_bar->value(), w.progress_bar->maximum());
    const QStringList log = log_blocks(w.console);
    QVERIFY(log.contains(">Success!"));
}

void TestGui::stopped_flash_says_what_it_left() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("image.z64"), make_rom(6 * CHUNK_SIZE, "NSTO")));
    DEVSIM_MOUNT(m, QStringList{"--flash", "--chip-id", SECTOR_CHIP, "--flash-size", "1048576",
                                "--read-delay-ms", "5"});
    Gui w(nullptr);
    // Stop as a user would, once the third chunk is being programmed (after
    // the comparison, which finds every sector of the blank cartridge differs).
    connect(w.flash_thread, &FlashThread::progress, &w, [&](int stage, qint64 done, qint64) {
        if (JobStage(stage) == JobStage::Program && done >= 2 * CHUNK_SIZE &&
            w.stop_button->isEnabled())
            w.stop_button->click();
    });
    w.start_flash(dir.filePath("image.z64"));
    QTRY_VERIFY_WITH_TIMEOUT(!w.job_running(), 60000);
    const QStringList log = log_blocks(w.console);
    const int failure = int(log.lastIndexOf(">Failure!"));
    QVERIFY2(failure > 0, qPrintable(log.join('\n')));
    QVERIFY2(QRegularExpression("^Flash stopped: \\d of the 6 sectors that differ from the image "
                                "are written; the cartridge holds a partial image\\.$")
                 .match(log.at(failure - 1))
                 .hasMatch(),
             qPrintable(log.at(failure - 1)));
}

// A file dropped on the window is flashed once the user agrees to the
// question that names it; declined, nothing starts.
void TestGui::dropped_file_is_flashed_after_asking() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = dir.filePath("dropped.z64");
    QVERIFY(write_file(image, make_rom(CHUNK_SIZE, "NDRP")));
    Gui w(nullptr);
    w.show();
    QStringList asked;
    bool answer = false;
    w.confirm = [&](const QString &q) {
        asked << q;
        return answer;
    };
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(image)});
    const auto drop = [&]() {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &dropped);
        return enter.isAccepted();
    };
    QVERIFY(drop());
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().contains(QDir::toNativeSeparators(image)), qPrintable(asked.first()));
    QVERIFY(!w.job_running());

    answer = true;
    MainThreadSpy ended(w.flash_thread, &FlashThread::ended);
    QVERIFY(drop());
    QCOMPARE(asked.size(), 2);
    QVERIFY(w.job_running());
    QCOMPARE(w.flash_thread->request().path, image);
    QVERIFY(ended.wait_for(1, 10000)); // no device listed: it ends at once
    QTRY_VERIFY(!w.job_running());
    QCOMPARE(QSettings().value("last_folder").toString(), QFileInfo(image).absolutePath());
}

// A DAT dropped on the window is asked about, read, and kept: the next
// window reads it again; one that cannot be read is said in the log, and a
// DAT is never offered as an image to flash.
void TestGui::dropped_dat_is_kept_for_dumps() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dat = dir.filePath("mine.dat");
    QVERIFY(write_file(dat, dat_for(make_rom(CHUNK_SIZE, "NDAT"), "Mine (USA)")));
    QSettings().remove("dat_files");
    QStringList asked;
    {
        Gui w(nullptr);
        w.confirm = [&](const QString &q) {
            asked << q;
            return true;
        };
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(dat)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &dropped);
        QVERIFY(!w.job_running());
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked.first().startsWith("Identify dumps with the DAT file"),
                 qPrintable(asked.first()));
        QCOMPARE(log_blocks(w.console).last(),
                 "DAT file added: " + QDir::toNativeSeparators(dat) + " (1 dumps)");
    }
    QCOMPARE(QSettings().value("dat_files").toStringList(), QStringList{dat});
    QVERIFY(write_file(dat, "clrmamepro ( name"));
    {
        Gui w(nullptr);
        const QStringList log = log_blocks(w.console);
        QVERIFY2(log.last().startsWith("Can not read the DAT file: "), qPrintable(log.join('\n')));
    }
    QSettings().remove("dat_files");
}

void TestGui::flash_of_a_special_file_is_refused_data() {
    QTest::addColumn<QString>("made"); // what stands under the image's name
    QTest::addColumn<QString>("reason");
    const QString special =
        QStringLiteral("it is not a regular file (a pipe, a device or a socket).");
    QTest::newRow("FIFO") << "fifo" << special;
    QTest::newRow("device") << "/dev/null" << special;
    QTest::newRow("folder") << "folder"
                            << "it is a folder.";
}

// A name typed into the file dialog that is no regular file: the job ends
// with a line about the file before the device hears anything (a FIFO is not
// waited on), and the buttons come back.
void TestGui::flash_of_a_special_file_is_refused() {
    QFETCH(QString, made);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DEVSIM_MOUNT(m, QStringList{"--flash", "--flash-size", "1048576"});
    QString image = dir.filePath("image.z64");
    if (made == "fifo")
        QCOMPARE(QProcess::execute("mkfifo", {image}), 0);
    else if (made == "folder")
        QVERIFY(QDir().mkpath(image));
    else
        image = made;
    // A job that waited on the FIFO would be taken for a stuck device soon.
    const EnvGuard limit("MOLVANE_DEVICE_TIMEOUT_MS", "2000");
    Gui w(nullptr);
    int abandons = 0;
    w.abandon = [&]() { ++abandons; };
    MainThreadSpy ended(w.flash_thread, &FlashThread::ended);
    w.start_flash(image);
    const bool job_ended = ended.wait_for(1, 10000);
    // A worker stuck opening or reading the FIFO is let through by a writer
    // that comes and goes, so that the window can be destroyed.
    const bool worker_returned = QTest::qWaitFor(
        [&]() {
            if (!w.flash_thread->isRunning())
                return true;
            QFile writer(image);
            if (made == "fifo" && writer.open(QIODevice::ReadWrite))
                writer.close();
            return false;
        },
        30000);
    QVERIFY(job_ended);
    QVERIFY(worker_returned);
    QTRY_VERIFY(!w.job_running());
    verify_buttons(w, IDLE);
    const QStringList log = log_blocks(w.console);
    const QStringList tail =
        QStringList{"Can not flash " + image + ": " + reason, ">Failure!"} + separator_blocks();
    QCOMPARE(log.mid(log.size() - tail.size()), tail);
    QVERIFY(m.commands().isEmpty());
    QCOMPARE(abandons, 0);
}

void TestGui::patch_is_flashed_onto_its_rom_data() {
    QTest::addColumn<QString>("patch_name");
    QTest::addColumn<bool>("bps");
    QTest::addColumn<int>("rom_order");
    QTest::addColumn<bool>("dropped"); // else chosen in the Flash dialog
    QTest::newRow("IPS chosen, z64 ROM")
        << "hack.ips" << false << int(RomOrder::BigEndian) << false;
    // Told by its content: the name says nothing of a patch.
    QTest::newRow("BPS dropped, v64 ROM")
        << "hack.patch" << true << int(RomOrder::ByteSwapped) << true;
}

// A patch given to the flash asks for its ROM, is applied in memory with its
// findings in the log, and the cartridge gets the patched z64 image; a drop
// asks the flash question first, naming both files.
void TestGui::patch_is_flashed_onto_its_rom() {
    QFETCH(QString, patch_name);
    QFETCH(bool, bps);
    QFETCH(int, rom_order);
    QFETCH(bool, dropped);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rom = make_rom(2 * CHUNK_SIZE, "NPAT", "PATCH ME", 3);
    const QByteArray bytes = "written by the patch";
    const int offset = CHUNK_SIZE + 0x123;
    const QByteArray expected = patch_files::with(rom, offset, bytes);
    const QString rom_path = dir.filePath("game.rom");
    const QString patch_path = dir.filePath(patch_name);
    QVERIFY(write_file(rom_path, to_order(rom, RomOrder(rom_order))));
    QVERIFY(write_file(patch_path, bps ? bps_patch(rom, offset, bytes) : ips_patch(offset, bytes)));
    const QString saved = dir.filePath("saved.z64");
    DEVSIM_MOUNT(m, QStringList{"--flash", "--flash-size", "1048576", "--save", saved});

    Gui w(nullptr);
    w.show();
    QStringList titles, filters;
    QStringList answers = dropped ? QStringList{rom_path} : QStringList{patch_path, rom_path};
    w.choose_file = [&](const QString &title, const QString &offered) {
        titles << title;
        filters << offered;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    };
    QStringList asked;
    w.confirm = [&](const QString &q) {
        asked << q;
        return true;
    };
    const int before = int(log_blocks(w.console).size());
    if (dropped)
        QVERIFY(drop_on(w, patch_path));
    else
        w.flash();
    QVERIFY(w.job_running());
    QTRY_VERIFY_WITH_TIMEOUT(!w.job_running(), 60000);

    QStringList expected_titles{"Choose the ROM this patch applies to"};
    if (!dropped) {
        expected_titles.prepend("Get ROM File.");
        const QStringList offered = filters.first().split(";;");
        QVERIFY2(offered.first().contains("*.z64") && offered.first().contains("*.ips *.bps"),
                 qPrintable(filters.first()));
        QVERIFY(offered.contains("Patches (*.ips *.bps)"));
    }
    QCOMPARE(titles, expected_titles);
    QCOMPARE(asked, dropped ? QStringList{"Flash " + QDir::toNativeSeparators(rom_path) +
                                          " patched with " + QDir::toNativeSeparators(patch_path) +
                                          " to the cartridge? The sectors that differ from it are "
                                          "erased and written again; the rest stays as it is."}
                            : QStringList{});
    const QStringList log = log_blocks(w.console).mid(before);
    QCOMPARE(log.mid(0, 2), QStringList({"Patching " + QDir::toNativeSeparators(rom_path) +
                                             " with " + QDir::toNativeSeparators(patch_path) + ":",
                                         bps ? "Patch format: BPS." : "Patch format: IPS."}));
    const QString target_line =
        QStringLiteral("Patched image: %1 bytes, CRC-32 %2.")
            .arg(expected.size())
            .arg(QString::number(crc32(expected), 16).rightJustified(8, '0').toUpper());
    QVERIFY2(log.contains(target_line), qPrintable(log.join('\n')));
    QVERIFY2(log.contains(">Success!"), qPrintable(log.join('\n')));
    QVERIFY(m.unmount());
    QVERIFY(read_file(saved).left(expected.size()) == expected);
}

void TestGui::patch_that_does_not_apply_is_refused_data() {
    QTest::addColumn<QString>("patch_name");
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<bool>("rom_too_large");
    QTest::addColumn<bool>("rom_chosen");
    QTest::addColumn<QString>("line"); // how the log's last line starts; empty: no line
    const QByteArray other = make_rom(CHUNK_SIZE, "NOTH", "ANOTHER GAME", 5);
    QTest::newRow("BPS for another ROM")
        << "other.bps" << bps_patch(other, 0x400, "new") << false << true
        << "Can not apply {patch}: This patch is for another ROM: it expects ";
    QTest::newRow("IPS cut in a record")
        << "cut.ips" << QByteArray("PATCH\x00\x10\x00\x00\x09he", 12) << false << true
        << "Can not apply {patch}: The IPS patch ends in the middle of the record";
    QTest::newRow("named .ips, holds no patch")
        << "empty.ips" << QByteArray("not a patch") << false << true
        << "Can not apply {patch}: This is not an IPS or BPS patch.";
    QTest::newRow("ROM larger than a patch may read")
        << "fine.ips" << ips_patch(0x400, "new") << true << true
        << "Can not read {rom}: it is larger than 528482304 bytes";
    QTest::newRow("ROM question cancelled")
        << "fine.ips" << ips_patch(0x400, "new") << false << false << QString();
}

// A dropped patch that cannot be applied to the ROM chosen for it is said in
// the log; no question about flashing is asked and the device hears nothing.
void TestGui::patch_that_does_not_apply_is_refused() {
    QFETCH(QString, patch_name);
    QFETCH(QByteArray, patch);
    QFETCH(bool, rom_too_large);
    QFETCH(bool, rom_chosen);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString rom_path = dir.filePath("game.z64");
    const QString patch_path = dir.filePath(patch_name);
    QVERIFY(write_file(rom_path, make_rom(CHUNK_SIZE, "NMIN", "MINE", 9)));
    if (rom_too_large) {
        QFile grown(rom_path); // sparse: nothing of it is read
        QVERIFY(grown.resize(MAX_PATCH_INPUT + 1));
    }
    QVERIFY(write_file(patch_path, patch));
    DEVSIM_MOUNT(m, QStringList{"--flash", "--flash-size", "1048576"});

    Gui w(nullptr);
    w.show();
    QStringList titles;
    w.choose_file = [&](const QString &title, const QString &) {
        titles << title;
        return rom_chosen ? rom_path : QString();
    };
    int asked = 0;
    w.confirm = [&](const QString &) {
        ++asked;
        return true;
    };
    const QStringList before = log_blocks(w.console);
    QVERIFY(drop_on(w, patch_path));
    QCOMPARE(titles, QStringList{"Choose the ROM this patch applies to"});
    QVERIFY(!w.job_running());
    QCOMPARE(asked, 0);
    const QStringList log = log_blocks(w.console);
    if (line.isEmpty()) {
        QCOMPARE(log, before);
    } else {
        QCOMPARE(log.size(), before.size() + 1);
        const QString expected = QString(line)
                                     .replace("{patch}", QDir::toNativeSeparators(patch_path))
                                     .replace("{rom}", QDir::toNativeSeparators(rom_path));
        QVERIFY2(log.last().startsWith(expected), qPrintable(log.last()));
    }
    verify_buttons(w, IDLE);
    QVERIFY(m.commands().isEmpty());
}

void TestGui::suggested_dump_name_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("expected");
    QTest::newRow("title and serial") << "SUPER GAME"
                                      << "NSGE"
                                      << "SUPER GAME (NSGE).v64";
    QTest::newRow("separators and markup") << "A/B\\C:D*<i>"
                                           << "NAB?"
                                           << "A_B_C_D__i_ (NAB_).v64";
    QTest::newRow("leading dot and blanks") << "  ..hidden  "
                                            << ""
                                            << "__hidden.v64";
    QTest::newRow("Chinese title")
        << QString::fromUtf8("游戏") << "NCHJ" << QString::fromUtf8("游戏 (NCHJ).v64");
    QTest::newRow("not in the table") << "HOMEBREW  "
                                      << "Unknow"
                                      << "HOMEBREW.v64";
    QTest::newRow("nothing known") << ""
                                   << ""
                                   << "";
    QTest::newRow("only punctuation") << "***"
                                      << ""
                                      << "___.v64";
}

void TestGui::suggested_dump_name() {
    QFETCH(QString, title);
    QFETCH(QString, serial);
    QFETCH(QString, expected);
    CartInfo cart;
    cart.title = title;
    cart.serial = serial;
    QCOMPARE(Gui::suggested_dump_name(cart), expected);
}

QTEST_MAIN(TestGui)
#include "tst_gui.moc"

void TestGui::flash_compares_first_and_asks_before_another_boot_chip_data() {
    QTest::addColumn<bool>("full_erase");     // the window's box
    QTest::addColumn<uint32_t>("image_boot"); // the cartridge's is the 6102's
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("line"); // the line before the closing one
    QTest::addColumn<bool>("written"); // erases and programs went out
    const uint32_t boot_6102 = 0x90BB6CB5, boot_6105 = 0x98BC2C86;
    QTest::newRow("the same image, compared")
        << false << boot_6102 << true
        << "The cartridge already holds this image: nothing was erased or programmed\\." << false;
    QTest::newRow("the same image, full erase")
        << true << boot_6102 << true << "Flash finished\\. Time: \\d+s" << true;
    QTest::newRow("another boot chip, answered no")
        << false << boot_6105 << false
        << "Flash stopped before anything was erased: the cartridge is unchanged\\." << false;
    QTest::newRow("another boot chip, answered yes")
        << false << boot_6105 << true << "Flash finished\\. Time: \\d+s" << true;
}

// The window flashes as the CLI does, reading the cartridge first unless its
// "Full erase" box is ticked (kept in the settings), and asks before it
// flashes an image for another boot chip than the cartridge's.
void TestGui::flash_compares_first_and_asks_before_another_boot_chip() {
    QFETCH(bool, full_erase);
    QFETCH(uint32_t, image_boot);
    QFETCH(bool, answer);
    QFETCH(QString, line);
    QFETCH(bool, written);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray cart = make_rom(2 * CHUNK_SIZE, "NCIC", "ON THE CART", 5);
    forge_boot_crc(cart, 0x90BB6CB5);
    QByteArray image = cart;
    if (image_boot != 0x90BB6CB5)
        forge_boot_crc(image, image_boot);
    QVERIFY(write_file(dir.filePath("cart.z64"), cart));
    QVERIFY(write_file(dir.filePath("image.z64"), image));
    DEVSIM_MOUNT(m, QStringList{"--flash", "--chip-id", SECTOR_CHIP, "--flash-size", "1048576",
                                "--rom", dir.filePath("cart.z64"), "--save",
                                dir.filePath("saved.z64")});
    QSettings().setValue("full_erase", full_erase);
    Gui w(nullptr);
    QCOMPARE(w.full_erase_box->isChecked(), full_erase);
    QStringList questions;
    w.confirm = [&](const QString &q) {
        questions << q;
        return answer;
    };
    w.start_flash(dir.filePath("image.z64"));
    QVERIFY(!w.full_erase_box->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w.job_running(), 60000);
    QSettings().remove("full_erase");
    QVERIFY(w.full_erase_box->isEnabled());
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());

    const QStringList log = log_blocks(w.console);
    const int last = int(log.lastIndexOf(QRegularExpression("^>(Success|Failure)!$")));
    QVERIFY2(last > 0 && QRegularExpression("^" + line + "$").match(log.at(last - 1)).hasMatch(),
             qPrintable(log.join('\n')));
    const bool other_chip = image_boot != 0x90BB6CB5;
    QCOMPARE(questions.size(), other_chip ? 1 : 0);
    if (other_chip)
        QVERIFY2(questions.first().startsWith("Warning: the cartridge holds a game for the CIC "
                                              "6102/7101 boot chip, the image is for CIC "
                                              "6105/7105.") &&
                     questions.first().endsWith("Flash it anyway?"),
                 qPrintable(questions.join('|')));
    int writes = 0;
    for (const QJsonObject &c : commands) {
        const QString name = c.value("name").toString();
        writes += name == "CMD_PROGRAM_BUFFERED" ||
                          (name == "CMD_WRITE_WORD" && c.value("value").toInt() == 0x30)
                      ? 1
                      : 0;
    }
    QCOMPARE(writes > 0, written);
    QCOMPARE(read_file(dir.filePath("saved.z64")).left(image.size()), answer ? image : cart);
}

void TestGui::compare_shows_where_they_differ_data() {
    QTest::addColumn<int>("changed_at"); // -1: the file is the cartridge's
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("identical") << -1
                               << QStringList{"The cartridge holds %1 byte for byte.", ">Success!"};
    QTest::newRow("one byte") << 0x31000
                              << QStringList{
                                     "The cartridge differs from %1: 1 of 262144 bytes differ.",
                                     "First differing bytes at: 0x00031000",
                                     "Differing 128 KB chunks (1) at: 128 KB", ">Failure!"};
}

// The Compare button asks for a file and says in the log whether the
// cartridge holds it, and where not.
void TestGui::compare_shows_where_they_differ() {
    QFETCH(int, changed_at);
    QFETCH(QStringList, lines);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rom = make_rom(2 * CHUNK_SIZE, "NCMW");
    QByteArray file = rom;
    if (changed_at >= 0)
        file[changed_at] = char(~file[changed_at]);
    QVERIFY(write_file(dir.filePath("cart.z64"), rom));
    const QString image = dir.filePath("file.v64");
    QVERIFY(write_file(image, to_order(file, RomOrder::ByteSwapped)));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64")});
    Gui w(nullptr);
    QStringList titles;
    w.choose_file = [&](const QString &title, const QString &) {
        titles << title;
        return image;
    };
    w.compare_button->click();
    QVERIFY(!w.compare_button->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!w.job_running(), 30000);
    QVERIFY(m.unmount());
    QCOMPARE(titles, QStringList{"Choose the ROM file to compare with the cartridge"});
    QVERIFY(w.compare_button->isEnabled());
    const QStringList log = log_blocks(w.console);
    const QString name = QDir::toNativeSeparators(image);
    const int at = int(log.indexOf(QString(lines.first()).arg(name)));
    QVERIFY2(at > 0, qPrintable(log.join('\n')));
    for (int i = 1; i < lines.size(); ++i)
        QCOMPARE(log.value(at + i), lines[i]);
}

void TestGui::dump_proposes_the_catalogued_name_data() {
    QTest::addColumn<QStringList>("codes");     // the cartridge each Info meets; "" none
    QTest::addColumn<QStringList>("proposals"); // the name Dump offers after each; "" none
    QTest::newRow("one catalogued name")
        << QStringList{"NQ1X"} << QStringList{"Game - Act 1-2 (USA).z64"};
    // Which of two a cartridge is cannot be told from its code.
    QTest::newRow("two catalogued names") << QStringList{"NQ2X"} << QStringList{"CART NQ2X.v64"};
    QTest::newRow("code not catalogued") << QStringList{"NQ9X"} << QStringList{"CART NQ9X.v64"};
    QTest::newRow("catalogued, then another cartridge")
        << QStringList{"NQ1X", "NQ9X"} << QStringList{"Game - Act 1-2 (USA).z64", "CART NQ9X.v64"};
    QTest::newRow("catalogued, then the device gone")
        << QStringList{"NQ1X", ""} << QStringList{"Game - Act 1-2 (USA).z64", ""};
}

// After an Info, Dump offers the catalogue's name for the cartridge, made a
// file name, in the folder last dumped into, when the catalogue (the user's
// DATs with it) names the header's code one way only; otherwise the name it
// offered before. The name is the last Info's: a later Info that finds
// another cartridge, or none, takes it away, and dumps do not.
void TestGui::dump_proposes_the_catalogued_name() {
    QFETCH(QStringList, codes);
    QFETCH(QStringList, proposals);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char *code : {"NQ1X", "NQ2X", "NQ9X"})
        QVERIFY2(Catalogue::builtin().by_code(QLatin1String(code)).isEmpty(), code);
    QVERIFY(write_file(dir.filePath("codes.dat"), CODES_DAT));
    const QString folder = dir.filePath("dumps");
    QVERIFY(QDir().mkpath(folder));
    QSettings().setValue("last_folder", folder);
    QSettings().setValue("dat_files", QStringList{dir.filePath("codes.dat")});
    Gui w(nullptr);
    QSettings().remove("dat_files");
    QStringList offered;
    QString answer; // empty: the dialog is cancelled
    w.choose_save_file = [&](const QString &title, const QString &proposed, const QString &) {
        offered << proposed;
        return title == "ROM File." ? answer : QString();
    };
    const auto in_folder = [&](const QString &name) {
        return name.isEmpty() ? folder : QDir(folder).filePath(name);
    };

    std::unique_ptr<DevsimMount> mount;
    QByteArray rom;
    for (int i = 0; i < codes.size(); ++i) {
        mount.reset();
        if (!codes[i].isEmpty()) {
            rom = make_rom(1024 * 1024, codes[i].toLatin1(), "CART " + codes[i].toLatin1());
            QVERIFY(write_file(dir.filePath("cart.z64"), rom));
            mount = std::make_unique<DevsimMount>(QStringList{"--rom", dir.filePath("cart.z64")});
            if (mount->fuseMissing())
                DEVSIM_UNAVAILABLE(mount->errorText());
            QVERIFY2(mount->isMounted(), qPrintable(mount->errorText()));
        }
        QVERIFY(run_info(w));
        w.dump_button->click();
        QCOMPARE(offered.size(), i + 1);
        QCOMPARE(offered.last(), in_folder(proposals[i]));
        QVERIFY(!w.job_running()); // cancelled
    }
    if (proposals.last().isEmpty())
        return;

    // Dumped under the offered name, in the order it names; the next dump of
    // the same cartridge is offered the same name.
    answer = in_folder(proposals.last());
    w.dump_button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w.job_running(), 60000);
    const QByteArray file = read_file(answer);
    QCOMPARE(file.left(rom.size()),
             answer.endsWith(".z64") ? rom : to_order(rom, RomOrder::ByteSwapped));
    answer.clear();
    w.dump_button->click();
    QCOMPARE(offered.last(), in_folder(proposals.last()));
    QSettings().remove("last_folder");
}

// Qt's own dialog (the window's default) offers the catalogued name and asks
// before it replaces a file of that name: answered no, nothing is dumped.
void TestGui::dump_dialog_asks_before_replacing_a_file() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("codes.dat"), CODES_DAT));
    QVERIFY(write_file(dir.filePath("cart.z64"), make_rom(1024 * 1024, "NQ1X")));
    const QString existing = dir.filePath("Game - Act 1-2 (USA).z64");
    QVERIFY(write_file(existing, "dumped before"));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64")});
    QSettings().setValue("last_folder", dir.path());
    QSettings().setValue("dat_files", QStringList{dir.filePath("codes.dat")});
    Gui w(nullptr);
    QSettings().remove("dat_files");
    QVERIFY(run_info(w));

    QStringList offered, warnings;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &w, [&]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            warnings << box->text();
            box->button(QMessageBox::No)->click();
        } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
            if (!warnings.isEmpty()) {
                dialog->reject();
            } else if (offered.isEmpty()) {
                offered = dialog->selectedFiles();
                // From a timer of its own: the question it asks runs a
                // loop of its own, in which this poll must go on.
                QTimer::singleShot(0, dialog, &QDialog::accept); // its own accept, virtual
            }
        }
    });
    poll.start(20);
    w.dump_button->click();
    poll.stop();
    QSettings().remove("last_folder");
    QCOMPARE(offered, QStringList{existing});
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains("Game - Act 1-2 (USA).z64"), qPrintable(warnings.first()));
    QVERIFY(!w.job_running());
    QCOMPARE(read_file(existing), QByteArray("dumped before"));
}
