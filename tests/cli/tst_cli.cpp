// molvane-cli end to end: the real executable against the emulator. Ctrl-C
// is in tst_cli_interrupt.cpp.
#include "cli_run.h"
#include "devsim_fixture.h"
#include "forged_boot.h"
#include "rom_image.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

#include <memory>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

using namespace cli_test;

namespace {

// A user DAT listing one dump, in the clrmamepro text format.
QByteArray dat_for(const QByteArray &big_endian, const QByteArray &game) {
    // The hash is of the bytes in z64 order whatever order a dump is written in, so one entry
    // serves z64, v64 and n64 files alike; the CLI then reports the match as "SHA-1, z64 order".
    // The entry carries a size and a SHA-1 but no CRC-32 or MD5, so nothing weaker can stand in
    // for the match.
    const QByteArray sha1 = QCryptographicHash::hash(big_endian, QCryptographicHash::Sha1).toHex();
    // The name goes between the quotes unescaped: a game name holding a double quote would end the
    // string early and change what the DAT says. Control characters pass through as they are,
    // which json_keeps_outside_text_as_it_is relies on.
    return "clrmamepro (\n\tname \"Mine\"\n)\n\ngame (\n\tname \"" + game + "\"\n\trom ( name \"" +
           game + ".z64\" size " + QByteArray::number(big_endian.size()) + " sha1 " + sha1 +
           " )\n)\n";
}

} // namespace

// QtTest runs the private slots in the order they are declared here, and calls a slot once per row
// when a slot of the same name with _data exists. The tests share one temporary folder and the
// process environment, so a test that changes either must use file names of its own and undo what
// it sets.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    // A failure in initTestCase keeps QtTest from running the tests at all, so none of them has to
    // check the shared folder again.
    void initTestCase() { QVERIFY(dir.isValid()); }
    void info();
    void info_exit_status_data();
    void info_exit_status();
    void dump_verifies_the_file();
    void flash_with_check_data();
    void flash_with_check();
    void flash_compares_first_data();
    void flash_compares_first();
    void compare_data();
    void compare();
    void compare_on_a_flaky_contact_data();
    void compare_on_a_flaky_contact();
    void compare_refuses_what_no_cartridge_holds_data();
    void compare_refuses_what_no_cartridge_holds();
    void dump_proof_data();
    void dump_proof();
    void dump_into_a_folder_data();
    void dump_into_a_folder();
    void dump_report_data();
    void dump_report();
    void dump_report_keeps_other_files_data();
    void dump_report_keeps_other_files();
    void dump_report_is_never_the_dump_data();
    void dump_report_is_never_the_dump();
    void flash_with_a_patch();
    void flash_mismatch_fails_data();
    void flash_mismatch_fails();
    void dump_that_fails_its_checks_data();
    void dump_that_fails_its_checks();
    void no_device();
    void usage_errors();
    void usage_errors_in_json_data();
    void usage_errors_in_json();
    void options_go_with_their_commands_data();
    void options_go_with_their_commands();
    void json_carries_the_same_lines();
    void json_keeps_outside_text_as_it_is();
    void verify_command();
    void patch_command();
    void patch_out_follows_the_dump_rules_data();
    void patch_out_follows_the_dump_rules();
    void verify_in_both_languages_data();
    void verify_in_both_languages();
    void catalogued_code_sizes_the_dump_data();
    void catalogued_code_sizes_the_dump();
    void bad_dat_is_a_usage_error();
    void dump_onto_the_device_is_refused_data();
    void dump_onto_the_device_is_refused();
    void device_that_stops_answering();

private:
    // Lives as long as the test object and is deleted with it, so files stay from one row and one
    // test to the next. A test that asserts a file is absent needs a name that nothing else here
    // writes, such as never.v64 or absent.z64.
    QTemporaryDir dir;
    // Builds a name in the shared folder; it creates nothing.
    QString path(const QString &name) const { return dir.filePath(name); }
};

void TestCli::info() {
    const QByteArray rom = make_rom(4 * 1024 * 1024, "NLCJ");
    QVERIFY(write_file(path("info.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("info.z64")});
    const Run r = run_cli({"info"});
    QCOMPARE(r.exit_code, 0);
    const QStringList lines = job_lines(r.out);
    QVERIFY2(lines.size() >= 7, qPrintable(r.out));
    QCOMPARE(lines[0], QStringLiteral("--Device information--"));
    QVERIFY(lines[1].startsWith("Device: N64"));
    QCOMPARE(lines[2], QStringLiteral("--Game cart information--"));
    QCOMPARE(lines[4], QStringLiteral("SERIAL: NUS-NLCJ"));
    QCOMPARE(lines[5], QStringLiteral("YEAR: 19980529"));
    // The size is looked up by game code, not measured: a cartridge of the same 4 MiB with the
    // code ZZZJ reports "SIZE: Unknow" in info_exit_status.
    QCOMPARE(lines[6], QStringLiteral("SIZE: 4096KB"));
    QVERIFY(lines.last().startsWith("-----"));
}

void TestCli::info_exit_status_data() {
    QTest::addColumn<QByteArray>("code"); // "" for a header in neither byte order
    QTest::addColumn<bool>("device_found");
    QTest::addColumn<QString>("line"); // shows which report this was
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("outcome");
    // An identified cartridge and one missing from the table both exit 0: a header that could be
    // read is a success even where the size is unknown. An unreadable header and a missing device
    // both exit 1, so the line column is what tells those two apart.
    QTest::newRow("identified") << QByteArray("NLCJ") << true << "SIZE: 4096KB" << 0 << "success";
    QTest::newRow("not in table") << QByteArray("ZZZJ") << true << "SIZE: Unknow" << 0 << "success";
    QTest::newRow("not recognised")
        << QByteArray() << true << "Can not detected cartridge info" << 1 << "failure";
    QTest::newRow("no device") << QByteArray("NLCJ") << false << "Can not found device." << 1
                               << "failure";
}

// The exit status follows the report's outcome, with and without --json.
void TestCli::info_exit_status() {
    QFETCH(QByteArray, code);
    QFETCH(bool, device_found);
    QFETCH(QString, line);
    QFETCH(int, exit_code);
    QFETCH(QString, outcome);
    // An empty code cannot be built as such, so that row starts from a valid NLCJ image and has
    // its first word overwritten with FF below. That word decides the byte order, and without one
    // the code further on is not read.
    QByteArray rom = make_rom(4 * 1024 * 1024, code.isEmpty() ? QByteArray("NLCJ") : code);
    if (code.isEmpty())
        rom.replace(0, 4, QByteArray(4, char(0xFF)));
    QVERIFY(write_file(path("outcome.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("outcome.z64")});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The emulator is mounted in this row too; the child is merely pointed at a volume whose label
    // and path fit no device. The change is made in the copy handed to the child, so this process
    // keeps its own environment.
    if (!device_found)
        env.insert("MOLVANE_VOLUMES", "OTHER=/nonexistent");

    const Run plain = run_cli({"info"}, 120000, env);
    QVERIFY2(plain.out.contains(line), qPrintable(plain.out));
    QCOMPARE(plain.exit_code, exit_code);

    // The same cartridge and environment again, so a difference between the two runs can come only
    // from --json. The object repeats the exit status as a field, and it must equal the one the
    // process really ends with.
    const Run json = run_cli({"--json", "info"}, 120000, env);
    QCOMPARE(json.exit_code, exit_code);
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(o["outcome"].toString(), outcome);
    QCOMPARE(o["exit_status"].toInt(), exit_code);
}

// Runs one dump with the default options and checks both the file and what the run says of it. The
// file is compared byte for byte, so a wrong order, a missing chunk or extra bytes at the end all
// fail here.
void TestCli::dump_verifies_the_file() {
    const QByteArray rom = make_rom(4 * 1024 * 1024, "NLCJ");
    QVERIFY(write_file(path("dump-src.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("dump-src.z64")});
    const Run r = run_cli({"dump", path("dump-out.v64")});
    // An exit status of 0 covers the checks of the finished file as well as the transfer: a file
    // that is written whole but fails its checks ends with 3, as dump_that_fails_its_checks shows.
    QCOMPARE(r.exit_code, 0);
    // The device delivers 16-bit words low byte first: the file is the v64 order.
    QCOMPARE(read_file(path("dump-out.v64")), to_order(rom, RomOrder::ByteSwapped));
    const QStringList lines = job_lines(r.out);
    QVERIFY2(lines.contains("Dump rom success!"), qPrintable(r.out));
    QVERIFY(lines.contains(">Success!"));
    QVERIFY(lines.contains("Byte order: v64 (byte-swapped)"));
    // Exactly one such line is expected, so the boot code must be reported and must not be
    // reported twice.
    QCOMPARE(lines.filter("Boot code: unknown").size(), 1); // synthetic boot region
    // This checks the form of the line, 32 lower-case hex digits; the value itself is compared in
    // json_carries_the_same_lines.
    QVERIFY(lines.filter(QRegularExpression("^MD5: [0-9a-f]{32}$")).size() == 1);
    // Progress goes to standard error, a line per 10 % when it is not a terminal.
    QVERIFY2(r.err.contains("progress: 100%"), qPrintable(r.err));
}

void TestCli::flash_with_check_data() {
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("option"); // empty: the default
    QTest::addColumn<bool>("read_back");
    // The first and last rows flash the same image and differ only in the option, so their read
    // counts show what --no-check leaves out. The middle row shows that --check spells out the
    // default, and that a v64 file ends up on the cartridge in z64 order.
    QTest::newRow("80 37 image, default") << int(RomOrder::BigEndian) << QString() << true;
    QTest::newRow("37 80 image, --check") << int(RomOrder::ByteSwapped) << "--check" << true;
    QTest::newRow("80 37 image, --no-check") << int(RomOrder::BigEndian) << "--no-check" << false;
}

// Every chunk is read back unless --no-check says otherwise.
void TestCli::flash_with_check() {
    QFETCH(int, order);
    QFETCH(QString, option);
    QFETCH(bool, read_back);
    const QByteArray rom = make_rom(1024 * 1024, "NZSJ", "FLASH TEST", 7);
    // The names carry the order, so the two z64 rows share an image and a saved file. That works
    // because each row writes its image afresh before the run and compares the saved file after
    // its own unmount.
    const QString image = path(QStringLiteral("flash-%1.bin").arg(order));
    QVERIFY(write_file(image, to_order(rom, RomOrder(order))));
    const QString saved = path(QStringLiteral("saved-%1.z64").arg(order));
    DEVSIM_MOUNT(m, QStringList({"--flash", "--flash-size", "4194304", "--save", saved}));
    QStringList args{"flash", image};
    // The option is appended only when there is one: an empty string would reach the CLI as a
    // second file name, and flash takes one.
    if (!option.isEmpty())
        args << option;
    const Run r = run_cli(args);
    QCOMPARE(r.exit_code, 0);
    QVERIFY2(job_lines(r.out).contains(">Success!"), qPrintable(r.out));
    QVERIFY(!r.out.contains("Check error"));
    // init's read, the ID block (read twice, and once more where the last
    // chunk goes: a 4 MiB chip's ID tells no size), the comparison's two
    // reads of every chunk, then one read-back per chunk.
    int reads = 0;
    // Only block reads count. The single-word reads that poll an erase are logged as
    // CMD_READ_WORD, and their number depends on how long the erase takes.
    for (const QJsonObject &c : m.commands())
        reads += c.value("name").toString() == QLatin1String("CMD_READ") ? 1 : 0;
    // With a 1 MiB image there are 1048576 / 131072 = 8 chunks. The fixed part is 4 reads (one by
    // init, three of the ID block), the comparison adds 16 and the read-back 8, so 28 reads are
    // expected by default and 20 with --no-check. A change in how often the ID is read changes the
    // 4.
    QCOMPARE(reads, 4 + 2 * (rom.size() / CHUNK) + (read_back ? rom.size() / CHUNK : 0));
    // The tests that use --save unmount before they read the saved file, and the command list is
    // taken before the unmount. Keep that order when adding checks.
    QVERIFY(m.unmount());
    // The chip holds 4 MiB and the image 1 MiB, so just the first quarter of the saved file is
    // compared. It must equal the z64 bytes even where the file flashed was v64.
    QCOMPARE(read_file(saved).left(rom.size()), rom);
}

// A patch applied in memory: the cartridge gets the patched image, no file is
// written; a patch that does not apply sends nothing to the device.
void TestCli::dump_into_a_folder_data() {
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("dat_name"); // the DAT entry listing the cartridge; empty: none
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("order"); // RomOrder of the file
    // Characters that are no use in a file name are replaced: the colon becomes " -" and the slash
    // "-", so "Game: Act 1/2 (USA)" gives "Game - Act 1-2 (USA)".
    QTest::newRow("named by the DAT's entry")
        << QByteArray("NLCJ") << "Game: Act 1/2 (USA)" << QStringList() << "Game - Act 1-2 (USA)"
        << ".z64" << int(RomOrder::BigEndian);
    QTest::newRow("known to the game table only")
        << QByteArray("NLCJ") << QString() << QStringList() << "Super Speed Race 64 (NUS-NLCJ)"
        << ".z64" << int(RomOrder::BigEndian);
    // The stem stands here as the header spells it, colon included; the test turns it into the
    // expected file name, "FOLDER - TEST (NZQE)".
    QTest::newRow("unknown: the header's name and code, --order v64")
        << QByteArray("NZQE") << QString() << QStringList{"--order", "v64"} << "FOLDER: TEST (NZQE)"
        << ".v64" << int(RomOrder::ByteSwapped);
    QTest::newRow("--order n64") << QByteArray("NLCJ") << QString() << QStringList{"--order", "n64"}
                                 << "Super Speed Race 64 (NUS-NLCJ)"
                                 << ".n64" << int(RomOrder::LittleEndian);
}

// A folder as the destination: the dump names itself there from the
// catalogue (the header when nothing catalogues it) in the order asked for,
// and a second dump of the same cartridge takes " (2)" instead of replacing
// the first, for the dump and its report alike.
void TestCli::dump_into_a_folder() {
    QFETCH(QByteArray, code);
    QFETCH(QString, dat_name);
    QFETCH(QStringList, options);
    QFETCH(QString, stem);
    QFETCH(QString, extension);
    QFETCH(int, order);
    // Does to the expected stem what the CLI does to the header's name. The other rows have no
    // colon in their stems, so they pass through unchanged.
    stem.replace(':', " -"); // the header's name as a file name
    const QByteArray rom = make_rom(4 * 1024 * 1024, code, "FOLDER: TEST", 5);
    QVERIFY(write_file(path("folder-cart.z64"), rom));
    // The DAT is written for every row but passed only where dat_name is set; in the other rows
    // its entry, which would have an empty name, is never seen by the CLI.
    QVERIFY(write_file(path("folder.dat"), dat_for(rom, dat_name.toUtf8())));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("folder-cart.z64")});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QStringList args{"--json", "dump", folder.path(), "--passes", "1"};
    if (!dat_name.isEmpty())
        args << "--dat" << path("folder.dat");
    QStringList made;
    // The same command runs twice into the same folder. The first run finds it empty and takes the
    // plain name; the second finds that name in use and must take " (2)" for both of its files.
    for (const QString &copy : {QString(), QStringLiteral(" (2)")}) {
        const Run r = run_cli(args + options);
        QCOMPARE(r.exit_code, 0);
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        // The file name is the CLI's own choice, so it is reported in saved_as. A dump given a
        // file name reports it in "file" instead, as dump_report_is_never_the_dump shows.
        const QString dump = folder.filePath(stem + copy + extension);
        QCOMPARE(o.value("saved_as").toString(), dump);
        QCOMPARE(o.value("report").toObject().value("file").toString(),
                 folder.filePath(stem + copy + ".txt"));
        const QByteArray file = read_file(dump);
        // The code NLCJ is in the game table, so the dump stops at 4 MiB. NZQE is not, so 64 MiB
        // are read. The check after this one compares the cartridge's own 4 MiB and leaves out
        // what was read beyond them.
        QCOMPARE(file.size(), code == "NLCJ" ? rom.size() : 64 * 1024 * 1024);
        QVERIFY(file.startsWith(to_order(rom, RomOrder(order))));
        made << stem + copy + extension << stem + copy + ".txt";
    }
    // Comparing the full listing shows that there are exactly four files, two dumps and two
    // reports: nothing was replaced, and no .partial file was left behind. The list is sorted
    // because QDir returns its entries by name, with " (2)" before the plain name since a space
    // sorts before a dot.
    made.sort();
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), made);
}

void TestCli::dump_report_data() {
    QTest::addColumn<QString>("extension");
    QTest::newRow("z64") << ".z64";
    QTest::newRow("v64") << ".v64";
    QTest::newRow("n64") << ".n64";
}

// The report beside a dump holds every field, and its hashes are those of
// the file as written, whatever its order; --json carries the same.
void TestCli::dump_report() {
    QFETCH(QString, extension);
    const QByteArray rom = make_rom(4 * 1024 * 1024, "NLCJ", "REPORTED", 8);
    QVERIFY(write_file(path("report-cart.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("report-cart.z64")});
    const QString dump = path("reported" + extension);
    const Run r = run_cli({"--json", "dump", dump});
    QCOMPARE(r.exit_code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QByteArray file = read_file(dump);
    QCOMPARE(file.size(), rom.size());
    // The width of 8 and the zero fill matter for a checksum that begins with zeros: 0x00A1B2C3
    // must read 00A1B2C3, not A1B2C3. The CRC is in upper case, while the MD5 and SHA hashes below
    // are in lower case as toHex gives them.
    const QString crc =
        QStringLiteral("%1")
            .arg(::crc32(0, reinterpret_cast<const Bytef *>(file.constData()), uInt(file.size())),
                 8, 16, QLatin1Char('0'))
            .toUpper();
    // Hashes the file as read back from the disk, not the image the cartridge was built from. For
    // v64 and n64 the two differ, and the report has to describe the file it lies beside.
    const auto hex = [&file](QCryptographicHash::Algorithm a) {
        return QString::fromLatin1(QCryptographicHash::hash(file, a).toHex());
    };
    // The report takes the dump's name with .txt in place of its extension, so all three rows
    // write reported.txt. Each later row can do so because an earlier report may be replaced; a
    // foreign file there would push the report to "reported (2).txt".
    const QString report_path = path("reported.txt");
    const QString text = QString::fromUtf8(read_file(report_path));
    // Each entry is the start of a line, with the column of blanks after the label included. Where
    // the value varies from run to run, such as the time, the rate or the system, the entry ends
    // after the blanks and only the presence of the field is checked.
    const QStringList wanted = {
        "Molvane dump report",
        "Program:           Molvane ",
        "System:            ",
        "Device:            N64 DEVSIM",
        "Date:              20",
        "File:              " + dump,
        "Header name:       REPORTED",
        "Game code:         NLCJ",
        "Version:           ",
        "Header CRC:        ",
        "Title:             Super Speed Race 64",
        "Serial:            NUS-NLCJ",
        "Size:              4194304 bytes (4 MiB)",
        "Byte order:        " + extension.mid(1),
        "CRC-32:            " + crc,
        "MD5:               " + hex(QCryptographicHash::Md5),
        "SHA-1:             " + hex(QCryptographicHash::Sha1),
        "SHA-256:           " + hex(QCryptographicHash::Sha256),
        "Catalogue:         not catalogued",
        "Checks:            passed",
        "Boot code:         ",
        "Header checksum:   ",
        "Passes:            2",
        "Proof:             a second read of the cartridge agreed",
        "Unstable chunks:   none",
        "Time:              ",
        "Rate:              ",
        "Result:            success",
    };
    // The entry must stand at the start of the text or right after a line break, so a label cannot
    // be found in the middle of another line. The end of the line is not anchored: a longer value
    // with the same beginning passes too.
    for (const QString &w : wanted)
        QVERIFY2(text.contains("\n" + w) || text.startsWith(w), qPrintable(w + "\n---\n" + text));
    // The lines are joined because job_lines takes a text; it drops the "FW:" lines as it does for
    // plain output.
    QVERIFY2(job_lines(o.value("lines").toVariant().toStringList().join('\n'))
                 .contains("Report: " + report_path),
             qPrintable(r.out));
    const QJsonObject report = o.value("report").toObject();
    QCOMPARE(report.value("file").toString(), report_path);
    const QJsonObject hashes = report.value("hashes").toObject();
    QCOMPARE(hashes.value("crc32").toString(), crc);
    QCOMPARE(hashes.value("md5").toString(), hex(QCryptographicHash::Md5));
    QCOMPARE(hashes.value("sha1").toString(), hex(QCryptographicHash::Sha1));
    QCOMPARE(hashes.value("sha256").toString(), hex(QCryptographicHash::Sha256));
    const QJsonObject header = report.value("header").toObject();
    QCOMPARE(header.value("game_code").toString(), QStringLiteral("NLCJ"));
    QCOMPARE(header.value("title").toString(), QStringLiteral("Super Speed Race 64"));
    QCOMPARE(report.value("size").toInt(), rom.size());
    QVERIFY(report.value("device").toObject().value("name").toString().startsWith("N64 DEVSIM"));
}

void TestCli::dump_report_keeps_other_files_data() {
    QTest::addColumn<QByteArray>("before"); // what stands at NAME.txt; empty: nothing
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("report");   // where the report goes; empty: nowhere
    QTest::addColumn<bool>("before_kept"); // NAME.txt still holds what it held
    QTest::addColumn<int>("exit_code");
    // What counts is what stands at kept.txt before the dump. Text that does not begin as a report
    // is the user's and stays, so the report moves to "kept (2).txt". Text that begins "Molvane
    // dump report" is an earlier report and is replaced.
    QTest::newRow("a file of the user's is kept: (2)")
        << QByteArray("my notes\n") << QStringList() << "kept (2).txt" << true << 0;
    QTest::newRow("an earlier report is replaced")
        << QByteArray("Molvane dump report\n\nold\n") << QStringList() << "kept.txt" << false << 0;
    // The "@" stands for the row's own folder, which does not exist yet when the rows are built.
    // Naming the file with --report is what permits the user's text to be replaced.
    QTest::newRow("--report PATH: the user's choice replaces")
        << QByteArray("my notes\n") << QStringList{"--report", "@kept.txt"} << "kept.txt" << false
        << 0;
    QTest::newRow("--no-report") << QByteArray() << QStringList{"--no-report"} << QString() << true
                                 << 0;
    // A report that could never be written is a usage error: the cartridge
    // is not read for it.
    QTest::newRow("--report to a folder")
        << QByteArray() << QStringList{"--report", "@"} << QString() << true << 2;
    QTest::newRow("--report into a missing folder")
        << QByteArray() << QStringList{"--report", "@missing/r.txt"} << QString() << true << 2;
}

// A report never takes the place of a file it did not write, unless the user
// named that file.
void TestCli::dump_report_keeps_other_files() {
    QFETCH(QByteArray, before);
    QFETCH(QStringList, options);
    QFETCH(QString, report);
    QFETCH(bool, before_kept);
    QFETCH(int, exit_code);
    const QByteArray rom = make_rom(4 * 1024 * 1024, "NLCJ", "KEPT", 9);
    QVERIFY(write_file(path("kept-cart.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("kept-cart.z64")});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (!before.isEmpty())
        QVERIFY(write_file(folder.filePath("kept.txt"), before));
    // The entries are changed in place, so "@kept.txt" becomes the full path and "@" the folder
    // itself. The error check below reads the path back from this list as options.value(1) and so
    // compares with exactly what the CLI was given.
    for (QString &o : options)
        if (o.startsWith('@'))
            o = folder.filePath(o.mid(1));
    const Run r = run_cli(
        QStringList{"--json", "dump", folder.filePath("kept.z64"), "--passes", "1"} + options);
    QCOMPARE(r.exit_code, exit_code);
    if (exit_code != 0) {
        QVERIFY2(
            r.err.contains("molvane-cli: cannot write the report to '" + options.value(1) + "': "),
            qPrintable(r.err));
        // The refusal comes before the device is used at all: no command was received and no dump
        // was started, so a long read is not spent on a report that cannot be written.
        QVERIFY(m.commands().isEmpty());
        QVERIFY(!QFile::exists(folder.filePath("kept.z64")));
        return;
    }
    QCOMPARE(read_file(folder.filePath("kept.z64")), rom);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QStringList files = QDir(folder.path()).entryList({"*.txt"}, QDir::Files);
    // With --no-report the folder may hold no more text files than it did before, and the JSON
    // object has no "report" field at all, rather than an empty one.
    if (report.isEmpty()) {
        QCOMPARE(files.size(), before.isEmpty() ? 0 : 1);
        QVERIFY(!o.contains("report"));
    } else {
        QVERIFY2(files.contains(report), qPrintable(files.join(", ")));
        // The check reaches as far as "Program:" because the earlier report in the data also
        // begins with the same title and a blank line; "old" follows there. The longer prefix
        // proves that the file was written by this run.
        QVERIFY(read_file(folder.filePath(report)).startsWith("Molvane dump report\n\nProgram:"));
        QCOMPARE(o.value("report").toObject().value("file").toString(), folder.filePath(report));
    }
    // The comparison is tested for both results: where the file should be kept its bytes must be
    // the same, and where it should be replaced they must have changed.
    if (!before.isEmpty())
        QCOMPARE(read_file(folder.filePath("kept.txt")) == before, before_kept);
}

void TestCli::dump_report_is_never_the_dump_data() {
    QTest::addColumn<QString>("dump");      // in the test's folder; empty: the folder itself
    QTest::addColumn<QString>("report");    // in the test's folder
    // Each step is one string of words divided by single blanks, carried out in the order given.
    // The names in a step therefore cannot contain blanks.
    QTest::addColumn<QStringList>("setup"); // "link NAME TARGET", "hard NAME TARGET", "file NAME"
    QTest::addColumn<bool>("refused");
    QTest::newRow("the dump") << "d.z64"
                              << "d.z64" << QStringList() << true;
    QTest::newRow("the dump's .partial") << "d.z64"
                                         << "d.z64.partial" << QStringList() << true;
    // The link points to a dump that does not exist yet. Comparing existing files would miss this:
    // the clash arises only once the dump is written, and a report written through the link would
    // then land on it.
    QTest::newRow("a link to the dump") << "d.z64"
                                        << "r.txt" << QStringList{"link r.txt d.z64"} << true;
    QTest::newRow("where the dump's link leads")
        << "dl.z64"
        << "real.z64" << QStringList{"link dl.z64 real.z64"} << true;
    // Two names for one file, with no link to follow from one to the other, so the names and their
    // resolved paths differ and only the identity of the file gives it away.
    QTest::newRow("a hard link to the file the dump replaces")
        << "d.z64"
        << "h.txt" << QStringList{"file d.z64", "hard h.txt d.z64"} << true;
    QTest::newRow("in the folder: the name the dump takes")
        << QString() << "Super Speed Race 64 (NUS-NLCJ).z64" << QStringList() << true;
    // When the destination is a folder the dump picks its name after reading the header, so the
    // refusal covers names by their extension, in either case of letters, and not just the one
    // this cartridge would get.
    QTest::newRow("in the folder: a name a dump may take")
        << QString() << "Other.V64" << QStringList() << true;
    QTest::newRow("in the folder: a .partial")
        << QString() << "x.n64.partial" << QStringList() << true;
    // The target of a link is taken from where the link itself lies. The link is in the outer
    // folder, so "in/Super.z64" leads back into the dump's folder, although the report's own path
    // is outside it.
    QTest::newRow("in the folder: a link to a dump name")
        << QString() << "../r.txt" << QStringList{"link ../r.txt in/Super.z64"} << true;
    // The last two rows are the counterpart: a text name in the same folder, or one that merely
    // begins with the dump's name, must go through, so the refusal cannot be a blanket one.
    QTest::newRow("in the folder: a text file")
        << QString() << "notes.txt" << QStringList() << false;
    QTest::newRow("beside the dump: another name") << "d.z64"
                                                   << "d.z64.txt" << QStringList() << false;
}

// A --report that is the dump's own file, or in a folder a name the dump may
// take there, is a usage error before the cartridge is read: the report would
// replace the dump it describes.
void TestCli::dump_report_is_never_the_dump() {
    QFETCH(QString, dump);
    QFETCH(QString, report);
    QFETCH(QStringList, setup);
    QFETCH(bool, refused);
#ifdef _WIN32
    if (!setup.isEmpty())
        QSKIP("QFile::link makes a shortcut on Windows, no link the system follows");
#endif
    const QByteArray rom = make_rom(4 * 1024 * 1024, "NLCJ", "OWN", 9);
    QVERIFY(write_file(path("own-cart.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("own-cart.z64")});
    // The dump's folder is one level down, so that "../r.txt" in the data stays inside this
    // temporary folder and is deleted with it.
    QTemporaryDir top;
    QVERIFY(top.isValid());
    const QString folder = top.filePath("in");
    QVERIFY(QDir().mkpath(folder));
    // Turns a name from the data into a path in the inner folder. An absent dump name is handled
    // apart below, since it stands for the folder itself.
    const auto at = [&folder](const QString &name) { return QDir(folder).filePath(name); };
    const QByteArray old = "an earlier file\n";
    // A hard link needs its target to exist, so a row that makes one has its "file" step first. A
    // symbolic link does not, and its target is stored as written, relative to the link; the hard
    // link is given full paths because the system would resolve a relative one against the working
    // directory.
    for (const QString &step : setup) {
        const QStringList w = step.split(' ');
        if (w[0] == "file")
            QVERIFY(write_file(at(w[1]), old));
        else if (w[0] == "link")
            QVERIFY(QFile::link(w[2], at(w[1])));
#ifndef _WIN32
        else
            QCOMPARE(::link(QFile::encodeName(at(w[2])).constData(),
                            QFile::encodeName(at(w[1])).constData()),
                     0);
#endif
    }
    const QString dump_path = dump.isEmpty() ? folder : at(dump);
    // Folds "in/../r.txt" into "r.txt" before the path is passed, so the path the CLI repeats in
    // its message can be compared as text.
    const QString report_path = QDir::cleanPath(at(report));
    const Run r = run_cli({"--json", "dump", dump_path, "--passes", "1", "--report", report_path});
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    if (!refused) {
        QCOMPARE(r.exit_code, 0);
        QVERIFY(read_file(report_path).startsWith("Molvane dump report\n"));
        // Where the report was accepted, both files must be intact: the report begins as one, and
        // the dump still holds the cartridge's bytes, so neither overwrote the other.
        const QString dumped = o.value(dump.isEmpty() ? "saved_as" : "file").toString();
        QCOMPARE(read_file(dumped), rom);
        return;
    }
    QCOMPARE(r.exit_code, 2);
    QVERIFY2(r.err.startsWith("molvane-cli: cannot write the report to '" + report_path + "': "),
             qPrintable(r.err));
    QCOMPARE(o.value("outcome").toString(), QStringLiteral("bad input"));
    // Refused as bad input with no command sent, so the cartridge was not read first.
    QVERIFY(m.commands().isEmpty());
    // Nothing was written: the folder holds what the test put there.
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &step : setup)
        names.removeAll(step.split(' ').at(1));
    // QDir::System is in the filter above because without it QDir leaves out links whose target
    // does not exist, and several rows end with just such a link. The names that the steps made
    // are taken off the list; what is left would be a dump, a .partial or a report that the
    // refused run created.
    QVERIFY2(names.isEmpty(), qPrintable(names.join(", ")));
}

void TestCli::flash_with_a_patch() {
    const QByteArray rom = make_rom(1024 * 1024, "NZPJ", "PATCHED", 7);
    QVERIFY(write_file(path("to-patch.v64"), to_order(rom, RomOrder::ByteSwapped)));
    // An IPS record is a 3-byte offset and a 2-byte length, both big-endian, then the data: here 5
    // bytes at 0x20000. fromHex skips the blank between the two fields. The second patch claims 9
    // bytes and has 2, so it ends inside its record.
    QVERIFY(write_file(path("flash.ips"),
                       "PATCH" + QByteArray::fromHex("020000 0005") + "hello" + "EOF"));
    QVERIFY(write_file(path("broken.ips"), "PATCH" + QByteArray::fromHex("020000 0009") + "he"));
    QByteArray expected = rom;
    // The offset counts in z64 order although the file being patched is v64, so the expected image
    // is changed in its z64 form. 0x20000 is where the second 128 KiB chunk begins.
    expected.replace(0x20000, 5, "hello");
    const QString saved = path("saved-patched.z64");
    DEVSIM_MOUNT(m, QStringList({"--flash", "--flash-size", "4194304", "--save", saved}));

    // The broken patch runs first, while the command list is still empty; after the good flash an
    // empty list could no longer show that the refused run sent nothing.
    const Run refused = run_cli({"flash", path("to-patch.v64"), "--patch", path("broken.ips")});
    QCOMPARE(refused.exit_code, 2);
    QVERIFY2(refused.err.startsWith("molvane-cli: cannot apply '" + path("broken.ips")),
             qPrintable(refused.err));
    QVERIFY(m.commands().isEmpty());

    const Run r = run_cli({"flash", path("to-patch.v64"), "--patch", path("flash.ips")});
    QCOMPARE(r.exit_code, 0);
    const QStringList lines = job_lines(r.out);
    QCOMPARE(lines.first(), QStringLiteral("Patch format: IPS."));
    QVERIFY2(lines.contains(">Success!"), qPrintable(r.out));
    QVERIFY(m.unmount());
    // The saved image is compared up to the ROM's length, since the chip is larger than the image.
    // The last check shows that patching for a flash is done without a temporary file beside the
    // ROM.
    QVERIFY(read_file(saved).left(expected.size()) == expected);
    QVERIFY(!QFile::exists(path("to-patch.v64.partial")));
}

void TestCli::flash_mismatch_fails_data() {
    QTest::addColumn<QString>("option"); // empty: the default
    QTest::addColumn<int>("exit_code");
    QTest::newRow("default") << QString() << 1;
    QTest::newRow("--check") << "--check" << 1;
    // This row is the proof that the fault is real and that the read-back is what finds it: the
    // same bad byte goes through with exit status 0 when nothing is read back.
    QTest::newRow("--no-check: goes unnoticed") << "--no-check" << 0;
}

// A byte that programs wrong fails the flash unless the read-back is off.
void TestCli::flash_mismatch_fails() {
    QFETCH(QString, option);
    QFETCH(int, exit_code);
    const QByteArray rom = make_rom(512 * 1024, "NZSJ", "FLASH TEST", 9);
    QVERIFY(write_file(path("mismatch.z64"), rom));
    // The address is on the cartridge's bus, where the ROM begins at 0x10000000, and is passed in
    // decimal. The image has 4 chunks of 128 KiB, and 3 * CHUNK + 10 is byte 10 of the last one.
    DEVSIM_MOUNT(m, QStringList({"--flash", "--flash-size", "4194304", "--fault-bad-program",
                                 QString::number(0x10000000 + 3 * CHUNK + 10)}));
    QStringList args{"flash", path("mismatch.z64")};
    if (!option.isEmpty())
        args << option;
    const Run r = run_cli(args);
    QCOMPARE(r.exit_code, exit_code);
    // The message names the start of the chunk, not the byte: 3 * 128 KB = 384 KB. It must be
    // absent in the row where the fault goes unnoticed.
    QCOMPARE(r.out.contains("Check error: 384 KB"), exit_code != 0);
    QVERIFY2(job_lines(r.out).contains(exit_code != 0 ? ">Failure!" : ">Success!"),
             qPrintable(r.out));
}

void TestCli::dump_that_fails_its_checks_data() {
    QTest::addColumn<bool>("json");
    QTest::newRow("plain") << false;
    QTest::newRow("--json") << true;
}

// A cartridge whose first word is no ROM's (the header's code still sizes the
// dump): the file is written whole, but its checks fail, so the exit status
// is 3 and the JSON object says why.
void TestCli::dump_that_fails_its_checks() {
    QFETCH(bool, json);
    QByteArray rom = make_rom(4 * 1024 * 1024, "NLCJ");
    // The length is given so that exactly four bytes are replaced. They match none of the three
    // byte orders, while the rest of the header is untouched and still names a 4 MiB game.
    rom.replace(0, 4, QByteArray("\x12\x37\x56\x78", 4));
    QVERIFY(write_file(path("garbled.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("garbled.z64")});
    const QString out = path(json ? "garbled-json.bin" : "garbled-plain.bin");
    const Run r = run_cli(json ? QStringList{"--json", "dump", out} : QStringList{"dump", out});
    QCOMPARE(r.exit_code, 3);
    // Failing the checks does not remove the dump: the file is there at its full 4 MiB, and the
    // exit status of 3 sets it apart from a dump that was not made, which ends with 1.
    QCOMPARE(read_file(out).size(), rom.size());
    // The reason is on standard error in both modes, so a script that reads only the JSON object
    // and a person at a terminal both get it.
    QVERIFY2(r.err.contains("molvane-cli: the dumped file failed its checks: not a ROM image"),
             qPrintable(r.err));
    if (!json) {
        QVERIFY2(r.out.contains("Verify: not a ROM image"), qPrintable(r.out));
        return;
    }
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o["outcome"].toString(), QStringLiteral("verification failed"));
    QVERIFY2(o["reason"].toString().startsWith("not a ROM image"), qPrintable(r.out));
    QCOMPARE(o["exit_status"].toInt(), 3);
    // The default of true makes a missing field fail the test; with the usual default of false, an
    // object without "ok" would pass as a failed verification.
    QCOMPARE(o["verification"].toObject()["ok"].toBool(true), false);
}

void TestCli::no_device() {
    // Set in this process rather than in one child: run_cli reads the system environment anew at
    // each call, so the runs below all find no device, including those that start from a copy and
    // add a locale.
    qputenv("MOLVANE_VOLUMES", "OTHER=/nonexistent");
    const Run info = run_cli({"info"});
    QCOMPARE(info.exit_code, 1);
    // The whole of standard output is compared, so the report is this one line, with no heading
    // and no separator around it.
    QCOMPARE(info.out, QStringLiteral("Can not found device.\n"));
    // The translation beside the executable is used in a Chinese locale only,
    // so scripts elsewhere always read the English texts. A POSIX system takes
    // the locale from LC_ALL; Windows from the user's settings, which a test
    // cannot change (scripts/test-windows starts Wine in a Chinese locale).
    if (QSysInfo::kernelType() != QLatin1String("winnt")) {
        QProcessEnvironment chinese = QProcessEnvironment::systemEnvironment();
        chinese.insert("LC_ALL", "zh_CN.UTF-8");
        QCOMPARE(run_cli({"info"}, 120000, chinese).out, QString::fromUtf8("未找到设备。\n"));
        QProcessEnvironment english = QProcessEnvironment::systemEnvironment();
        english.insert("LC_ALL", "en_US.UTF-8");
        QCOMPARE(run_cli({"info"}, 120000, english).out, QStringLiteral("Can not found device.\n"));
    }

    // A dump words the same condition differently from info and ends with the failure line of a
    // job. The name never.v64 is used by no other test, so the check that no file was created
    // cannot meet an older one.
    const Run dump = run_cli({"dump", path("never.v64")});
    QCOMPARE(dump.exit_code, 1);
    QVERIFY(dump.out.startsWith("Can not open device.\n>Failure!\n"));
    QVERIFY(!QFile::exists(path("never.v64")));
    // The variable belongs to the whole test process and would otherwise hold for the tests that
    // follow.
    qunsetenv("MOLVANE_VOLUMES");
}

void TestCli::usage_errors() {
    // The cases cover no command, an unknown option, a missing file, too many files, an unknown
    // command, options of another command, two options that exclude each other, and spellings
    // close to a real option. Each must end with 2, the usage text on standard error and nothing
    // on standard output, so that a script reading the output gets no half result.
    const QList<QStringList> bad = {{},
                                    {"--bogus", "info"},
                                    {"dump"},
                                    {"flash", "a", "b"},
                                    {"info", "x"},
                                    {"frobnicate"},
                                    {"dump", "x", "--check"},
                                    {"dump", "x", "--no-check"},
                                    {"flash", "x", "--check", "--no-check"},
                                    // only the exact spellings are options
                                    {"--", "info"},
                                    {"--h"},
                                    {"-hh"},
                                    {"--json=1", "info"}};
    for (const QStringList &args : bad) {
        const Run r = run_cli(args);
        QCOMPARE(r.exit_code, 2);
        QVERIFY2(r.err.contains("usage: molvane-cli"), qPrintable(args.join(' ')));
        QVERIFY(r.out.isEmpty());
    }
    QVERIFY(run_cli({"info", "--bogus"}).err.startsWith("molvane-cli: unknown option '--bogus'\n"));
    // A file that is missing is bad input too and shares the exit status 2, although the command
    // line itself is well formed.
    const Run missing = run_cli({"flash", path("does-not-exist.z64")});
    QCOMPARE(missing.exit_code, 2);
    // Options count left to right: what comes first answers.
    for (const QStringList &args : QList<QStringList>{{"--help"}, {"-h", "--bogus"}}) {
        const Run help = run_cli(args);
        QCOMPARE(help.exit_code, 0);
        QVERIFY(help.out.startsWith(
            "usage: molvane-cli [--json] [--dat DAT]... [--device DRIVE] info\n"));
        QVERIFY(help.out.contains("verify FILE   check a ROM file"));
        QVERIFY(help.out.contains("--no-check    with flash: do not read every chunk back"));
        QVERIFY(help.out.contains("3 a dump whose file checks failed"));
    }
    // The same rule between two options that both only print: --version comes first, so the
    // version is the whole output and no help follows.
    const Run version = run_cli({"--version", "--help"});
    QCOMPARE(version.exit_code, 0);
    QCOMPARE(version.out, QStringLiteral("molvane-cli 1.0\n"));
}

void TestCli::usage_errors_in_json_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("job"); // empty: no command to name
    QTest::newRow("no command") << QStringList{"--json"} << "no command given" << QString();
    QTest::newRow("unknown command")
        << QStringList{"--json", "frobnicate"} << "unknown command 'frobnicate'" << QString();
    QTest::newRow("too many files")
        << QStringList{"--json", "compare", "a", "b"} << "'compare' takes one FILE"
        << "compare";
    // Here --json comes last, after the value that is wrong, and still decides the form of the
    // answer: the error cannot be printed until the rest of the line has been searched for it.
    QTest::newRow("bad --passes value")
        << QStringList{"dump", "x.z64", "--passes", "3", "--json"} << "--passes takes 1 or 2"
        << "dump";
    // The job is named here because the options themselves could be read and the error is in how
    // they go with the command. In the row with --bogus the command info was given as well, but
    // the job stays empty.
    QTest::newRow("option of another command")
        << QStringList{"--json", "info", "--full"} << "--full goes with dump"
        << "info";
    // Options dump-many would otherwise take and ignore.
    QTest::newRow("--every without --poll")
        << QStringList{"--json", "dump-many", "box", "--every", "1"} << "--every goes with --poll"
        << "dump-many";
    // The lower bound of the range excludes 0, and the next row shows that text which is no number
    // gets the same answer as a number out of range.
    QTest::newRow("--every 0") << QStringList{"--json", "dump-many", "box",
                                              "--poll", "--every",   "0"}
                               << "--every takes 0.1 to 60 seconds"
                               << "dump-many";
    QTest::newRow("--every not a number")
        << QStringList{"--json", "dump-many", "box", "--poll", "--every", "soon"}
        << "--every takes 0.1 to 60 seconds"
        << "dump-many";
    QTest::newRow("--submission with dump-many")
        << QStringList{"--json", "dump-many", "box", "--submission", "s.xml"}
        << "--submission goes with dump"
        << "dump-many";
    QTest::newRow("unknown option after --json")
        << QStringList{"--json", "info", "--bogus"} << "unknown option '--bogus'" << QString();
    QTest::newRow("option without its value")
        << QStringList{"--json", "--dat"} << "Missing value after '--dat'." << QString();
}

// With --json a usage error is one JSON object on standard output too, the
// usage text on standard error as without it.
void TestCli::usage_errors_in_json() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, job);
    const Run r = run_cli(args);
    QCOMPARE(r.exit_code, 2);
    // The error and the start of the usage text are matched together, so nothing may come between
    // them or before them on standard error.
    QVERIFY2(r.err.startsWith("molvane-cli: " + error + "\nusage: molvane-cli"), qPrintable(r.err));
    QJsonParseError e;
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8(), &e).object();
    // The parser reports anything that follows the object as an error, so this also shows that
    // standard output holds one object and nothing more.
    QVERIFY2(e.error == QJsonParseError::NoError, qPrintable(r.out));
    QCOMPARE(o.value("outcome").toString(), QStringLiteral("bad input"));
    QCOMPARE(o.value("error").toString(), error);
    QCOMPARE(o.value("exit_status").toInt(), 2);
    QCOMPARE(o.value("job").toString(), job);
    // The list is empty because no job ran and so no job lines were printed; the error is found in
    // its own field alone.
    QVERIFY(o.value("lines").toArray().isEmpty());
}

void TestCli::options_go_with_their_commands_data() {
    QTest::addColumn<QStringList>("option");   // as given; DAT stands for a DAT file
    // Only the four commands that the test runs are listed. The refusal text may name more, as the
    // one for --dat does with collection.
    QTest::addColumn<QStringList>("commands"); // that take it
    QTest::addColumn<QString>("refusal");      // the usage error of the others
    QTest::addColumn<QString>("help");         // what --help says of it
    const QString dat_refusal = "--dat goes with info, dump, verify and collection";
    const QString dat_help = "\n  --dat DAT     also look dumps up in DAT";
    QTest::newRow("--check") << QStringList{"--check"} << QStringList{"flash"}
                             << "--check goes with flash"
                             << "does; --check asks for it explicitly)";
    QTest::newRow("--no-check") << QStringList{"--no-check"} << QStringList{"flash"}
                                << "--no-check goes with flash"
                                << "\n  --no-check    with flash: ";
    QTest::newRow("--no-verify") << QStringList{"--no-verify"} << QStringList{"dump"}
                                 << "--no-verify goes with dump"
                                 << "\n  --no-verify   with dump: ";
    QTest::newRow("--full") << QStringList{"--full"} << QStringList{"dump"}
                            << "--full goes with dump"
                            << "\n  --full        with dump: ";
    // The two ways to give a value, as the next argument and after an equals sign, must be
    // accepted and refused in the same places, so both have a row with the same expectations.
    QTest::newRow("--dat DAT") << QStringList{"--dat", "DAT"}
                               << QStringList{"info", "dump", "verify"} << dat_refusal << dat_help;
    QTest::newRow("--dat=DAT") << QStringList{"--dat=DAT"} << QStringList{"info", "dump", "verify"}
                               << dat_refusal << dat_help;
    // All four commands take --json, so the refusal stays empty and is never compared.
    QTest::newRow("--json") << QStringList{"--json"}
                            << QStringList{"info", "dump", "flash", "verify"} << QString()
                            << "\n  --json        print one JSON";
}

// Each option is listed in --help, taken by every command it goes with and
// refused by the others with a usage error that names those commands. No
// device is reachable, so a command that takes its options ends on that
// (verify needs none and succeeds).
void TestCli::options_go_with_their_commands() {
    QFETCH(QStringList, option);
    QFETCH(QStringList, commands);
    QFETCH(QString, refusal);
    QFETCH(QString, help);
    const QByteArray rom = make_rom(2 * 1024 * 1024, "NLCJ");
    QVERIFY(write_file(path("options.z64"), rom));
    QVERIFY(write_file(path("options.dat"), dat_for(rom, "Options (USA)")));
    // The match is case-sensitive, so "DAT" is replaced and "--dat" is not: "--dat=DAT" becomes
    // "--dat=" and the path. It replaces parts of strings, which is what lets one line serve both
    // spellings.
    option.replaceInStrings("DAT", path("options.dat"));
    QVERIFY2(run_cli({"--help"}).out.contains(help), qPrintable(help));

    // With no device in reach, commands that use one cannot do any work: an accepted info, dump or
    // flash ends with 1 for the missing device, while a refused option ends with 2. The two
    // numbers are how the loop tells accepted from refused.
    qputenv("MOLVANE_VOLUMES", "OTHER=/nonexistent");
    for (const QString &command : QStringList{"info", "dump", "flash", "verify"}) {
        QStringList args{command};
        if (command == "dump")
            args << path("options-dumped.z64");
        else if (command != "info")
            args << path("options.z64");
        args << option;
        const Run r = run_cli(args);
        const QString what = args.join(' ') + "\n" + r.err;
        if (commands.contains(command)) {
            QVERIFY2(!r.err.contains("usage: molvane-cli"), qPrintable(what));
            // verify works on the file alone, so with its options accepted it succeeds; the file
            // is a valid 2 MiB image for this reason.
            QVERIFY2(r.exit_code == (command == "verify" ? 0 : 1), qPrintable(what));
        } else {
            QVERIFY2(r.exit_code == 2, qPrintable(what));
            QVERIFY2(r.err.startsWith("molvane-cli: " + refusal + "\nusage: molvane-cli "),
                     qPrintable(what));
            QVERIFY(r.out.isEmpty());
        }
    }
    // Neither the accepted dump, which found no device, nor a refused one may have created the
    // file.
    QVERIFY(!QFile::exists(path("options-dumped.z64")));
    qunsetenv("MOLVANE_VOLUMES");
}

void TestCli::json_carries_the_same_lines() {
    const QByteArray rom = make_rom(4 * 1024 * 1024, "NLCJ");
    QVERIFY(write_file(path("json.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("json.z64")});
    // Two real dumps of one cartridge, to different names because each also writes a report; the
    // names are evened out again before the lines are compared.
    const Run plain = run_cli({"dump", path("plain.v64")});
    const Run json = run_cli({"--json", "dump", path("json.v64")});
    QCOMPARE(json.exit_code, 0);
    QJsonParseError e;
    const QJsonDocument doc = QJsonDocument::fromJson(json.out.toUtf8(), &e);
    QVERIFY2(e.error == QJsonParseError::NoError, qPrintable(json.out));
    const QJsonObject o = doc.object();
    QCOMPARE(o["job"].toString(), QStringLiteral("dump"));
    QCOMPARE(o["outcome"].toString(), QStringLiteral("success"));
    // Read as a double, which is how JSON numbers are kept, and compared with the cartridge's 4
    // MiB.
    QCOMPARE(o["size"].toDouble(), double(rom.size()));
    QVERIFY(o["verification"].toObject()["ok"].toBool());
    // The dump is a v64 file, yet the MD5 expected is that of the z64 bytes: the verification
    // hashes the image in z64 order. The hashes in the dump report are those of the file as
    // written, so for this dump the two would differ.
    QCOMPARE(o["verification"].toObject()["md5"].toString(),
             QString(QCryptographicHash::hash(rom, QCryptographicHash::Md5).toHex()));
    QStringList lines;
    // In the JSON list a separator is the marker "<hr>", where plain output prints a row of
    // dashes. It is turned back into dashes so that both lists can be compared as text.
    for (const QJsonValue &v : o["lines"].toArray())
        lines << (v.toString() == "<hr>"
                      ? QStringLiteral("----------------------------------------")
                      : v.toString());
    // The lines name the dump and its report, so both paths are replaced in the plain output. What
    // remains must agree line for line and in the same order.
    QCOMPARE(lines.join('\n'), job_lines(plain.out)
                                   .join('\n')
                                   .replace(path("plain.v64"), path("json.v64"))
                                   .replace(path("plain.txt"), path("json.txt")));
}

// A DAT's name in the JSON object is the DAT's own text (JSON-escaped); the
// log lines in it are the ones a terminal gets, controls written out.
void TestCli::json_keeps_outside_text_as_it_is() {
    const QByteArray rom = make_rom(4 * 1024 * 1024, "NLCJ");
    QVERIFY(write_file(path("hostile.z64"), rom));
    // The name holds an escape sequence, a bell and a carriage return, followed by text that looks
    // like the line a finished job prints. The same name must come out in two forms below.
    const QByteArray game = "Evil\x1b]0;pwned\x07\r>Success!";
    QVERIFY(write_file(path("hostile.dat"), dat_for(rom, game)));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("hostile.z64")});
    const Run r =
        run_cli({"--json", "--dat", path("hostile.dat"), "dump", path("hostile-out.v64")});
    QCOMPARE(r.exit_code, 0);
    // Checked on the raw output, before parsing: JSON writes such characters as escapes, so the
    // bytes themselves must not appear anywhere in it.
    QVERIFY(!r.out.contains(QChar(0x1b)) && !r.out.contains(QChar(0x07)));
    QJsonParseError e;
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8(), &e).object();
    QVERIFY2(e.error == QJsonParseError::NoError, qPrintable(r.out));
    // After parsing, the field must give back the DAT's name unchanged, so that a script can look
    // the entry up by it.
    QCOMPARE(o["catalogue"].toObject()["name"].toString(), QString::fromUtf8(game));
    // In a log line each control character is spelt out as a backslash, an x and two hex digits,
    // so the carriage return shows as \x0d and the text after it stays on the same line.
    QVERIFY2(o["lines"].toArray().contains(
                 QStringLiteral("Catalogue: Evil\\x1b]0;pwned\\x07\\x0d>Success! \u2014 verified "
                                "(SHA-1, z64 order) [hostile.dat]")),
             qPrintable(r.out));
}

void TestCli::verify_command() {
    const QByteArray rom = make_rom(2 * 1024 * 1024, "NLCJ");
    // The file is in n64 order, while the MD5 expected below is that of the z64 bytes. verify puts
    // the image into z64 order before hashing, so the three orders of one ROM give the same hash.
    QVERIFY(write_file(path("v.n64"), to_order(rom, RomOrder::LittleEndian)));
    Run r = run_cli({"verify", path("v.n64")});
    QCOMPARE(r.exit_code, 0);
    QVERIFY(r.out.contains("Byte order: n64 (little-endian)"));
    QVERIFY(
        r.out.contains("MD5: " + QCryptographicHash::hash(rom, QCryptographicHash::Md5).toHex()));
    // 0x100000 is 1048576 bytes. The header checksum covers up to 1052672 bytes, so the file is
    // 4096 bytes short and cannot be checked.
    QVERIFY(write_file(path("short.z64"), rom.left(0x100000)));
    r = run_cli({"verify", path("short.z64")});
    // A file that was read and found wanting ends with 1; the status 2 is kept for input that
    // could not be used, such as a bad DAT.
    QCOMPARE(r.exit_code, 1);
    QVERIFY2(r.out.contains("too short"), qPrintable(r.out));
}

// A v64 ROM patched into a z64 file; a refused patch, a patch that cannot be
// read and an OUT that cannot be written leave no OUT behind.
void TestCli::patch_command() {
    const QByteArray rom = make_rom(2 * 1024 * 1024, "NLCJ");
    QVERIFY(write_file(path("p.v64"), to_order(rom, RomOrder::ByteSwapped)));
    // One record at 0x1000, then an RLE run of 0x20 bytes 0xEE at 0x2000.
    QVERIFY(write_file(path("good.ips"), "PATCH" + QByteArray::fromHex("001000 0003") + "new" +
                                             QByteArray::fromHex("002000 0000 0020 EE") + "EOF"));
    QByteArray expected = rom;
    // The second record has the length 0, which in IPS marks a run: a 2-byte count and one byte to
    // repeat follow. Here that is 0x20 times EE at 0x2000. Both offsets count in z64 order,
    // although the ROM given is a v64 file.
    expected.replace(0x1000, 3, "new").replace(0x2000, 0x20, QByteArray(0x20, '\xEE'));
    Run r = run_cli({"patch", path("p.v64"), path("good.ips"), path("out.z64")});
    QCOMPARE(r.exit_code, 0);
    QVERIFY(read_file(path("out.z64")) == expected);
    QVERIFY(!QFile::exists(path("out.z64.partial")));
    QVERIFY2(r.out.startsWith("Patch format: IPS.\nThe ROM is in v64 (byte-swapped) order;"),
             qPrintable(r.out));
    QVERIFY2(r.out.endsWith("Patched image written to " + path("out.z64") + ".\n"),
             qPrintable(r.out));

    // The record promises 9 bytes and the file ends after 3. "Byte 5" in the message is where the
    // record begins, right after the five letters of PATCH.
    QVERIFY(write_file(path("cut.ips"), "PATCH" + QByteArray::fromHex("001000 0009") + "new"));
    r = run_cli({"patch", path("p.v64"), path("cut.ips"), path("never.z64")});
    QCOMPARE(r.exit_code, 2);
    QCOMPARE(r.err, "molvane-cli: cannot apply '" + path("cut.ips") +
                        "': The IPS patch ends in the middle of the record at byte 5.\n");
    // The same refusal with --json: the error field holds the reason alone, without the program's
    // name and the patch's path that precede it on standard error.
    r = run_cli({"--json", "patch", path("p.v64"), path("cut.ips"), path("never.z64")});
    QCOMPARE(r.exit_code, 2);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o["outcome"].toString(), QStringLiteral("bad input"));
    QCOMPARE(o["exit_status"].toInt(), 2);
    QVERIFY(o["error"].toString().startsWith("The IPS patch ends in the middle"));
    // A patch that cannot be opened counts as bad input, as a damaged one does. never.z64 is the
    // destination of all three refused runs, so the one check after them covers them together.
    QCOMPARE(run_cli({"patch", path("p.v64"), path("missing.ips"), path("never.z64")}).exit_code,
             2);
    QVERIFY(!QFile::exists(path("never.z64")));

    r = run_cli({"--json", "patch", path("p.v64"), path("good.ips"), path("no-such-dir/out.z64")});
    // The inputs are good here and the writing is what fails, so the exit status is 1 and the
    // outcome "failure", not the "bad input" of the runs above.
    QCOMPARE(r.exit_code, 1);
    QCOMPARE(QJsonDocument::fromJson(r.out.toUtf8()).object()["outcome"].toString(),
             QStringLiteral("failure"));

#ifndef _WIN32
    // OUT's .partial held by another job (a lock as the jobs take it on
    // Linux): a file that was there is said to be unchanged, and one that was
    // not, not created.
    QVERIFY(write_file(path("kept.z64"), "older"));
    for (const QString &out : {path("kept.z64"), path("absent.z64")}) {
        QVERIFY(write_file(out + ".partial", QByteArray()));
        // flock belongs to the open file, not to the process or the name, so the CLI's own open of
        // the same .partial meets this lock. A descriptor opened for reading is enough for an
        // exclusive lock. It is held until the CLI has ended and closed before the checks.
        const int held = ::open(QFile::encodeName(out + ".partial").constData(), O_RDONLY);
        QVERIFY(held >= 0 && flock(held, LOCK_EX | LOCK_NB) == 0);
        r = run_cli({"patch", path("p.v64"), path("good.ips"), out});
        ::close(held);
        QCOMPARE(r.exit_code, 1);
        // The output ends with a line break, so the last field after splitting is empty and -2 is
        // the last line printed.
        QCOMPARE(r.out.section('\n', -2, -2),
                 QStringLiteral("Can not write %1: another job is writing to it; it was not %2.")
                     .arg(out, out == path("kept.z64") ? "changed" : "created"));
    }
    // The message is checked against the disk too: the older file keeps its bytes, and the absent
    // one has not been created.
    QCOMPARE(read_file(path("kept.z64")), QByteArray("older"));
    QVERIFY(!QFile::exists(path("absent.z64")));
#endif
}

void TestCli::patch_out_follows_the_dump_rules_data() {
    QTest::addColumn<QString>("out"); // what OUT is, set up by the test
    QTest::addColumn<QString>("why"); // empty: written
    const QString rom = "it is the ROM being patched";
    const QString not_regular = "it is not a regular file (a pipe, a device or a socket)";
    QTest::newRow("the ROM") << "rom" << rom;
    QTest::newRow("the ROM by another spelling") << "rom spelt" << rom;
    QTest::newRow("a link to the ROM") << "link to rom" << rom;
    QTest::newRow("a hard link to the ROM") << "hard link to rom" << rom;
    // The ROM is named q.z64.partial and OUT is q.z64. OUT's own name harms nothing, but its
    // temporary file would be written over the ROM.
    QTest::newRow("its .partial is the ROM") << "partial is rom" << rom;
    QTest::newRow("the patch") << "patch"
                               << "it is the patch being applied";
    QTest::newRow("a FIFO") << "fifo" << not_regular;
    QTest::newRow("a character device") << "device" << not_regular;
    QTest::newRow("a link to standard output") << "stdout" << not_regular;
    QTest::newRow("a folder") << "folder"
                              << "it is a folder";
    QTest::newRow("a link that loops") << "loop"
                                       << "its links do not lead to a file";
    QTest::newRow("read-only") << "read-only"
                               << "it is read-only";
    QTest::newRow("on the device's drive") << "device drive"
                                           << "it is on the device's own drive";
    // As a dump: through a link to the file it names, the link kept.
    QTest::newRow("a link to another file") << "link to new" << QString();
}

// OUT is a destination as a dump's file is: never an input, a special file,
// one of the process's own streams, a read-only file or the device's drive.
// A refused OUT is bad input and leaves everything as it was.
void TestCli::patch_out_follows_the_dump_rules() {
#ifdef _WIN32
    QSKIP("FIFOs, device nodes and /proc are POSIX's");
#else
    QFETCH(QString, out);
    QFETCH(QString, why);
    QTemporaryDir d;
    QVERIFY(d.isValid());
    const auto at = [&d](const QString &name) { return d.filePath(name); };
    const QByteArray rom = make_rom(1024 * 1024, "NLCJ");
    const QByteArray patch = "PATCH" + QByteArray::fromHex("001000 0003") + "new" + "EOF";
    // The ROM's name is settled before it is written because one row needs it to be the .partial
    // of OUT. out_path starts as a name that does not exist; the branches below either create
    // something there or choose another path.
    QString rom_path = at("p.z64");
    if (out == "partial is rom")
        rom_path = at("q.z64.partial");
    QVERIFY(write_file(rom_path, rom));
    QVERIFY(write_file(at("p.ips"), patch));
    const QByteArray read_only = "the user's own\n";
    QString out_path = at("out.z64");
    std::unique_ptr<DevsimMount> mount;
    if (out == "rom" || out == "partial is rom") {
        out_path = out == "rom" ? rom_path : at("q.z64");
    } else if (out == "rom spelt") {
        // The folder must exist: the system walks into "sub" before it goes back up through "..",
        // and without it the path would lead nowhere instead of to the ROM.
        QVERIFY(QDir(d.path()).mkdir("sub"));
        out_path = at("sub/../p.z64");
    } else if (out == "link to rom") {
        QVERIFY(QFile::link(rom_path, out_path));
    } else if (out == "hard link to rom") {
        QCOMPARE(::link(QFile::encodeName(rom_path).constData(),
                        QFile::encodeName(out_path).constData()),
                 0);
    } else if (out == "patch") {
        out_path = at("p.ips");
    } else if (out == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(out_path).constData(), 0600), 0);
    } else if (out == "device") {
        QCOMPARE(::mknod(QFile::encodeName(out_path).constData(), S_IFCHR | 0666, makedev(1, 3)),
                 0);
    } else if (out == "stdout") {
        // "self" is the process that follows the link, so in the CLI this is its own standard
        // output. QProcess connects that to a pipe, hence the answer for a file that is not
        // regular.
        QVERIFY(QFile::link("/proc/self/fd/1", out_path));
    } else if (out == "folder") {
        QVERIFY(QDir(d.path()).mkdir("out.z64"));
    } else if (out == "loop") {
        // Each link names the other. The first is made before its target exists, which a symbolic
        // link allows; following either one never ends at a file.
        QVERIFY(QFile::link(at("out2.z64"), out_path));
        QVERIFY(QFile::link(out_path, at("out2.z64")));
    } else if (out == "read-only") {
        QVERIFY(write_file(out_path, read_only));
        QVERIFY(QFile::setPermissions(out_path, QFile::ReadOwner | QFile::ReadGroup));
    } else if (out == "device drive") {
        QVERIFY(write_file(at("cart.z64"), rom));
        // Only this row needs a device, so the mount is created here and not by the macro that the
        // other tests use. The pointer is declared outside the branches so that the mount lasts
        // until the checks at the end.
        mount = std::make_unique<DevsimMount>(QStringList{"--rom", at("cart.z64")});
        if (mount->fuseMissing())
            DEVSIM_UNAVAILABLE(mount->errorText());
        QVERIFY2(mount->isMounted(), qPrintable(mount->errorText()));
        out_path = mount->path("out.z64");
    } else if (out == "link to new") {
        QVERIFY(QFile::link(at("elsewhere.z64"), out_path));
    }
    const QFileInfo before(out_path);
    const Run r = run_cli({"--json", "patch", rom_path, at("p.ips"), out_path});
    // The inputs are as they were, and nothing is left beside OUT.
    QCOMPARE(read_file(rom_path), rom);
    QCOMPARE(read_file(at("p.ips")), patch);
    // In the row where the ROM is the .partial, the file exists before the run and must still
    // exist after it; in the others such a file would be left over from the run.
    QVERIFY(!QFileInfo::exists(out_path + ".partial") || out == "partial is rom");
    // When OUT is a link, the temporary file would belong beside the file the link leads to, so
    // that place is checked as well.
    QVERIFY(!QFileInfo::exists(at("elsewhere.z64.partial")));
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    if (why.isEmpty()) {
        QCOMPARE(r.exit_code, 0);
        QVERIFY(QFileInfo(out_path).isSymLink());
        // The new bytes are behind the link, and the link is still a link: the result was not
        // moved into its place. The first 0x1000 bytes are the ROM's own, then the patched word
        // follows.
        QVERIFY(read_file(at("elsewhere.z64")).startsWith(rom.left(0x1000) + "new"));
        return;
    }
    QCOMPARE(r.exit_code, 2);
    // Standard error is compared whole, so no usage text follows: the command line was well formed
    // and only the destination was refused.
    QCOMPARE(r.err, "molvane-cli: cannot write '" + out_path + "': " + why + "\n");
    QCOMPARE(o.value("outcome").toString(), QStringLiteral("bad input"));
    QCOMPARE(o.value("error").toString(), why);
    // A special file or a link is still what it was.
    const QFileInfo after(out_path);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isFile(), before.isFile());
    QCOMPARE(after.isDir(), before.isDir());
    if (out == "read-only")
        QCOMPARE(read_file(out_path), read_only);
    // The mount is only set in this row. An empty command list shows that OUT was recognised by
    // where it lies before anything was written to the drive.
    if (out == "device drive")
        QVERIFY(mount->commands().isEmpty());
#endif
}

void TestCli::verify_in_both_languages_data() {
    QTest::addColumn<QString>("name");     // of the image; a folder when image is empty
    QTest::addColumn<QByteArray>("image"); // written to name
    QTest::addColumn<QByteArray>("dat");   // given with --dat unless empty
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QStringList>("english"); // lines, HEX for 8 hex digits, DIR the folder
    const QByteArray two = make_rom(2 * 1024 * 1024, "NLCJ", "MOLVANE DEMO", 5);
    // The same 2 MiB twice makes a 4 MiB file, so the size reported is 4 MiB while the cartridge
    // is said to hold 2 MiB. The DAT of that row lists the doubled image, which shows that the
    // catalogue is asked for the file as it is.
    const QByteArray mirrored = two + two;
    QByteArray foreign = make_rom(2 * 1024 * 1024, "NLCJ");
    foreign.replace(0, 4, QByteArray(4, char(0xFF)));
    // The crc field has five digits where eight are needed. It is on the third line of the text,
    // which is the number the message gives after the file's name.
    const QByteArray broken_dat = "game (\n name \"x\"\n rom ( size 12 crc 12345 )\n)\n";
    QTest::newRow("z64, mirrored, in a DAT")
        << "lang-a.z64" << mirrored << dat_for(mirrored, "Mine") << 0
        << QStringList{"Byte order: z64 (big-endian)",
                       "File size: 4 MiB",
                       "Boot code: unknown (CRC-32 of 0x40-0xFFF: HEX)",
                       "Header checksum: not checked, unknown boot code (header CRC1 HEX CRC2 HEX)",
                       "Repeats every 2 MiB: the cartridge holds 2 MiB",
                       "Catalogue: Mine \u2014 verified (SHA-1, z64 order) [mine.dat]"};
    QTest::newRow("v64, not catalogued")
        << "lang-b.v64" << to_order(two, RomOrder::ByteSwapped) << QByteArray() << 0
        << QStringList{"Byte order: v64 (byte-swapped)", "File size: 2 MiB",
                       "Catalogue: not catalogued"};
    QTest::newRow("too short") << "lang-c.z64" << two.left(1024 * 1024) << QByteArray() << 1
                               << QStringList{"File size: 1 MiB",
                                              "Header checksum: too short to check: 1048576 bytes, "
                                              "the header checksum covers up to 1052672"};
    QTest::newRow("not a ROM image")
        << "lang-d.z64" << foreign << QByteArray() << 1
        << QStringList{"Byte order: unknown", "File size: 2 MiB",
                       "Verify: not a ROM image: the first word is neither 80 37 12 40, 37 80 40 "
                       "12 nor 40 12 37 80"};
    QTest::newRow("a folder") << "lang-e.z64" << QByteArray() << QByteArray() << 2
                              << QStringList{"molvane-cli: cannot read 'DIR/lang-e.z64': it is a "
                                             "folder"};
    QTest::newRow("a bad DAT") << "lang-f.z64" << two << broken_dat << 2
                               << QStringList{"molvane-cli: bad DAT: DIR/mine.dat:3: crc must be 8 "
                                              "hex digits"};
}

// With MOLVANE_LANG=zh_CN every line verify prints is Chinese but the hash
// lines, which read the same in every language; in English the lines are
// the ones scripts compare.
void TestCli::verify_in_both_languages() {
    QFETCH(QString, name);
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, dat);
    QFETCH(int, exit_code);
    QFETCH(QStringList, english);
    // An empty image asks for a folder of that name instead of a file. The rows use different
    // names, since a folder could not be made where an earlier row left a file.
    if (image.isEmpty())
        QVERIFY(QDir(dir.path()).mkpath(name));
    else
        QVERIFY(write_file(path(name), image));
    QStringList args{"verify", path(name)};
    if (!dat.isEmpty()) {
        QVERIFY(write_file(path("mine.dat"), dat));
        args << "--dat" << path("mine.dat");
    }
    // Runs verify in one language and returns the exit status with the lines of both streams in
    // one list, standard output first. Errors and findings can then be compared in the same way.
    // The test folder's path is replaced by DIR, as its name changes with every run.
    const auto run_in = [&](const char *lang) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MOLVANE_LANG", lang);
        const Run r = run_cli(args, 120000, env);
        QStringList lines = job_lines(r.out) + job_lines(r.err);
        lines.replaceInStrings(dir.path(), "DIR");
        return std::make_pair(r.exit_code, lines);
    };
    const auto [en_exit, en] = run_in("en");
    const auto [zh_exit, zh] = run_in("zh_CN");
    QCOMPARE(en_exit, exit_code);
    QCOMPARE(zh_exit, exit_code);

    for (QString expected : english) {
        // The text is escaped before HEX is replaced; the other way round the brackets of the
        // pattern would be escaped as well. HEX survives the escaping because it is made of
        // letters. The anchors make the expected text cover the whole line.
        expected = QRegularExpression::escape(expected).replace("HEX", "[0-9A-F]{8}");
        QVERIFY2(!en.filter(QRegularExpression("^" + expected + "$")).isEmpty(),
                 qPrintable(expected + "\n---\n" + en.join('\n')));
    }

    // Line for line the same findings; each one changed but the hashes.
    QCOMPARE(zh.size(), en.size());
    // The two lists have the same length by now, so they can be walked side by side. These lines
    // consist of a name and digits, hold nothing to translate, and must be equal in both
    // languages.
    const QRegularExpression hash_line("^(CRC-32|MD5|SHA-1): [0-9A-Fa-f]+$");
    // A line that differs from the English one may still be translated only in part. These words
    // are searched for in each Chinese line, so a leftover piece inside a translated sentence is
    // found too.
    const QStringList english_words = {
        "Byte order", "File size", "Boot code", "Header checksum", "Catalogue", "catalogued",
        "Verify",     "Repeats",   "unknown",   "endian",          "swapped",   "not checked",
        "verified",   "order",     "bytes",     "too short",       "not a ROM", "cannot read",
        "folder",     "bad DAT",   "must be"};
    for (int i = 0; i < zh.size(); ++i) {
        if (hash_line.match(en[i]).hasMatch()) {
            QCOMPARE(zh[i], en[i]);
            continue;
        }
        QVERIFY2(zh[i] != en[i], qPrintable(zh[i]));
        for (const QString &word : english_words)
            QVERIFY2(!zh[i].contains(word), qPrintable(zh[i]));
    }
}

void TestCli::catalogued_code_sizes_the_dump_data() {
    QTest::addColumn<bool>("with_dat"); // a DAT that lists the cartridge's bytes
    QTest::addColumn<bool>("full");
    QTest::addColumn<int>("size");     // of the dumped file, MiB
    QTest::addColumn<QString>("line"); // the catalogue line
    QTest::newRow("hack: no match, read on")
        << false << false << 64 << QStringLiteral("Catalogue: not catalogued");
    QTest::newRow("listed in --dat: stops at its size")
        << true << false << 8
        << QStringLiteral("Catalogue: My Hack (USA) \u2014 verified (SHA-1, z64 order) [mine.dat]");
    // With --full the whole 64 MiB are hashed, and that sum matches no entry. The match comes from
    // the first 8 MiB, the size of the DAT's entry, and the line says so.
    QTest::newRow("--full: 64 MiB, identified by its first part")
        << true << true << 64
        << QStringLiteral("Catalogue: My Hack (USA) \u2014 verified (SHA-1 of the first 8 MiB, z64 "
                          "order) [mine.dat]");
}

// NSME is catalogued at 8 MiB; this cartridge carries the code but other
// bytes. Without a DAT that knows them the dump must read on to 64 MiB and say
// why; with one it stops at 8 MiB and names the DAT's entry.
void TestCli::catalogued_code_sizes_the_dump() {
    QFETCH(bool, with_dat);
    QFETCH(bool, full);
    QFETCH(int, size);
    QFETCH(QString, line);
    const QByteArray rom = make_rom(8 * 1024 * 1024, "NSME", "MY HACK", 21);
    QVERIFY(write_file(path("hack.z64"), rom));
    // The DAT is written in every row, and the option decides whether the CLI hears of it. The
    // cartridge is the same each time, so the size of the dump depends on the options alone.
    QVERIFY(write_file(path("mine.dat"), dat_for(rom, "My Hack (USA)")));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("hack.z64")});
    QStringList args{"--json", "dump", path("sized.z64")};
    if (with_dat)
        args << "--dat" << path("mine.dat");
    if (full)
        args << "--full";
    const Run r = run_cli(args);
    QCOMPARE(r.exit_code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QStringList lines = job_lines(o["lines"].toVariant().toStringList().join('\n'));

    const QByteArray file = read_file(path("sized.z64"));
    QCOMPARE(file.size(), size * 1024 * 1024);
    // The part beyond 8 MiB is left out of the comparison: the cartridge's image ends there, and
    // what is read past its end is not this test's concern.
    QVERIFY(file.left(rom.size()) == rom); // .z64: big-endian, whatever the device delivers
    QVERIFY2(lines.contains(line), qPrintable(lines.join('\n')));
    // Without --full the catalogued 8 MiB (8192KB) are read first and looked up, and the reading
    // goes on to 64 MiB (65536KB) only if the lookup finds nothing. With --full there is no first
    // part to decide on, so neither line may appear.
    const bool first_part_read = !full;
    QCOMPARE(lines.contains("Catalogue: NSME is catalogued at 8192KB; reading that much first."),
             first_part_read);
    QCOMPARE(lines.filter("reading on to 65536KB so nothing is lost.").size(),
             first_part_read && !with_dat ? 1 : 0);
    const QJsonObject c = o["catalogue"].toObject();
    QCOMPARE(c["matched"].toBool(), with_dat);
    if (with_dat) {
        QCOMPARE(c["name"].toString(), QStringLiteral("My Hack (USA)"));
        QCOMPARE(c["hash"].toString(), QStringLiteral("sha1"));
        QCOMPARE(c["order"].toString(), QStringLiteral("z64"));
        // The size is that of the entry that matched. In the --full row it stays at 8 MiB although
        // the file has 64 MiB, and the verification below gives the file's own size.
        QCOMPARE(c["size"].toInt(), 8 * 1024 * 1024);
    }
    // The checks were made on the stream and say what the file's own do.
    const QJsonObject v = o["verification"].toObject();
    QCOMPARE(v["size"].toInt(), file.size());
    // The file is a z64, so its bytes are already in the order that is hashed, and the hash of the
    // file on the disk must equal the one taken while dumping.
    QCOMPARE(v["sha1"].toString(),
             QString::fromLatin1(QCryptographicHash::hash(file, QCryptographicHash::Sha1).toHex()));

    // verify finds the same entry in the file alone.
    const Run verify =
        run_cli(with_dat ? QStringList{"verify", "--dat", path("mine.dat"), path("sized.z64")}
                         : QStringList{"verify", path("sized.z64")});
    // The very same line is expected, the "first 8 MiB" of the --full row included, so the lookup
    // in a finished file must try the leading part as the dump did.
    QVERIFY2(verify.out.contains(line), qPrintable(verify.out));
}

void TestCli::bad_dat_is_a_usage_error() {
    QVERIFY(write_file(path("broken.dat"), "game (\n name \"x\"\n rom ( size 12 crc 12345 )\n)\n"));
    // The DAT is also given as the file to check. It is no ROM image, but the DAT is read first
    // and stops the run, so standard output stays empty and the exit status is 2.
    const Run r = run_cli({"verify", "--dat", path("broken.dat"), path("broken.dat")});
    QCOMPARE(r.exit_code, 2);
    QVERIFY2(r.err.contains(path("broken.dat") + ":3: crc must be 8 hex digits"),
             qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

void TestCli::dump_onto_the_device_is_refused_data() {
    QTest::addColumn<QString>("name");
    // One name exists on the drive and one does not. The refusal must follow from where the file
    // would lie, and so cannot depend on whether there is something to overwrite.
    QTest::newRow("the mailbox") << "CMD.CMD";
    QTest::newRow("a new file on the device's drive") << "x.z64";
}

// The device's drive holds its mailbox and windows: a dump written there would
// go to the device as commands. Refused before any command, nothing written.
void TestCli::dump_onto_the_device_is_refused() {
    QFETCH(QString, name);
    const QByteArray rom = make_rom(1024 * 1024, "NLCJ");
    QVERIFY(write_file(path("onto.z64"), rom));
    DEVSIM_MOUNT(m, QStringList{"--rom", path("onto.z64")});
    const QString target = m.path(name);
    const Run r = run_cli({"dump", target});
    // The job starts and fails, so the status is 1 and the failure line is printed; patch refuses
    // the same place as bad input with status 2.
    QCOMPARE(r.exit_code, 1);
    QVERIFY2(r.out.contains("Can not dump into " + target +
                            ": it is on the device's own drive; choose a folder elsewhere."),
             qPrintable(r.out));
    QVERIFY(job_lines(r.out).contains(">Failure!"));
    QVERIFY(!QFile::exists(target + ".partial"));
    // The whole trace is searched, not the commands alone, because a write to an ordinary file on
    // the drive is no command and would show only as a write or a truncation. Other events are
    // allowed: the CLI may look at the drive to find out what it is.
    for (const QJsonObject &e : m.trace()) {
        const QString ev = e.value("ev").toString();
        QVERIFY2(ev != "cmd" && ev != "write" && ev != "truncate",
                 qPrintable(QJsonDocument(e).toJson(QJsonDocument::Compact)));
    }
}

// A window read that never comes back: after the bound the CLI gives up on
// the job with a message instead of waiting for ever.
void TestCli::device_that_stops_answering() {
    const QByteArray rom = make_rom(1024 * 1024, "NLCJ");
    QVERIFY(write_file(path("silent.z64"), rom));
    // The three times depend on each other: the CLI gives up after 1 s, the test waits up to 4 s
    // for the message, and the read comes back after 6 s. Change one and the order 1000 < 4000 <
    // 6000 must still hold, or the message could be due to the read returning.
    DEVSIM_MOUNT(m, QStringList({"--rom", path("silent.z64"), "--read-delay-ms", "6000"}));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MOLVANE_DEVICE_TIMEOUT_MS", "1000");
    // run_cli hands over the output only once the process has ended. Here it matters when the
    // message appears, so the process is run by hand and its standard error read as it comes.
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral(MOLVANE_CLI_PATH));
    p.setArguments({"dump", path("silent-out.z64")});
    QElapsedTimer t;
    t.start();
    p.start();
    QVERIFY(p.waitForStarted());
    // Said after the bound, long before the read comes back; the process is
    // gone once the system lets go of that read.
    const QByteArray message = "molvane-cli: the device did not answer; the job was abandoned";
    QByteArray err;
    // The output can arrive in pieces, so each is added before the next search. The wait of 100 ms
    // only limits how long one pass lasts; the loop ends with the message or after 4 s.
    while (!err.contains(message) && t.elapsed() < 4000) {
        p.waitForReadyRead(100);
        err += p.readAllStandardError();
    }
    QVERIFY2(err.contains(message), err.constData());
    // The clock started before the process did, so it includes the start-up time. The check
    // therefore catches a CLI that gives up before its bound, which would abandon devices that are
    // merely slow.
    QVERIFY2(t.elapsed() >= 1000, "not before the bound");
    // The limit is well above the 6 s delay because the process may not be able to end while the
    // system still holds its read.
    QVERIFY(p.waitForFinished(15000));
    // Checked before the exit code, which means nothing for a process that crashed.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(!QFile::exists(path("silent-out.z64")));
}

// The macro defines main for this class; the generated code included after it needs the class, not
// the bodies of its members. The test functions that follow are part of the same source file and
// are linked in as the ones above are.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"

void TestCli::flash_compares_first_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<uint32_t>("image_boot"); // the cartridge's is the 6102's
    QTest::addColumn<bool>("written");
    const uint32_t boot_6102 = 0x90BB6CB5, boot_6105 = 0x98BC2C86;
    // The rows separate the two reasons for writing: with the same image nothing is written unless
    // --full-erase skips the comparison, and with another boot code the image differs and is
    // written in part.
    QTest::newRow("the same image") << QStringList() << boot_6102 << false;
    QTest::newRow("the same image, --full-erase")
        << QStringList{"--full-erase"} << boot_6102 << true;
    QTest::newRow("another boot chip") << QStringList() << boot_6105 << true;
}

// The CLI compares first unless --full-erase says otherwise, and says in
// --json what the comparison found; an image for another boot chip is
// flashed after a warning line, which --json repeats as a field.
void TestCli::flash_compares_first() {
    QFETCH(QStringList, options);
    QFETCH(uint32_t, image_boot);
    QFETCH(bool, written);
    // Both images come from one call, so they agree in everything but what forge_boot_crc changes.
    // Where the same CRC is asked for, the image must equal the cartridge, which the row that
    // expects no writing depends on.
    QByteArray cart = make_rom(1024 * 1024, "NCMP", "COMPARED", 9);
    forge_boot_crc(cart, 0x90BB6CB5);
    QByteArray rom = cart;
    forge_boot_crc(rom, image_boot);
    const QString cart_path = path("compare-cart.z64");
    const QString image = path("compare-image.z64");
    QVERIFY(write_file(cart_path, cart));
    QVERIFY(write_file(image, rom));
    const QString saved = path("compare-saved.z64");
    // The flash cartridge is given the first image as its contents, so that there is something to
    // compare with before the flash.
    DEVSIM_MOUNT(m, QStringList({"--flash", "--flash-size", "4194304", "--rom", cart_path, "--save",
                                 saved}));
    const Run r = run_cli(QStringList{"--json", "flash", image} + options);
    QCOMPARE(r.exit_code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value("outcome").toString(), QStringLiteral("success"));
    const bool full = options.contains("--full-erase");
    // Without a comparison the field is missing altogether, so a script can tell "not compared"
    // from "compared and equal", which is 8 units with 0 written.
    QCOMPARE(o.contains("compared"), !full);
    if (!full) {
        // The 1 MiB image makes 8 units of 128 KiB. The images differ only in the boot code near
        // the start, which lies in the first unit, so at most one of the eight is written.
        QCOMPARE(o.value("compared").toObject().value("units").toInt(), 8);
        QCOMPARE(o.value("compared").toObject().value("written").toInt(), written ? 1 : 0);
    }
    const bool other_chip = image_boot != 0x90BB6CB5;
    QJsonObject mismatch;
    if (other_chip)
        mismatch = QJsonObject{{"cartridge", "6102/7101"}, {"image", "6105/7105"}};
    // A missing field reads as an empty object, so in the rows with the same boot chip this also
    // checks that no mismatch is reported.
    QCOMPARE(o.value("boot_code_mismatch").toObject(), mismatch);
    QCOMPARE(r.out.contains("Warning: the cartridge holds a game for the CIC 6102/7101 boot chip"),
             other_chip);
    int programs = 0;
    // Commands are counted by the start of their name, so the count covers both the plain and the
    // buffered way of programming.
    for (const QJsonObject &c : m.commands())
        programs += c.value("name").toString().startsWith("CMD_PROGRAM") ? 1 : 0;
    QCOMPARE(programs > 0, written);
    QVERIFY(m.unmount());
    // Whatever was written or skipped, the cartridge must end up holding the image; skipping equal
    // units is only right if this holds in each row.
    QCOMPARE(read_file(saved).left(rom.size()), rom);
}

void TestCli::compare_data() {
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("flash");     // a flash cartridge (64 KiB sectors) or a ROM one
    QTest::addColumn<int>("changed_at"); // the byte of the file that differs; -1 for none
    QTest::addColumn<int>("cut");        // bytes the file lacks at the cartridge image's end
    QTest::newRow("z64, identical") << int(RomOrder::BigEndian) << false << -1 << 0;
    QTest::newRow("v64, identical") << int(RomOrder::ByteSwapped) << false << -1 << 0;
    QTest::newRow("n64, identical") << int(RomOrder::LittleEndian) << true << -1 << 0;
    QTest::newRow("one byte, ROM cartridge") << int(RomOrder::BigEndian) << false << 0x2345B << 0;
    QTest::newRow("one byte, flash cartridge, n64 file")
        << int(RomOrder::LittleEndian) << true << 0x2345B << 0;
    // A length that is no whole number of words: a v64 file's last 16-bit
    // word swaps, an n64 file's bytes after its last 32-bit word stay.
    QTest::newRow("z64, identical, odd length") << int(RomOrder::BigEndian) << false << -1 << 3;
    QTest::newRow("v64, identical, 2 past a word")
        << int(RomOrder::ByteSwapped) << false << -1 << 2;
    QTest::newRow("v64, identical, odd length") << int(RomOrder::ByteSwapped) << true << -1 << 1;
    // The image has 524288 bytes and the file lacks 2, so its last byte is at 524285, which is 512
    // * 1024 - 3. The length is even but no multiple of 4, so the byte belongs to the last 16-bit
    // word, which a v64 file still swaps.
    QTest::newRow("v64, 2 past a word, its last byte differs")
        << int(RomOrder::ByteSwapped) << false << 512 * 1024 - 3 << 2;
    QTest::newRow("n64, identical, 2 past a word")
        << int(RomOrder::LittleEndian) << false << -1 << 2;
    QTest::newRow("n64, identical, odd length") << int(RomOrder::LittleEndian) << true << -1 << 3;
}

// compare reads the cartridge and compares it with a file in any byte
// order, naming the differing bytes, chunks and (on a flash cartridge)
// sectors by their offsets on the cartridge, and writes nothing.
void TestCli::compare() {
    QFETCH(int, order);
    QFETCH(bool, flash);
    QFETCH(int, changed_at);
    QFETCH(int, cut);
    const QByteArray rom = make_rom(512 * 1024, "NCMP", "COMPARE", 21);
    QByteArray file = rom.left(rom.size() - cut);
    // The byte is changed in z64 order, before the file is put into its own order, so changed_at
    // is an offset on the cartridge. In an n64 file the byte at 0x2345B is stored at 0x23458, and
    // the report must still say 0x2345B. Flipping one bit makes sure that the byte really differs.
    if (changed_at >= 0)
        file[changed_at] = char(file[changed_at] ^ 0x10);
    const QString cart = path("compare-rom.z64");
    const QString image = path(QStringLiteral("compare-%1.bin").arg(order));
    QVERIFY(write_file(cart, rom));
    QVERIFY(write_file(image, to_order(file, RomOrder(order))));
    QStringList args{"--rom", cart};
    if (flash)
        args << "--flash"
             << "--flash-size"
             << "1M"
             << "--sector-size"
             << "64K";
    DEVSIM_MOUNT(m, args);
    const Run r = run_cli({"--json", "compare", image});
    // Taken before the unmount and kept for the last loop, since the mount is gone by then.
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());

    // A file that differs is a result and not an error: the outcome is "different" with status 1,
    // set apart from the 2 of a file that cannot be used and the 4 of a cartridge that reads
    // unsteadily.
    QCOMPARE(r.exit_code, changed_at < 0 ? 0 : 1);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value("outcome").toString(), changed_at < 0 ? "success" : "different");
    const QJsonObject c = o.value("comparison").toObject();
    QCOMPARE(c.value("identical").toBool(), changed_at < 0);
    QCOMPARE(c.value("size").toInt(), file.size());
    QCOMPARE(c.value("differing_bytes").toInt(), changed_at < 0 ? 0 : 1);
    const QJsonArray none;
    QCOMPARE(c.value("first_differences").toArray(),
             changed_at < 0 ? none : QJsonArray{changed_at});
    // The integer division rounds down to the start of the chunk. 0x2345B is 144475, and 144475 /
    // 131072 is 1, so the chunk at 131072 is named. For the sectors of 64 KiB it is 144475 / 65536
    // = 2, which is again 131072.
    QCOMPARE(c.value("chunks").toArray(),
             changed_at < 0 ? none : QJsonArray{changed_at / CHUNK * CHUNK});
    // A ROM cartridge has no sectors, so the field must be absent there and not just empty.
    QCOMPARE(c.contains("sectors"), flash);
    if (flash)
        QCOMPARE(c.value("sectors").toArray(),
                 changed_at < 0 ? none : QJsonArray{changed_at / 65536 * 65536});
    const QStringList lines = o.value("lines").toVariant().toStringList();
    if (changed_at >= 0)
        QVERIFY2(lines.contains("First differing bytes at: 0x" +
                                QString::number(changed_at, 16).toUpper().rightJustified(8, '0')),
                 qPrintable(lines.join('|')));
    // Nothing is written: no program command, no erase.
    for (const QJsonObject &cmd : commands) {
        const QString name = cmd.value("name").toString();
        QVERIFY2(!name.startsWith("CMD_PROGRAM"), qPrintable(name));
        // Other word writes are expected, as resetting and identifying a flash chip is done with
        // them. An erase ends with the value 0x30 for a sector or 0x10 for the chip, so these two
        // give it away.
        QVERIFY(!(name == "CMD_WRITE_WORD" &&
                  (cmd.value("value").toInt() == 0x30 || cmd.value("value").toInt() == 0x10)));
    }
}

void TestCli::compare_on_a_flaky_contact_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("differs"); // the file differs from the cartridge in one byte
    // The differing byte reads at random: once read as the file's, "the
    // cartridge holds the file" would be said of one that does not.
    QTest::newRow("the differing byte floats")
        << QStringList{"--fault-unstable", "0x2345B:1"} << true;
    // An identical file: each flip alone would count as a difference.
    QTest::newRow("identical, bits flip")
        << QStringList{"--fault-flip-rate", "0.00001", "--fault-seed", "4"} << false;
}

// Every chunk is read twice: reads that disagree make no verdict on the
// file, the job ends unstable (exit status 4) with nothing compared.
void TestCli::compare_on_a_flaky_contact() {
    QFETCH(QStringList, faults);
    QFETCH(bool, differs);
    const QByteArray rom = make_rom(512 * 1024, "NCMP", "COMPARE", 21);
    QByteArray file = rom;
    // The same offset as in the row's fault, so the only byte that differs is also the one that
    // does not read steadily.
    if (differs)
        file[0x2345B] = char(file[0x2345B] ^ 0x10);
    const QString cart = path("flaky-rom.z64");
    const QString image = path("flaky-file.z64");
    QVERIFY(write_file(cart, rom));
    QVERIFY(write_file(image, file));
    DEVSIM_MOUNT(m, QStringList({"--rom", cart}) + faults);
    const Run r = run_cli({"--json", "compare", image});
    QVERIFY(m.unmount());
    // The status 4 is separate from 1, so a script does not take a bad contact for a file that
    // differs. The missing "comparison" field keeps it from finding figures based on such reads.
    QCOMPARE(r.exit_code, 4);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QCOMPARE(o.value("outcome").toString(), QStringLiteral("unstable"));
    QVERIFY(!o.contains("comparison"));
    QVERIFY2(
        o.value("cause").toString().startsWith("The cartridge read differently twice in a row"),
        qPrintable(r.out));
}

void TestCli::compare_refuses_what_no_cartridge_holds_data() {
    QTest::addColumn<QByteArray>("head"); // the file's first bytes
    QTest::addColumn<qint64>("size");     // the file's size, the rest a hole
    QTest::addColumn<bool>("flash");      // a 16 MiB flash cartridge, else a ROM one
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("why"); // in the line that says why
    const QByteArray rom_head = make_rom(4096, "NCMP");
    QTest::newRow("empty") << QByteArray() << qint64(0) << false << 2 << "it is empty";
    QTest::newRow("one byte") << QByteArray("\x80") << qint64(1) << false << 2
                              << "it is too short to be a ROM image (1 bytes)";
    QTest::newRow("no ROM byte order")
        << QByteArray(4096, 'x') << qint64(4096) << false << 2
        << "it is not a ROM image in any byte order (it begins 78 78, not 80 37, 37 80 or 40 12)";
    // The 4 is widened before the shift because 4 << 30 does not fit an int. The file is refused
    // for its size alone, so its valid first bytes do not help it.
    QTest::newRow("4 GiB") << rom_head << (qint64(4) << 30) << false << 2
                           << "it is larger (4194304 KB) than any cartridge (258048 KB)";
    // The flash chip's ID gives the cartridge's size: nothing past it is read.
    QTest::newRow("larger than the flash chip")
        << rom_head << qint64(100) * 1024 * 1024 << true << 1
        << "The file (102400 KB) is larger than the cartridge (16384 KB).";
}

// A file no cartridge could hold is refused before the cartridge is read:
// bad input when it is no ROM image at all, "different" when it is larger
// than the cartridge whose size the flash chip gives.
void TestCli::compare_refuses_what_no_cartridge_holds() {
    QFETCH(QByteArray, head);
    QFETCH(qint64, size);
    QFETCH(bool, flash);
    QFETCH(int, exit_code);
    QFETCH(QString, why);
    const QString image = path("compare-refused.z64");
    {
        // The block closes the file before the CLI opens it. Resizing sets the length without
        // writing the rest, so on a file system with sparse files even the 4 GiB row takes up next
        // to no space.
        QFile f(image);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(head), qint64(head.size()));
        QVERIFY(f.resize(size));
    }
    QVERIFY(write_file(path("compare-refused-cart.z64"), make_rom(512 * 1024, "NCMP")));
    QStringList args{"--rom", path("compare-refused-cart.z64")};
    if (flash)
        args << "--flash"
             << "--flash-size"
             << "16M";
    DEVSIM_MOUNT(m, args);
    const Run r = run_cli({"--json", "compare", image});
    QCOMPARE(r.exit_code, exit_code);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    QVERIFY(!o.contains("comparison"));
    if (exit_code == 2) {
        QCOMPARE(o.value("outcome").toString(), QStringLiteral("bad input"));
        QCOMPARE(o.value("error").toString(), why);
        QCOMPARE(r.err, "molvane-cli: cannot compare with '" + image + "': " + why + "\n");
        // Bad input is found in the file alone, so the device gets no command. The other branch
        // makes no such claim, because there the chip's ID has to be read first.
        QVERIFY(m.commands().isEmpty());
    } else {
        QCOMPARE(o.value("outcome").toString(), QStringLiteral("different"));
        QCOMPARE(o.value("cause").toString(), why);
        QVERIFY2(o.value("lines").toVariant().toStringList().contains(why), qPrintable(r.out));
    }
    // Deleted at once and not left to the temporary folder, so that no file of up to 4 GiB in
    // length stays around for the tests that follow.
    QFile::remove(image);
}

void TestCli::dump_proof_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("by");
    QTest::newRow("the default: read twice") << QStringList() << "second read";
    QTest::newRow("--passes 1") << QStringList{"--passes", "1"} << "none";
}

// A dump of a cartridge no catalogue knows is proven by a second read unless
// --passes 1 asks for one read, which the output says leaves it unproven.
void TestCli::dump_proof() {
    QFETCH(QStringList, options);
    QFETCH(QString, by);
    const QByteArray rom = make_rom(1024 * 1024, "NZPJ", "PROOF", 3);
    QVERIFY(write_file(path("proof-cart.z64"), rom));
    DEVSIM_MOUNT(m, QStringList({"--rom", path("proof-cart.z64")}));
    // The column's text goes into the file name, so one of the names contains a blank. The
    // arguments are passed as a list and not through a shell, so it needs no quotes.
    const QString out = path("proof-" + by + ".z64");
    // --full fixes the size at 64 MiB whatever the catalogue says, which is where the 65536 KB in
    // the expected line come from.
    const Run r = run_cli(QStringList{"--json", "dump", out, "--full"} + options);
    QVERIFY(m.unmount());
    QCOMPARE(r.exit_code, 0);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QJsonObject proof = o.value("proof").toObject();
    QCOMPARE(proof.value("by").toString(), by);
    QCOMPARE(proof.value("passes").toInt(), by == "none" ? 1 : 2);
    // A missing field would count as empty here too; the number of passes above is what shows that
    // the proof was really reported.
    QCOMPARE(proof.value("unstable_chunks").toArray().size(), 0);
    const QStringList lines = o.value("lines").toVariant().toStringList();
    // The two lines exclude each other: a single read gives one line starting with "Unproven" and
    // no "Proven" line, and two reads that agree give the reverse. Either way the exit status is
    // 0, so the output is where an unproven dump can be recognised.
    QCOMPARE(lines.filter(QRegularExpression("^Unproven: the cartridge was read once")).size(),
             by == "none" ? 1 : 0);
    QCOMPARE(lines.contains("Proven: a second read of the cartridge gave the same 65536 KB."),
             by != "none");
}
