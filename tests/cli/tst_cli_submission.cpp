// molvane-cli dump --submission end to end against the emulator: the XML
// parses and carries the hashes of the file written, the header's fields and
// the dumper named; a dump into a folder puts it beside the dump; a dump the
// catalogue knows is said to be known, in the output and in the file.
#include "cli_run.h"
#include "devsim_fixture.h"
#include "rom_image.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace cli_test;

namespace {

// The attributes of each element of a submission, by element name; an XML
// error is an element "error" whose "why" says it.
QMap<QString, QXmlStreamAttributes> read_submission(const QString &path) {
    // Nesting is flattened, and a repeated element name replaces the earlier entry, so this suits
    // documents whose element names are unique.
    QMap<QString, QXmlStreamAttributes> out;
    QXmlStreamReader reader(read_file(path));
    // atEnd() is also true after a parse error, so malformed text ends the loop; elements read
    // before it stay in the map.
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement)
            out.insert(reader.name().toString(), reader.attributes());
    // Tests look for "error" before the values, because value() on a missing element or attribute
    // just gives an empty string.
    if (reader.hasError() || out.isEmpty()) {
        QXmlStreamAttributes why;
        why.append("why", reader.errorString());
        out.insert("error", why);
    }
    return out;
}

// toHex() gives lower-case digits, so the comparisons below also require lower case in the XML.
QString hex(const QByteArray &data, QCryptographicHash::Algorithm a) {
    return QString::fromLatin1(QCryptographicHash::hash(data, a).toHex());
}

} // namespace

class TestCliSubmission : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. They share this one folder, so each uses file names of its own.
    void initTestCase() { QVERIFY(dir.isValid()); }
    void submission_of_a_dump();
    void submission_beside_a_dump_in_a_folder();
    void submission_needs_the_report();

private:
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// Dumps a big-endian image into a .v64 file, so the bytes on disk differ from the image and the
// hashes show which of the two was described.
void TestCliSubmission::submission_of_a_dump() {
    QByteArray rom = make_rom(4 * 1024 * 1024, "NLCJ", "SUBMITTED", 5);
    // The revision byte of the cartridge header: the 1 set here has to come back as "Rev 1" in the
    // archive element.
    rom[0x3F] = 1;
    QVERIFY(write_file(path("cart.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("cart.z64")});
    const QString dump = path("dumped.v64");
    const QString xml_path = path("submission.xml");
    // The characters & < > have to be escaped in XML. The name must read back unchanged from both
    // the JSON report and the submission.
    const Run r = run_cli({"--json", "dump", dump, "--passes", "1", "--dumper", "Ann & <Bo>",
                           "--submission", xml_path});
    QCOMPARE(r.exit_code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value("submission").toObject().value("file").toString(), xml_path);
    QVERIFY2(o.value("lines").toVariant().toStringList().contains("Submission: " + xml_path),
             qPrintable(r.out));
    const QJsonObject report = o.value("report").toObject();
    QCOMPARE(report.value("dumper").toString(), QString("Ann & <Bo>"));

    // The expected hashes are taken from the file as written, in byte-swapped order. Hashes of the
    // image in its original order would not match.
    const QByteArray file = read_file(dump);
    QCOMPARE(file.size(), rom.size());
    const QMap<QString, QXmlStreamAttributes> xml = read_submission(xml_path);
    QVERIFY2(!xml.contains("error"), qPrintable(xml.value("error").value("why").toString()));
    const QXmlStreamAttributes f = xml.value("file");
    QCOMPARE(f.value("size").toString(), QString::number(rom.size()));
    QCOMPARE(f.value("md5").toString(), hex(file, QCryptographicHash::Md5));
    QCOMPARE(f.value("sha1").toString(), hex(file, QCryptographicHash::Sha1));
    QCOMPARE(f.value("sha256").toString(), hex(file, QCryptographicHash::Sha256));
    // QCryptographicHash has no CRC-32, so the value is checked against the JSON report's, lowered
    // to the case the XML uses.
    QCOMPARE(f.value("crc32").toString(),
             report.value("hashes").toObject().value("crc32").toString().toLower());
    QCOMPARE(f.value("extension").toString(), QString("v64"));
    QCOMPARE(f.value("format").toString(), QString("ByteSwapped"));
    // The code given to make_rom appears bare here and with the NUS- prefix as the media serial;
    // its last letter, J, goes with the region Japan.
    QCOMPARE(f.value("serial").toString(), QString("NLCJ"));
    QCOMPARE(xml.value("serials").value("media_serial1").toString(), QString("NUS-NLCJ"));
    QCOMPARE(xml.value("archive").value("region").toString(), QString("Japan"));
    QCOMPARE(xml.value("archive").value("version").toString(), QString("Rev 1"));
    QCOMPARE(xml.value("details").value("dumper").toString(), QString("Ann & <Bo>"));
    QVERIFY(xml.value("details").value("tool").startsWith(QLatin1String("Molvane ")));
    // The first ten characters of the report's date, the length of a yyyy-MM-dd day, are what the
    // submission carries.
    QCOMPARE(xml.value("details").value("dumpdate").toString(),
             report.value("date").toString().left(10));
    // No catalogue was passed and no match is expected, so there is no remark; an absent attribute
    // reads as an empty string too.
    QCOMPARE(xml.value("details").value("comment1").toString(), QString());
}

// The dump and the submission are both given only a folder, so both file names have to come from
// the catalogue entry "Known", not from the header title "KNOWN ONE".
void TestCliSubmission::submission_beside_a_dump_in_a_folder() {
    const QByteArray rom = make_rom(4 * 1024 * 1024, "NLCJ", "KNOWN ONE", 9);
    QVERIFY(write_file(path("known.z64"), rom));
    const QByteArray sha1 = QCryptographicHash::hash(rom, QCryptographicHash::Sha1).toHex();
    // A one-game catalogue built around the size and SHA-1 of the image, so the dump is certain to
    // match it.
    QVERIFY(write_file(path("mine.dat"),
                       "clrmamepro (\n\tname \"Mine\"\n)\n\ngame (\n\tname \"Known\"\n\trom ( "
                       "name \"Known.z64\" size " +
                           QByteArray::number(rom.size()) + " sha1 " + sha1 + " )\n)\n"));
    QVERIFY(QDir(dir.path()).mkpath("roms"));
    const QString folder = path("roms");
    // Takes the name the submission would get first, to force the step to a numbered one.
    QVERIFY(write_file(folder + "/Known.xml", "someone else's"));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("known.z64")});
    // A copy of the current environment with one variable added. The command has no --dumper, so
    // the name in the XML can only come from MOLVANE_DUMPER.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MOLVANE_DUMPER", "From Env");
    const Run r =
        run_cli({"dump", folder, "--dat", path("mine.dat"), "--submission", folder}, 120000, env);
    QCOMPARE(r.exit_code, 0);
    QVERIFY2(QFileInfo::exists(folder + "/Known.z64"), qPrintable(r.out));
    // The file already there is kept; the submission takes the next name.
    QCOMPARE(read_file(folder + "/Known.xml"), QByteArray("someone else's"));
    // The number goes before the extension: Known.xml is taken, so the next name is "Known
    // (2).xml".
    const QString xml_path = folder + "/Known (2).xml";
    // The path is built with '/', while the program prints it with the platform's separators.
    QVERIFY2(r.out.contains("Submission: " + QDir::toNativeSeparators(xml_path)),
             qPrintable(r.out));
    QVERIFY2(r.out.contains("The catalogue already knows this dump as \"Known\""),
             qPrintable(r.out));
    const QMap<QString, QXmlStreamAttributes> xml = read_submission(xml_path);
    QVERIFY(!xml.contains("error"));
    QCOMPARE(xml.value("details").value("dumper").toString(), QString("From Env"));
    // Only the start is fixed, so the remark may go on after the name.
    QVERIFY(xml.value("details")
                .value("comment1")
                .startsWith(QLatin1String("The catalogue already knows this dump as \"Known\"")));
    // A .z64 dump keeps the order of the image, so its hash is the one the catalogue lists.
    QCOMPARE(xml.value("file").value("sha1").toString(), QString::fromLatin1(sha1));
}

// A submission is made of the report's facts: with --no-report it is a usage
// error, said before any device is looked for.
void TestCliSubmission::submission_needs_the_report() {
    // No emulator is mounted in this test. Exit code 2 marks the usage error, and the text is
    // expected on standard error.
    const Run r = run_cli({"dump", path("x.z64"), "--no-report", "--submission", path("s.xml")});
    QCOMPARE(r.exit_code, 2);
    QVERIFY2(r.err.contains("--submission and --no-report contradict each other"),
             qPrintable(r.err));
    // The refusal must come before the submission file is created.
    QVERIFY(!QFileInfo::exists(path("s.xml")));
}

// The guiless main runs on QCoreApplication, so the suite needs no display.
QTEST_GUILESS_MAIN(TestCliSubmission)
#include "tst_cli_submission.moc"
