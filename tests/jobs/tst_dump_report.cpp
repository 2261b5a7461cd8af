// Where a dump's report is written, apart from any device: the last check
// before it is written, which holds even when the name was not refused
// before the dump began.
#include "dump_report.h"
#include "rom_image.h"

#include <QTemporaryDir>
#include <QtTest>

class TestDumpReport : public QObject {
    Q_OBJECT
private slots:
    void never_over_the_dump_data();
    void never_over_the_dump();
};

void TestDumpReport::never_over_the_dump_data() {
    QTest::addColumn<QString>("report"); // in the folder; "@" a link to the dump
    QTest::addColumn<bool>("written");
    QTest::newRow("the dump") << "d.z64" << false;
    QTest::newRow("the dump by another spelling") << "./d.z64" << false;
    QTest::newRow("a link to the dump") << "@" << false;
    QTest::newRow("another file") << "d-report.txt" << true;
}

void TestDumpReport::never_over_the_dump() {
    QFETCH(QString, report);
    QFETCH(bool, written);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray dumped = "the dump's bytes\n";
    JobResult dump;
    dump.dump.file = dir.filePath("d.z64");
    QVERIFY(write_file(dump.dump.file, dumped));
    QString path = dir.filePath(report);
    if (report == "@") {
#ifdef _WIN32
        QSKIP("QFile::link makes a shortcut on Windows, no link the system follows");
#endif
        path = dir.filePath("link.txt");
        QVERIFY(QFile::link(dump.dump.file, path));
    }
    write_dump_report(dump, path);
    QCOMPARE(read_file(dump.dump.file), dumped);
    if (written) {
        QCOMPARE(dump.dump.report.path, path);
        QVERIFY(read_file(path).startsWith("Molvane dump report\n"));
        return;
    }
    QCOMPARE(dump.dump.report.error, QStringLiteral("it is the dump itself"));
    QVERIFY(dump.dump.report.path.isEmpty());
    QVERIFY(!QFile::exists(dump.dump.file + ".txt"));
}

QTEST_GUILESS_MAIN(TestDumpReport)
#include "tst_dump_report.moc"
