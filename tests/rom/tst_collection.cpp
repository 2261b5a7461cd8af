// The collection scan: each kind of file a collection holds told apart, the
// missing entries and where they are drawn from, renaming that never replaces
// a file, and the fixdat read back by the program's own DAT reader.
#include "collection.h"
#include "collection_files.h"
#include "dat_file.h"
#include "rom_image.h"

#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

using namespace collection_test;

// Runs the collection scan over a small folder written afresh for each test and checks the rows it
// returns. Fixture writes the files and a matching DAT, loads the DAT into a catalogue, and
// scan_collection compares the two. Rows with a name stand for files found, rows without one for
// catalogue entries that no file covers. Tests then count the rows, rename from them or scan
// again. Expectations involving zips depend on whether the build reads archives, which
// collection_reads_archives() tells.
Q_DECLARE_METATYPE(CollectionStatus)
Q_DECLARE_METATYPE(CollectionNote)
Q_DECLARE_METATYPE(ByteOrder)

namespace {

// A missing entry has no file name, so it is filed under "missing:" and the entry's name, which
// keeps such rows from sharing the empty key. Should two rows have the same name, the later one
// replaces the earlier.
QMap<QString, CollectionRow> by_name(const CollectionScan &scan) {
    QMap<QString, CollectionRow> rows;
    for (const CollectionRow &r : scan.rows)
        rows.insert(r.name.isEmpty() ? QStringLiteral("missing:") + r.entry.name : r.name, r);
    return rows;
}

// make() must succeed before the folder or catalogue is used. The DAT lies beside the roms folder
// and not in it, so the scan does not meet it as a file. QTemporaryDir deletes everything when the
// fixture goes out of scope.
struct Fixture {
    QTemporaryDir dir;
    Collection files;
    Catalogue catalogue;
    QString folder() const { return dir.filePath("roms"); }
    bool make() {
        QString why;
        // The order matters, as the DAT has to be written before it can be loaded, and && stops at
        // the first failure. The loader's reason is dropped, so a failure shows only as false.
        return dir.isValid() && files.write(folder(), dir.filePath("test.dat")) &&
               catalogue.load_dat(dir.filePath("test.dat"), why);
    }
};

} // namespace

class TestCollection : public QObject {
    Q_OBJECT

private slots:
    void each_file_is_told_apart_data();
    void each_file_is_told_apart();
    void counts_and_missing();
    void missing_drawn_from_the_builtin_list_without_dats();
    void rename_never_replaces();
    void fixdat_reads_back();
    void folder_that_is_not_there();
};

void TestCollection::each_file_is_told_apart_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<CollectionStatus>("status");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<ByteOrder>("order");
    QTest::addColumn<CollectionNote>("note");
    const auto S = [](CollectionStatus s) { return s; };
    QTest::newRow("catalogued dump")
        << "Alpha Game (USA).z64" << S(CollectionStatus::Have) << "Alpha Game (USA)"
        << "" << ByteOrder::Z64 << CollectionNote::None;
    QTest::newRow("v64 copy, named")
        << "Alpha Game (USA).v64" << S(CollectionStatus::Have) << "Alpha Game (USA)"
        << "" << ByteOrder::V64 << CollectionNote::None;
    QTest::newRow("wrong name") << "wrong name.z64" << S(CollectionStatus::Misnamed)
                                << "Alpha Game (USA)"
                                << "Alpha Game (USA).z64" << ByteOrder::Z64 << CollectionNote::None;
    // The suggested name takes the extension of the file's own byte order. Suggesting .z64 for
    // swapped bytes would give the file a name that misstates its content.
    QTest::newRow("v64 copy, misnamed keeps .v64")
        << "b.v64" << S(CollectionStatus::Misnamed) << "Beta Game (Europe)"
        << "Beta Game (Europe).v64" << ByteOrder::V64 << CollectionNote::None;
    // The entry lists no SHA-1 and its CRC-32 is that of the v64 bytes, while the file is n64. It
    // can be matched only after conversion, and then just by CRC-32 and size, hence the weak note.
    QTest::newRow("n64 in a subfolder, CRC-only entry over v64")
        << "sub/Delta Game (Japan).n64" << S(CollectionStatus::Have) << "Delta Game (Japan)"
        << "" << ByteOrder::N64 << CollectionNote::WeakMatch;
    QTest::newRow("truncated") << "alpha cut.z64" << S(CollectionStatus::Unknown) << ""
                               << "" << ByteOrder::Z64 << CollectionNote::Truncated;
    QTest::newRow("odd size") << "odd.z64" << S(CollectionStatus::Unknown) << ""
                              << "" << ByteOrder::Z64 << CollectionNote::OddSize;
    QTest::newRow("uncatalogued ROM") << "Homebrew.z64" << S(CollectionStatus::Unknown) << ""
                                      << "" << ByteOrder::Z64 << CollectionNote::None;
    QTest::newRow("not a ROM") << "junk.bin" << S(CollectionStatus::Unknown) << ""
                               << "" << ByteOrder::Unknown << CollectionNote::NotRom;
    // A member of an archive is named by the archive's path, a slash and its own name, which
    // by_name and the stop test rely on too.
    QTest::newRow("inside a zip") << "eps.zip/eps.z64" << S(CollectionStatus::Misnamed)
                                  << "Epsilon Game (USA)"
                                  << "Epsilon Game (USA).z64" << ByteOrder::Z64
                                  << CollectionNote::None;
    QTest::newRow("corrupt zip") << "broken.zip" << S(CollectionStatus::Unknown) << ""
                                 << "" << ByteOrder::Unknown << CollectionNote::BadArchive;
}

void TestCollection::each_file_is_told_apart() {
    // The decision goes by the row's label, so each row that needs an archive must have "zip" in
    // its label. Without it the row would fail in a build that reads none.
    if (!collection_reads_archives() && QByteArray(QTest::currentDataTag()).contains("zip"))
        QSKIP("this build reads no archives");
    QFETCH(QString, name);
    QFETCH(CollectionStatus, status);
    QFETCH(QString, entry);
    QFETCH(QString, suggested);
    QFETCH(ByteOrder, order);
    QFETCH(CollectionNote, note);
    Fixture f;
    QVERIFY(f.make());
    const QMap<QString, CollectionRow> rows = by_name(scan_collection(f.folder(), f.catalogue));
    // On failure the message lists the names the scan did return, which tells a missing row from
    // one under another name.
    QVERIFY2(rows.contains(name), qPrintable(QStringList(rows.keys()).join(", ")));
    const CollectionRow &r = rows[name];
    QCOMPARE(r.status, status);
    QCOMPARE(r.entry.name, entry);
    QCOMPARE(r.suggested_name, suggested);
    QCOMPARE(r.order, order);
    QCOMPARE(r.note, note);
    // Only members count as being in an archive. The unreadable broken.zip is a row for the file
    // itself, and its name has no ".zip/".
    QCOMPARE(r.in_archive, name.contains(QLatin1String(".zip/")));
    if (note != CollectionNote::None)
        QVERIFY(!collection_note_text(r).isEmpty());
    if (note == CollectionNote::Truncated) {
        QCOMPARE(r.note_entry, QStringLiteral("Alpha Game (USA)"));
        // The size in the note is that of the full dump the file was cut from, not that of the
        // file.
        QCOMPARE(r.note_size, qint64(2 * MIB));
        QCOMPARE(collection_note_text(r),
                 QStringLiteral("shorter than Alpha Game (USA) (2 MiB): cut short"));
    }
    // Identified files and those without a note must have a full SHA-1 of 40 hex digits. Unknown
    // files with a note, such as an unreadable archive, are left out of the demand.
    if (status != CollectionStatus::Unknown || note == CollectionNote::None)
        QCOMPARE(r.sha1.size(), 40);
}

void TestCollection::counts_and_missing() {
    Fixture f;
    QVERIFY(f.make());
    const CollectionScan scan = scan_collection(f.folder(), f.catalogue);
    QVERIFY(scan.ok);
    QVERIFY(scan.missing_from_dats);
    const CollectionCounts c = scan.counts();
    // The two Alpha files and Delta. They cover two entries only, since counts go by file.
    QCOMPARE(c.have, 3);
    const bool zips = collection_reads_archives();
    // wrong name.z64, b.v64 and beta.z64, and with archives read also the member of eps.zip.
    QCOMPARE(c.misnamed, zips ? 4 : 3);
    // notes.txt and the zip's readme are no ROM files and have no row.
    QCOMPARE(c.unknown, zips ? 5 : 6);
    // Every entry but Gamma is held, Epsilon only inside the archive.
    const QVector<CatalogueEntry> missing = scan.missing_entries();
    QStringList names;
    for (const CatalogueEntry &e : missing)
        names << e.name;
    // If archives are not read, Epsilon is missing too. It goes in front because the comparison
    // also checks the order of the entries.
    QStringList expected{Collection::gamma_name()};
    if (!zips)
        expected.prepend(QStringLiteral("Epsilon Game (USA)"));
    QCOMPARE(names, expected);
    QCOMPARE(c.missing, names.size());
    QCOMPARE(scan.archives_skipped, zips ? 0 : 2);

    // A stop asked for part-way leaves out the missing rows, which would be wrong.
    int seen = 0;
    // Returning false from the callback asks for the stop, here once half of the files are done.
    // An entry held by a file not yet reached would look missing, so no missing rows may appear.
    const CollectionScan stopped =
        scan_collection(f.folder(), f.catalogue, [&](int done, int total, const QString &) {
            ++seen;
            return done < total / 2;
        });
    QVERIFY(stopped.stopped);
    QCOMPARE(stopped.counts().missing, 0);
    // The missing rows are subtracted from the full scan so that files are compared with files.
    QVERIFY(stopped.rows.size() < scan.rows.size() - c.missing);
    QVERIFY(seen > 1);

    // Asked again inside an archive, between its members: a stop lands there.
    if (zips) {
        // The callback is also given the names of archive members. Refusing at the first one must
        // leave that member without a row.
        const CollectionScan in_archive =
            scan_collection(f.folder(), f.catalogue, [](int, int, const QString &name) {
                return !name.startsWith("eps.zip/");
            });
        QVERIFY(in_archive.stopped);
        QVERIFY(!by_name(in_archive).contains("eps.zip/eps.z64"));
    }
}

void TestCollection::missing_drawn_from_the_builtin_list_without_dats() {
    // Entries sourced "built-in" stand for the compiled-in list, which the
    // scan draws missing rows from when no DAT was loaded, and only then.
    Fixture f;
    QVERIFY(f.make());
    Catalogue builtin_only;
    CatalogueEntry listed;
    listed.name = QStringLiteral("Listed Game (USA)");
    listed.size = 4 * MIB;
    listed.has_crc32 = true;
    listed.crc32 = 0x12345678;
    // This text in the source field is what marks an entry as compiled-in. Another value would
    // make the scan treat it as loaded from a DAT.
    listed.source = QStringLiteral("built-in");
    builtin_only.add(listed);
    CollectionScan scan = scan_collection(f.folder(), builtin_only);
    QVERIFY(!scan.missing_from_dats);
    QCOMPARE(scan.missing_entries().size(), 1);
    QCOMPARE(scan.missing_entries().first().name, listed.name);

    // One DAT entry is enough to switch where missing rows come from. The listed game is still in
    // the catalogue and still not held, yet must no longer be reported.
    builtin_only.add_all(f.catalogue);
    scan = scan_collection(f.folder(), builtin_only);
    QVERIFY(scan.missing_from_dats);
    for (const CatalogueEntry &e : scan.missing_entries())
        QVERIFY(e.source != QLatin1String("built-in"));

    // The same dump in the built-in list and a DAT: the DAT's name is the one
    // a file should have, and the DAT's entry is not missing once held.
    Catalogue both;
    // Relies on Alpha being the first entry of the test DAT. The copy keeps the size and hashes,
    // so both entries fit the same file and differ in name and source only.
    CatalogueEntry alpha_builtin = f.catalogue.entries().first();
    alpha_builtin.name = QStringLiteral("Alpha (Built-in Name)");
    alpha_builtin.source = QStringLiteral("built-in");
    // Added ahead of the DAT's entries, so a lookup that just took the first hit would return the
    // built-in name and fail below.
    both.add(alpha_builtin);
    both.add_all(f.catalogue);
    const QMap<QString, CollectionRow> rows = by_name(scan_collection(f.folder(), both));
    QCOMPARE(rows["wrong name.z64"].entry.name, QStringLiteral("Alpha Game (USA)"));
    QCOMPARE(rows["wrong name.z64"].entry.source, QStringLiteral("test.dat"));
    QVERIFY(!rows.contains(QStringLiteral("missing:Alpha Game (USA)")));
}

void TestCollection::rename_never_replaces() {
    Fixture f;
    QVERIFY(f.make());
    const QDir d(f.folder());
    const QByteArray before = read_file(d.filePath("Alpha Game (USA).z64"));
    QMap<QString, RenameOutcome> outcomes;
    // Every row is passed in, held, unknown and missing ones too, since rename_misnamed has to
    // refuse those itself. The rows were collected before the first rename, so the loop is not
    // affected by the files moving.
    for (const CollectionRow &r : scan_collection(f.folder(), f.catalogue).rows) {
        QString why;
        outcomes.insert(r.name, rename_misnamed(r, why));
    }
    // The suggested name is already taken by the real Alpha dump. The file has to keep its wrong
    // name, and the dump already there its bytes.
    QCOMPARE(outcomes["wrong name.z64"], RenameOutcome::Exists);
    QCOMPARE(outcomes["beta.z64"], RenameOutcome::Renamed);
    QCOMPARE(outcomes["b.v64"], RenameOutcome::Renamed);
    QCOMPARE(outcomes["Homebrew.z64"], RenameOutcome::NotMisnamed);
    if (collection_reads_archives())
        QCOMPARE(outcomes["eps.zip/eps.z64"], RenameOutcome::InArchive);
    QVERIFY(d.exists("wrong name.z64"));
    QCOMPARE(read_file(d.filePath("Alpha Game (USA).z64")), before);
    // The content must come through the rename unchanged, in the v64 file still in swapped order.
    QCOMPARE(read_file(d.filePath("Beta Game (Europe).z64")), f.files.beta);
    QCOMPARE(read_file(d.filePath("Beta Game (Europe).v64")),
             to_order(f.files.beta, RomOrder::ByteSwapped));
    QVERIFY(!d.exists("beta.z64") && !d.exists("b.v64"));

    // Scanned again, the renamed files are had.
    const QMap<QString, CollectionRow> rows = by_name(scan_collection(f.folder(), f.catalogue));
    QCOMPARE(rows["Beta Game (Europe).z64"].status, CollectionStatus::Have);
    QCOMPARE(rows["Beta Game (Europe).v64"].status, CollectionStatus::Have);

    // A name wrong only in case is given its case, also where the system
    // takes both spellings for one file.
    QVERIFY(QFile::remove(d.filePath("Beta Game (Europe).z64")));
    QVERIFY(write_file(d.filePath("beta game (europe).z64"), f.files.beta));
    const CollectionRow lower =
        by_name(scan_collection(f.folder(), f.catalogue))["beta game (europe).z64"];
    QCOMPARE(lower.status, CollectionStatus::Misnamed);
    QString why;
    // Where case is ignored the target seems to exist already, as it is the same file. A plain
    // check for an existing target would answer Exists here.
    const RenameOutcome renamed = rename_misnamed(lower, why);
    QVERIFY2(renamed == RenameOutcome::Renamed,
             qPrintable(QStringLiteral("outcome %1: %2").arg(int(renamed)).arg(why)));
    // The folder listing shows the spelling as stored. QDir::exists would find both spellings
    // where case is ignored and prove nothing.
    QVERIFY(d.entryList(QDir::Files).contains("Beta Game (Europe).z64"));
    QVERIFY(!d.entryList(QDir::Files).contains("beta game (europe).z64"));
}

// Writes all entries as a fixdat and parses them again, so the writer and the DAT reader are held
// to the same fields, order and escaping.
void TestCollection::fixdat_reads_back() {
    Fixture f;
    QVERIFY(f.make());
    // Every entry, in both orders and with and without SHA-1, and a name
    // that needs escaping.
    const QVector<CatalogueEntry> &entries = f.catalogue.entries();
    const QByteArray xml =
        fixdat_xml(entries, QStringLiteral("Missing & <more>"), QStringLiteral("d\"q"));
    QVector<CatalogueEntry> back;
    QString error;
    QVERIFY2(parse_dat(xml, QStringLiteral("fix.dat"), back, error), qPrintable(error));
    // Entries are compared by index below, so the count must agree first and the writer must keep
    // the order it was given.
    QCOMPARE(back.size(), entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(back[i].name, entries[i].name);
        QCOMPARE(back[i].size, entries[i].size);
        QCOMPARE(back[i].has_crc32, entries[i].has_crc32);
        QCOMPARE(back[i].crc32, entries[i].crc32);
        QCOMPARE(back[i].sha1, entries[i].sha1);
        QCOMPARE(back[i].md5, entries[i].md5);
        QCOMPARE(back[i].order, entries[i].order);
        QCOMPARE(back[i].serial, entries[i].serial);
    }
    // The raw text is checked as well, because reading back shows only that both sides agree, not
    // that the XML itself is escaped.
    QVERIFY(xml.contains("Gamma &amp; &lt;Sons&gt;"));
    QVERIFY(xml.contains("<name>Missing &amp; &lt;more&gt;</name>"));
}

// A folder that cannot be read must give an error and not an empty but successful scan, which
// would pass for an empty collection.
void TestCollection::folder_that_is_not_there() {
    QTemporaryDir dir;
    const CollectionScan scan = scan_collection(dir.filePath("nowhere"), Catalogue());
    QVERIFY(!scan.ok);
    QVERIFY(!scan.error.isEmpty());
    QVERIFY(scan.rows.isEmpty());
}

// Starts the tests on a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestCollection)
#include "tst_collection.moc"
