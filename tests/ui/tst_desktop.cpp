// What the window tells the desktop about its jobs, and how it keeps the user
// oriented: the notice at a job's end, the title's progress, the log that
// follows each job and colours its warnings, the window's remembered place.
#include "console.h"
#include "devsim_fixture.h"
#include "gui.h"
#include "job_desktop.h"
#include "job_notice.h"
#include "log_tone.h"
#include "rom_image.h"
#include "window_geometry.h"

#include <QAction>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTranslator>
#include <QtTest>

namespace {

// Sets the outcome alone and leaves the rest of the result at its defaults, so a case that needs a
// cause or a changed cartridge adds it to its own copy.
JobResult result_of(JobOutcome outcome) {
    JobResult r;
    r.outcome = outcome;
    return r;
}

// The colour the log shows a block in (its first character's).
QColor block_colour(const Console &console, int block) {
    // The block needs text: in an empty one the step to the next character would cross into the
    // following block and give that block's colour.
    QTextCursor cursor(console.document()->findBlockByNumber(block));
    cursor.movePosition(QTextCursor::NextCharacter);
    return cursor.charFormat().foreground().color();
}

// Whether the top of the block lies inside the log's viewport.
bool block_shown(const Console &console, int block) {
    const QTextCursor cursor(console.document()->findBlockByNumber(block));
    // cursorRect() is in viewport coordinates, the same as the viewport's own rect. The cursor's
    // whole height has to fit, so a line cut off at an edge does not count as shown.
    return console.viewport()->rect().contains(console.cursorRect(cursor));
}

// A job_fraction of 0 means that no fraction for the whole job is known; the title then falls back
// to done over total.
JobProgress progress_at(JobStage stage, qint64 done, qint64 total, double job_fraction) {
    JobProgress p;
    p.stage = stage;
    p.done = done;
    p.total = total;
    p.job_fraction = job_fraction;
    return p;
}

} // namespace

// Qt Test runs the private slots in the order declared, initTestCase() first, and runs a slot once
// per row of the slot that has its name plus _data. config_ is a member so that the settings
// directory outlives every test; what one test keeps there, such as the sound choice or the
// window's place, is seen by the tests after it.
class TestDesktop : public QObject {
    Q_OBJECT
    QTemporaryDir config_;

private slots:
    void initTestCase();
    void notice_text_data();
    void notice_text();
    void notice_only_when_the_window_is_not_in_front();
    void title_carries_the_progress();
    void dump_tells_the_desktop();
    void log_follows_a_new_job_after_scrolling_up();
    void line_tones_data();
    void line_tones();
    void job_end_colours_its_cause();
    void geometry_fits_data();
    void geometry_fits();
    void geometry_round_trip();
};

void TestDesktop::initTestCase() {
    QVERIFY(config_.isValid());
    // Has to come before the first QSettings is made, because on Unix the default settings take
    // their directory from this variable; set later, the tests could write into the user's own
    // configuration.
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("molvane-test"));
    // Tests show and close windows of their own; by default the last one closed would ask the
    // application, which all the tests share, to quit.
    QApplication::setQuitOnLastWindowClosed(false);
}

void TestDesktop::notice_text_data() {
    // Each row streams its values in the order the columns are added here, while QFETCH finds them
    // by name and exact type.
    QTest::addColumn<JobKind>("job");
    QTest::addColumn<JobResult>("result");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("failed");
    // A dump can succeed and still be flagged as failed in its notice: the outcome stays Success,
    // and the repaired proof alone turns the flag on.
    JobResult repaired = result_of(JobOutcome::Success);
    repaired.dump.proof = DumpProof::Repaired;
    // Used for a dump and a flash alike. The dump's notice repeats the cause, while the flash's
    // leaves it out and tells the state of the cartridge.
    JobResult cause = result_of(JobOutcome::Failed);
    cause.cause = QStringLiteral("Can not found device.");
    JobResult changed = result_of(JobOutcome::Failed);
    changed.flash.cartridge_changed = true;
    // Carries two facts, the lost device and the changed cartridge, and the text expected below
    // names both in that order.
    JobResult gone = result_of(JobOutcome::DeviceGone);
    gone.flash.cartridge_changed = true;
    const JobResult stopped = result_of(JobOutcome::Stopped);

    QTest::newRow("dump") << JobKind::Dump << result_of(JobOutcome::Success)
                          << "Dump finished: succeeded" << false;
    QTest::newRow("dump repaired")
        << JobKind::Dump << repaired
        << "Dump finished: succeeded with repaired chunks, clean the contacts" << true;
    // A stop is the user's own doing, so neither the dump nor the flash notice is flagged as
    // failed.
    QTest::newRow("dump stopped") << JobKind::Dump << stopped << "Dump stopped: stopped by you"
                                  << false;
    QTest::newRow("dump unstable")
        << JobKind::Dump << result_of(JobOutcome::Unstable)
        << "Dump failed: the cartridge read differently each time, clean the contacts" << true;
    QTest::newRow("dump no device")
        << JobKind::Dump << cause << "Dump failed: Can not found device." << true;
    QTest::newRow("flash") << JobKind::Flash << result_of(JobOutcome::Success)
                           << "Flash finished: succeeded" << false;
    QTest::newRow("flash failed unchanged")
        << JobKind::Flash << cause << "Flash failed: cartridge unchanged" << true;
    QTest::newRow("flash failed changed")
        << JobKind::Flash << changed
        << "Flash failed: cartridge changed, it does not hold the whole image" << true;
    QTest::newRow("flash stopped")
        << JobKind::Flash << stopped << "Flash stopped: cartridge unchanged" << false;
    QTest::newRow("flash device gone")
        << JobKind::Flash << gone
        << "Flash failed: the device has gone, cartridge changed, it does not hold the whole image"
        << true;
    // cartridge_changed stays at its default here, which is why the text ends in "unchanged"
    // although the check did not match.
    QTest::newRow("flash read back")
        << JobKind::Flash << result_of(JobOutcome::CheckMismatch)
        << "Flash failed: read back different, cartridge unchanged" << true;
    QTest::newRow("compare equal") << JobKind::Compare << result_of(JobOutcome::Success)
                                   << "Compare finished: the cartridge holds the file" << false;
    // Finding a difference is a finished compare, so the flag stays false; in the next row no
    // answer came from the device, and that is a failure.
    QTest::newRow("compare different")
        << JobKind::Compare << result_of(JobOutcome::Different)
        << "Compare finished: the cartridge differs from the file" << false;
    QTest::newRow("compare abandoned") << JobKind::Compare << result_of(JobOutcome::Abandoned)
                                       << "Compare failed: the device did not answer" << true;
}

void TestDesktop::notice_text() {
    QFETCH(JobKind, job);
    QFETCH(JobResult, result);
    QFETCH(QString, text);
    QFETCH(bool, failed);
    const JobNotice notice = job_notice(job, result);
    QCOMPARE(notice.text(), text);
    QCOMPARE(notice.failed, failed);
}

// The notice goes out when the window is not the one the user looks at, and
// only for the jobs that take a while; the sound only when it is asked for.
void TestDesktop::notice_only_when_the_window_is_not_in_front() {
    // in_front is not replaced in this test, so the real activation of the windows decides.
    // activateWindow() merely asks for it, hence the waits before each job.
    QWidget window;
    window.setWindowTitle(QStringLiteral("Molvane"));
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    JobDesktop desktop(&window);
    // The choice is kept in the settings, so it is set outright instead of relying on what an
    // earlier run or test left.
    desktop.sound_action->setChecked(false);
    QStringList notices;
    int sounds = 0;
    // The three hooks are replaced so that the test counts notices and sounds itself and nothing
    // reaches the real desktop.
    desktop.notify = [&](const JobNotice &n) { notices << n.text(); };
    desktop.sound = [&](bool) { ++sounds; };
    desktop.outside_progress = [](double, bool) {};

    const JobResult ok = result_of(JobOutcome::Success);
    desktop.job_started(JobKind::Dump);
    desktop.job_ended(JobKind::Dump, ok);
    QCOMPARE(notices, QStringList());

    // Another window in front.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QVERIFY(!window.isActiveWindow());
    desktop.job_started(JobKind::Flash);
    desktop.job_ended(JobKind::Flash, result_of(JobOutcome::Failed));
    // The result carries nothing but its outcome, so the flash is reported with the cartridge
    // unchanged.
    QCOMPARE(notices, QStringList{"Flash failed: cartridge unchanged"});
    // Info is over while the user watches.
    desktop.job_started(JobKind::Info);
    desktop.job_ended(JobKind::Info, ok);
    // Still the one notice from the flash: the window was behind another when Info ended, so it is
    // the kind of job that held the notice back.
    QCOMPARE(notices.size(), 1);
    QCOMPARE(sounds, 0);

    // Minimised, with the sound asked for.
    window.showMinimized();
    // Activation is asked for as well, so the notice is expected even on a platform that grants it
    // to a minimised window.
    window.activateWindow();
    desktop.sound_action->setChecked(true);
    desktop.job_started(JobKind::Compare);
    desktop.job_ended(JobKind::Compare, ok);
    QCOMPARE(notices.size(), 2);
    QCOMPARE(sounds, 1);
    // The choice is kept for the next run.
    QVERIFY(JobDesktop(&window).sound_action->isChecked());
    // Besides checking that the other value is kept too, this leaves the sound off for
    // dump_tells_the_desktop(), which does not replace the sound hook.
    desktop.sound_action->setChecked(false);
    QVERIFY(!JobDesktop(&window).sound_action->isChecked());
}

void TestDesktop::title_carries_the_progress() {
    QWidget window;
    // A title with more than the program's name in it shows both halves of the rule: a running job
    // shortens it to "Molvane", and the end has to bring back the full text.
    const QString rest = QStringLiteral("Molvane 1.0 build - Jan  1 2027");
    window.setWindowTitle(rest);
    JobDesktop desktop(&window);
    QVector<QPair<double, bool>> outside;
    desktop.notify = [](const JobNotice &) {};
    // Records what is sent outside the window as pairs of the fraction and whether progress is to
    // be shown.
    desktop.outside_progress = [&](double f, bool v) { outside.append({f, v}); };

    desktop.job_started(JobKind::Dump);
    QCOMPARE(window.windowTitle(), QStringLiteral("0 % Dump · Molvane"));
    // The whole job's fraction when the runner gives one...
    desktop.job_progress(progress_at(JobStage::Read, 1, 4, 0.426));
    // The step's bytes, 1 of 4, would give 25 %, so 42 shows that the job's fraction wins. 42.6 is
    // cut down and not rounded up, and the value sent outside is the cut one, 0.42.
    QCOMPARE(window.windowTitle(), QStringLiteral("42 % Dump · Molvane"));
    QCOMPARE(outside.last(), qMakePair(0.42, true));
    // ...else the step's bytes; a chip erase's polls say nothing of it.
    desktop.job_progress(progress_at(JobStage::Read, 3, 4, 0));
    QCOMPARE(window.windowTitle(), QStringLiteral("75 % Dump · Molvane"));
    // Taken as a step's bytes this would be 1 %, and the title would jump back from 75.
    desktop.job_progress(progress_at(JobStage::Erase, 1, 100, 0));
    QCOMPARE(window.windowTitle(), QStringLiteral("75 % Dump · Molvane"));

    desktop.job_ended(JobKind::Dump, result_of(JobOutcome::Stopped));
    QCOMPARE(window.windowTitle(), rest);
    // The second value is what tells the outside display to go; the fraction beside it no longer
    // matters.
    QCOMPARE(outside.last().second, false);
    // A job that reports no progress changes the title only while it runs,
    // and Info not at all.
    desktop.job_started(JobKind::Info);
    // 1 of 2 would read as 50 % if Info took part in the title.
    desktop.job_progress(progress_at(JobStage::Read, 1, 2, 0));
    QCOMPARE(window.windowTitle(), rest);
    desktop.job_ended(JobKind::Info, result_of(JobOutcome::Success));
    QCOMPARE(window.windowTitle(), rest);
}

// A whole dump on the emulator, with the window behind another one: the
// title counts up and returns, one notice tells the end.
void TestDesktop::dump_tells_the_desktop() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath("cart.z64"), make_rom(4 * 1024 * 1024, "NLCJ")));
    DEVSIM_MOUNT(m, QStringList{"--rom", dir.filePath("cart.z64")});
    Gui w(nullptr);
    // Read before the job starts, as the title changes from then on.
    const QString rest = w.windowTitle();
    QStringList titles, notices;
    connect(&w, &QWidget::windowTitleChanged, &w, [&](const QString &t) { titles << t; });
    // Answers for the window's place directly, so this test needs no second window and no help
    // from the window manager.
    w.desktop->in_front = [] { return false; };
    w.desktop->notify = [&](const JobNotice &n) { notices << n.text(); };
    w.desktop->outside_progress = [](double, bool) {};

    w.start_dump(dir.filePath("cart.v64"));
    // The job goes on after start_dump() returns. The macro keeps handling events while it waits,
    // which lets the job's signals reach the window; a plain sleep would hold them up.
    QTRY_VERIFY_WITH_TIMEOUT(!w.job_running(), 30000);
    QCOMPARE(notices, QStringList{"Dump finished: succeeded"});
    QCOMPARE(w.windowTitle(), rest);
    // Three is the least that shows a count: the 0 % at the start, one later percentage, and the
    // resting title again.
    QVERIFY2(titles.size() >= 3, qPrintable(titles.join('|')));
    QCOMPARE(titles.first(), QStringLiteral("0 % Dump · Molvane"));
    QCOMPARE(titles.last(), rest);
    const QRegularExpression running(QStringLiteral("^(\\d+) % Dump · Molvane$"));
    // Leaves out the last title, already checked above. Each one before it has to be a percentage,
    // so the resting title may not flash up in mid-job.
    for (const QString &t : titles.mid(0, titles.size() - 1))
        QVERIFY2(running.match(t).hasMatch(), qPrintable(t));
}

void TestDesktop::log_follows_a_new_job_after_scrolling_up() {
    Console console(nullptr);
    // Small enough that 100 lines overflow it; without a scroll range there would be nothing to
    // scroll away from.
    console.resize(420, 200);
    console.show();
    QVERIFY(QTest::qWaitForWindowExposed(&console));
    for (int i = 0; i < 100; ++i)
        console.add_plain_line(QStringLiteral("old line %1").arg(i));
    QScrollBar *bar = console.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // triggerAction() emits actionTriggered as a user's own scrolling does, which setValue() would
    // not.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QVERIFY(!console.following());

    // Lines while the user reads leave the view where they put it.
    console.add_plain_line(QStringLiteral("late line"));
    QCOMPARE(bar->value(), 0);
    console.begin_job();
    // Read before the job has written anything: the number names the block that the next line will
    // fill, as the text check below confirms.
    const int first = console.job_start();
    console.add_plain_line(QStringLiteral("Dumping cartridge,please wait ..."));
    console.add_plain_line(QStringLiteral("FILE: x.v64"));
    QCOMPARE(console.document()->findBlockByNumber(first).text(),
             QStringLiteral("Dumping cartridge,please wait ..."));
    QVERIFY(console.following());
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(block_shown(console, first));
    // The same in a fresh log, whose first line takes its empty block.
    Console fresh(nullptr);
    // A new document already holds one empty block, number 0. If the first line were put after it,
    // job_start() would point at an empty line.
    fresh.begin_job();
    fresh.add_plain_line(QStringLiteral("first"));
    QCOMPARE(fresh.document()->findBlockByNumber(fresh.job_start()).text(),
             QStringLiteral("first"));
}

void TestDesktop::line_tones_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("tone");
    // The tones travel as int, so the column needs no meta type for LineTone.
    const int plain = int(LineTone::Plain), warning = int(LineTone::Warning),
              failure = int(LineTone::Failure);
    QTest::newRow("error") << "Dump rom error!" << failure;
    // No message of the program needs to match this one; an unfamiliar line of this form still has
    // to stand out as a failure.
    QTest::newRow("unlisted error") << "Something new error!" << failure;
    QTest::newRow("failure") << ">Failure!" << failure;
    QTest::newRow("check error") << "Check error: 128 KB" << failure;
    // Opens with the same words as the failure above, yet is a warning because the job goes on
    // with a retry. Matching on "Check error" alone would mix up the two.
    QTest::newRow("check retry")
        << "Check error at 128 KB: its sector is erased and programmed again (retry 1 of 3)."
        << warning;
    // In 9 reads the counts 8 and 1 are both clear, 8 to 1 for a one and 8 to 1 for a zero. The
    // row after this has 5 and 4, a near tie each way, so the same opening has to end up as a
    // failure.
    QTest::newRow("unstable decided")
        << "Unstable chunk at 256 KB: in 9 reads, 2 bits read differently; each was decided by "
           "a clear majority (reads of 1 per bit: 8, 1)."
        << warning;
    QTest::newRow("unstable undecided")
        << "Unstable chunk at 256 KB: in 9 reads, 2 bits read neither way by a clear majority "
           "(reads of 1 per bit: 5, 4)."
        << failure;
    QTest::newRow("success") << ">Success!" << plain;
    QTest::newRow("dump success") << "Dump rom success!" << plain;
    // A title or file name that merely mentions the words stays plain.
    QTest::newRow("file name") << "FILE: Check error at home.v64" << plain;
}

void TestDesktop::line_tones() {
    QFETCH(QString, line);
    QFETCH(int, tone);
    QCOMPARE(int(line_tone(line)), tone);
}

// Live lines take their tone as they come; the end's result decides the
// cause and the closing line, in the language shown.
void TestDesktop::job_end_colours_its_cause() {
    const QColor failure = tone_colour(LineTone::Failure), warning = tone_colour(LineTone::Warning);
    Console console(nullptr);
    // The same text as the later cause, but from before the job, to catch colouring that searches
    // the whole log and not just the job's part.
    console.add_plain_line(QStringLiteral("Can not found device."));
    console.begin_job();
    const int start = console.job_start();
    console.add_plain_line(QStringLiteral("Can not found device."));
    console.add_plain_line(QStringLiteral("Dump rom error!"));
    console.add_plain_line(QStringLiteral(">Failure!"));
    QCOMPARE(block_colour(console, start + 1), failure);
    // Nothing in the wording marks this line as a failure, so it stays uncoloured until end_job()
    // brings a result whose cause has the same text.
    QVERIFY(block_colour(console, start) != failure);
    JobResult result = result_of(JobOutcome::Failed);
    result.cause = QStringLiteral("Can not found device.");
    console.end_job(result);
    QCOMPARE(block_colour(console, start), failure);
    QVERIFY(block_colour(console, start - 1) != failure); // before the job
    QCOMPARE(console.document()->findBlockByNumber(start).text(),
             QStringLiteral("Can not found device."));

    // Stopped: the closing line is a warning, not a failure.
    console.begin_job();
    // This line comes in as a failure, by its wording. The result then overrules it and recolours
    // it as a warning.
    console.add_plain_line(QStringLiteral(">Failure!"));
    console.end_job(result_of(JobOutcome::Stopped));
    QCOMPARE(block_colour(console, console.job_start()), warning);
    // A compare that found differences did its job: its cause and closing
    // line are warnings too.
    console.begin_job();
    JobResult different = result_of(JobOutcome::Different);
    different.cause = QStringLiteral("The cartridge differs from a.z64: 4 of 8 bytes differ.");
    console.add_plain_line(different.cause);
    console.add_plain_line(QStringLiteral(">Failure!"));
    console.end_job(different);
    QCOMPARE(block_colour(console, console.job_start()), warning);
    QCOMPARE(block_colour(console, console.job_start() + 1), warning);

    // In Chinese, by the translated texts.
    QTranslator chinese;
    // The translation file has to lie beside the test program; without it the test stops here.
    QVERIFY(chinese.load(QStringLiteral("pellmoor_chs"), QCoreApplication::applicationDirPath()));
    QCoreApplication::installTranslator(&chinese);
    // Context and source text together are the key, and both must match the program's own to the
    // letter. An unknown key gives the source text back, which the check on failed below would
    // catch.
    const QString failed = QCoreApplication::translate("DumpThread", "Dump rom error!");
    // The text is looked up with its placeholders still in it and filled in afterwards; with the
    // numbers already in place it would not be found.
    const QString retry =
        QCoreApplication::translate(
            "FlashThread",
            "Check error at %1 KB: its sector is erased and programmed again (retry %2 of %3).")
            .arg(64)
            .arg(1)
            .arg(3);
    QVERIFY(failed != QStringLiteral("Dump rom error!"));
    QCOMPARE(int(line_tone(failed)), int(LineTone::Failure));
    QCOMPARE(int(line_tone(retry)), int(LineTone::Warning));
    // Taken out so that the tests after this one see the source texts again.
    QCoreApplication::removeTranslator(&chinese);
}

void TestDesktop::geometry_fits_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<bool>("fits");
    // Two screens side by side.
    QTest::newRow("on the first") << QRect(100, 100, 600, 400) << true;
    QTest::newRow("on the second") << QRect(2000, 50, 600, 400) << true;
    // The frame covers x 1700 to 2299, 220 pixels on the first screen and 380 on the second. It
    // has to be accepted although neither screen holds the whole title bar.
    QTest::newRow("title bar across both") << QRect(1700, 0, 600, 400) << true;
    // A frame a few pixels above the top, as some systems place it.
    QTest::newRow("frame just above the top") << QRect(16, -3, 568, 447) << true;
    // The second screen ends at x 3199, so nothing of this frame would be visible.
    QTest::newRow("where a screen was") << QRect(4000, 100, 600, 400) << false;
    // The frame reaches down to y 99, so its lower 100 rows are on screen, but the title bar
    // needed to drag it is not.
    QTest::newRow("title above the screens") << QRect(100, -300, 600, 400) << false;
    // 50 by 14 pixels remain on the second screen, too little to take hold of.
    QTest::newRow("only a corner shows") << QRect(3150, 1010, 600, 400) << false;
    // 3000 is less than the 3200 of both screens together but more than the 1920 of the wider one:
    // the size is held against single screens, not their sum.
    QTest::newRow("larger than any screen") << QRect(0, 0, 3000, 800) << false;
    QTest::newRow("none kept") << QRect() << false;
}

void TestDesktop::geometry_fits() {
    QFETCH(QRect, frame);
    QFETCH(bool, fits);
    // The second screen begins where the first ends and is 56 rows shorter, so the bottom right of
    // the desktop belongs to neither.
    const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    // The leading :: is needed: inside the class the bare name means this slot, which takes no
    // arguments.
    QCOMPARE(::geometry_fits(frame, screens), fits);
}

void TestDesktop::geometry_round_trip() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A file of its own keeps these steps apart from the default settings, which the windows at
    // the end of the test use.
    QSettings settings(dir.filePath("geometry.ini"), QSettings::IniFormat);
    QWidget fresh;
    QVERIFY(!restore_window_geometry(&fresh, settings)); // nothing kept

    const QRect placed(40, 30, 500, 380);
    {
        QWidget window;
        window.setGeometry(placed);
        window.show();
        // The window system may place a window as late as when it is shown, so the geometry is
        // saved once it is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        save_window_geometry(&window, settings);
    }
    QWidget again;
    QVERIFY(restore_window_geometry(&again, settings));
    QCOMPARE(again.geometry(), placed);

    // Kept where no screen is now: the default place.
    {
        QWidget window;
        window.setGeometry(QRect(9000, 9000, 500, 380));
        save_window_geometry(&window, settings);
    }
    QWidget lost;
    // A refused restore must leave the widget untouched, so its geometry from before is kept to
    // compare with.
    const QRect before = lost.geometry();
    QVERIFY(!restore_window_geometry(&lost, settings));
    QCOMPARE(lost.geometry(), before);

    // The window keeps its place through a close.
    QSettings().remove(QStringLiteral("window_geometry"));
    {
        Gui w(nullptr);
        w.setGeometry(QRect(20, 20, 700, 540));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // close() returns whether the window accepted it. Nothing here saves the place explicitly,
        // so the window has to do that itself.
        QVERIFY(w.close());
    }
    Gui w(nullptr);
    // The new window is not shown, so the kept place must have been applied while it was
    // constructed.
    QCOMPARE(w.geometry(), QRect(20, 20, 700, 540));
}

// The test class is defined in a .cpp file, so its moc output has to be included after it for the
// slots to be found and run.
QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
