// The Info report's blocks, with and without a device, as its worker passes
// them on, and the worker's result.
#include "info_report.h"
#include "job_results.h"
#include "job_support.h"

#include "device.h"
#include "devsim_fixture.h"
#include "rom_image.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

namespace {

const QString SEPARATOR = QStringLiteral("<separator>");

} // namespace

Q_DECLARE_METATYPE(InfoOutcome)

class InfoReportTest : public QObject {
    Q_OBJECT
private slots:
    void report_data();
    void report();
    void no_device_data();
    void no_device();
    void failed_header_read_is_not_guessed();
};

void InfoReportTest::report_data() {
    QTest::addColumn<QByteArray>("code");   // "" for a header in neither byte order
    QTest::addColumn<bool>("byte_swapped"); // image file order
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QStringList>("cart_blocks");
    QTest::addColumn<InfoOutcome>("outcome");

    QTest::newRow("table cartridge, big-endian image")
        << QByteArray("NGEJ") << false << false
        << QStringList{"--Game cart information--",
                       "Title: GoldenEye 007",
                       "SERIAL: NUS-NGEJ",
                       "YEAR: 19970823",
                       "SIZE: 12288KB",
                       "Catalogue: GoldenEye 007 (Japan) (12288KB); GoldenEye 007 (Japan) "
                       "(Switch Online) (12288KB)"}
        << InfoOutcome::Identified;
    QTest::newRow("table cartridge, byte-swapped image, translated")
        << QByteArray("NGEJ") << true << true
        << QStringList{"[--Game cart information--]",
                       "[Title: ]GoldenEye 007",
                       "[SERIAL: ]NUS-NGEJ",
                       "[YEAR: ]19970823",
                       "[SIZE: ]12288[KB]",
                       "[Catalogue: ]GoldenEye 007 (Japan) (12288KB); GoldenEye 007 (Japan) "
                       "(Switch Online) (12288KB)"}
        << InfoOutcome::Identified;
    // A code the game table lacks but the catalogue knows: the catalogue
    // gives the size the report cannot.
    QTest::newRow("not in table, catalogued")
        << QByteArray("NSME") << false << false
        << QStringList{"--Game cart information--",
                       "Title: MOLVANE TEST        ",
                       "SERIAL: Unknow",
                       "YEAR: Unknow",
                       "SIZE: Unknow",
                       "Catalogue: Super Mario 64 (USA) (8192KB)"}
        << InfoOutcome::NotInTable;
    QTest::newRow("not in table") << QByteArray("ZZZJ") << false << false
                                  << QStringList{"--Game cart information--",
                                                 "Title: MOLVANE TEST        ", "SERIAL: Unknow",
                                                 "YEAR: Unknow", "SIZE: Unknow"}
                                  << InfoOutcome::NotInTable;
    // Only the size's "Unknow" is the window's text; the other two are values.
    QTest::newRow("not in table, translated")
        << QByteArray("ZZZJ") << true << true
        << QStringList{"[--Game cart information--]", "[Title: ]MOLVANE TEST        ",
                       "[SERIAL: ]Unknow", "[YEAR: ]Unknow", "[SIZE: ][Unknow]"}
        << InfoOutcome::NotInTable;
    QTest::newRow("header in neither order")
        << QByteArray() << false << false << QStringList{"Can not detected cartridge info\n"}
        << InfoOutcome::NotRecognised;
    QTest::newRow("header in neither order, translated")
        << QByteArray() << false << true << QStringList{"[Can not detected cartridge info\n]"}
        << InfoOutcome::NotRecognised;
}

void InfoReportTest::report() {
    QFETCH(QByteArray, code);
    QFETCH(bool, byte_swapped);
    QFETCH(bool, translated);
    QFETCH(QStringList, cart_blocks);
    QFETCH(InfoOutcome, outcome);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray rom = make_rom(1024 * 1024, code.isEmpty() ? QByteArray("NGEJ") : code);
    if (code.isEmpty())
        rom.replace(0, 4, QByteArray(4, char(0xFF)));
    const QString image = dir.filePath(byte_swapped ? "cart.v64" : "cart.z64");
    QVERIFY(write_file(image, byte_swapped ? to_order(rom, RomOrder::ByteSwapped) : rom));
    DEVSIM_MOUNT(m, QStringList({"--rom", image}));
    MarkingTranslator marker("Gui");
    if (translated)
        QCoreApplication::installTranslator(&marker);

    const InfoRun report = run_info_thread();

    QCoreApplication::removeTranslator(&marker);
    const QString name = report.result.device_name;
    QVERIFY2(name.startsWith("N64") || name.startsWith("GEN"), qPrintable(name));
    const auto mark = [&](const QString &text) { return translated ? "[" + text + "]" : text; };
    QStringList expected{mark("--Device information--"), mark("Device: ") + name, QString(),
                         QString()};
    expected << cart_blocks << SEPARATOR;
    QCOMPARE(report.blocks, expected);
    QCOMPARE(report.outcome, outcome);
    // A header in neither order fails the report, with its line as the cause;
    // a recognised one is what the worker hands on.
    const bool recognised = outcome != InfoOutcome::NotRecognised;
    QCOMPARE(job_ending(report.result), recognised ? QStringLiteral("Success 0/0: ")
                                                   : "Failed 0/0: " + cart_blocks.last().trimmed());
    QCOMPARE(report.result.info.outcome, outcome);
    if (recognised)
        QVERIFY(cart_blocks.contains(mark("SERIAL: ") + report.result.info.cartridge.serial));
    else
        QVERIFY(report.result.info.cartridge.serial.isEmpty());

    // Initialisation, a window read with no command before it, then the
    // header read twice at the start of the cartridge.
    QStringList exchange;
    for (const QJsonObject &ev : m.trace()) {
        const QString kind = ev.value("ev").toString();
        if (kind == "cmd")
            exchange << QStringLiteral("%1@%2")
                            .arg(ev.value("name").toString())
                            .arg(qint64(ev.value("addr").toDouble()), 0, 16);
        else if (kind == "read" && ev.value("file").toString() == "DUMP.ROM")
            exchange << QStringLiteral("read %1 %2")
                            .arg(ev.value("file").toString())
                            .arg(ev.value("count").toInt());
    }
    QCOMPARE(exchange, QStringList({"CMD_INIT@0", "CMD_READ@10000000", "read DUMP.ROM 2048",
                                    "read DUMP.ROM 1024", "CMD_READ@10000000", "read DUMP.ROM 1024",
                                    "CMD_READ@10000000", "read DUMP.ROM 1024"}));
}

void InfoReportTest::no_device_data() {
    QTest::addColumn<bool>("translated");
    QTest::newRow("source texts") << false;
    QTest::newRow("translated in the Gui context") << true;
}

// A volume with a fitting label but no device files behind it is not a device:
// the report is the one line, with no separator.
void InfoReportTest::no_device() {
    QFETCH(bool, translated);
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    const EnvGuard env("MOLVANE_VOLUMES", "N64NONE=" + empty.path().toUtf8());
    MarkingTranslator marker("Gui");
    if (translated)
        QCoreApplication::installTranslator(&marker);

    const InfoRun report = run_info_thread();

    QCoreApplication::removeTranslator(&marker);
    const QString line = QStringLiteral("Can not found device.");
    QCOMPARE(report.blocks, QStringList{translated ? "[" + line + "]" : line});
    QCOMPARE(report.outcome, InfoOutcome::NoDevice);
    QCOMPARE(job_ending(report.result), "Failed 0/0: " + report.blocks.first());
    QVERIFY(QDir(empty.path()).isEmpty()); // nothing was sent
}

// The stream read before the header read leaves bytes in the buffer; when the
// header read itself fails, those bytes must not be taken for the header. The
// image carries a second, valid header right where that stream read lands.
void InfoReportTest::failed_header_read_is_not_guessed() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray rom = make_rom(1024 * 1024, "NGEJ");
    rom.replace(2048, 64, rom.left(64));
    QVERIFY(write_file(dir.filePath("cart.z64"), rom));
    // Window reads: the firmware, the initialisation's, the stream read, then the
    // header read, which fails.
    DEVSIM_MOUNT(m,
                 QStringList({"--rom", dir.filePath("cart.z64"), "--fault-read-error-after", "3"}));
    const InfoRun report = run_info_thread();
    QVERIFY2(report.blocks.size() >= 6, qPrintable(report.blocks.join('|')));
    QCOMPARE(report.blocks.mid(4), QStringList({"Can not detected cartridge info\n", SEPARATOR}));
    QCOMPARE(report.outcome, InfoOutcome::NotRecognised);
    QCOMPARE(job_ending(report.result),
             QStringLiteral("Failed 0/0: Can not detected cartridge info"));
}

QTEST_GUILESS_MAIN(InfoReportTest)
#include "tst_info_report.moc"
