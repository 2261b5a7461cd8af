// What the device link enciphers, against libgcrypt's Blowfish, an
// implementation it shares nothing with: the layout of programmed sectors and
// the payload cipher. There is no libgcrypt for the Windows cross build, so
// this suite runs where the build system's own libgcrypt is.
#include "device.h"
#include "device_test_support.h"
#include "devsim_cipher.h"
#include "rom_image.h"

#include <QFileInfo>
#include <QtTest>

#include <gcrypt.h>

#include <cstring>
#include <memory>

namespace {

quint32 le32(const uint8_t *p) {
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Standard Blowfish from libgcrypt on one block whose halves are taken
// little-endian from the bytes, as the device takes them.
QByteArray reference_encipher_le(const QByteArray &key, const QByteArray &block) {
    Q_ASSERT(block.size() == 8);
    uint8_t in[8], out[8];
    for (int i = 0; i < 8; ++i) {
        in[i] = uint8_t(block[(i / 4) * 4 + 3 - i % 4]);
    }
    gcry_cipher_hd_t handle;
    if (gcry_cipher_open(&handle, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0) != 0) {
        return QByteArray();
    }
    // Weak keys are Blowfish keys too: libgcrypt takes one when told to, and
    // still says it was weak.
    const gcry_error_t set = gcry_cipher_ctl(handle, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1) == 0
                                 ? gcry_cipher_setkey(handle, key.constData(), size_t(key.size()))
                                 : gcry_error(GPG_ERR_GENERAL);
    const bool ok = (set == 0 || gcry_err_code(set) == GPG_ERR_WEAK_KEY) &&
                    gcry_cipher_encrypt(handle, out, 8, in, 8) == 0;
    gcry_cipher_close(handle);
    if (!ok) {
        return QByteArray();
    }
    QByteArray result(8, '\0');
    for (int i = 0; i < 8; ++i) {
        result[(i / 4) * 4 + 3 - i % 4] = char(out[i]);
    }
    return result;
}

const QByteArray TRANSFER_KEY = QByteArray::fromHex("3a91c2075be4f816");
// A key libgcrypt calls weak (its key schedule leaves two entries of one
// S-box alike), found by trying random keys; about one in 30000 is. The
// device hands out random keys, so now and then it hands out one of these.
const QByteArray WEAK_KEY = QByteArray::fromHex("a85586f6591867a1");

} // namespace

class TestDeviceCipher : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void programLayout_data();
    void programLayout();
    void programShortPieces_data();
    void programShortPieces();
    void programSkipsErasedPieces();
    void blowfishAgainstLibrary();
    void encipherPayload_data();
    void encipherPayload();
    void encipherBlocks();
    void weakKey();

private:
    QTemporaryDir dir_;
};

void TestDeviceCipher::initTestCase() {
    QVERIFY(gcry_check_version(nullptr) != nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    QVERIFY(dir_.isValid());
    qunsetenv("MOLVANE_VOLUMES");
}

void TestDeviceCipher::init() {
    QVERIFY(use_folder_as_device(dir_));
}

void TestDeviceCipher::programLayout_data() {
    QTest::addColumn<bool>("buffered");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<int>("sectors");
    QTest::addColumn<int>("lastPiece");

    QTest::newRow("program_data") << false << int(CMD_PROGRAM) << 500 << 263 << 72;
    QTest::newRow("program_data_buffered") << true << int(CMD_PROGRAM_BUFFERED) << 480 << 274 << 32;
}

void TestDeviceCipher::programLayout() {
    QFETCH(bool, buffered);
    QFETCH(int, command);
    QFETCH(int, pieceSize);
    QFETCH(int, sectors);
    QFETCH(int, lastPiece);

    test_link().set_transfer_key(reinterpret_cast<const uint8_t *>(TRANSFER_KEY.constData()));
    const QByteArray plain = pseudo_random(CHUNK_SIZE, 11);
    QByteArray source = plain;
    const uint32_t address = CART_BASE + 3 * CHUNK_SIZE;
    auto *bytes = reinterpret_cast<uint8_t *>(source.data());
    QVERIFY(buffered ? test_link().program_data_buffered(address, bytes, CHUNK_SIZE)
                     : test_link().program_data(address, bytes, CHUNK_SIZE));

    const QByteArray written = read_file(dir_.filePath(CMD_FILE));
    QCOMPARE(written.size(), sectors * SECTOR_SIZE);
    for (int k = 0; k < sectors; ++k) {
        const QByteArray sector = written.mid(k * SECTOR_SIZE, SECTOR_SIZE);
        const auto *s = reinterpret_cast<const uint8_t *>(sector.constData());
        const int offset = k * pieceSize;
        const int count = k == sectors - 1 ? lastPiece : pieceSize;
        QCOMPARE(s[0], uint8_t(0x5A));
        QCOMPARE(s[1] | s[2] << 8, command);
        QCOMPARE(le32(s + 3), address + uint32_t(offset));
        QCOMPARE(s[7] | s[8] << 8, count);
        QCOMPARE(s[510] * 256 + s[511], int(xmodem_bitwise(s, 510)));

        // Only the head of each piece is enciphered, and the caller's source
        // keeps it that way.
        const QByteArray head = reference_encipher_le(TRANSFER_KEY, plain.mid(offset, 8));
        QCOMPARE(sector.mid(9, 8).toHex(), head.toHex());
        QCOMPARE(sector.mid(17, count - 8), plain.mid(offset + 8, count - 8));
        QCOMPARE(source.mid(offset, 8).toHex(), head.toHex());
        QCOMPARE(source.mid(offset + 8, count - 8), plain.mid(offset + 8, count - 8));
    }
    if (lastPiece == 72) {
        // The bytes of a full piece's length field, as the device reads them.
        QCOMPARE(written.mid(7, 2).toHex(), QByteArray("f401"));
        QCOMPARE(written.mid((sectors - 1) * SECTOR_SIZE + 7, 2).toHex(), QByteArray("4800"));
    } else {
        QCOMPARE(written.mid(7, 2).toHex(), QByteArray("e001"));
        QCOMPARE(written.mid((sectors - 1) * SECTOR_SIZE + 7, 2).toHex(), QByteArray("2000"));
    }
}

void TestDeviceCipher::programShortPieces_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("sectors");
    QTest::addColumn<int>("lastPiece");

    QTest::newRow("1 byte") << 1 << 1 << 1;
    QTest::newRow("7 bytes") << 7 << 1 << 7;
    QTest::newRow("8 bytes") << 8 << 1 << 8;
    QTest::newRow("one piece") << 500 << 1 << 500;
    QTest::newRow("piece and 3") << 503 << 2 << 3;
    QTest::newRow("piece and 8") << 508 << 2 << 8;
}

void TestDeviceCipher::programShortPieces() {
    QFETCH(int, length);
    QFETCH(int, sectors);
    QFETCH(int, lastPiece);

    test_link().set_transfer_key(reinterpret_cast<const uint8_t *>(TRANSFER_KEY.constData()));
    const QByteArray plain = pseudo_random(length, 5);
    // Exactly length bytes on the heap, so a read or write past the end shows
    // up under the address sanitizer.
    std::unique_ptr<uint8_t[]> source(new uint8_t[size_t(length)]);
    std::memcpy(source.get(), plain.constData(), size_t(length));
    QVERIFY(test_link().program_data(CART_BASE, source.get(), length));

    const QByteArray written = read_file(dir_.filePath(CMD_FILE));
    QCOMPARE(written.size(), sectors * SECTOR_SIZE);
    const QByteArray last = written.mid((sectors - 1) * SECTOR_SIZE, SECTOR_SIZE);
    QCOMPARE(uint8_t(last[7]) | uint8_t(last[8]) << 8, lastPiece);
    const int offset = (sectors - 1) * 500;
    // A piece shorter than a block is made up with zeros; the sector carries
    // the whole enciphered block so the device can decipher it.
    QByteArray block = plain.mid(offset, 8);
    block.append(QByteArray(8 - block.size(), '\0'));
    const QByteArray head = reference_encipher_le(TRANSFER_KEY, block);
    QCOMPARE(last.mid(9, 8).toHex(), head.toHex());
    const QByteArray kept(reinterpret_cast<const char *>(source.get()) + offset, lastPiece);
    QCOMPARE(kept.left(8).toHex(), head.left(lastPiece).toHex());
}

// Pieces that are all 0xFF are left out after an erase: the sectors sent are
// the other pieces, each naming its own address, each head enciphered (the
// heads of a call are enciphered together), and the source keeps the
// enciphered head of every piece sent and the skipped pieces as they were.
void TestDeviceCipher::programSkipsErasedPieces() {
    test_link().set_transfer_key(reinterpret_cast<const uint8_t *>(TRANSFER_KEY.constData()));
    QByteArray plain = pseudo_random(CHUNK_SIZE, 17);
    const int pieces = (CHUNK_SIZE - 1) / BUFFERED_PIECE_SIZE + 1;
    QList<int> kept;
    for (int k = 0; k < pieces; ++k) {
        const int offset = k * BUFFERED_PIECE_SIZE;
        const int count = qMin(BUFFERED_PIECE_SIZE, CHUNK_SIZE - offset);
        if (k % 3 == 1 || k >= pieces - 5) // every third piece, and the chunk's end (padding)
            plain.replace(offset, count, QByteArray(count, char(0xFF)));
        else
            kept.append(k);
    }
    QByteArray source = plain;
    const uint32_t address = CART_BASE + 5 * CHUNK_SIZE;
    QVERIFY(test_link().program_data_buffered(address, reinterpret_cast<uint8_t *>(source.data()),
                                              CHUNK_SIZE, ErasedPieces::Skip));

    const QByteArray written = read_file(dir_.filePath(CMD_FILE));
    QCOMPARE(written.size(), int(kept.size()) * SECTOR_SIZE);
    QByteArray expected_source = plain;
    for (int j = 0; j < kept.size(); ++j) {
        const QByteArray sector = written.mid(j * SECTOR_SIZE, SECTOR_SIZE);
        const auto *s = reinterpret_cast<const uint8_t *>(sector.constData());
        const int offset = kept[j] * BUFFERED_PIECE_SIZE;
        QCOMPARE(le32(s + 3), address + uint32_t(offset));
        QCOMPARE(s[7] | s[8] << 8, BUFFERED_PIECE_SIZE);
        QCOMPARE(s[510] * 256 + s[511], int(xmodem_bitwise(s, 510)));
        const QByteArray head = reference_encipher_le(TRANSFER_KEY, plain.mid(offset, 8));
        QCOMPARE(sector.mid(9, 8).toHex(), head.toHex());
        QCOMPARE(sector.mid(17, BUFFERED_PIECE_SIZE - 8),
                 plain.mid(offset + 8, BUFFERED_PIECE_SIZE - 8));
        expected_source.replace(offset, 8, head);
    }
    QCOMPARE(source, expected_source);

    // A chunk of nothing but erased bytes sends no command at all.
    QVERIFY(QFile::remove(dir_.filePath(CMD_FILE)));
    QByteArray padding(CHUNK_SIZE, char(0xFF));
    QVERIFY(test_link().program_data_buffered(address, reinterpret_cast<uint8_t *>(padding.data()),
                                              CHUNK_SIZE, ErasedPieces::Skip));
    QVERIFY(!QFileInfo::exists(dir_.filePath(CMD_FILE)));
    QCOMPARE(padding, QByteArray(CHUNK_SIZE, char(0xFF)));
}

void TestDeviceCipher::blowfishAgainstLibrary() {
    // Many keys, including lengths other than 8, against libgcrypt.
    auto state = std::make_unique<BlowfishState>();
    for (int i = 0; i < 64; ++i) {
        const int length = 4 + i % 53;
        const QByteArray key = pseudo_random(length, quint32(100 + i));
        const QByteArray block = pseudo_random(8, quint32(900 + i));
        blowfish_key_schedule(state.get(), reinterpret_cast<const uint8_t *>(key.constData()),
                              length);
        uint32_t left = le32(reinterpret_cast<const uint8_t *>(block.constData()));
        uint32_t right = le32(reinterpret_cast<const uint8_t *>(block.constData()) + 4);
        blowfish_encipher_block(state.get(), &left, &right);
        const QByteArray expected = reference_encipher_le(key, block);
        QCOMPARE(left, le32(reinterpret_cast<const uint8_t *>(expected.constData())));
        QCOMPARE(right, le32(reinterpret_cast<const uint8_t *>(expected.constData()) + 4));
    }
}

void TestDeviceCipher::encipherPayload_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("changed");

    QTest::newRow("0") << 0 << 0;
    QTest::newRow("negative") << -8 << 0;
    QTest::newRow("8") << 8 << 8;
    QTest::newRow("9") << 9 << 16;
    QTest::newRow("24") << 24 << 24;
}

void TestDeviceCipher::encipherPayload() {
    QFETCH(int, count);
    QFETCH(int, changed);

    test_link().set_transfer_key(reinterpret_cast<const uint8_t *>(TRANSFER_KEY.constData()));
    // Blocks 0 and 1 are equal: without chaining they encipher alike.
    QByteArray plain = pseudo_random(8, 21);
    plain += plain + pseudo_random(16, 22);
    QByteArray data = plain;
    test_link().encipher_payload(reinterpret_cast<uint8_t *>(data.data()), count);
    for (int offset = 0; offset < changed; offset += 8) {
        QCOMPARE(data.mid(offset, 8).toHex(),
                 reference_encipher_le(TRANSFER_KEY, plain.mid(offset, 8)).toHex());
    }
    QCOMPARE(data.mid(changed), plain.mid(changed));
}

// Blocks a stride apart, several at a time: each one as the library
// enciphers it, whatever the count (whole groups of blocks and a rest), and
// nothing between them touched.
void TestDeviceCipher::encipherBlocks() {
    test_link().set_transfer_key(reinterpret_cast<const uint8_t *>(TRANSFER_KEY.constData()));
    constexpr int STRIDE = 13;
    for (int count = 0; count <= 11; ++count) {
        const QByteArray plain = pseudo_random(STRIDE * 12, quint32(40 + count));
        QByteArray data = plain;
        test_link().encipher_blocks(reinterpret_cast<uint8_t *>(data.data()) + 2, count, STRIDE);
        QByteArray expected = plain;
        for (int i = 0; i < count; ++i)
            expected.replace(2 + i * STRIDE, 8,
                             reference_encipher_le(TRANSFER_KEY, plain.mid(2 + i * STRIDE, 8)));
        QCOMPARE(data.toHex(), expected.toHex());
    }
}

// Under a weak key the link enciphers as standard Blowfish does, and the
// emulator's decipherment (libgcrypt, weak keys allowed) gives back every
// block.
void TestDeviceCipher::weakKey() {
    gcry_cipher_hd_t handle;
    QCOMPARE(gcry_cipher_open(&handle, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0), 0u);
    const gcry_error_t refused = gcry_cipher_setkey(handle, WEAK_KEY.constData(), 8);
    gcry_cipher_close(handle);
    QCOMPARE(int(gcry_err_code(refused)), int(GPG_ERR_WEAK_KEY)); // else this proves nothing

    const auto *key = reinterpret_cast<const uint8_t *>(WEAK_KEY.constData());
    test_link().set_transfer_key(key);
    const QByteArray plain = QByteArray(8, '\0') + pseudo_random(56, 31);
    QByteArray data = plain;
    test_link().encipher_payload(reinterpret_cast<uint8_t *>(data.data()), data.size());
    devsim::PayloadDecipher decipher;
    decipher.set_key(key);
    for (int offset = 0; offset < plain.size(); offset += 8) {
        QByteArray block = data.mid(offset, 8);
        QCOMPARE(block.toHex(), reference_encipher_le(WEAK_KEY, plain.mid(offset, 8)).toHex());
        decipher.decipher_block(reinterpret_cast<uint8_t *>(block.data()));
        QCOMPARE(block.toHex(), plain.mid(offset, 8).toHex());
    }
    // The zero block, as the emulator's own suite holds it (halves big-endian).
    QCOMPARE(data.left(8).toHex(), QByteArray("ed1a67d2417a3c21"));
}

QTEST_GUILESS_MAIN(TestDeviceCipher)
#include "tst_device_cipher.moc"
