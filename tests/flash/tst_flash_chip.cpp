// The flash chip's rules (no device): the flash test and the chip choice on ID
// blocks, and the verdicts of the two erase completion polls.
#include "flash_chip.h"

#include <QtTest>

// Checks the flash identification rules, the two erase polls and the erase time limits by calling
// the functions directly with made-up ID blocks and status words. Qt Test pairs each slot ending
// in _data with the slot named without that suffix: the first fills a table, the second runs once
// per row and fetches its columns by name and type. PollState is registered as a metatype because
// table cells are stored as QVariant. The time limit test has no table; it changes limits that
// persist between calls, so it puts them back at the end.
Q_DECLARE_METATYPE(PollState)

namespace {

// An ID block as a chip in autoselect mode answers: the eight bytes of
// identification data, repeating every 32 bytes.
QByteArray id_block(const QByteArray &head, const QByteArray &repeat) {
    // Bytes that neither pattern covers stay zero, here 8 to 31 of every 32.
    QByteArray block(ID_BLOCK_SIZE, '\0');
    for (int at = 0; at < ID_BLOCK_SIZE; at += 32) {
        // Only offset 0 takes head, so a row can make the first copy differ from all later ones.
        const QByteArray &src = at == 0 ? head : repeat;
        for (int i = 0; i < src.size(); ++i)
            block[at + i] = src[i];
    }
    return block;
}

// The pointer reaches into the block's own storage, so the block must outlive its use and stay
// unmodified.
const uint8_t *bytes(const QByteArray &block) {
    return reinterpret_cast<const uint8_t *>(block.constData());
}

} // namespace

class FlashChipTest : public QObject {
    Q_OBJECT
private slots:
    void flash_test_data();
    void flash_test();
    void chip_erase_poll_data();
    void chip_erase_poll();
    void sector_erase_poll_data();
    void sector_erase_poll();
    void erase_time_limits();
};

// The two expected verdicts are independent: a block can fail the flash test and still select
// sector mode, as the rows with a differing repeat show.
void FlashChipTest::flash_test_data() {
    QTest::addColumn<QByteArray>("head");   // bytes 0-7
    QTest::addColumn<QByteArray>("repeat"); // bytes 32-39 (and every 32 bytes after)
    QTest::addColumn<bool>("is_flash");
    QTest::addColumn<bool>("sector");

    const QByteArray sector_chip = QByteArray::fromHex("01007e2201000000");
    const QByteArray other_code = QByteArray::fromHex("01007e2301000000");
    const QByteArray other_maker = QByteArray::fromHex("c200cb2201000000");
    const QByteArray swapped_id = QByteArray::fromHex("227e000101000000");
    QTest::newRow("sector-erase chip 01 00 7E 22") << sector_chip << sector_chip << true << true;
    QTest::newRow("device code 7E 23") << other_code << other_code << true << false;
    QTest::newRow("other maker") << other_maker << other_maker << true << false;
    QTest::newRow("ID bytes in the other order") << swapped_id << swapped_id << true << false;
    QTest::newRow("word 0 differs at 32")
        << sector_chip << QByteArray::fromHex("01007e2a01000000") << false << true;
    // The last repeat byte lands at offset 39, inside the word at 36, while the word at 32 still
    // matches.
    QTest::newRow("word 1 differs at 36")
        << sector_chip << QByteArray::fromHex("01007e2201000001") << false << true;
    const QByteArray zero_maker = QByteArray::fromHex("00007e2201000000");
    // Repeating correctly is not enough: these maker values are refused even though both copies
    // agree.
    QTest::newRow("maker 0x0000, repeating") << zero_maker << zero_maker << false << false;
    const QByteArray ff_maker = QByteArray::fromHex("ffff7e2201000000");
    QTest::newRow("maker 0xFFFF, repeating") << ff_maker << ff_maker << false << false;
    const QByteArray empty_slot(8, char(0xFF));
    QTest::newRow("empty slot, all FF") << empty_slot << empty_slot << false << false;
    QTest::newRow("nothing read, all 00") << QByteArray(8, '\0') << QByteArray(8, '\0') << false
                                          << false;
}

void FlashChipTest::flash_test() {
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, repeat);
    QFETCH(bool, is_flash);
    QFETCH(bool, sector);
    const QByteArray block = id_block(head, repeat);
    QCOMPARE(is_flash_id(bytes(block)), is_flash);
    // The chip choice looks only at the first word.
    QCOMPARE(sector_mode(bytes(block)), sector);
}

void FlashChipTest::chip_erase_poll_data() {
    QTest::addColumn<int>("word");
    QTest::addColumn<PollState>("state");
    QTest::newRow("0x12FF: low byte erased, high byte ignored") << 0x12FF << PollState::Done;
    QTest::newRow("0xFFFF") << 0xFFFF << PollState::Done;
    QTest::newRow("0x00FE: one bit still 0") << 0x00FE << PollState::Busy;
    QTest::newRow("0x0000") << 0x0000 << PollState::Busy;
    // 0x4C is 0100 1100, so bits 7 and 5 are both clear: neither finished nor failed.
    QTest::newRow("0x004C: DQ7 0, DQ6/DQ3/DQ2 set") << 0x004C << PollState::Busy;
    QTest::newRow("0x0028: DQ5 while DQ7 busy") << 0x0028 << PollState::Failed;
    // 0xA0 has bits 7 and 5 set. Bit 7 rules out the failure verdict, but the low byte is not
    // 0xFF, so the erase isn't done either.
    QTest::newRow("0x00A0: DQ5 with DQ7 already 1") << 0x00A0 << PollState::Busy;
    // The low byte of -1 is 0xFF, which would pass for a finished erase if the negative value
    // weren't caught first.
    QTest::newRow("-1: the read failed") << -1 << PollState::ReadFailed;
}

void FlashChipTest::chip_erase_poll() {
    QFETCH(int, word);
    QFETCH(PollState, state);
    // The leading :: is needed because the slot of the same name hides the free function here.
    QCOMPARE(::chip_erase_poll(word), state);
}

void FlashChipTest::sector_erase_poll_data() {
    QTest::addColumn<int>("word");
    QTest::addColumn<PollState>("state");
    // Bit 7 alone finishes a sector erase; the chip poll wants the whole low byte at 0xFF.
    QTest::newRow("0x0080: DQ7 set") << 0x0080 << PollState::Done;
    QTest::newRow("0xFF80") << 0xFF80 << PollState::Done;
    QTest::newRow("0x005F: DQ7 0, DQ5 clear") << 0x005F << PollState::Busy;
    QTest::newRow("0x0000") << 0x0000 << PollState::Busy;
    QTest::newRow("0x007F: DQ7 0, DQ5 set") << 0x007F << PollState::Failed;
    QTest::newRow("0x0020") << 0x0020 << PollState::Failed;
    // Bit 7 of -1 is set too, so the failed read must again be told apart before the bit tests.
    QTest::newRow("-1: the read failed") << -1 << PollState::ReadFailed;
}

void FlashChipTest::sector_erase_poll() {
    QFETCH(int, word);
    QFETCH(PollState, state);
    QCOMPARE(::sector_erase_poll(word), state);
}

void FlashChipTest::erase_time_limits() {
    // Read before any change, so these are the defaults the last two comparisons expect back.
    const int64_t sector = sector_erase_time_limit_ms();
    const int64_t chip = chip_erase_time_limit_ms();
    // Above every data-sheet maximum: seconds for a sector, many minutes for a chip.
    QVERIFY(sector >= 10 * 1000);
    QVERIFY(chip >= 10 * 60 * 1000);
    // Two different values show up swapped arguments: the sector limit comes first, then the chip
    // limit.
    set_erase_time_limits(5, 7);
    QCOMPARE(sector_erase_time_limit_ms(), int64_t(5));
    QCOMPARE(chip_erase_time_limit_ms(), int64_t(7));
    // Zero is not taken as a limit of 0 ms; it brings the default back.
    set_erase_time_limits(0, 0);
    QCOMPARE(sector_erase_time_limit_ms(), sector);
    QCOMPARE(chip_erase_time_limit_ms(), chip);
}

QTEST_GUILESS_MAIN(FlashChipTest)
#include "tst_flash_chip.moc"
