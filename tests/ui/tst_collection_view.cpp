// The window's Collection view on a small folder held against a DAT the
// window loaded: the counts and rows the scan gives, the status and text
// filters, renaming through the window's question, and the fixdat.
#include "collection_files.h"
#include "collection_view.h"
#include "gui.h"
#include "rom_image.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace collection_test;

namespace {

struct Shown {
    QString status, file, name, suggested, order;
};

// The table as the user sees it, in its order.
QVector<Shown> shown_rows(const CollectionView &view) {
    QVector<Shown> out;
    const QAbstractItemModel *m = view.table->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        const auto cell = [&](int column) { return m->index(r, column).data().toString(); };
        out.append({cell(CollectionModel::Status), cell(CollectionModel::File),
                    cell(CollectionModel::Name), cell(CollectionModel::Suggested),
                    cell(CollectionModel::Order)});
    }
    return out;
}

QString native(const char *path) {
    return QDir::toNativeSeparators(QString::fromUtf8(path));
}

} // namespace

class TestCollectionView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void scan_counts_rows_and_filters();
    void rename_asks_and_never_replaces();

private:
    bool scan_and_wait(CollectionView *view);

    QTemporaryDir config_;
    std::unique_ptr<QTemporaryDir> dir_;
    QString folder_;
    QByteArray known_;
    std::unique_ptr<Gui> window_;
};

void TestCollectionView::initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    qputenv("MOLVANE_VOLUMES", "OTHER=/nonexistent-molvane-volume");
    QCoreApplication::setOrganizationName(QStringLiteral("molvane-collection-test"));
    QApplication::setQuitOnLastWindowClosed(false);
}

// A folder with the known dump under its name, the same bytes byte-swapped
// under another name in a subfolder, a second copy whose catalogue name is
// taken already, and a dump no DAT lists; the DAT lists the known dump and
// one the folder lacks.
void TestCollectionView::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    const QDir d(dir_->path());
    folder_ = d.filePath(QStringLiteral("roms"));
    QVERIFY(d.mkpath(QStringLiteral("roms/sub")));
    known_ = make_rom(MIB, "NKNE", "KNOWN", 21);
    const QByteArray lost = make_rom(MIB, "NLSP", "LOST", 22);
    const QDir f(folder_);
    QVERIFY(write_file(f.filePath("Known Game (USA).z64"), known_));
    QVERIFY(write_file(f.filePath("sub/k.v64"), to_order(known_, RomOrder::ByteSwapped)));
    QVERIFY(write_file(f.filePath("dup.z64"), known_));
    QVERIFY(write_file(f.filePath("stranger.z64"), make_rom(MIB, "NUNE", "STRANGER", 23)));
    const QString dat = d.filePath(QStringLiteral("mine.dat"));
    QVERIFY(write_file(
        dat, logiqx_dat({{QStringLiteral("Known Game (USA)"), known_, ".z64", "NKNE", true},
                         {QStringLiteral("Lost Game (Europe)"), lost, ".z64", "NLSP", true}})));
    QSettings().setValue(QStringLiteral("dat_files"), QStringList{dat});
    window_ = std::make_unique<Gui>();
    window_->confirm = [](const QString &) { return false; };
    window_->tell = [](const QString &) {};
}

void TestCollectionView::cleanup() {
    window_.reset();
    QSettings().clear();
}

bool TestCollectionView::scan_and_wait(CollectionView *view) {
    QSignalSpy finished(view, &CollectionView::scan_finished);
    view->scan();
    return finished.wait(20000) && finished.count() == 1;
}

void TestCollectionView::scan_counts_rows_and_filters() {
    CollectionView *view = window_->collection_view;
    // A tab beside the log, which stays the first.
    QVERIFY(window_->views->indexOf(view) > 0);
    QCOMPARE(window_->views->tabText(window_->views->indexOf(view)), QStringLiteral("Collection"));
    view->set_folder(folder_);
    // A second scan asked for while the first runs replaces it: one end, and
    // its rows.
    QSignalSpy finished(view, &CollectionView::scan_finished);
    view->scan();
    QVERIFY(view->scanning());
    view->scan();
    QVERIFY(finished.wait(20000));
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!view->scanning());

    QStringList counts;
    for (int id : {CollectionView::ALL_FILTER, 0, 1, 2, 3})
        counts << view->filter_group->button(id)->text();
    QCOMPARE(counts,
             QStringList({"All (5)", "Have (1)", "Misnamed (2)", "Unknown (1)", "Missing (1)"}));

    // Sorted by status, then by file (a missing row by its entry's name).
    const QString z64 = QStringLiteral("z64 (big-endian)");
    const QVector<Shown> rows = shown_rows(*view);
    const QVector<Shown> expected = {
        {"Have", "Known Game (USA).z64", "Known Game (USA)", "", z64},
        {"Misnamed", "dup.z64", "Known Game (USA)", "Known Game (USA).z64", z64},
        {"Misnamed", native("sub/k.v64"), "Known Game (USA)", "Known Game (USA).v64",
         "v64 (byte-swapped)"},
        {"Unknown", "stranger.z64", "", "", z64},
        {"Missing", "", "Lost Game (Europe)", "", z64},
    };
    QCOMPARE(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].status, expected[i].status);
        QCOMPARE(rows[i].file, expected[i].file);
        QCOMPARE(rows[i].name, expected[i].name);
        QCOMPARE(rows[i].suggested, expected[i].suggested);
        QCOMPARE(rows[i].order, expected[i].order);
    }

    // One status at a time, and the text filter within it.
    view->filter_group->button(int(CollectionStatus::Misnamed))->click();
    QCOMPARE(view->table->model()->rowCount(), 2);
    for (const Shown &s : shown_rows(*view))
        QCOMPARE(s.status, QStringLiteral("Misnamed"));
    view->text_filter->setText(QStringLiteral("SUB"));
    QCOMPARE(view->table->model()->rowCount(), 1);
    QCOMPARE(shown_rows(*view).at(0).file, native("sub/k.v64"));
    view->filter_group->button(int(CollectionStatus::Have))->click();
    QCOMPARE(view->table->model()->rowCount(), 0);
    view->text_filter->clear();
    view->filter_group->button(int(CollectionStatus::Missing))->click();
    QCOMPARE(shown_rows(*view).size(), 1);
    QCOMPARE(shown_rows(*view).at(0).name, QStringLiteral("Lost Game (Europe)"));

    // The folder is remembered for the next window.
    window_.reset();
    Gui again;
    QCOMPARE(again.collection_view->folder(), folder_);
}

void TestCollectionView::rename_asks_and_never_replaces() {
    CollectionView *view = window_->collection_view;
    view->set_folder(folder_);
    QVERIFY(scan_and_wait(view));
    QVERIFY(view->rename_button->isEnabled());

    QStringList asked, told;
    window_->confirm = [&asked](const QString &q) {
        asked << q;
        return false;
    };
    window_->tell = [&told](const QString &t) { told << t; };
    const QDir f(folder_);
    view->rename_button->click();
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains(QStringLiteral("2 misnamed files")), qPrintable(asked[0]));
    QVERIFY(f.exists("sub/k.v64")); // no: nothing changed
    QVERIFY(told.isEmpty());

    window_->confirm = [](const QString &) { return true; };
    view->rename_button->click();
    QVERIFY(!f.exists("sub/k.v64"));
    QCOMPARE(read_file(f.filePath("sub/Known Game (USA).v64")),
             to_order(known_, RomOrder::ByteSwapped));
    // The name the other copy would take is held: both files stay as they were.
    QCOMPARE(read_file(f.filePath("dup.z64")), known_);
    QCOMPARE(read_file(f.filePath("Known Game (USA).z64")), known_);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0].split('\n'),
             QStringList({QStringLiteral("Not renamed dup.z64: a file named Known Game (USA).z64 "
                                         "is already there."),
                          QStringLiteral("Renamed %1 to %2.")
                              .arg(native("sub/k.v64"), native("sub/Known Game (USA).v64"))}));
    QCOMPARE(view->filter_group->button(int(CollectionStatus::Have))->text(),
             QStringLiteral("Have (2)"));
    QCOMPARE(view->filter_group->button(int(CollectionStatus::Misnamed))->text(),
             QStringLiteral("Misnamed (1)"));

    // A scan of the renamed folder agrees with what the view shows.
    QVERIFY(scan_and_wait(view));
    QCOMPARE(view->filter_group->button(int(CollectionStatus::Have))->text(),
             QStringLiteral("Have (2)"));

    // The fixdat lists exactly the missing dump and reads back as a DAT.
    const QString fixdat = QDir(dir_->path()).filePath(QStringLiteral("fix.dat"));
    QString proposed;
    window_->choose_save_file = [&](const QString &, const QString &p, const QString &) {
        proposed = p;
        return fixdat;
    };
    QVERIFY(view->fixdat_button->isEnabled());
    view->fixdat_button->click();
    QCOMPARE(QFileInfo(proposed).absolutePath(), QFileInfo(folder_).absoluteFilePath());
    Catalogue back;
    QString why;
    QVERIFY2(back.load_dat(fixdat, why), qPrintable(why));
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.entries().at(0).name, QStringLiteral("Lost Game (Europe)"));

    // Closing the window while a scan runs waits for it and ends cleanly.
    view->scan();
    QVERIFY(view->scanning());
    window_.reset();
}

QTEST_MAIN(TestCollectionView)
#include "tst_collection_view.moc"
