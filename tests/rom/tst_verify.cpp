// ROM file checks against independent checksum vectors on synthetic images.
#include "checksum_images.h"
#include "forged_boot.h"
#include "rom_image.h"
#include "rom_verify.h"

#include <QtTest>

namespace {

QByteArray swapped(const QByteArray &d) {
    return to_order(d, RomOrder::ByteSwapped);
}

QByteArray word_reversed(const QByteArray &d) {
    return to_order(d, RomOrder::LittleEndian);
}

} // namespace

class TestVerify : public QObject {
    Q_OBJECT
private slots:
    void hashes_in_every_byte_order_data();
    void hashes_in_every_byte_order();
    void unknown_boot_code_is_not_claimed();
    void known_boot_code_match_and_mismatch();
    void truncated_and_foreign_files();
    void mirrored_content();
};

void TestVerify::hashes_in_every_byte_order_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("crc32");
    QTest::addColumn<QString>("md5");
    QTest::addColumn<QString>("sha1");
    QTest::addColumn<QString>("boot_crc32");
    const QByteArray a = img_a(), b = img_b();
    const QString a_md5 = "b12f7082849ebdd40cafa964ad9a0aa2",
                  a_sha = "30f984dca83ee9b9033b1bcc499abb8aa60f1b29";
    const QString b_md5 = "fb2a682e3d4e1fc6e2a49f87207b355b",
                  b_sha = "e2e17c6d4b9e93544a301f8bd8551ec1c69d1d26";
    QTest::newRow("imgA z64") << a << int(ByteOrder::Z64) << "99CB456C" << a_md5 << a_sha
                              << "1A32840A";
    QTest::newRow("imgA v64") << swapped(a) << int(ByteOrder::V64) << "99CB456C" << a_md5 << a_sha
                              << "1A32840A";
    QTest::newRow("imgA n64") << word_reversed(a) << int(ByteOrder::N64) << "99CB456C" << a_md5
                              << a_sha << "1A32840A";
    QTest::newRow("imgB z64") << b << int(ByteOrder::Z64) << "682134F5" << b_md5 << b_sha
                              << "5850E495";
    QTest::newRow("imgB v64") << swapped(b) << int(ByteOrder::V64) << "682134F5" << b_md5 << b_sha
                              << "5850E495";
}

void TestVerify::hashes_in_every_byte_order() {
    QFETCH(QByteArray, file);
    QFETCH(int, order);
    QFETCH(QString, crc32);
    QFETCH(QString, md5);
    QFETCH(QString, sha1);
    QFETCH(QString, boot_crc32);
    const VerifyReport r = verify_rom(file);
    QCOMPARE(int(r.order), order);
    QCOMPARE(r.crc32, crc32);
    QCOMPARE(r.md5, md5);
    QCOMPARE(r.sha1, sha1);
    QCOMPARE(QString::number(r.boot_crc32, 16).toUpper(), boot_crc32);
    QCOMPARE(r.size, qint64(file.size()));
}

void TestVerify::unknown_boot_code_is_not_claimed() {
    const VerifyReport r = verify_rom(img_a());
    QCOMPARE(r.boot_code, BootCode::Unknown);
    QVERIFY(!r.checksum_checked);
    QVERIFY(r.ok());
    const QString text = r.lines().join('\n');
    QVERIFY2(text.contains("Boot code: unknown"), qPrintable(text));
    QVERIFY2(text.contains("not checked, unknown boot code"), qPrintable(text));
    QVERIFY(!text.contains("OK"));
}

void TestVerify::known_boot_code_match_and_mismatch() {
    QByteArray rom = img_b();
    forge_boot_crc(rom, 0x90BB6CB5); // the 6102 identifier
    const HeaderChecksum sum = compute_header_checksum(rom, BootCode::Cic6102);
    put_be32(rom, 0x10, sum.crc1);
    put_be32(rom, 0x14, sum.crc2);

    VerifyReport good = verify_rom(swapped(rom));
    QCOMPARE(good.boot_code, BootCode::Cic6102);
    QVERIFY(good.checksum_checked);
    QVERIFY(good.checksum_matches);
    QVERIFY(good.ok());
    QVERIFY(good.lines().join('\n').contains("Header checksum: OK"));

    rom[0x80000] = char(rom[0x80000] ^ 0x01); // one flipped bit inside the checked megabyte
    VerifyReport bad = verify_rom(rom);
    QVERIFY(bad.checksum_checked);
    QVERIFY(!bad.checksum_matches);
    QVERIFY(!bad.ok());
    QVERIFY(bad.lines().join('\n').contains("MISMATCH"));

    // A flip outside 0x1000..0x100FFF does not change the checksum.
    rom[0x80000] = char(rom[0x80000] ^ 0x01);
    rom[0x150000] = char(rom[0x150000] ^ 0x01);
    QVERIFY(verify_rom(rom).checksum_matches);
}

void TestVerify::truncated_and_foreign_files() {
    const QByteArray full = img_a();
    for (int size : {0, 3, 4, 0x1000, 0x100FFF}) {
        const VerifyReport r = verify_rom(full.left(size));
        QVERIFY(!r.ok());
        QVERIFY(!r.lines().isEmpty());
        if (size >= 4) {
            QCOMPARE(r.order, ByteOrder::Z64);
            QVERIFY2(r.error.contains("too short"), qPrintable(r.error));
            QVERIFY(!r.md5.isEmpty()); // hashes still describe what is there
        }
    }
    QByteArray foreign(0x200000, char(0xFF));
    const VerifyReport r = verify_rom(foreign);
    QCOMPARE(r.order, ByteOrder::Unknown);
    QVERIFY(!r.ok());

    const VerifyReport missing = verify_rom_file("/nonexistent/molvane.z64");
    QVERIFY(!missing.readable);
    QVERIFY(!missing.ok());
}

void TestVerify::mirrored_content() {
    const QByteArray mib = img_b().left(0x100000);
    const QByteArray two = mib + img_b().mid(0x100000, 0x100000);
    QCOMPARE(verify_rom(mib + mib + mib + mib).repeats_every, qint64(0x100000));
    QCOMPARE(verify_rom(two + two).repeats_every, qint64(0x200000));
    QCOMPARE(verify_rom(two + two).lines().last(),
             QString("Repeats every 2 MiB: the cartridge holds 2 MiB"));
    QCOMPARE(verify_rom(img_b()).repeats_every, qint64(0));
    // The search stops at 1 MiB: a single megabyte is never called a mirror.
    QCOMPARE(verify_rom(mib + mib).repeats_every, qint64(0x100000));
    QCOMPARE(verify_rom(mib).repeats_every, qint64(0));
}

QTEST_APPLESS_MAIN(TestVerify)
#include "tst_verify.moc"
