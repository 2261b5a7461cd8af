// The flash chip's rules: the flash test and the chip choice on ID blocks, the
// verdicts of the two erase completion polls (no device), and the exact
// command sequences as the emulated cartridge receives them.
#include "flash_chip.h"

#include "device.h"
#include "devsim_fixture.h"
#include "rom_image.h"
#include "test_link.h"

#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

Q_DECLARE_METATYPE(PollState)

namespace {

// An ID block as a chip in autoselect mode answers: the eight bytes of
// identification data, repeating every 32 bytes.
QByteArray id_block(const QByteArray &head, const QByteArray &repeat) {
    QByteArray block(ID_BLOCK_SIZE, '\0');
    for (int at = 0; at < ID_BLOCK_SIZE; at += 32) {
        const QByteArray &src = at == 0 ? head : repeat;
        for (int i = 0; i < src.size(); ++i)
            block[at + i] = src[i];
    }
    return block;
}

const uint8_t *bytes(const QByteArray &block) {
    return reinterpret_cast<const uint8_t *>(block.constData());
}

QString hex(qint64 value) {
    return QString::number(value, 16).toUpper();
}

// One short line per command: "W address value" for a word write, "RW address"
// for a word read, "R address" for a block read, else the command's name.
QStringList compact(const QVector<QJsonObject> &commands) {
    QStringList out;
    for (const QJsonObject &c : commands) {
        const QString name = c.value(QStringLiteral("name")).toString();
        const qint64 addr = qint64(c.value(QStringLiteral("addr")).toDouble());
        if (name == QLatin1String("CMD_WRITE_WORD"))
            out << QStringLiteral("W %1 %2").arg(hex(addr),
                                                 hex(c.value(QStringLiteral("value")).toInt()));
        else if (name == QLatin1String("CMD_READ_WORD"))
            out << QStringLiteral("RW %1").arg(hex(addr));
        else if (name == QLatin1String("CMD_READ"))
            out << QStringLiteral("R %1").arg(hex(addr));
        else
            out << name;
    }
    return out;
}

const QStringList RESET{"W 10000AAA AA", "W 10000555 55", "W 10000000 F0"};

} // namespace

class FlashChipTest : public QObject {
    Q_OBJECT
private slots:
    void flash_test_data();
    void flash_test();
    void chip_size_data();
    void chip_size();
    void sector_erases_data();
    void sector_erases();
    void chip_erase_poll_data();
    void chip_erase_poll();
    void sector_erase_poll_data();
    void sector_erase_poll();
    void erase_time_limits();
    void identification_data();
    void identification();
    void erase_sequences();
};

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
    QTest::newRow("word 1 differs at 36")
        << sector_chip << QByteArray::fromHex("01007e2201000001") << false << true;
    const QByteArray zero_maker = QByteArray::fromHex("00007e2201000000");
    QTest::newRow("maker 0x0000, repeating") << zero_maker << zero_maker << false << false;
    const QByteArray ff_maker = QByteArray::fromHex("ffff7e2201000000");
    QTest::newRow("maker 0xFFFF, repeating") << ff_maker << ff_maker << false << false;
    const QByteArray empty_slot(8, char(0xFF));
    QTest::newRow("empty slot, all FF") << empty_slot << empty_slot << false << false;
    QTest::newRow("nothing read, all 00")
        << QByteArray(8, '\0') << QByteArray(8, '\0') << false << false;
}

void FlashChipTest::flash_test() {
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, repeat);
    QFETCH(bool, is_flash);
    QFETCH(bool, sector);
    const QByteArray block = id_block(head, repeat);
    QCOMPARE(is_flash_id(bytes(block)), is_flash);
    // The chip choice looks only at the first word, and the plan follows it.
    QCOMPARE(sector_mode(bytes(block)), sector);
    const FlashPlan plan = flash_plan(bytes(block));
    QCOMPARE(plan.sector_mode, sector);
    QVERIFY(plan.program ==
            (sector ? &DeviceLink::program_data_buffered : &DeviceLink::program_data));
    QCOMPARE(plan.piece_size, sector ? BUFFERED_PIECE_SIZE : PIECE_SIZE);
}

void FlashChipTest::chip_size_data() {
    QTest::addColumn<QByteArray>("head"); // bytes 0-3: manufacturer and device code
    QTest::addColumn<QByteArray>("tail"); // bytes 28-31: device-code words 14 and 15
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("sector"); // bytes one sector erase clears; 0: erased whole
    const QByteArray family = QByteArray::fromHex("01007e22");
    const qint64 mib = 1024 * 1024;
    const qint64 k128 = 128 * 1024;
    QTest::newRow("64 Mbit") << family << QByteArray::fromHex("0c220122") << 8 * mib
                             << qint64(64 * 1024);
    QTest::newRow("128 Mbit") << family << QByteArray::fromHex("21220122") << 16 * mib << k128;
    QTest::newRow("256 Mbit") << family << QByteArray::fromHex("22220122") << 32 * mib << k128;
    QTest::newRow("512 Mbit") << family << QByteArray::fromHex("23220122") << 64 * mib << k128;
    QTest::newRow("1 Gbit") << family << QByteArray::fromHex("28220122") << 128 * mib << k128;
    QTest::newRow("density unknown")
        << family << QByteArray::fromHex("24220122") << qint64(0) << k128;
    QTest::newRow("64 Mbit code without the third word")
        << family << QByteArray::fromHex("0c220000") << qint64(0) << k128;
    QTest::newRow("no third word")
        << family << QByteArray::fromHex("21220000") << qint64(0) << k128;
    QTest::newRow("words absent (zeros)") << family << QByteArray(4, '\0') << qint64(0) << k128;
    QTest::newRow("another chip with the same words")
        << QByteArray::fromHex("0100c422") << QByteArray::fromHex("0c220122") << qint64(0)
        << qint64(0);
}

// The size and the sectors come only from the family whose extra words name
// the part; any other answer leaves the size unknown, so no image is refused
// on a guess, and the sectors those of the family's usual parts.
void FlashChipTest::chip_size() {
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(qint64, size);
    QFETCH(qint64, sector);
    QByteArray block = id_block(head, head);
    block.replace(28, 4, tail);
    QCOMPARE(qint64(flash_chip_size(bytes(block))), size);
    const FlashPlan plan = flash_plan(bytes(block));
    QCOMPARE(qint64(plan.chip_size), size);
    QCOMPARE(plan.sector_mode, sector != 0);
    if (plan.sector_mode)
        QCOMPARE(qint64(plan.sector_size), sector);
}

void FlashChipTest::sector_erases_data() {
    QTest::addColumn<bool>("sector_mode");
    QTest::addColumn<qint64>("sector");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QList<quint32>>("addresses");
    const qint64 k = 1024;
    QTest::newRow("128 KiB, chunk 3") << true << 128 * k << 3 << QList<quint32>{0x10060000};
    QTest::newRow("64 KiB, chunk 0")
        << true << 64 * k << 0 << QList<quint32>{0x10000000, 0x10010000};
    QTest::newRow("64 KiB, chunk 5")
        << true << 64 * k << 5 << QList<quint32>{0x100A0000, 0x100B0000};
    QTest::newRow("256 KiB, chunk 2 begins a sector")
        << true << 256 * k << 2 << QList<quint32>{0x10040000};
    QTest::newRow("256 KiB, chunk 3 inside one") << true << 256 * k << 3 << QList<quint32>{};
    QTest::newRow("chip erase") << false << qint64(0) << 1 << QList<quint32>{};
}

// Every sector a chunk covers is erased once, at its own first address,
// before the chunk is programmed; none is erased twice over two chunks.
void FlashChipTest::sector_erases() {
    QFETCH(bool, sector_mode);
    QFETCH(qint64, sector);
    QFETCH(int, chunk);
    QFETCH(QList<quint32>, addresses);
    FlashPlan plan{};
    plan.sector_mode = sector_mode;
    plan.sector_size = sector;
    const std::vector<uint32_t> got = sector_erases_for_chunk(plan, int64_t(chunk) * CHUNK_SIZE);
    QCOMPARE(QList<quint32>(got.begin(), got.end()), addresses);
}

void FlashChipTest::chip_erase_poll_data() {
    QTest::addColumn<int>("word");
    QTest::addColumn<PollState>("state");
    QTest::newRow("0x12FF: low byte erased, high byte ignored") << 0x12FF << PollState::Done;
    QTest::newRow("0xFFFF") << 0xFFFF << PollState::Done;
    QTest::newRow("0x00FE: one bit still 0") << 0x00FE << PollState::Busy;
    QTest::newRow("0x0000") << 0x0000 << PollState::Busy;
    QTest::newRow("0x004C: DQ7 0, DQ6/DQ3/DQ2 set") << 0x004C << PollState::Busy;
    QTest::newRow("0x0028: DQ5 while DQ7 busy") << 0x0028 << PollState::Failed;
    QTest::newRow("0x00A0: DQ5 with DQ7 already 1") << 0x00A0 << PollState::Busy;
    QTest::newRow("-1: the read failed") << -1 << PollState::ReadFailed;
}

void FlashChipTest::chip_erase_poll() {
    QFETCH(int, word);
    QFETCH(PollState, state);
    QCOMPARE(::chip_erase_poll(word), state);
}

void FlashChipTest::sector_erase_poll_data() {
    QTest::addColumn<int>("word");
    QTest::addColumn<PollState>("state");
    QTest::newRow("0x0080: DQ7 set") << 0x0080 << PollState::Done;
    QTest::newRow("0xFF80") << 0xFF80 << PollState::Done;
    QTest::newRow("0x005F: DQ7 0, DQ5 clear") << 0x005F << PollState::Busy;
    QTest::newRow("0x0000") << 0x0000 << PollState::Busy;
    QTest::newRow("0x007F: DQ7 0, DQ5 set") << 0x007F << PollState::Failed;
    QTest::newRow("0x0020") << 0x0020 << PollState::Failed;
    QTest::newRow("-1: the read failed") << -1 << PollState::ReadFailed;
}

void FlashChipTest::sector_erase_poll() {
    QFETCH(int, word);
    QFETCH(PollState, state);
    QCOMPARE(::sector_erase_poll(word), state);
}

void FlashChipTest::erase_time_limits() {
    const int64_t sector = sector_erase_time_limit_ms();
    const int64_t chip = chip_erase_time_limit_ms();
    // Above every data-sheet maximum: seconds for a sector, many minutes for a chip.
    QVERIFY(sector >= 10 * 1000);
    QVERIFY(chip >= 10 * 60 * 1000);
    // Each family's bounds reach the plan; a test's override reaches every plan.
    for (const QByteArray &head :
         {QByteArray::fromHex("01007e22"), QByteArray::fromHex("0100c422")}) {
        const QByteArray block = id_block(head, head);
        const ChipFamily &family = flash_chip_family(bytes(block));
        QCOMPARE(flash_plan(bytes(block)).sector_erase_limit_ms, family.sector_erase_limit_ms);
        QCOMPARE(flash_plan(bytes(block)).chip_erase_limit_ms, family.chip_erase_limit_ms);
        QVERIFY(family.sector_erase_limit_ms <= sector);
        QVERIFY(family.chip_erase_limit_ms <= chip);
        set_erase_time_limits(5, 7);
        QCOMPARE(sector_erase_time_limit_ms(), int64_t(5));
        QCOMPARE(chip_erase_time_limit_ms(), int64_t(7));
        QCOMPARE(flash_plan(bytes(block)).sector_erase_limit_ms, int64_t(5));
        QCOMPARE(flash_plan(bytes(block)).chip_erase_limit_ms, int64_t(7));
        set_erase_time_limits(0, 0);
        QCOMPARE(sector_erase_time_limit_ms(), sector);
        QCOMPARE(chip_erase_time_limit_ms(), chip);
    }
}

void FlashChipTest::identification_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("is_flash");
    QTest::addColumn<bool>("sector");
    QTest::newRow("sector-erase chip")
        << QStringList({"--flash", "--chip-id", "0x227E0001"}) << true << true;
    QTest::newRow("chip-erase chip")
        << QStringList({"--flash", "--chip-id", "0x22C40001"}) << true << false;
    QTest::newRow("mask ROM") << QStringList({"--rom", "ROM"}) << false << false;
}

// Reset and identification, word for word; the ID block that comes back tells
// the cartridges apart.
void FlashChipTest::identification() {
    QFETCH(QStringList, options);
    QFETCH(bool, is_flash);
    QFETCH(bool, sector);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int rom_at = options.indexOf("ROM");
    if (rom_at >= 0) {
        options[rom_at] = dir.filePath("cart.z64");
        QVERIFY(write_file(options[rom_at], make_rom(1024 * 1024, "NIDT", "IDENT", 3)));
    }
    DEVSIM_MOUNT(m, options + QStringList({"--flash-size", "1048576"}));
    QVERIFY(find_first_device("N64"));

    m.clearTrace();
    QVERIFY(reset_flash(test_link()));
    QCOMPARE(compact(m.commands()), RESET);

    m.clearTrace();
    std::memset(test_link().transfer_buffer(), 0x5A, ID_BLOCK_SIZE); // old bytes must not survive
    QCOMPARE(read_flash_id(test_link()), IdRead::Done);
    QCOMPARE(compact(m.commands()),
             RESET +
                 QStringList({"W 10000AAA AA", "W 10000555 55", "W 10000AAA 90", "R 10000000"}) +
                 RESET);
    QCOMPARE(is_flash_id(test_link()), is_flash);
    QCOMPARE(sector_mode(test_link().transfer_buffer()), sector);
}

// Chip erase: a lone reset write, then six cycles, returning at once; sector
// erase: six cycles ending at the sector, then data polling at that address.
void FlashChipTest::erase_sequences() {
    DEVSIM_MOUNT(m, QStringList({"--flash", "--chip-id", "0x22C40001", "--flash-size", "1048576",
                                 "--erase-polls", "3"}));
    QVERIFY(find_first_device("N64"));

    m.clearTrace();
    QVERIFY(erase_chip(test_link()));
    QCOMPARE(compact(m.commands()),
             QStringList({"W 10000000 F0", "W 10000AAA AA", "W 10000555 55", "W 10000AAA 80",
                          "W 10000AAA AA", "W 10000555 55", "W 10000AAA 10"}));
    PollState state = PollState::Busy;
    for (int polls = 0; polls < 100 && state == PollState::Busy; ++polls)
        state = ::chip_erase_poll(test_link().read_word(CART_BASE));
    QCOMPARE(state, PollState::Done);

    m.clearTrace();
    const uint32_t sector = CART_BASE + 0x40000;
    QCOMPARE(erase_sector(test_link(), sector, sector_erase_time_limit_ms()), EraseResult::Done);
    const QStringList commands = compact(m.commands());
    QCOMPARE(commands.mid(0, 6), QStringList({"W 10000AAA AA", "W 10000555 55", "W 10000AAA 80",
                                              "W 10000AAA AA", "W 10000555 55", "W 10040000 30"}));
    const QStringList polls = commands.mid(6);
    QCOMPARE(polls.size(), 4); // three busy reads (--erase-polls 3), then the erased data
    for (const QString &poll : polls)
        QCOMPARE(poll, QStringLiteral("RW 10040000"));
    // No reset after the sector erase: the polls are the last commands.
}

QTEST_GUILESS_MAIN(FlashChipTest)
#include "tst_flash_chip.moc"
