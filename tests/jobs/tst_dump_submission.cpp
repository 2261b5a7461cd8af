// A dump's submission XML: it parses, and what it says is what the report's
// facts say (hashes, size, header fields, dumper, tool, date); fields the
// program cannot know stay empty; the catalogue's knowledge of the dump is
// said in it. No device needed.
#include "dump_facts.h"
#include "dump_submission.h"
#include "header_fields.h"
#include "n64_image.h"
#include "rom_image.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The 64-bit type keeps every product with it in 64 bits: 8 * MIB is 8388608 as a qint64, the type
// in which the results count their bytes.
constexpr qint64 MIB = qint64(1024) * 1024;

// A whole dump of a cartridge whose header gives code, version 3, and a
// name with XML's own characters in it.
JobResult dump_of(const QString &file, const QByteArray &code) {
    // Nothing is written to disk here: file is only a path, so a test that needs the dump to exist
    // writes it itself. The header has only CART_HEADER_SIZE bytes, although the result speaks of
    // 8 MiB.
    JobResult r;
    r.outcome = JobOutcome::Success;
    r.dump.file = file;
    r.bytes_done = r.total = 8 * MIB;
    r.dump.file_order = ByteOrder::Z64;
    r.dump.header = make_rom(CART_HEADER_SIZE, code, "A<B>&\"C'");
    // Set after make_rom(), whose result replaces the whole header and would wipe an earlier
    // version byte.
    r.dump.header[ROM_VERSION_OFFSET] = 3;
    r.dump.passes = 2;
    r.dump.proof = DumpProof::SecondRead;
    // Looked up, but with the match left at its default: a dump the catalogue does not know.
    // catalogued_dump_is_said() fills in the match on top of this.
    r.dump.looked_up = true;
    DumpReport &m = r.dump.report;
    m.program = "Molvane 1.0 (molvane-cli)";
    m.tool = "Molvane";
    m.tool_version = "1.0";
    m.dumper = "Zoë <&>";
    m.os = "Test OS";
    // One minute before midnight UTC: a date taken in a time zone east of it would come out as
    // 2024-05-07, so the expected 2024-05-06 also pins the zone.
    m.started = QDateTime(QDate(2024, 5, 6), QTime(23, 59, 0), Qt::UTC);
    // Given by position: CRC32, MD5, SHA-1, SHA-256, of 8, 32, 40 and 64 hex digits. The CRC32 is
    // in upper case on purpose, since the XML has to show it in lower case.
    m.hashes = {"0A1B2C3D", "00112233445566778899aabbccddeeff",
                "0123456789abcdef0123456789abcdef01234567",
                "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"};
    return r;
}

// Every element's attributes, by element name; fails on any XML error.
QMap<QString, QXmlStreamAttributes> parse(const QByteArray &xml, QStringList &path_seen) {
    // A name that occurs twice keeps only its last attributes here; path_seen gets an entry for
    // each occurrence, so a repeated element shows there.
    QMap<QString, QXmlStreamAttributes> out;
    QXmlStreamReader reader(xml);
    QStringList stack;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            stack << reader.name().toString();
            path_seen << stack.join('/');
            out.insert(reader.name().toString(), reader.attributes());
        } else if (reader.isEndElement()) {
            stack.removeLast();
        }
    }
    // atEnd() is also true once the reader meets an error, so the loop ends the same way for good
    // and broken XML. The error goes into path_seen, where a caller that compares the paths, or
    // searches them for ERROR, fails on it.
    if (reader.hasError())
        path_seen << "ERROR: " + reader.errorString();
    return out;
}

} // namespace

// The header field helpers are tested directly from a table of codes; the other tests build a
// result with dump_of() and hand it to submission_xml(), catalogued_note() or write_submission().
// Each test makes its own result and, where it writes, its own folder, so their order does not
// matter.
class TestDumpSubmission : public QObject {
    Q_OBJECT
private slots:
    void header_fields_data();
    void header_fields();
    void xml_says_the_reports_facts();
    void catalogued_dump_is_said();
    void writes_into_a_folder_without_replacing();
    void refuses_a_dump_without_hashes();
};

void TestDumpSubmission::header_fields_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("revision");
    QTest::addColumn<QString>("serial");
    QTest::newRow("Japan, first release") << "NSMJ" << 0 << "Japan"
                                          << "Rev 0"
                                          << "NUS-NSMJ";
    QTest::newRow("USA") << "NSME" << 1 << "USA"
                         << "Rev 1"
                         << "NUS-NSME";
    QTest::newRow("Europe") << "NSMP" << 2 << "Europe"
                            << "Rev 2"
                            << "NUS-NSMP";
    QTest::newRow("Germany") << "NSMD" << 0 << "Germany"
                             << "Rev 0"
                             << "NUS-NSMD";
    QTest::newRow("Australia") << "NSMU" << 0 << "Australia"
                               << "Rev 0"
                               << "NUS-NSMU";
    QTest::newRow("disk's cartridge") << "CFZE" << 0 << "USA"
                                      << "Rev 0"
                                      << "NUS-CFZE";
    // A code no region is known for shows as itself; a disk's code or a
    // homebrew code spells no cartridge serial.
    QTest::newRow("unknown country") << "NSMZ" << 0 << "0x5A"
                                     << "Rev 0"
                                     << "NUS-NSMZ";
    // The zero character is appended as a QChar because a plain string literal would end at it.
    // The code must still have four characters, as header_fields() reads the one at index 3.
    QTest::newRow("no letter") << QString("NSM") + QChar(0) << 0 << "0x00"
                               << "Rev 0"
                               << "";
    QTest::newRow("disk") << "DMGJ" << 0 << "Japan"
                          << "Rev 0"
                          << "";
    // The fourth character is a space, hence 0x20, and 255 is the highest version a single byte
    // holds.
    QTest::newRow("homebrew") << "ED  " << 255 << "0x20"
                              << "Rev 255"
                              << "";
}

void TestDumpSubmission::header_fields() {
    QFETCH(QString, code);
    QFETCH(int, version);
    QFETCH(QString, region);
    QFETCH(QString, revision);
    QFETCH(QString, serial);
    // The region hangs on the code's fourth character alone: "NSMJ" gives 'J' and so Japan, while
    // 'Z' has no region and shows as its value, 0x5A.
    QCOMPARE(region_text(uint8_t(code.at(3).unicode())), region);
    QCOMPARE(revision_text(uint8_t(version)), revision);
    QCOMPARE(media_serial(code), serial);
}

void TestDumpSubmission::xml_says_the_reports_facts() {
    const JobResult job = dump_of("/tmp/some/Game (x).z64", "NLCE");
    QStringList seen;
    const QMap<QString, QXmlStreamAttributes> xml = parse(submission_xml(job), seen);
    // The exact list checks nesting, order and repeats at once, and a parse error would add an
    // entry that breaks it.
    QCOMPARE(seen, QStringList({"datafile", "datafile/game", "datafile/game/archive",
                                "datafile/game/source", "datafile/game/source/details",
                                "datafile/game/source/serials", "datafile/game/source/file"}));

    const QJsonObject facts = dump_facts_json(job);
    const QJsonObject report = facts["report"].toObject();
    const QJsonObject header = report["header"].toObject();
    const QJsonObject hashes = report["hashes"].toObject();
    const QXmlStreamAttributes file = xml["file"];
    // JSON numbers are doubles, and the default format would print 8388608 as 8.38861e+06; 'f'
    // with no decimals gives the plain digits.
    QCOMPARE(file.value("size").toString(), QString::number(report["size"].toDouble(), 'f', 0));
    QCOMPARE(file.value("crc32").toString(), hashes["crc32"].toString().toLower());
    QCOMPARE(file.value("md5").toString(), hashes["md5"].toString());
    QCOMPARE(file.value("sha1").toString(), hashes["sha1"].toString());
    QCOMPARE(file.value("sha256").toString(), hashes["sha256"].toString());
    QCOMPARE(file.value("serial").toString(), header["game_code"].toString());
    QCOMPARE(file.value("extension").toString(), QString("z64"));
    QCOMPARE(file.value("forcename").toString(), QString("Game (x)"));
    QCOMPARE(file.value("format").toString(), QString("BigEndian"));

    // The reader undoes the escaping, so the name comes back whole only if its markup characters
    // were escaped. The literal is checked besides the report's value because a mistake shared by
    // both would pass the comparison between them.
    QCOMPARE(xml["archive"].value("name").toString(), QString("A<B>&\"C'"));
    QCOMPARE(xml["archive"].value("name").toString(), header["name"].toString());
    QCOMPARE(xml["archive"].value("region").toString(), header["region"].toString());
    QCOMPARE(xml["archive"].value("region").toString(), QString("USA"));
    QCOMPARE(xml["archive"].value("version").toString(), header["revision"].toString());
    QCOMPARE(xml["serials"].value("media_serial1").toString(), header["media_serial"].toString());
    QCOMPARE(xml["serials"].value("media_serial1").toString(), QString("NUS-NLCE"));

    const QXmlStreamAttributes details = xml["details"];
    QCOMPARE(details.value("dumper").toString(), report["dumper"].toString());
    QCOMPARE(details.value("dumper").toString(), QString("Zoë <&>"));
    QCOMPARE(details.value("tool").toString(), QString("Molvane 1.0"));
    QCOMPARE(details.value("dumpdate").toString(), QString("2024-05-06"));
    QCOMPARE(details.value("region").toString(), QString("USA"));
    QCOMPARE(details.value("comment1").toString(), QString());
    // What the header cannot say is left for the submitter.
    QVERIFY(xml["archive"].hasAttribute("languages"));
    // value() is empty for a missing attribute too, which is why hasAttribute() is asked first:
    // the field has to be present and blank.
    QCOMPARE(xml["archive"].value("languages").toString(), QString());
    QCOMPARE(xml["serials"].value("pcb_serial").toString(), QString());
    QCOMPARE(xml["serials"].value("media_serial2").toString(), QString());
}

void TestDumpSubmission::catalogued_dump_is_said() {
    JobResult job = dump_of("/tmp/g.z64", "NLCJ");
    job.dump.match.kind = MatchKind::Sha1;
    job.dump.match.order = ByteOrder::Z64;
    job.dump.match.entry.name = "Speed Race (Japan)";
    job.dump.match.entry.source = "built-in";
    QStringList seen;
    const QMap<QString, QXmlStreamAttributes> xml = parse(submission_xml(job), seen);
    QVERIFY2(!seen.join(' ').contains("ERROR"), qPrintable(seen.join('\n')));
    QCOMPARE(catalogued_note(job),
             QString("The catalogue already knows this dump as \"Speed Race (Japan)\" (built-in)"));
    QCOMPARE(xml["details"].value("comment1").toString(), catalogued_note(job));
    // The match stays filled in; without a lookup it must still yield no note.
    job.dump.looked_up = false;
    QCOMPARE(catalogued_note(job), QString());
}

void TestDumpSubmission::writes_into_a_folder_without_replacing() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const JobResult job = dump_of(dir.filePath("Game.z64"), "NLCJ");
    QVERIFY(write_file(dir.filePath("Game.xml"), "not ours"));
    QString written;
    // An empty return means success, and written receives the path chosen. Given a folder, the
    // name comes from the dump, and as Game.xml is taken the next free one is Game (2).xml.
    QCOMPARE(write_submission(job, dir.path(), written), QString());
    QCOMPARE(QFileInfo(written).fileName(), QString("Game (2).xml"));
    QCOMPARE(read_file(dir.filePath("Game.xml")), QByteArray("not ours"));
    QCOMPARE(read_file(written), submission_xml(job));
    // A file named by the user is replaced; the dump itself never is.
    QCOMPARE(write_submission(job, dir.filePath("Game.xml"), written), QString());
    QCOMPARE(read_file(dir.filePath("Game.xml")), submission_xml(job));
    // The dump is created only now, so that the refusal below has real contents to protect.
    QVERIFY(write_file(job.dump.file, "rom"));
    QVERIFY(!write_submission(job, job.dump.file, written).isEmpty());
    // The path left by the previous successful call must be cleared on failure, or a caller could
    // take it for the file just written.
    QCOMPARE(written, QString());
    QCOMPARE(read_file(job.dump.file), QByteArray("rom"));
}

void TestDumpSubmission::refuses_a_dump_without_hashes() {
    QTemporaryDir dir;
    JobResult job = dump_of(dir.filePath("Game.z64"), "NLCJ");
    job.dump.report.hashes = FileHashes();
    QString written;
    QVERIFY(!write_submission(job, dir.filePath("s.xml"), written).isEmpty());
    // The refusal must leave no file behind, not even an empty one.
    QVERIFY(!QFileInfo::exists(dir.filePath("s.xml")));
}

QTEST_GUILESS_MAIN(TestDumpSubmission)
#include "tst_dump_submission.moc"
