// The requests the command line builds: with no option, the defaults the
// requests document, the same ones the window's jobs get; each option moves
// exactly its own field.
#include "options.h"
#include "requests.h"

#include "test_requests.h"
#include <QTemporaryDir>

#include <QtTest>

namespace {

// Puts a program name in front of args, as in argv, so callers start their list with the
// subcommand.
cli::Options parsed(const QStringList &args) {
    cli::Options opt;
    int exit_code = -1;
    const bool ok = cli::parse(QStringList{"molvane-cli"} + args, opt, exit_code);
    // QVERIFY returns without a value, so it does not fit a function that returns Options. qFatal
    // ends the whole test program instead, and later rows do not run.
    if (!ok)
        qFatal("refused: %s", qPrintable(args.join(' ')));
    return opt;
}

} // namespace

class CliRequestsTest : public QObject {
    Q_OBJECT
private slots:
    void defaults_from_an_empty_command_line();
    void each_option_moves_its_field_data();
    void each_option_moves_its_field();
    void a_folder_asks_for_a_named_dump();
};

void CliRequestsTest::defaults_from_an_empty_command_line() {
    const DumpRequest dump = cli::dump_request(parsed({"dump", "out.z64"}));
    QCOMPARE(dump.path, QStringLiteral("out.z64"));
    // An empty list means no field was named as moved; the path given on the command line must not
    // count as one.
    QCOMPARE(off_dump_defaults(dump), QStringList());
    QVERIFY(dump.full_digests());
    QVERIFY(dump.report_beside());

    const FlashRequest flash = cli::flash_request(parsed({"flash", "in.z64"}));
    QCOMPARE(flash.path, QStringLiteral("in.z64"));
    QCOMPARE(flash.device, QString());
    QCOMPARE(int(flash.write), int(FlashWrite::Changed));
    QCOMPARE(flash.read_back, true);
    // isNull is stricter than isEmpty: even an empty but allocated array would fail here.
    QVERIFY(flash.image_data.isNull());

    const CompareRequest compare = cli::compare_request(parsed({"compare", "in.z64"}));
    QCOMPARE(compare.path, QStringLiteral("in.z64"));
    QCOMPARE(compare.device, QString());
    QCOMPARE(cli::info_request(parsed({"info"})).device, QString());
}

void CliRequestsTest::each_option_moves_its_field_data() {
    QTest::addColumn<QStringList>("args");
    // For dump rows this must be a name that off_dump_defaults returns, for flash rows one of the
    // literals the test below appends.
    QTest::addColumn<QString>("field"); // the one field that differs from the defaults
    QTest::newRow("--passes 1") << QStringList{"dump", "o.z64", "--passes", "1"} << "passes";
    QTest::newRow("--full") << QStringList{"dump", "o.z64", "--full"} << "catalogued_size_first";
    QTest::newRow("--no-verify") << QStringList{"dump", "o.z64", "--no-verify"} << "checks";
    QTest::newRow("--no-report") << QStringList{"dump", "o.z64", "--no-report"} << "report";
    QTest::newRow("--report") << QStringList{"dump", "o.z64", "--report", "r.txt"} << "report_path";
    QTest::newRow("--order") << QStringList{"dump", "o.bin", "--order", "v64"} << "order";
    QTest::newRow("--full-erase") << QStringList{"flash", "i.z64", "--full-erase"} << "write";
    QTest::newRow("--no-check") << QStringList{"flash", "i.z64", "--no-check"} << "read_back";
}

void CliRequestsTest::each_option_moves_its_field() {
    QFETCH(QStringList, args);
    QFETCH(QString, field);
    const cli::Options opt = parsed(args);
    QStringList moved;
    if (args.first() == "dump") {
        moved = off_dump_defaults(cli::dump_request(opt));
    } else {
        // Flash fields are compared one by one with a default-built request, so a row for another
        // flash option needs its own comparison here.
        const FlashRequest f = cli::flash_request(opt);
        const FlashRequest base;
        if (f.write != base.write)
            moved << "write";
        if (f.read_back != base.read_back)
            moved << "read_back";
    }
    // The whole list is compared: "--passes 1" must give exactly [passes]. An option that moves
    // nothing gives an empty list, one that moves two fields gives two names, and both fail.
    QCOMPARE(moved, QStringList{field});
}

void CliRequestsTest::a_folder_asks_for_a_named_dump() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(cli::dump_request(parsed({"dump", dir.path()})).into_folder);
}

QTEST_GUILESS_MAIN(CliRequestsTest)
#include "tst_cli_requests.moc"
