// The window's "Dump many" view against the emulator, its cartridge changed
// while mounted: the session runs on the window's runner, its rows and the
// folder's files follow the cartridges, and the header poll takes a new one.
#include "device_file.h"
#include "device_lock.h"
#include "devsim_fixture.h"
#include "dump_many_view.h"
#include "gui.h"
#include "job_desktop.h"
#include "rom_image.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

namespace {

constexpr int ROM_SIZE = 1024 * 1024;

// Writes one line to the emulator's control file: the slot changes at once.
bool control(const DevsimMount &m, const QByteArray &line) {
    QFile f(m.path(QStringLiteral(".devsim-control")));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const bool written = f.write(line + '\n') == line.size() + 1;
    f.close();
    return written;
}

QString cell(const QTableWidget *table, int row, int column) {
    const QTableWidgetItem *item = table->item(row, column);
    return item != nullptr ? item->text() : QString();
}

// The ROM files a folder holds, by name.
QStringList dumps_in(const QString &folder) {
    return QDir(folder).entryList({"*.z64", "*.v64", "*.n64"}, QDir::Files, QDir::Name);
}

struct Carts {
    QTemporaryDir dir;
    QByteArray first = make_rom(ROM_SIZE, "NQ7X", "FIRST CART", 71);
    QByteArray second = make_rom(ROM_SIZE, "NQ8X", "SECOND CART", 72);
    QString first_path() const { return dir.filePath("first.z64"); }
    QString second_path() const { return dir.filePath("second.z64"); }
    bool write() const {
        return write_file(first_path(), first) && write_file(second_path(), second);
    }
};

} // namespace

class TestDumpMany : public QObject {
    Q_OBJECT
    QTemporaryDir config_;

private slots:
    void initTestCase();
    void next_dumps_each_cartridge_once();
    void poll_takes_a_changed_cartridge();
    void failed_header_read_waits_again();
};

void TestDumpMany::initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    QCoreApplication::setOrganizationName(QStringLiteral("molvane-test"));
    QApplication::setQuitOnLastWindowClosed(false);
}

// Two cartridges and the first one again: two dumps named from their
// headers, one repeat not written, a row each, and a notice per cartridge
// (not per Info). While the session waits no other job can start, and its
// end gives the buttons back.
void TestDumpMany::next_dumps_each_cartridge_once() {
    Carts carts;
    QVERIFY(carts.dir.isValid());
    QVERIFY(carts.write());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    DEVSIM_MOUNT(m, QStringList({"--rom", carts.first_path(), "--control"}));

    Gui w(nullptr);
    int notices = 0;
    w.desktop->in_front = [] { return false; };
    w.desktop->notify = [&](const JobNotice &) { ++notices; };
    DumpManyView *view = w.dump_many;
    int tab = -1;
    for (int i = 0; i < w.views->count(); ++i)
        if (w.views->widget(i)->isAncestorOf(view))
            tab = i;
    QVERIFY(tab > 0);
    QCOMPARE(w.views->tabText(tab), QStringLiteral("Dump many"));
    view->choose_folder = [&](const QString &) { return folder.path(); };
    view->poll_box->setChecked(false);
    w.views->setCurrentIndex(tab);
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));

    view->folder_button->click();
    // Clicked as a user clicks, the buttons take the focus.
    QTest::mouseClick(view->start_button, Qt::LeftButton);
    QVERIFY(view->active());
    QVERIFY(view->next_button->isEnabled());
    QVERIFY(!view->start_button->isEnabled());
    QVERIFY(!w.dump_button->isEnabled());
    QVERIFY(!w.info_button->isEnabled());
    QVERIFY(!w.stop_button->isEnabled());

    // What the line says while each cartridge is dumped: its own title.
    QStringList dumping;
    connect(view->session, &DumpSession::state_changed, view,
            [&](SessionState state, const QString &) {
                if (state == SessionState::Dumping)
                    dumping << view->state_label->text();
            });
    const auto take = [&](int rows, bool by_space) {
        // Where a user's key goes: to the widget with the focus, which moved
        // on while Next was off during the cartridge before.
        if (by_space)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w,
                            Qt::Key_Space);
        else
            QTest::mouseClick(view->next_button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(view->table->rowCount(), rows, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(view->next_button->isEnabled(), 5000);
        QVERIFY(!w.job_running());
        QVERIFY(!w.dump_button->isEnabled());
    };
    take(1, false);
    QVERIFY(control(m, "insert " + carts.second_path().toUtf8()));
    take(2, true);
    QVERIFY(control(m, "insert " + carts.first_path().toUtf8()));
    take(3, true);

    QTableWidget *t = view->table;
    QCOMPARE(cell(t, 0, DumpManyView::TitleColumn), QStringLiteral("FIRST CART"));
    QCOMPARE(cell(t, 1, DumpManyView::TitleColumn), QStringLiteral("SECOND CART"));
    QCOMPARE(cell(t, 1, DumpManyView::SerialColumn), QStringLiteral("NQ8X"));
    QVERIFY(!cell(t, 2, DumpManyView::TimeColumn).isEmpty());

    // The repeat names the file it repeats; nothing new was written for it.
    const QStringList files = dumps_in(folder.path());
    QCOMPARE(files.size(), 2);
    QVERIFY2(files.filter("FIRST CART").size() == 1, qPrintable(files.join(", ")));
    QVERIFY2(files.filter("SECOND CART").size() == 1, qPrintable(files.join(", ")));
    const QString first_file = files.filter("FIRST CART").first();
    // A size the catalogue does not give is the whole address space's.
    const QByteArray dumped = read_file(QDir(folder.path()).filePath(first_file));
    QCOMPARE(cell(t, 0, DumpManyView::SizeColumn),
             QStringLiteral("%1 MiB").arg(dumped.size() / (1024 * 1024)));
    QCOMPARE(cell(t, 0, DumpManyView::VerdictColumn), QStringLiteral("Not catalogued"));
    QCOMPARE(
        cell(t, 0, DumpManyView::Sha1Column),
        QString::fromLatin1(QCryptographicHash::hash(dumped, QCryptographicHash::Sha1).toHex()));
    QCOMPARE(cell(t, 2, DumpManyView::Sha1Column), cell(t, 0, DumpManyView::Sha1Column));
    QVERIFY(cell(t, 1, DumpManyView::Sha1Column) != cell(t, 0, DumpManyView::Sha1Column));
    QCOMPARE(cell(t, 2, DumpManyView::VerdictColumn), "Repeat of " + first_file);
    QCOMPARE(view->state_label->text(),
             "Repeat of " + first_file + QStringLiteral(": not written again."));
    QCOMPARE(QDir(folder.path()).entryList({"*.partial"}, QDir::Files), QStringList());
    QCOMPARE(view->summary_label->text(), QStringLiteral("Dumped: 2    Repeats: 1    Failed: 0"));
    QCOMPARE(notices, 3);
    QCOMPARE(dumping, QStringList({"Dumping FIRST CART...", "Dumping SECOND CART...",
                                   "Dumping FIRST CART..."}));

    // A double-click opens the row's file.
    QString opened;
    view->open_file = [&](const QString &path) { opened = path; };
    emit t->cellDoubleClicked(1, DumpManyView::TitleColumn);
    QCOMPARE(QFileInfo(opened).fileName(), files.filter("SECOND CART").first());

    view->end_button->click();
    QVERIFY(!view->active());
    QVERIFY(!view->next_button->isEnabled());
    QVERIFY(w.dump_button->isEnabled());
    QVERIFY(w.info_button->isEnabled());
    QVERIFY(view->start_button->isEnabled());
    QCOMPARE(view->state_label->text(), QStringLiteral("The session has ended."));
    // The folder is remembered for the next session.
    QCOMPARE(QSettings().value("dump_many_folder").toString(),
             QFileInfo(folder.path()).absoluteFilePath());
}

// With the setting on, the first cartridge is taken without Next, and a
// changed one is taken when the poll reads its header.
void TestDumpMany::poll_takes_a_changed_cartridge() {
    Carts carts;
    QVERIFY(carts.dir.isValid());
    QVERIFY(carts.write());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    DEVSIM_MOUNT(m, QStringList({"--rom", carts.first_path(), "--control"}));

    Gui w(nullptr);
    DumpManyView *view = w.dump_many;
    view->choose_folder = [&](const QString &) { return folder.path(); };
    view->folder_button->click();
    view->poll_box->setChecked(true);
    view->start_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(view->table->rowCount(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(view->session->waiting(), 5000);
    QVERIFY(control(m, "insert " + carts.second_path().toUtf8()));
    QTRY_COMPARE_WITH_TIMEOUT(view->table->rowCount(), 2, 30000);
    QCOMPARE(cell(view->table, 1, DumpManyView::TitleColumn), QStringLiteral("SECOND CART"));
    QTRY_VERIFY_WITH_TIMEOUT(view->session->waiting(), 5000);
    QCOMPARE(dumps_in(folder.path()).size(), 2);
    // The setting is kept; closing the window ends the session.
    QVERIFY(QSettings().value("dump_many_poll").toBool());
    w.close();
    QVERIFY(!view->active());
}

// A header read refused for a reason of its own (here: another holder of
// the device's lock) fails that cartridge alone: its row is there and Next
// takes the next one, which dumps.
void TestDumpMany::failed_header_read_waits_again() {
    Carts carts;
    QVERIFY(carts.dir.isValid());
    QVERIFY(carts.write());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    DEVSIM_MOUNT(m, QStringList({"--rom", carts.first_path(), "--control"}));
    const std::optional<uint64_t> volume = volume_identity(m.mountPoint().toStdString());
    QVERIFY(volume.has_value());

    Gui w(nullptr);
    DumpManyView *view = w.dump_many;
    view->choose_folder = [&](const QString &) { return folder.path(); };
    view->folder_button->click();
    view->poll_box->setChecked(false);
    view->start_button->click();
    QVERIFY(view->active());

    DeviceLock lock;
    QCOMPARE(lock.take(QFile::encodeName(m.path("VARDELIN.DMP")).toStdString(), *volume),
             DeviceLock::Result::Taken);
    view->next_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(view->table->rowCount(), 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(view->next_button->isEnabled(), 5000);
    QCOMPARE(view->session->state(), SessionState::Failed);
    QCOMPARE(view->summary_label->text(), QStringLiteral("Dumped: 0    Repeats: 0    Failed: 1"));
    QCOMPARE(dumps_in(folder.path()), QStringList());

    lock.release();
    QVERIFY(control(m, "insert " + carts.second_path().toUtf8()));
    view->next_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(view->table->rowCount(), 2, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(view->next_button->isEnabled(), 5000);
    QCOMPARE(cell(view->table, 1, DumpManyView::TitleColumn), QStringLiteral("SECOND CART"));
    QCOMPARE(view->summary_label->text(), QStringLiteral("Dumped: 1    Repeats: 0    Failed: 1"));
    const QStringList files = dumps_in(folder.path());
    QCOMPARE(files.size(), 1);
    QVERIFY2(files.first().contains("SECOND CART"), qPrintable(files.first()));
    view->end_button->click();
    QVERIFY(!view->active());
}

QTEST_MAIN(TestDumpMany)
#include "tst_dump_many.moc"
