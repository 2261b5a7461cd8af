// The catalogue of known dumps: the compiled-in data, lookups by digest and
// by code, user DAT files in both formats (and every way one can be broken),
// and the digests a dump takes while it streams.
#include "catalogue.h"
#include "dat_file.h"
#include "file_names.h"
#include "image_digests.h"
#include "rom_image.h"
#include "rom_verify.h"

#include <QCryptographicHash>
#include <QtTest>

#include <zlib.h>

// Checks how ROM images are hashed, identified and named, from raw bytes and DAT text to the match
// found and the file name it leads to. The helpers in the unnamed namespace build inputs and
// compute the expected hashes with Qt and zlib directly, without going through the program's own
// digest code. Most cases are table-driven: a slot ending in _data fills rows, then Qt Test runs
// the slot of the same base name once per row, and QFETCH picks the columns by name. The tests
// share no state, so their order does not matter.
Q_DECLARE_METATYPE(ByteOrder)
Q_DECLARE_METATYPE(MatchKind)

namespace {

constexpr int MIB = 1024 * 1024;

// Returns the raw 20 bytes, not hex, which is the form CatalogueEntry and the digests are compared
// in.
QByteArray sha1(const QByteArray &bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

uint32_t crc(const QByteArray &bytes) {
    return uint32_t(
        ::crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

// The digester is told Z64, so the caller must pass bytes already in big-endian order. Swapped
// bytes would be hashed as if they were the big-endian image and match nothing.
ImageDigests digests_of(const QByteArray &big_endian) {
    ImageDigester d(ByteOrder::Z64);
    d.add(reinterpret_cast<const uint8_t *>(big_endian.constData()), big_endian.size());
    return d.digests();
}

// The hashes are taken over file_bytes exactly as given, while order only labels them. For a V64
// entry the caller must therefore pass swapped bytes along with ByteOrder::V64. Without SHA-1 the
// field stays empty, which leaves the CRC-32 and size to match on.
CatalogueEntry entry(const QString &name, const QByteArray &file_bytes, ByteOrder order,
                     bool with_sha1 = true) {
    CatalogueEntry e;
    e.name = name;
    e.serial = QStringLiteral("ZZZE");
    e.size = file_bytes.size();
    e.has_crc32 = true;
    e.crc32 = crc(file_bytes);
    if (with_sha1)
        e.sha1 = sha1(file_bytes);
    e.order = order;
    return e;
}

QByteArray clrmamepro_dat(const QByteArray &rom_fields) {
    return "clrmamepro (\n\tname \"Test\"\n)\n\ngame (\n\tname \"Hack (USA)\"\n\tserial "
           "\"NSME\"\n\trom ( " +
           rom_fields + " )\n)\n";
}

} // namespace

// Qt Test finds the private slots through the meta-object, so a test and its _data slot must be
// renamed together or the rows are no longer supplied. As the class is defined in a .cpp file, its
// moc output has to be included at the end of that file.
class CatalogueTest : public QObject {
    Q_OBJECT
private slots:
    void builtin();
    void find_data();
    void find();
    void dat_formats_data();
    void dat_formats();
    void bad_dat_data();
    void bad_dat();
    void load_dat_names_the_file();
    void digests_in_pieces_data();
    void digests_in_pieces();
    void file_hashes_in_file_order_data();
    void file_hashes_in_file_order();
    void digest_vectors();
    void streamed_report_equals_file_report_data();
    void streamed_report_equals_file_report();
    void file_order_for_name_data();
    void file_order_for_name();
    void names_made_safe_for_files_data();
    void names_made_safe_for_files();
};

// The exact totals and the one full entry pin the compiled-in data, so a change to that data means
// changing the numbers here too.
void CatalogueTest::builtin() {
    const Catalogue &c = Catalogue::builtin();
    QCOMPARE(c.size(), 1435);
    const QVector<CatalogueEntry> mario = c.by_code("NSME");
    QCOMPARE(mario.size(), 1);
    QCOMPARE(mario[0].name, QStringLiteral("Super Mario 64 (USA)"));
    QCOMPARE(mario[0].size, qint64(8 * MIB));
    QCOMPARE(mario[0].sha1.toHex(), QByteArray("9bef1128717f958171a4afac3ed78ee2bb4e86ce"));
    QCOMPARE(mario[0].order, ByteOrder::Z64);
    // Three entries of one code, one size.
    QCOMPARE(c.by_code("NZSJ").size(), 3);
    // The three entries yield a single element: sizes_of lists a size once, however many entries
    // share it.
    QCOMPARE(c.sizes_of("NZSJ"), QVector<qint64>{32 * MIB});
    QVERIFY(c.by_code("ZZZJ").isEmpty());
    QVERIFY(c.sizes_of("").isEmpty());
    // A v64 entry keeps its order; the catalogue's "!none!" is no serial.
    int v64 = 0;
    for (const CatalogueEntry &e : c.by_code("NSMJ"))
        v64 += e.order == ByteOrder::V64;
    QCOMPARE(v64, 0);
    // These are the first four characters of the "!none!" placeholder, as long as a real code. The
    // lookup would hit if placeholders were indexed by their start.
    QVERIFY(c.by_code("!non").isEmpty());
}

// The catalogued number tells find() how to build the entry under test. A row expecting no match
// also expects ByteOrder::Unknown, since there is then no entry to take an order from.
void CatalogueTest::find_data() {
    QTest::addColumn<int>("catalogued");     // 0 z64 entry, 1 v64 entry, 2 z64 without SHA-1,
                                             // 3 z64 whose SHA-1 is other bytes' but CRC matches
    QTest::addColumn<int>("looked_up_size"); // the dump's size, in bytes
    QTest::addColumn<MatchKind>("kind");
    QTest::addColumn<ByteOrder>("order");
    QTest::newRow("z64 entry") << 0 << MIB << MatchKind::Sha1 << ByteOrder::Z64;
    QTest::newRow("v64 entry, found from the same bytes")
        << 1 << MIB << MatchKind::Sha1 << ByteOrder::V64;
    QTest::newRow("no SHA-1 listed: CRC-32 and size, weaker")
        << 2 << MIB << MatchKind::Crc32Size << ByteOrder::Z64;
    QTest::newRow("SHA-1 differs: the CRC-32 is not enough")
        << 3 << MIB << MatchKind::None << ByteOrder::Unknown;
    QTest::newRow("other size") << 0 << 2 * MIB << MatchKind::None << ByteOrder::Unknown;
}

void CatalogueTest::find() {
    QFETCH(int, catalogued);
    QFETCH(int, looked_up_size);
    QFETCH(MatchKind, kind);
    QFETCH(ByteOrder, order);
    const QByteArray rom = make_rom(MIB, "ZZZE", "FIND", 3);
    Catalogue c;
    // The decoy has the same serial and the same size as the dump but other content. A lookup that
    // went by code or size instead of by hash could return it, and the name check at the end would
    // fail.
    c.add(entry("decoy", make_rom(MIB, "ZZZE", "DECOY", 4), ByteOrder::Z64));
    // Case 1 hashes the swapped bytes, as a list of v64 files would, though the dump below is
    // digested as big-endian. The match works only because a digester keeps hashes of both images.
    // Case 2 leaves the SHA-1 out.
    CatalogueEntry e = catalogued == 1
                           ? entry("it", to_order(rom, RomOrder::ByteSwapped), ByteOrder::V64)
                           : entry("it", rom, ByteOrder::Z64, catalogued != 2);
    // The CRC-32 and size still fit the dump, and only the SHA-1 disagrees. A listed SHA-1 has to
    // decide, so the weaker pair must not rescue the match.
    if (catalogued == 3)
        e.sha1 = sha1("other bytes");
    c.add(e);

    QByteArray dump = rom;
    // For the 2 MiB row the image is appended to itself, so the first half is still the catalogued
    // dump while the size and the whole-file hashes differ.
    if (looked_up_size > rom.size())
        dump.append(rom);
    const CatalogueMatch match = c.find(digests_of(dump));
    QCOMPARE(match.kind, kind);
    QCOMPARE(match.order, order);
    // Without a match the entry's content is left unchecked, as only kind and order have a stated
    // value then.
    if (kind != MatchKind::None)
        QCOMPARE(match.entry.name, QStringLiteral("it"));
}

void CatalogueTest::dat_formats_data() {
    QTest::addColumn<QByteArray>("dat");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<ByteOrder>("order");
    // Forty 'a' digits decode to twenty bytes of 0xAA, which dat_formats() compares with.
    const QByteArray sha = QByteArray(40, 'a'), md5 = QByteArray(32, 'b');
    QTest::newRow("clrmamepro") << clrmamepro_dat("name \"Hack (USA).z64\" size 8388608 crc "
                                                  "0A1b2C3d md5 " +
                                                  md5 + " sha1 " + sha)
                                << "NSME" << ByteOrder::Z64;
    // "flags verified" is a pair the reader has no use for and must step over without losing its
    // place. The order comes from the extension of the rom's name, here in upper case.
    QTest::newRow("clrmamepro, v64 file, fields in another order, unknown keys")
        << clrmamepro_dat("flags verified sha1 " + sha +
                          " size 8388608 name \"Hack (USA).V64\" "
                          "crc 0a1b2c3d")
        << "NSME" << ByteOrder::V64;
    // The serial sits on the rom element instead of the game, and the header has a name of its
    // own, which must not end up as the entry's name.
    QTest::newRow("Logiqx XML")
        << QByteArray("<?xml version=\"1.0\"?>\n<datafile>\n<header><name>T</name></header>\n"
                      "<game name=\"Hack (USA)\">\n<description>Hack</description>\n"
                      "<rom name=\"Hack (USA).z64\" size=\"8388608\" crc=\"0a1b2c3d\" md5=\"" +
                      md5 + "\" sha1=\"" + sha + "\" serial=\"NSME\"/>\n</game>\n</datafile>\n")
        << "NSME" << ByteOrder::Z64;
}

void CatalogueTest::dat_formats() {
    QFETCH(QByteArray, dat);
    QFETCH(QString, serial);
    QFETCH(ByteOrder, order);
    QVector<CatalogueEntry> out;
    QString error;
    QVERIFY2(parse_dat(dat, "user.dat", out, error), qPrintable(error));
    QCOMPARE(out.size(), 1);
    // The entry is named after the game, not after the rom file, so no extension appears here.
    QCOMPARE(out[0].name, QStringLiteral("Hack (USA)"));
    QCOMPARE(out[0].serial, serial);
    QCOMPARE(out[0].size, qint64(8 * MIB));
    QVERIFY(out[0].has_crc32);
    // The rows write the CRC in mixed and in lower case, and both must give the same number.
    QCOMPARE(out[0].crc32, 0x0A1B2C3Du);
    QCOMPARE(out[0].sha1, QByteArray(20, char(0xAA)));
    QCOMPARE(out[0].order, order);
    // The second argument of parse_dat is only a label here, as no such file exists. It is kept in
    // the entry as its source.
    QCOMPARE(out[0].source, QStringLiteral("user.dat"));
}

// Expected texts are prefixes, so the wording after them may change. The leading number is the
// line on which the fault is noticed, which for an unclosed block can be later than the line where
// the block was opened.
void CatalogueTest::bad_dat_data() {
    QTest::addColumn<QByteArray>("dat");
    QTest::addColumn<QString>("error"); // the start of the message: the line, then why
    const QByteArray sha = QByteArray(40, 'a');
    const QByteArray good = "name \"a.z64\" size 1048576 crc 01234567 sha1 " + sha;
    QTest::newRow("empty") << QByteArray() << "1: no rom entries";
    // The wrapper takes 77 characters up to the rom fields, so 90 keeps 13 of them: the complete
    // name and the space after it. The input thus ends between two fields, with the rom block
    // open.
    QTest::newRow("truncated inside the rom")
        << clrmamepro_dat(good).left(90) << "8: the block opened on line 8 is not closed";
    QTest::newRow("truncated inside the game")
        << clrmamepro_dat(good).chopped(2) << "9: the block opened on line 5 is not closed";
    // The string has to end on its own line. If it ran on, the rest of the block would be
    // swallowed and the message would name a later line.
    QTest::newRow("quote not closed")
        << QByteArray("game (\n name \"Hack\n rom ( size 1 crc 01234567 ) )") << "2: a quoted";
    QTest::newRow("crc of 7 digits")
        << clrmamepro_dat("name \"a.z64\" size 1048576 crc 0123456") << "8: crc must be 8";
    QTest::newRow("crc not hex") << clrmamepro_dat("name \"a.z64\" size 1048576 crc 0123456G")
                                 << "8: crc must be 8";
    QTest::newRow("sha1 of 39 digits")
        << clrmamepro_dat("name \"a.z64\" size 1048576 sha1 " + sha.left(39))
        << "8: sha1 must be 40";
    QTest::newRow("md5 of 33 digits")
        << clrmamepro_dat("name \"a.z64\" size 1048576 crc 01234567 md5 " + QByteArray(33, 'b'))
        << "8: md5 must be 32";
    QTest::newRow("no hash") << clrmamepro_dat("name \"a.z64\" size 1048576")
                             << "8: the rom lists neither";
    // 67108868 is 64 MiB plus 4. Being a multiple of four, it can be refused only for its size and
    // not for a broken word.
    QTest::newRow("size larger than a cartridge")
        << clrmamepro_dat("name \"a.z64\" size 67108868 crc 01234567")
        << "8: size 67108868 is larger";
    // Twenty-three digits do not fit in 64 bits, so the conversion must report failure instead of
    // wrapping round to a plausible size.
    QTest::newRow("size beyond 64 bits")
        << clrmamepro_dat("name \"a.z64\" size 99999999999999999999999 crc 01234567")
        << "8: size '99999999999999999999999' is not";
    QTest::newRow("negative size")
        << clrmamepro_dat("name \"a.z64\" size -5 crc 01234567") << "8: size '-5' is not";
    QTest::newRow("name not UTF-8")
        << clrmamepro_dat("name \"a\xff\xfe.z64\" size 1048576 crc 01234567")
        << "8: a name is not UTF-8";
    QTest::newRow("key without value") << QByteArray("game ( name \"x\" rom ( size") << "1: 'size'";
    // A reader that called itself for each bracket could exhaust the stack on this depth. Only the
    // line number is fixed, so whichever reason is given will do.
    QTest::newRow("nested without end") << QByteArray(100000, '(') << "1: ";
    QTest::newRow("XML cut short")
        << QByteArray("<datafile>\n<game name=\"x\">\n<rom name=\"a.z64\" size=\"1\" crc=\"0\"")
        << "3: ";
    QTest::newRow("XML, crc of 9 digits")
        << QByteArray("<datafile>\n<game name=\"x\">\n<rom name=\"a.z64\" size=\"16\" "
                      "crc=\"012345678\"/>\n</game>\n</datafile>")
        << "3: crc must be 8";
    QTest::newRow("XML, size not a number")
        << QByteArray("<datafile>\n<game name=\"x\">\n<rom name=\"a.z64\" size=\"1e9\" "
                      "crc=\"01234567\"/>\n</game>\n</datafile>")
        << "3: size '1e9' is not";
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is a plain bracket and cannot continue it.
    QTest::newRow("XML, name not UTF-8")
        << QByteArray("<datafile>\n<game name=\"\xc3\x28\">\n<rom name=\"a.z64\" size=\"16\" "
                      "crc=\"01234567\"/>\n</game>\n</datafile>")
        << "2: the line is not UTF-8";
}

void CatalogueTest::bad_dat() {
    QFETCH(QByteArray, dat);
    QFETCH(QString, error);
    // The list starts with one entry, so the size check below notices both an added entry and a
    // cleared list.
    QVector<CatalogueEntry> out{CatalogueEntry{}};
    QString why;
    QVERIFY(!parse_dat(dat, "bad.dat", out, why));
    QVERIFY2(why.startsWith(error), qPrintable(why));
    // Expected texts of three characters, such as "1: ", hold only the line number, so the message
    // must be longer than that. Longer ones already contain part of the reason.
    QVERIFY2(why.size() > error.size() || error.size() > 3, qPrintable(why)); // a reason follows
    QCOMPARE(out.size(), 1);                                                  // nothing added
}

void CatalogueTest::load_dat_names_the_file() {
    QTemporaryDir dir;
    const QString path = dir.filePath("mine.dat");
    QVERIFY(write_file(path, clrmamepro_dat("name \"a.z64\" size 12 crc 0123")));
    Catalogue c;
    QString why;
    QVERIFY(!c.load_dat(path, why));
    QCOMPARE(why, path + ":8: crc must be 8 hex digits");
    QCOMPARE(c.size(), 0);
    QVERIFY(!c.load_dat(dir.filePath("missing.dat"), why));
    // A file that cannot be opened has no line to point at, so the path is followed directly by
    // the reason, whose text is not pinned.
    QVERIFY2(why.startsWith(dir.filePath("missing.dat") + ": "), qPrintable(why));
}

// Each piece size is a multiple of four, so no 32-bit word is split between two calls. 0x3004 is
// 12292 bytes, which drifts against power-of-two boundaries, and 0x180000 delivers the 3 MiB image
// in two calls.
void CatalogueTest::digests_in_pieces_data() {
    QTest::addColumn<int>("order"); // RomOrder the pieces come in
    QTest::addColumn<int>("piece"); // bytes per add()
    QTest::newRow("z64, chunks") << int(RomOrder::BigEndian) << 0x20000;
    QTest::newRow("v64, odd pieces") << int(RomOrder::ByteSwapped) << 0x3004;
    QTest::newRow("n64, large pieces") << int(RomOrder::LittleEndian) << 0x180000;
}

// Whatever order and piece size they come in, the digests are those of the
// big-endian and byte-swapped images, also at a checkpoint inside a piece.
void CatalogueTest::digests_in_pieces() {
    QFETCH(int, order);
    QFETCH(int, piece);
    const QByteArray rom = make_rom(3 * MIB, "ZZZE", "PIECES", 9);
    const QByteArray input = to_order(rom, RomOrder(order));
    // Indexed by the numeric value of RomOrder, so the elements must stand in the order of that
    // enumeration. Otherwise the digester would be told a wrong order for its input.
    const ByteOrder orders[] = {ByteOrder::Z64, ByteOrder::V64, ByteOrder::N64};
    const ByteOrder in = orders[order];
    // This is 1052676. With 0x20000 pieces it falls 4100 bytes into the ninth, and with 0x180000
    // pieces inside the first, so the digester has to split a piece to take the checkpoint.
    const qint64 at = MIB + 0x1004; // not a piece boundary
    ImageDigester d(in, {at, 4 * MIB, 7 /* not a whole word: dropped */});
    // The last piece may be short: with 12292 bytes per call, 255 full pieces leave 11268 for the
    // final one.
    for (int i = 0; i < input.size(); i += piece)
        d.add(reinterpret_cast<const uint8_t *>(input.constData()) + i,
              std::min(piece, input.size() - i));

    const QByteArray v64 = to_order(rom, RomOrder::ByteSwapped);
    const ImageDigests all = d.digests();
    QCOMPARE(all.size, qint64(rom.size()));
    QCOMPARE(all.z64.sha1, sha1(rom));
    QCOMPARE(all.v64.sha1, sha1(v64));
    QCOMPARE(all.z64.crc32, crc(rom));
    QCOMPARE(all.v64.crc32, crc(v64));
    QCOMPARE(d.md5(),
             QString::fromLatin1(QCryptographicHash::hash(rom, QCryptographicHash::Md5).toHex()));
    QCOMPARE(d.at_checkpoints().size(), 1); // 4 MiB was never reached
    const ImageDigests part = d.at_checkpoints()[0];
    QCOMPARE(part.size, at);
    QCOMPARE(part.z64.sha1, sha1(rom.left(int(at))));
    // The swapped image is cut at the same offset. As the offset is even, no swapped pair is torn
    // apart.
    QCOMPARE(part.v64.sha1, sha1(v64.left(int(at))));
    QCOMPARE(part.z64.crc32, crc(rom.left(int(at))));
    // The head is compared with the big-endian image for all three input orders, so it must be
    // converted and not kept as delivered.
    QCOMPARE(d.head(), rom.left(CHECKSUM_END));
    QCOMPARE(d.piece_fingerprints().size(), size_t(3 * MIB / ImageDigester::PIECE));
}

// Three device orders times four file choices give twelve rows. Only the v64 device uses the
// 0x3004 piece size.
void CatalogueTest::file_hashes_in_file_order_data() {
    QTest::addColumn<int>("device"); // RomOrder the pieces come in
    QTest::addColumn<int>("file");   // RomOrder of the file, -1: not given
    QTest::addColumn<int>("piece");  // bytes per add()
    const char *const names[] = {"z64", "v64", "n64"};
    for (int device = 0; device < 3; ++device) {
        for (int file = -1; file < 3; ++file) {
            QTest::addRow("%s pieces, %s file", names[device], file < 0 ? "no" : names[file])
                << device << file << (device == 1 ? 0x3004 : 0x20000);
        }
    }
}

// What a dump reports for its file is what the usual tools print for the
// file: hashes of the bytes in the file's order, whatever order the device
// delivered them in, read halfway without disturbing the rest.
void CatalogueTest::file_hashes_in_file_order() {
    QFETCH(int, device);
    QFETCH(int, file);
    QFETCH(int, piece);
    const ByteOrder orders[] = {ByteOrder::Z64, ByteOrder::V64, ByteOrder::N64};
    const QByteArray rom = make_rom(MIB + 0x20000, "ZZZE", "FILEHASH", 4);
    const QByteArray input = to_order(rom, RomOrder(device));
    // With no file order given the expected file is the input itself, so ByteOrder::Unknown must
    // mean hashing the bytes as they arrive.
    const QByteArray written = to_order(rom, RomOrder(file < 0 ? device : file));
    const auto expected = [](const QByteArray &bytes) {
        const auto hex = [&bytes](QCryptographicHash::Algorithm a) {
            return QString::fromLatin1(QCryptographicHash::hash(bytes, a).toHex());
        };
        // The CRC-32 is padded to eight digits and in upper case, while the other three stay in
        // Qt's lower case. The list has the same order as the one in got, since the two are
        // compared element by element.
        return QStringList{QStringLiteral("%1").arg(crc(bytes), 8, 16, QLatin1Char('0')).toUpper(),
                           hex(QCryptographicHash::Md5), hex(QCryptographicHash::Sha1),
                           hex(QCryptographicHash::Sha256)};
    };
    const auto got = [](const FileHashes &h) {
        return QStringList{h.crc32, h.md5, h.sha1, h.sha256};
    };
    ImageDigester d(orders[device], {}, file < 0 ? ByteOrder::Unknown : orders[file]);
    // The input is 0x120000 bytes, so half is 0x90000. With 0x20000 pieces that is the middle of
    // the fifth, and with 0x3004 pieces 12100 bytes into the forty-eighth.
    const int half = input.size() / 2; // not a piece boundary
    const auto *bytes = reinterpret_cast<const uint8_t *>(input.constData());
    for (int i = 0; i < input.size(); i += piece) {
        const int n = std::min(piece, input.size() - i);
        // True for a single piece, the one with the midpoint strictly inside. It is fed in two
        // parts, so the hashes can be read exactly at the midpoint. The final comparison would
        // fail if that reading had closed or reset the running state.
        if (i < half && i + n > half) {
            d.add(bytes + i, half - i);
            QCOMPARE(got(d.file_hashes()), expected(written.left(half)));
            d.add(bytes + half, i + n - half);
        } else {
            d.add(bytes + i, n);
        }
    }
    QCOMPARE(got(d.file_hashes()), expected(written));
    // The catalogue's digests stay those of the big-endian and swapped images.
    QCOMPARE(d.digests().z64.sha1, sha1(rom));
    QCOMPARE(d.digests().v64.crc32, crc(to_order(rom, RomOrder::ByteSwapped)));
}

// Each kind is the algorithm it names (published vectors), over input split
// anywhere, and reading a result leaves the running state as it was.
void CatalogueTest::digest_vectors() {
    const QByteArray abc = "abc";
    const QByteArray million(1000000, 'a');
    // The input member is a reference, so abc and million must stay named variables that outlive
    // the table.
    const struct {
        Digest::Kind kind;
        QCryptographicHash::Algorithm qt;
        const QByteArray &input;
        const char *hex;
    } vectors[] = {
        {Digest::Md5, QCryptographicHash::Md5, abc, "900150983cd24fb0d6963f7d28e17f72"},
        {Digest::Sha1, QCryptographicHash::Sha1, abc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Digest::Sha256, QCryptographicHash::Sha256, abc,
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Digest::Md5, QCryptographicHash::Md5, million, "7707d6ae4e027c70eea2a935c2296f21"},
        {Digest::Sha1, QCryptographicHash::Sha1, million,
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {Digest::Sha256, QCryptographicHash::Sha256, million,
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &v : vectors) {
        // A digest that was fed nothing must already give the algorithm's hash of empty input.
        QCOMPARE(Digest(v.kind).result(), QCryptographicHash::hash({}, v.qt));
        Digest d(v.kind);
        // For "abc" the cut is 2, giving "ab" and "c". For the million bytes it is 333334, which
        // is not a multiple of the 64-byte block these hashes work on, so a partly filled block
        // has to be carried over.
        const int cut = v.input.size() / 3 + 1;
        d.add(v.input.constData(), cut);
        QCOMPARE(d.result(), QCryptographicHash::hash(v.input.left(cut), v.qt));
        d.add(v.input.constData() + cut, v.input.size() - cut);
        QCOMPARE(d.hex(), QByteArray(v.hex));
        // Moving must take the whole running state along, so the new object gives the same hash.
        // The old one is not used again.
        const Digest moved = std::move(d);
        QCOMPARE(moved.hex(), QByteArray(v.hex));
    }
    Crc32 c;
    c.add("1234", 4);
    c.add("56789", 5);
    QCOMPARE(c.value(), 0xCBF43926U); // the CRC-32 check value
}

void CatalogueTest::streamed_report_equals_file_report_data() {
    QTest::addColumn<QByteArray>("file");
    const QByteArray rom = make_rom(2 * MIB, "ZZZE", "REPORT", 2);
    QTest::newRow("v64") << to_order(rom, RomOrder::ByteSwapped);
    QTest::newRow("mirrored twice") << rom + rom + rom + rom;
    QByteArray half_mirrored = rom + rom + rom + rom;
    half_mirrored[3 * MIB + 5] = char(half_mirrored[3 * MIB + 5] ^ 1);
    QTest::newRow("mirrored once") << half_mirrored;
    // Only the first half of the 2 MiB image, so the header is intact while data that belongs to
    // it is gone.
    QTest::newRow("too short") << rom.left(MIB);
    // A block of 0xFF has no header to recognise. Both reports must cope with that and still
    // agree.
    QTest::newRow("not an image") << QByteArray(MIB, char(0xFF));
}

// The dump's checks come from its streamed digests; they must say what the
// checks of the file would.
void CatalogueTest::streamed_report_equals_file_report() {
    QFETCH(QByteArray, file);
    // The same detected order goes to the digester and to verify_digested. If the two differed,
    // the report would describe the digests under a wrong order.
    const ByteOrder order = detect_byte_order(file);
    ImageDigester d(order);
    for (int i = 0; i < file.size(); i += 0x20000)
        d.add(reinterpret_cast<const uint8_t *>(file.constData()) + i,
              std::min(0x20000, file.size() - i));
    // The reports are compared as text lines, so wording and sequence must agree as well as the
    // verdicts.
    QCOMPARE(verify_digested(d, order).lines(), verify_rom(file).lines());
}

// The ending counts without regard to case, and only the last one. A bare "z64" with no dot is a
// name and not an extension.
void CatalogueTest::file_order_for_name_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<ByteOrder>("order");
    QTest::newRow("z64") << "a/b.z64" << ByteOrder::Z64;
    QTest::newRow("V64") << "b.V64" << ByteOrder::V64;
    QTest::newRow("n64") << "c.N64" << ByteOrder::N64;
    QTest::newRow("bin") << "d.bin" << ByteOrder::Unknown;
    QTest::newRow("z64 inside") << "e.z64.part" << ByteOrder::Unknown;
    QTest::newRow("no dot") << "z64" << ByteOrder::Unknown;
}

void CatalogueTest::file_order_for_name() {
    QFETCH(QString, name);
    QFETCH(ByteOrder, order);
    QCOMPARE(order_for_file_name(name), order);
}

// Catalogue and DAT names, and header titles, as the file names a dump in a
// folder gets: what no file system takes is rewritten or left out, and a
// name that would mean something else to the system (a device, a hidden
// file, a parent folder) never comes out.
void CatalogueTest::names_made_safe_for_files_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("plain") << "Super Game (USA)"
                           << "Super Game (USA)";
    // The colon turns into a space and a dash, and the space that followed it stays, hence "Game -
    // The".
    QTest::newRow("colon as a dash") << "Game: The Sequel (Europe) (En,Fr)"
                                     << "Game - The Sequel (Europe) (En,Fr)";
    QTest::newRow("slash, backslash, bar") << "A/B\\C|D"
                                           << "A-B-C-D";
    // Double quotes become single ones, the other characters are dropped, and the spaces left at
    // the end are trimmed.
    QTest::newRow("quotes, wildcards, angles") << "Say \"Hi\"? <*>"
                                               << "Say 'Hi'";
    // The escape character and U+2028 vanish, while the carriage return and line feed together
    // leave a single space.
    QTest::newRow("controls and separators")
        << QStringLiteral("Evil\x1b[2J\r\nName\u2028X") << "Evil[2J NameX";
    // Slashes become dashes and the leading dots go, so the result can neither climb to a parent
    // folder nor be hidden. The inner ".." is harmless once no separator stands beside it.
    QTest::newRow("path walk") << "../../etc/passwd"
                               << "-..-etc-passwd";
    QTest::newRow("only dots") << ".."
                               << "";
    // Trimming has to go on until neither is left: removing the last space is what brings the dot
    // to the end.
    QTest::newRow("trailing dot and space") << " Game. "
                                            << "Game";
    // Windows keeps these names for devices in every folder, whatever their case and even with an
    // extension added. The underscore in front makes them ordinary names.
    QTest::newRow("device name") << "CON"
                                 << "_CON";
    QTest::newRow("device name with extension") << "com1.txt"
                                                << "_com1.txt";
    QTest::newRow("not a device name") << "CONSOLE"
                                       << "CONSOLE";
    QTest::newRow("port 0") << "COM0"
                            << "_COM0";
    QTest::newRow("printer 0, lower case, extension") << "lpt0.z64"
                                                      << "_lpt0.z64";
    // Windows takes the superscripts one, two and three as port digits as well. Superscript four,
    // further down, is not among them and stays as it is.
    QTest::newRow("port superscript one")
        << QStringLiteral("COM\u00b9") << QStringLiteral("_COM\u00b9");
    QTest::newRow("port superscript two, extension")
        << QStringLiteral("com\u00b2.txt") << QStringLiteral("_com\u00b2.txt");
    QTest::newRow("printer superscript three")
        << QStringLiteral("LPT\u00b3") << QStringLiteral("_LPT\u00b3");
    QTest::newRow("console input") << "CONIN$"
                                   << "_CONIN$";
    QTest::newRow("console output, lower case, extension") << "conout$.v64"
                                                           << "_conout$.v64";
    QTest::newRow("not a port: two digits") << "COM10"
                                            << "COM10";
    QTest::newRow("not a port: other superscript")
        << QStringLiteral("COM\u2074") << QStringLiteral("COM\u2074");
    QTest::newRow("not console input") << "CONIN"
                                       << "CONIN";
    QTest::newRow("other scripts stay")
        << QStringLiteral("\u6e38\u620f (Japan)") << QStringLiteral("\u6e38\u620f (Japan)");
    // Each of these characters takes three bytes in UTF-8, so 600 bytes come in and 60 characters,
    // 180 bytes, come out. The limit counts bytes, and a cut inside a character would leave
    // invalid text.
    QTest::newRow("too long, cut at a whole character")
        << QString(200, QChar(0x6e38)) << QString(60, QChar(0x6e38));
}

void CatalogueTest::names_made_safe_for_files() {
    QFETCH(QString, name);
    QFETCH(QString, file);
    QCOMPARE(file_name_from(name), file);
    QVERIFY(file_name_from(name).toUtf8().size() <= MAX_NAME_BYTES);
    // The fallback a dump takes when nothing else names it.
    CatalogueMatch none;
    // A name that cleans to nothing, such as "..", leaves the code alone as the stem. Otherwise
    // "Super Game (USA)" becomes "Super Game (USA) (NABE)". The expected value is cleaned a second
    // time because the suffix adds seven bytes to a name that may already be at the limit.
    QCOMPARE(dump_name_stem(none, name, "NABE"),
             file.isEmpty() ? QStringLiteral("NABE") : file_name_from(file + " (NABE)"));
}

QTEST_GUILESS_MAIN(CatalogueTest)
#include "tst_catalogue.moc"
