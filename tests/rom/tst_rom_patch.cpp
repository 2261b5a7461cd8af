// IPS and BPS patches on small synthetic images. The patches are written here
// by tiny encoders of both formats, and the expected images are put together
// byte by byte beside them.
#include "checksum_images.h"
#include "forged_boot.h"
#include "patch_files.h"
#include "rom_image.h"
#include "rom_patch.h"

#include <QtTest>

#include <cstdint>

namespace {

// This is 0x10000 bytes, so 0xFFFF is the last offset inside the image and any IPS record at or
// past ROM_SIZE has to grow it.
constexpr int ROM_SIZE = 64 * 1024;

using namespace patch_files;

} // namespace

// Qt Test pairs each slot with its _data twin and runs it once per row; bps_checks_its_crcs has no
// twin and runs once. All the tests go through apply_patch and judge it by its return value, the
// output image, the reason text and, on success, the PatchReport.
class TestRomPatch : public QObject {
    Q_OBJECT
private slots:
    void ips_applies_exactly_data();
    void ips_applies_exactly();
    void bps_applies_all_four_actions_data();
    void bps_applies_all_four_actions();
    void bps_checks_its_crcs();
    void hostile_patches_are_refused_data();
    void hostile_patches_are_refused();
    void header_checksums_after_the_patch_data();
    void header_checksums_after_the_patch();
};

void TestRomPatch::ips_applies_exactly_data() {
    QTest::addColumn<QByteArray>("rom"); // as given
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QByteArray>("expected"); // z64
    const QByteArray rom = make_rom(ROM_SIZE, "NTPE");
    // The three records include an odd offset and one that ends exactly on the last byte, so the
    // size must stay at ROM_SIZE.
    const QByteArray plain =
        ips_record(0x100, "ABCD") + ips_record(0x2001, "xyz") + ips_record(0xFFFF, "!");
    const QByteArray plain_result =
        with(with(with(rom, 0x100, "ABCD"), 0x2001, "xyz"), 0xFFFF, "!");
    QTest::newRow("records") << rom << ips(plain) << plain_result;
    // The run fills 0x300 to 0x33F and the later record then overwrites 0x302 and 0x303. The
    // result is right only if records are applied in the order they stand in the patch.
    QTest::newRow("rle") << rom << ips(ips_rle(0x300, 0x40, 'Z') + ips_record(0x302, "ab"))
                         << with(with(rom, 0x300, QByteArray(0x40, 'Z')), 0x302, "ab");
    // The record starts 4 bytes past the end, so the gap 0x10000 to 0x10003 must be zero-filled
    // and the image ends up 0x10007 bytes long.
    QTest::newRow("grows with zeros")
        << rom << ips(ips_record(ROM_SIZE + 4, "END")) << rom + QByteArray(4, '\0') + "END";
    // Three bytes after the EOF marker give a final size. Here 0x8000 halves the image, after the
    // record at 0x10 has been applied.
    QTest::newRow("truncated after EOF") << rom << ips(ips_record(0x10, "cut"), be(0x8000, 3))
                                         << with(rom, 0x10, "cut").left(0x8000);
    // Patch offsets refer to big-endian bytes, so both swapped inputs must be converted before the
    // first record is written; all orders share one expected result.
    QTest::newRow("v64 rom") << to_order(rom, RomOrder::ByteSwapped) << ips(plain) << plain_result;
    QTest::newRow("n64 rom") << to_order(rom, RomOrder::LittleEndian) << ips(plain) << plain_result;
}

void TestRomPatch::ips_applies_exactly() {
    QFETCH(QByteArray, rom);
    QFETCH(QByteArray, patch);
    QFETCH(QByteArray, expected);
    QByteArray out;
    QString why;
    PatchReport report;
    QVERIFY2(apply_patch(rom, patch, out, why, &report), qPrintable(why));
    QCOMPARE(out.size(), expected.size());
    QVERIFY(out == expected);
    QCOMPARE(report.format, PatchFormat::Ips);
    QCOMPARE(report.target_size, int64_t(expected.size()));
    QCOMPARE(report.target_crc32, crc32(expected));
    // The comparison works both ways: the conversion line must be there for a swapped ROM and must
    // be absent for one already in z64 order.
    const bool converted = detect_byte_order(rom) != ByteOrder::Z64;
    QCOMPARE(report.lines().join('\n').contains("put in z64 (big-endian) order"), converted);
}

void TestRomPatch::bps_applies_all_four_actions_data() {
    QTest::addColumn<int>("order");
    QTest::newRow("z64") << int(RomOrder::BigEndian);
    QTest::newRow("n64") << int(RomOrder::LittleEndian);
}

// Every action, copies backwards and forwards in the source, and a target
// copy that overlaps what it writes (a run).
void TestRomPatch::bps_applies_all_four_actions() {
    QFETCH(int, order);
    const QByteArray source = make_rom(ROM_SIZE, "NTPB");
    BpsWriter w{source, {}, {}};
    w.source_read(0x100);
    w.target_read("HELLO PATCH");
    w.source_copy(0x4000, 0x20);
    w.source_copy(0x10, 8);
    // Offset 0x100 is where the literal landed, right after the first 0x100 source bytes, so this
    // writes the 11 characters a second time. The count of 2 below depends on it.
    w.target_copy(0x100, 11);
    w.target_read("Z");
    // The copy starts at the last byte written, the Z, and runs 15 bytes past what exists when it
    // begins. It works only if bytes are copied one at a time, each becoming the source of the
    // next; 1 + 16 gives the 17 Zs checked below.
    w.target_copy(w.target.size() - 1, 16);
    w.source_copy(0x8000, 0x30);
    // The actions so far have written 0x17F bytes, and this one fills the rest from the same
    // offsets in the source, so the target is as long as the ROM.
    w.source_read(ROM_SIZE - w.target.size());
    QCOMPARE(w.target.size(), ROM_SIZE);
    QCOMPARE(w.target.count("HELLO PATCH"), 2);
    QVERIFY(w.target.contains(QByteArray(17, 'Z')));

    QByteArray out;
    QString why;
    PatchReport report;
    QVERIFY2(apply_patch(to_order(source, RomOrder(order)), w.patch(), out, why, &report),
             qPrintable(why));
    QVERIFY(out == w.target);
    QCOMPARE(report.format, PatchFormat::Bps);
    // The source CRC is that of the big-endian image even when the ROM was handed over in n64
    // order, so conversion has to come before the check.
    QCOMPARE(report.source_crc32, crc32(source));
}

void TestRomPatch::bps_checks_its_crcs() {
    const QByteArray source = make_rom(ROM_SIZE, "NTPB");
    // It has the same size as the source, so a check of the length alone would let it through and
    // only the CRC tells the two apart.
    const QByteArray other = make_rom(ROM_SIZE, "NTPB", "MOLVANE TEST", 2);
    BpsWriter w{source, {}, {}};
    w.source_read(0x40);
    w.target_read("new");
    // 0x40 bytes copied plus the 3 of "new" make 0x43, so this completes the target at ROM_SIZE.
    w.source_read(ROM_SIZE - 0x43);
    // The buffer starts out filled so that the check after the first refusal proves a failed call
    // empties it, rather than leaving old contents for the caller to mistake for a result.
    QByteArray out = "stale";
    QString why;

    QVERIFY(!apply_patch(other, w.patch(), out, why));
    QVERIFY(out.isEmpty());
    QCOMPARE(why, QStringLiteral("This patch is for another ROM: it expects %1 bytes with CRC-32 "
                                 "%2; the ROM given has %1 bytes with CRC-32 %3.")
                      .arg(ROM_SIZE)
                      .arg(hex32(crc32(source)), hex32(crc32(other))));

    // Only the expected target CRC is off, by one bit. The source matches and the actions are
    // sound, so the mismatch shows up only once the image has been built, and the reason quotes
    // the CRC actually found.
    const QByteArray wrong_target = bps(source, ROM_SIZE, crc32(w.target) ^ 1, w.actions);
    QVERIFY(!apply_patch(source, wrong_target, out, why));
    QVERIFY2(why.startsWith("The patched image is not what the patch expects: its CRC-32 is " +
                            hex32(crc32(w.target))),
             qPrintable(why));

    QByteArray damaged = w.patch();
    // The last four bytes of a BPS patch are its CRC over everything before them, so this flips a
    // bit in the stored CRC and leaves the content intact.
    damaged[damaged.size() - 1] = char(damaged.at(damaged.size() - 1) ^ 0x10);
    QVERIFY(!apply_patch(source, damaged, out, why));
    QVERIFY2(why.startsWith("The BPS patch is damaged"), qPrintable(why));
    // One changed byte among the actions is caught by the same CRC.
    damaged = w.patch();
    damaged[20] = char(damaged.at(20) ^ 1);
    QVERIFY(!apply_patch(source, damaged, out, why));
    QVERIFY2(why.startsWith("The BPS patch is damaged"), qPrintable(why));
    QVERIFY(out.isEmpty());
}

void TestRomPatch::hostile_patches_are_refused_data() {
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QString>("why"); // how the reason begins
    const QByteArray rom = make_rom(ROM_SIZE, "NTPH");
    const uint32_t any = 0x12345678;
    const auto cut = QStringLiteral("The IPS patch ends in the middle of the record");
    QTest::newRow("not a patch") << QByteArray("PATCX") << "This is not an IPS or BPS patch.";
    QTest::newRow("ips header cut") << QByteArray("PATCH" + be(1, 2)) << cut;
    // The record announces 10 bytes of data and only 4 follow.
    QTest::newRow("ips data cut") << QByteArray("PATCH" + be(0x10, 3) + be(10, 2) + "abcd") << cut;
    // A data length of 0 marks a run: the count of 4 is there, but the fill byte after it is
    // missing.
    QTest::newRow("ips rle cut") << QByteArray("PATCH" + be(0x10, 3) + be(0, 2) + be(4, 2)) << cut;
    QTest::newRow("ips without EOF")
        << QByteArray("PATCH" + ips_record(0x10, "ab")) << "The IPS patch is cut short";
    // After EOF there may be nothing or a 3-byte size; two bytes are neither.
    QTest::newRow("ips junk after EOF") << ips({}, "XY") << "The IPS patch has 2 unexpected";
    // The size after EOF may only shrink the image, so one byte more than it holds is refused.
    QTest::newRow("ips truncation past end")
        << ips({}, be(ROM_SIZE + 1, 3)) << "The IPS patch cuts the image to";
    // A run of no bytes writes nothing, yet would grow the image to its offset.
    QTest::newRow("ips rle of length 0 past the end")
        << ips(ips_rle(ROM_SIZE + 0x100000, 0, 'Z')) << "The IPS patch holds a run of no bytes";
    QTest::newRow("ips rle of length 0 inside")
        << ips(ips_record(0x10, "ab") + ips_rle(0x20, 0, 'Z'))
        << "The IPS patch holds a run of no bytes";
    QTest::newRow("ips truncation to nothing")
        << ips(ips_record(0x10, "ab"), be(0, 3)) << "The IPS patch cuts the image to nothing";
    // 264241152 is 0x0FC00000, so the first row below is a single byte over the limit.
    const QString too_large = "The patched image would be larger than 264241152 bytes";
    QTest::newRow("bps target over the cap")
        << bps(rom, 0x0FC00001, any, action(SourceRead, 0x0FC00001)) << too_large;
    QTest::newRow("bps target of 2^39 bytes")
        << bps(rom, uint64_t(1) << 39, any, action(SourceRead, 1)) << too_large;
    // Ten continuation bytes: a number past any size before it ends.
    QByteArray overflow = "BPS1" + QByteArray(10, '\x7F') + '\x80' + QByteArray(8, '\0');
    // The patch's own CRC is made right here, as in the patches built by hand below, so that a
    // damaged file cannot be the reason for the refusal.
    overflow += le32(crc32(overflow));
    QTest::newRow("bps varint overflows") << overflow << "The BPS patch holds a number too large";
    // In a BPS number the high bit marks the last byte. Nine bytes without it and a tenth with it
    // carry 70 bits, more than 64-bit arithmetic can hold.
    QTest::newRow("bps action varint overflows") << bps(rom, 4, any, QByteArray(9, '\x7F') + '\xFF')
                                                 << "The BPS patch holds a number too large";
    // Three zero bytes stand where the header numbers belong, and none has the high bit that ends
    // a number. The eight zeros after them fill the places of the source and target CRCs.
    QByteArray unended = "BPS1" + QByteArray(3, '\0') + QByteArray(8, '\0');
    unended += le32(crc32(unended));
    QTest::newRow("bps varint never ends") << unended << "The BPS patch is cut short";
    // The header announces 1000 bytes of metadata and only 4 are there.
    QByteArray metadata = "BPS1" + varint(ROM_SIZE) + varint(4) + varint(1000) + "meta";
    metadata += le32(crc32(rom)) + le32(any);
    metadata += le32(crc32(metadata));
    QTest::newRow("bps metadata runs out") << metadata << "The BPS patch is cut short";
    QTest::newRow("bps source read past source")
        << bps(rom, ROM_SIZE + 4, any, action(SourceRead, ROM_SIZE + 4))
        << "The BPS patch reads past the end of the source at offset 0";
    QTest::newRow("bps source copy before start")
        << bps(rom, 4, any, action(SourceCopy, 4) + distance(-1))
        << "The BPS patch copies from outside the data it may read, at offset -1";
    // The copy starts inside the source at 65534, but its 4 bytes would end at 65538, past 65536;
    // checking the start alone is not enough.
    QTest::newRow("bps source copy past end")
        << bps(rom, 4, any, action(SourceCopy, 4) + distance(ROM_SIZE - 2))
        << "The BPS patch copies from outside the data it may read";
    // The low 32 bits of 2^38 are all zero, so an offset narrowed to 32 bits would become 0 and
    // look valid.
    QTest::newRow("bps source copy far away")
        << bps(rom, 4, any, action(SourceCopy, 4) + distance(int64_t(1) << 38))
        << "The BPS patch copies from outside the data it may read";
    QTest::newRow("bps target copy of nothing")
        << bps(rom, 4, any, action(TargetCopy, 4) + distance(0))
        << "The BPS patch copies from outside the data it may read, at offset 0";
    // Four bytes are written, so offsets 0 to 3 can be read; offset 4 is the write position itself
    // and holds nothing yet.
    QTest::newRow("bps target copy ahead of what is written")
        << bps(rom, 8, any, action(TargetRead, 4) + "abcd" + action(TargetCopy, 4) + distance(4))
        << "The BPS patch copies from outside the data it may read, at offset 4";
    QTest::newRow("bps writes past its target")
        << bps(rom, 4, any, action(TargetRead, 8) + "abcdefgh")
        << "The BPS patch writes past the end of its target (4 bytes).";
    QTest::newRow("bps writes less than its target")
        << bps(rom, 8, any, action(TargetRead, 4) + "abcd")
        << "The BPS patch writes 4 bytes, but its header says the target has 8.";
    // The action wants 100 bytes but only 3 come before the footer.
    QTest::newRow("bps target read cut")
        << bps(rom, 100, any, action(TargetRead, 100) + "abc") << "The BPS patch is cut short.";
    QTest::newRow("bps shorter than its footer")
        << QByteArray("BPS1\x80\x80\x80") << "The BPS patch is cut short.";
}

// Each is refused with its reason, leaves nothing behind, and takes no memory
// for a target it never writes (a sanitizer build would see an overrun).
void TestRomPatch::hostile_patches_are_refused() {
    QFETCH(QByteArray, patch);
    QFETCH(QString, why);
    const QByteArray rom = make_rom(ROM_SIZE, "NTPH");
    QByteArray out;
    QString said;
    QVERIFY(!apply_patch(rom, patch, out, said));
    QVERIFY2(said.startsWith(why), qPrintable(said));
    QVERIFY(out.isEmpty());
}

void TestRomPatch::header_checksums_after_the_patch_data() {
    QTest::addColumn<bool>("known_boot");
    QTest::addColumn<bool>("patch_fixes_header"); // the patch writes the right CRCs itself
    QTest::addColumn<QString>("line");
    // The flags decide the outcome: a known boot code without the right CRCs in the patch means
    // recomputing, with them nothing is left to fix, and an unknown boot code means the header is
    // not touched.
    QTest::newRow("recomputed")
        << true << false << "Header checksums recomputed for the patched image (CIC 6102/7101).";
    QTest::newRow("already right")
        << true << true << "Header checksums match the patched image (CIC 6102/7101).";
    QTest::newRow("unknown boot code") << false << false
                                       << "Header checksums left as they are: the boot code is "
                                          "unknown or the image too short.";
}

// The target is the vectors' image A with a 6102 identifier forged into its
// boot region (outside the checked words), so its header checksum is the
// vector's, not one this module computed.
void TestRomPatch::header_checksums_after_the_patch() {
    QFETCH(bool, known_boot);
    QFETCH(bool, patch_fixes_header);
    QFETCH(QString, line);
    QByteArray target = img_a();
    // Without the forged value the boot region of image A has CRC-32 1A32840A, which
    // identify_boot_code reports as Unknown; that is the case the last row needs.
    if (known_boot)
        forge_boot_crc(target, 0x90BB6CB5);
    // The source differs from the target in these two bytes only, and the first record puts the
    // target's bytes back.
    const QByteArray source = with(target, 0x5000, "\xAA\x55");
    QByteArray records = ips_record(0x5000, target.mid(0x5000, 2));
    // These are the CRC pair of the "imgA 6102" row in tst_n64_image.cpp, stored big-endian with
    // the first word in front.
    const QByteArray vector_crcs = be(0xF8CE4DDC, 4) + be(0xC8295F49, 4);
    if (patch_fixes_header)
        records += ips_record(ROM_CRC1_OFFSET, vector_crcs);

    QByteArray out;
    QString why;
    PatchReport report;
    QVERIFY2(apply_patch(source, ips(records), out, why, &report), qPrintable(why));
    QCOMPARE(report.checksums_fixed, known_boot && !patch_fixes_header);
    QVERIFY2(report.lines().contains(line), qPrintable(report.lines().join('\n')));
    const QByteArray header = out.mid(ROM_CRC1_OFFSET, 8);
    // With an unknown boot code the eight bytes must still be the zeros that image A has there, as
    // no checksum can be worked out.
    QCOMPARE(header, known_boot ? vector_crcs : QByteArray(8, '\0'));
    // The comparison starts at 0x20 because the target still has zeros in its CRC words, while the
    // output may hold the vector's values.
    QCOMPARE(out.mid(0x20), target.mid(0x20));
}

QTEST_GUILESS_MAIN(TestRomPatch)
#include "tst_rom_patch.moc"
