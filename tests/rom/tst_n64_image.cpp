// The ROM image module: byte orders, header fields, boot code identity and the
// header checksum. Expected values come from the test support's own order
// conversion and from the checksum vectors, never from the code under test.
#include "checksum_images.h"
#include "n64_image.h"
#include "rom_image.h"

#include <QtTest>

namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The same image in the test support's terms.
QByteArray in_order(const QByteArray &big_endian, ByteOrder order) {
    switch (order) {
    case ByteOrder::V64:
        return to_order(big_endian, RomOrder::ByteSwapped);
    case ByteOrder::N64:
        return to_order(big_endian, RomOrder::LittleEndian);
    case ByteOrder::Z64:
    case ByteOrder::Unknown:
        break;
    }
    return big_endian;
}

} // namespace

class TestN64Image : public QObject {
    Q_OBJECT
private slots:
    void detection_data();
    void detection();
    void conversion_data();
    void conversion();
    void header_fields_by_name();
    void header_checksum_data();
    void header_checksum();
    void boot_code_identifiers();
};

void TestN64Image::detection_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("by_word"); // detect_byte_order: the whole first word
    QTest::addColumn<int>("by_pair"); // match_first_bytes over the first two bytes
    const int z64 = int(ByteOrder::Z64), v64 = int(ByteOrder::V64), n64 = int(ByteOrder::N64),
              unknown = int(ByteOrder::Unknown);
    QTest::newRow("z64") << bytes({0x80, 0x37, 0x12, 0x40, 0x0F}) << z64 << z64;
    QTest::newRow("v64") << bytes({0x37, 0x80, 0x40, 0x12}) << v64 << v64;
    QTest::newRow("n64") << bytes({0x40, 0x12, 0x37, 0x80, 0x00, 0x00}) << n64 << n64;
    // The pair rule is looser: only the first two bytes count.
    QTest::newRow("z64 pair, wrong word") << bytes({0x80, 0x37, 0x12, 0x41}) << unknown << z64;
    QTest::newRow("v64 pair, z64 tail") << bytes({0x37, 0x80, 0x12, 0x40}) << unknown << v64;
    QTest::newRow("n64 pair, zeros") << bytes({0x40, 0x12, 0x00, 0x00}) << unknown << n64;
    QTest::newRow("erased flash") << bytes({0xFF, 0xFF, 0xFF, 0xFF}) << unknown << unknown;
    QTest::newRow("37 37") << bytes({0x37, 0x37, 0x40, 0x12}) << unknown << unknown;
    QTest::newRow("reversed pair") << bytes({0x12, 0x40, 0x80, 0x37}) << unknown << unknown;
    QTest::newRow("three bytes") << bytes({0x80, 0x37, 0x12}) << unknown << z64;
    QTest::newRow("two bytes") << bytes({0x37, 0x80}) << unknown << v64;
    QTest::newRow("one byte") << bytes({0x80}) << unknown << unknown;
    QTest::newRow("empty") << QByteArray() << unknown << unknown;
}

void TestN64Image::detection() {
    QFETCH(QByteArray, start);
    QFETCH(int, by_word);
    QFETCH(int, by_pair);
    QCOMPARE(int(detect_byte_order(start)), by_word);
    const auto *p = reinterpret_cast<const uint8_t *>(start.constData());
    if (start.size() >= 2)
        QCOMPARE(int(match_first_bytes(p, 2)), by_pair);
    // Comparing nothing tells nothing.
    QCOMPARE(match_first_bytes(p, 0), ByteOrder::Unknown);
}

void TestN64Image::conversion_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("size");
    const ByteOrder orders[] = {ByteOrder::Z64, ByteOrder::V64, ByteOrder::N64};
    for (ByteOrder from : orders) {
        for (ByteOrder to : orders) {
            const QString name = byte_order_name(from) + " -> " + byte_order_name(to);
            QTest::newRow(qPrintable(name)) << int(from) << int(to) << 0x2000;
        }
    }
    // A size that is no whole number of words: the last bytes stay where they
    // are, as the test support leaves them.
    QTest::newRow("v64 -> z64, odd size") << int(ByteOrder::V64) << int(ByteOrder::Z64) << 0x1003;
    QTest::newRow("z64 -> v64, odd size") << int(ByteOrder::Z64) << int(ByteOrder::V64) << 0x1003;
    QTest::newRow("n64 -> z64, odd size") << int(ByteOrder::N64) << int(ByteOrder::Z64) << 0x1002;
    QTest::newRow("z64 -> n64, odd size") << int(ByteOrder::Z64) << int(ByteOrder::N64) << 0x1001;
}

void TestN64Image::conversion() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, size);
    const QByteArray image = make_rom(size, "NCVT", "ORDER TEST", 7);
    const QByteArray source = in_order(image, ByteOrder(from));
    const QByteArray expected = in_order(image, ByteOrder(to));

    QByteArray buffer = source;
    convert_byte_order(buffer.data(), buffer.size(), ByteOrder(from), ByteOrder(to));
    QCOMPARE(buffer, expected);
    QCOMPARE(detect_byte_order(buffer), ByteOrder(to));
    if (ByteOrder(to) == ByteOrder::Z64)
        QCOMPARE(to_big_endian(source, ByteOrder(from)), image);

    // An unknown order on either side leaves the bytes as they are.
    buffer = source;
    convert_byte_order(buffer.data(), buffer.size(), ByteOrder::Unknown, ByteOrder(to));
    convert_byte_order(buffer.data(), buffer.size(), ByteOrder(from), ByteOrder::Unknown);
    QCOMPARE(buffer, source);
}

void TestN64Image::header_fields_by_name() {
    // A header laid out by hand, field by field.
    QByteArray rom(ROM_HEADER_SIZE + 0x100, '\0');
    const QByteArray name = "FIELDS BY NAME      ";
    put_be32(rom, 0x00, 0x80371240);
    put_be32(rom, 0x10, 0x0BADF00D);
    put_be32(rom, 0x14, 0xC0FFEE42);
    rom.replace(0x20, 20, name);
    rom.replace(0x3B, 4, "NFXP");
    rom[0x3F] = char(0x02);

    QCOMPARE(rom.mid(ROM_NAME_OFFSET, ROM_NAME_LENGTH), name);
    QCOMPARE(rom.mid(ROM_GAME_CODE_OFFSET, ROM_GAME_CODE_LENGTH), QByteArray("NFXP"));
    QCOMPARE(int(rom.at(ROM_VERSION_OFFSET)), 2);
    const HeaderChecksum stored = stored_header_checksum(rom);
    QCOMPARE(stored.crc1, uint32_t(0x0BADF00D));
    QCOMPARE(stored.crc2, uint32_t(0xC0FFEE42));
    // The fields land where they are after the image is put in big-endian
    // order from either other order.
    for (ByteOrder order : {ByteOrder::V64, ByteOrder::N64}) {
        const QByteArray back = to_big_endian(in_order(rom, order), order);
        QCOMPARE(back.mid(ROM_GAME_CODE_OFFSET, ROM_GAME_CODE_LENGTH), QByteArray("NFXP"));
        QCOMPARE(stored_header_checksum(back).crc2, uint32_t(0xC0FFEE42));
    }
}

void TestN64Image::header_checksum_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<int>("code");
    QTest::addColumn<uint>("crc1");
    QTest::addColumn<uint>("crc2");
    const QByteArray a = img_a(), b = img_b();
    struct Row {
        const char *name;
        QByteArray img;
        BootCode code;
        uint32_t crc1, crc2;
    } rows[] = {
        {"imgA 6102", a, BootCode::Cic6102, 0xF8CE4DDC, 0xC8295F49},
        {"imgA 6103", a, BootCode::Cic6103, 0xA3946759, 0x42F9EA5E},
        {"imgA 6105", a, BootCode::Cic6105, 0xDF2AF436, 0x368925D4},
        {"imgA 6106", a, BootCode::Cic6106, 0x04100F9E, 0x5CAAADF6},
        {"imgB 6102", b, BootCode::Cic6102, 0x86DFC09E, 0x5271E27B},
        {"imgB 6103", b, BootCode::Cic6103, 0x4DE5DC1C, 0x90BB3A09},
        {"imgB 6105", b, BootCode::Cic6105, 0x697AAF77, 0x21FECFAD},
        {"imgB 6106", b, BootCode::Cic6106, 0xBA68E1D8, 0x034E8BAF},
        // The tie case: the first word equals the start value.
        {"imgC 6102", img_c(0xF8CA4DDC), BootCode::Cic6102, 0x095ED665, 0xD4E40130},
        {"imgC 6103", img_c(0xA3886759), BootCode::Cic6103, 0xE498A9E8, 0x689C1E60},
        {"imgC 6105", img_c(0xDF26F436), BootCode::Cic6105, 0x616B1C5B, 0x80026814},
        {"imgC 6106", img_c(0x1FEA617A), BootCode::Cic6106, 0xC84B5C48, 0x049FEE01},
        // 6101 shares 6102's seed and algorithm.
        {"imgB 6101", b, BootCode::Cic6101, 0x86DFC09E, 0x5271E27B},
    };
    for (const Row &r : rows)
        QTest::newRow(r.name) << r.img << int(r.code) << uint(r.crc1) << uint(r.crc2);
}

void TestN64Image::header_checksum() {
    QFETCH(QByteArray, image);
    QFETCH(int, code);
    QFETCH(uint, crc1);
    QFETCH(uint, crc2);
    const HeaderChecksum c = compute_header_checksum(image, BootCode(code));
    QCOMPARE(QString::number(c.crc1, 16), QString::number(crc1, 16));
    QCOMPARE(QString::number(c.crc2, 16), QString::number(crc2, 16));
}

void TestN64Image::boot_code_identifiers() {
    QCOMPARE(identify_boot_code(0x6170A4A1), BootCode::Cic6101);
    QCOMPARE(identify_boot_code(0x90BB6CB5), BootCode::Cic6102);
    QCOMPARE(identify_boot_code(0x0B050EE0), BootCode::Cic6103);
    QCOMPARE(identify_boot_code(0x98BC2C86), BootCode::Cic6105);
    QCOMPARE(identify_boot_code(0xACC8580A), BootCode::Cic6106);
    QCOMPARE(identify_boot_code(0x1A32840A), BootCode::Unknown);
    // CRC-32 of the boot region 0x40..0xFFF of the vector images.
    QCOMPARE(hex32(boot_code_crc32(img_a())), QString("1A32840A"));
    QCOMPARE(hex32(boot_code_crc32(img_b())), QString("5850E495"));
}

QTEST_APPLESS_MAIN(TestN64Image)
#include "tst_n64_image.moc"
