// molvane-cli collection end to end: the folder of the scan's own tests, its
// text and JSON, --rename and --fixdat, and a folder that is not there.
#include "catalogue.h"
#include "cli_run.h"
#include "collection_files.h"
#include "dat_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace cli_test;
using namespace collection_test;

// Each test builds its own temporary folder, runs molvane-cli on it as a user would, and checks
// the exit code, the output and what is left on disk. The first two write the same sample
// collection and its DAT, while the last leaves its folder uncreated. They share no state, so they
// can run in any order.
class TestCliCollection : public QObject {
    Q_OBJECT

private slots:
    void reports_each_file_and_renames();
    void fixdat_lists_exactly_the_missing();
    void folder_that_is_not_there();
};

void TestCliCollection::reports_each_file_and_renames() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("roms");
    const QString dat = dir.filePath("test.dat");
    QVERIFY(Collection().write(folder, dat));

    // The plain report comes first because the later run with --rename changes the file names in
    // this same folder.
    const Run text = run_cli({"--dat", dat, "collection", folder});
    QCOMPARE(text.exit_code, 0);
    // The line breaks around the heading tie the match to a whole line, count included.
    QVERIFY2(text.out.contains("\nHave (3):\n"), qPrintable(text.out));
    QVERIFY(text.out.contains("  wrong name.z64: is Alpha Game (USA) [test.dat]; its name would be "
                              "Alpha Game (USA).z64"));
    QVERIFY(text.out.contains("  alpha cut.z64 (1 MiB, z64): shorter than Alpha Game (USA) (2 "
                              "MiB): cut short"));
    QVERIFY(text.out.contains("\nMissing (1):\n  " + Collection::gamma_name()));
    QVERIFY(text.out.contains("(entries of the DATs given)"));

    const Run renamed = run_cli({"--json", "--dat", dat, "collection", folder, "--rename"});
    QCOMPARE(renamed.exit_code, 0);
    // Output that is not a single JSON document parses to an empty object, so the outcome check
    // below fails too.
    const QJsonObject o = QJsonDocument::fromJson(renamed.out.toUtf8()).object();
    QCOMPARE(o["outcome"].toString(), QStringLiteral("success"));
    QCOMPARE(o["missing_from"].toString(), QStringLiteral("dats"));
    QCOMPARE(o["counts"].toObject()["have"].toInt(), 3);
    // Keyed by name, so the checks do not depend on row order. A row that is absent reads as an
    // empty object and fails its comparison.
    QMap<QString, QJsonObject> rows;
    for (const QJsonValue &v : o["rows"].toArray())
        rows.insert(v.toObject()["name"].toString(), v.toObject());
    QCOMPARE(rows["wrong name.z64"]["rename"].toString(), QStringLiteral("exists"));
    QCOMPARE(rows["beta.z64"]["rename"].toString(), QStringLiteral("renamed"));
    // The suggested name keeps the file's own extension: b.v64 becomes "Beta Game (Europe).v64",
    // not .z64.
    QCOMPARE(rows["b.v64"]["suggested_name"].toString(), QStringLiteral("Beta Game (Europe).v64"));
    QCOMPARE(rows["junk.bin"]["status"].toString(), QStringLiteral("unknown"));
    QVERIFY(!rows["junk.bin"]["note"].toString().isEmpty());
    QVERIFY(QFile::exists(QDir(folder).filePath("Beta Game (Europe).v64")));
    // A rename reported as "exists" must leave the file under its old name.
    QVERIFY(QFile::exists(QDir(folder).filePath("wrong name.z64")));
    // Whether archives can be read varies, so either result is accepted, but skipping them has to
    // be reported.
    if (o["archives_read"].toBool())
        QCOMPARE(rows["eps.zip/eps.z64"]["rename"].toString(), QStringLiteral("in archive"));
    else
        QVERIFY(renamed.out.contains("archives were skipped"));
}

void TestCliCollection::fixdat_lists_exactly_the_missing() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("roms");
    const QString dat = dir.filePath("test.dat");
    const QString fix = dir.filePath("fix.dat");
    QVERIFY(Collection().write(folder, dat));
    const Run r = run_cli({"--dat", dat, "collection", folder, "--fixdat", fix});
    // Missing games are a finding, not a failure: the exit code stays 0.
    QCOMPARE(r.exit_code, 0);
    QVector<CatalogueEntry> entries;
    QString error;
    QVERIFY2(parse_dat(read_file(fix), "fix.dat", entries, error), qPrintable(error));
    QStringList names;
    for (const CatalogueEntry &e : entries)
        names << e.name;
    QStringList expected{Collection::gamma_name()};
    // With archives skipped, the game inside the zip counts as missing too. It goes in front
    // because the comparison below is ordered.
    if (r.out.contains("archives were skipped"))
        expected.prepend(QStringLiteral("Epsilon Game (USA)"));
    QCOMPARE(names, expected);
    // Gamma is last in both cases, and the list is known not to be empty once the names have
    // matched.
    QCOMPARE(entries.last().sha1,
             QCryptographicHash::hash(Collection().gamma, QCryptographicHash::Sha1));

    // A fixdat that cannot be written fails the command, after the report.
    const Run refused =
        run_cli({"--dat", dat, "collection", folder, "--fixdat", dir.filePath("no/such/fix.dat")});
    QCOMPARE(refused.exit_code, 1);
    QVERIFY(refused.out.contains("Can not write the fixdat"));
}

void TestCliCollection::folder_that_is_not_there() {
    QTemporaryDir dir;
    const Run r = run_cli({"--json", "collection", dir.filePath("nowhere")});
    // Bad input exits with 2, unlike the 1 of a fixdat that could not be written.
    QCOMPARE(r.exit_code, 2);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o["outcome"].toString(), QStringLiteral("bad input"));
    // Even with --json the message also goes to standard error.
    QVERIFY(r.err.contains("there is no such folder"));
}

QTEST_GUILESS_MAIN(TestCliCollection)
#include "tst_cli_collection.moc"
