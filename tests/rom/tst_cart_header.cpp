// ROM header identification and the compiled-in game table. No device needed.
#include "cart_info.h"
#include "device.h"
#include "rom_image.h"

#include <QHash>
#include <QSet>
#include <QtTest>

#include <cstring>
#include <vector>

namespace {

// Builds 64-byte cartridge headers in memory, runs them through the parser and compares the match
// result, validity flag, title, serial, date and size with fixed expectations. A table of chosen
// cases covers byte orders, codes without a row and odd name fields. Another test checks the
// compiled-in table itself, and the last one feeds each row's code back through the parser in two
// byte orders. The tests share no state beyond that constant table.
constexpr int MIB = 1024 * 1024;

// A 64-byte big-endian header with the given code and a space-padded name.
QByteArray header(const QByteArray &code, RomOrder order = RomOrder::BigEndian,
                  const QByteArray &name = "MOLVANE TEST") {
    return to_order(make_rom(CART_HEADER_SIZE, code, name), order);
}

// Runs the parser on a heap copy of exactly 64 bytes, so a read past the
// header shows up under the address sanitizer.
bool parse(const QByteArray &bytes, CartInfo &info) {
    // The input must hold at least CART_HEADER_SIZE bytes, or the end iterator runs past it;
    // parse_header compares the size before calling this.
    std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + CART_HEADER_SIZE);
    return parse_cart_header(copy.data(), info);
}

QByteArray row_code(const GameRecord &row) {
    // Skips "NUS-" and takes four characters, whatever they are: "NUS-NGEJ" gives NGEJ, but
    // "NUS-P-NHNJ (RZ024-J1)" gives P-NH. The serial needs at least 8 characters, which
    // table_integrity checks.
    return QByteArray(row.serial + 4, 4);
}

} // namespace

// Qt Test runs the private slots in declaration order, except that parse_header_data is called to
// supply the rows for parse_header, paired by the _data suffix.
class CartHeaderTest : public QObject {
    Q_OBJECT
private slots:
    void parse_header_data();
    void parse_header();
    void table_integrity();
    void every_code_gives_its_first_row();
};

void CartHeaderTest::parse_header_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("year");
    QTest::addColumn<int>("size");

    // Must equal the title parse_header puts into info beforehand, since an unrecognised header
    // has to leave that title untouched.
    const QString keep = QStringLiteral("caller's title");
    const QString unknow = QStringLiteral("Unknow");

    QTest::newRow("NGEJ big-endian -> row 1") << header("NGEJ") << true << true << "GoldenEye 007"
                                              << "NUS-NGEJ"
                                              << "19970823" << 12 * MIB;
    QTest::newRow("NGEJ byte-swapped -> row 1")
        << header("NGEJ", RomOrder::ByteSwapped) << true << true << "GoldenEye 007"
        << "NUS-NGEJ"
        << "19970823" << 12 * MIB;
    {
        // 37 37: byte 0 is tested first, so this is the byte-swapped order.
        QByteArray b = header("NGEJ", RomOrder::ByteSwapped);
        // A big-endian image starts 80 37, so this byte now fits that order while byte 0 still
        // fits the swapped one.
        b[1] = 0x37;
        QTest::newRow("37 37 is byte-swapped") << b << true << true << "GoldenEye 007"
                                               << "NUS-NGEJ"
                                               << "19970823" << 12 * MIB;
    }
    QTest::newRow("NWRJ -> first of rows 206-208")
        << header("NWRJ") << true << true << "Wave Race 64 - Kawasaki Jet Ski"
        << "NUS-NWRJ"
        << "19960927" << 8 * MIB;
    QTest::newRow("P-NH -> row 147") << header("P-NH") << true << true << "Olympic Hockey 98"
                                     << "NUS-P-NHNJ (RZ024-J1)"
                                     << "19980716" << 8 * MIB;
    // Row 147 is filed under P-NH, so NHNJ finds nothing. The header is still valid, and the title
    // then comes from its name field: 12 characters padded with 8 spaces to 20, with the padding
    // kept.
    QTest::newRow("NHNJ is not row 147")
        << header("NHNJ") << false << true << "MOLVANE TEST        " << unknow << unknow
        << DEFAULT_CART_SIZE;
    QTest::newRow("P-NS -> row 189") << header("P-NS") << true << true << "Super Mario 64"
                                     << "NUS-P-NSMJ"
                                     << "19970718" << 8 * MIB;
    // Both Super Mario 64 rows share title and size, so only serial and date show which one was
    // picked.
    QTest::newRow("NSMJ -> row 188, not 189") << header("NSMJ") << true << true << "Super Mario 64"
                                              << "NUS-NSMJ"
                                              << "19960623" << 8 * MIB;
    QTest::newRow("board code stays in the serial")
        << header("ND3J", RomOrder::ByteSwapped) << true << true
        << "Akumajou Dracula Mokushiroku - Real Action Adventure"
        << "NUS-ND3J (RZ008-J1)"
        << "19990311" << 12 * MIB;
    QTest::newRow("row 2's date whole") << header("NTEJ") << true << true << "1080 Snowboarding"
                                        << "NUS-NTEJ"
                                        << "19980228 (JPN)" << 16 * MIB;
    QTest::newRow("lower-case code does not match")
        << header("ngej") << false << true << "MOLVANE TEST        " << unknow << unknow
        << DEFAULT_CART_SIZE;
    QTest::newRow("not in table, big-endian: name with trailing spaces")
        << header("ZZZJ") << false << true << "MOLVANE TEST        " << unknow << unknow
        << DEFAULT_CART_SIZE;
    QTest::newRow("not in table, byte-swapped: name from the swapped copy")
        << header("ZZZJ", RomOrder::ByteSwapped, "ODD NAME 12345") << false << true
        << "ODD NAME 12345      " << unknow << unknow << DEFAULT_CART_SIZE;
    {
        // Name field, code and everything up to the header's end filled: the
        // title stops at the last header byte.
        QByteArray b = header("XYZW");
        // Fills 0x20 to 0x3A with 27 letters, A to Z and then A again. The code XYZW sits at 0x3B
        // to 0x3E and 'v' at 0x3F, so no NUL is left and the expected title is all 32 bytes, code
        // included.
        for (int i = 0x20; i < 0x3B; ++i)
            b[i] = char('A' + (i - 0x20) % 26);
        b[0x3F] = 'v';
        const QString expected = QString::fromLatin1(b.mid(0x20, 0x20));
        QTest::newRow("name without NUL ends at byte 63")
            << b << false << true << expected << unknow << unknow << DEFAULT_CART_SIZE;
        QTest::newRow("name without NUL, byte-swapped")
            << to_order(b, RomOrder::ByteSwapped) << false << true << expected << unknow << unknow
            << DEFAULT_CART_SIZE;
    }
    {
        QByteArray b = header("ZZZJ");
        // 0xFF can't occur in UTF-8, so it decodes to U+FFFD. The NUL two bytes later ends the
        // title and drops the rest of the name.
        b[0x20] = char(0xFF);
        b[0x21] = 'X';
        b[0x22] = '\0';
        QTest::newRow("invalid UTF-8 in the name")
            << b << false << true << QString(QChar(0xFFFD)) + "X" << unknow << unknow
            << DEFAULT_CART_SIZE;
    }
    QTest::newRow("all 0xFF: not recognised")
        << QByteArray(CART_HEADER_SIZE, char(0xFF)) << false << false << keep << unknow << unknow
        << DEFAULT_CART_SIZE;
    QTest::newRow("all zero: not recognised")
        << QByteArray(CART_HEADER_SIZE, '\0') << false << false << keep << unknow << unknow
        << DEFAULT_CART_SIZE;
    QTest::newRow("NGEJ in .n64 order: not recognised")
        << header("NGEJ", RomOrder::LittleEndian) << false << false << keep << unknow << unknow
        << DEFAULT_CART_SIZE;
}

void CartHeaderTest::parse_header() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, matched);
    QFETCH(bool, valid);
    QFETCH(QString, title);
    QFETCH(QString, serial);
    QFETCH(QString, year);
    QFETCH(int, size);
    QCOMPARE(bytes.size(), CART_HEADER_SIZE);

    CartInfo info;
    info.title = QStringLiteral("caller's title");
    info.header_valid = !valid; // must be set either way
    // The return value reports a table match, not validity: a ZZZJ header returns false yet sets
    // header_valid.
    QCOMPARE(parse(bytes, info), matched);
    QCOMPARE(info.header_valid, valid);
    QCOMPARE(info.title, title);
    QCOMPARE(info.serial, serial);
    QCOMPARE(info.year, year);
    QCOMPARE(info.size, size);
}

void CartHeaderTest::table_integrity() {
    QHash<QByteArray, int> rows_per_code;
    const QSet<int> sizes_in_mib = {4, 8, 12, 16, 32, 40, 64};
    int rows = 0;
    for (const GameRecord &row : game_table) {
        ++rows;
        // Counts from 1, like the row numbers in the test names, so row 147 is game_table[146].
        const QByteArray where = "row " + QByteArray::number(rows);
        // Every text ends inside its field.
        QVERIFY2(memchr(row.serial, 0, sizeof row.serial), where);
        QVERIFY2(memchr(row.date, 0, sizeof row.date), where);
        QVERIFY2(memchr(row.title, 0, sizeof row.title), where);
        QVERIFY2(strncmp(row.serial, "NUS-", 4) == 0 && strlen(row.serial) >= 8, where);
        const QByteArray date(row.date);
        // Only the first 8 characters must be a number, so "19980228 (JPN)" passes as 19980228;
        // toInt gives 0 for non-digits, which fails.
        QVERIFY2(date.size() >= 8 && date.left(8).toInt() >= 19960101, where);
        QVERIFY2(strlen(row.title) > 0 && strlen(row.title) <= 61, where);
        // The remainder test is needed because the division truncates: 12.5 MiB would otherwise
        // pass as 12.
        QVERIFY2(row.size % MIB == 0 && sizes_in_mib.contains(row.size / MIB), where);
        QVERIFY2(row.size % CHUNK_SIZE == 0, where);
        ++rows_per_code[row_code(row)];
    }
    QCOMPARE(rows, 224);
    // 224 rows with 197 codes leave 27 extra rows, spread over the 19 repeated codes counted
    // below.
    QCOMPARE(rows_per_code.size(), 197);
    int repeated = 0;
    for (int n : rows_per_code)
        repeated += n > 1;
    QCOMPARE(repeated, 19);
    // Rows 147 and 189 are the only ones whose code is not N/C + two letters + J.
    QCOMPARE(row_code(game_table[146]), QByteArray("P-NH"));
    QCOMPARE(row_code(game_table[188]), QByteArray("P-NS"));
}

// Each row's code, in either byte order, yields the first row with that code.
void CartHeaderTest::every_code_gives_its_first_row() {
    QHash<QByteArray, int> first;
    // insert overwrites, so qMin keeps the lowest index. For NWRJ, index 205 is stored first, and
    // 206 and 207 leave it at 205.
    for (int i = 0; i < GAME_TABLE_ROWS; ++i)
        first.insert(row_code(game_table[i]), qMin(first.value(row_code(game_table[i]), i), i));
    for (int i = 0; i < GAME_TABLE_ROWS; ++i) {
        const GameRecord &want = game_table[first.value(row_code(game_table[i]))];
        for (RomOrder order : {RomOrder::BigEndian, RomOrder::ByteSwapped}) {
            // A fresh object each time, so values left by an earlier parse can't satisfy the
            // comparisons.
            CartInfo info;
            const QByteArray where = "row " + QByteArray::number(i + 1);
            QVERIFY2(parse(header(row_code(game_table[i]), order), info), where);
            QCOMPARE(info.serial, QString::fromLatin1(want.serial));
            QCOMPARE(info.year, QString::fromLatin1(want.date));
            QCOMPARE(info.title, QString::fromLatin1(want.title));
            QCOMPARE(info.size, want.size);
        }
    }
}

// Creates a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(CartHeaderTest)
#include "tst_cart_header.moc"
