// The device link against plain folders: what lands in CMD.CMD, what the
// primitives make of the windows' answers, the cipher's published vectors and
// the discovery scan. The enciphered layouts, checked against libgcrypt, are in
// tst_device_cipher.cpp.
#include "device.h"
#include "device_test_support.h"
#include "rom_image.h"

#include <QtTest>

#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

// Reads four bytes with the most significant first. Each byte is widened before its shift, because
// p[0] << 24 on a plain int would overflow for values from 0x80 up.
quint32 be32(const uint8_t *p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

const QByteArray TRANSFER_KEY = QByteArray::fromHex("3a91c2075be4f816");

// Collects what the code under test prints on standard output.
class StdoutCapture {
public:
    StdoutCapture() {
        file_.open();
        // Text still buffered from before the capture must go to the real standard output; without
        // this flush it would turn up in the file.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(file_.handle(), STDOUT_FILENO);
    }
    // A failing QCOMPARE returns from the test function early, so the destructor also has to put
    // standard output back.
    ~StdoutCapture() { finish(); }
    QByteArray finish() {
        if (saved_ >= 0) {
            // The order matters: the flush sends buffered text to the file while descriptor 1
            // still points there. Restoring first would print that text on the real output and
            // lose it from the capture.
            std::fflush(stdout);
            dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
            // Marks the descriptor as given back, so the destructor's call after an explicit
            // finish() neither restores nor closes it twice.
            saved_ = -1;
        }
        return read_file(file_.fileName());
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace

// Qt Test runs the private slots in order; a slot ending in _data supplies the rows for the slot
// of the same name. The link keeps its state in globals (device_root, device_name, reply_buffer,
// transfer_buffer), so tests depend on init() to undo what the one before left there.
class TestDevice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void crcCheckValue();
    void singleCommandSectors_data();
    void singleCommandSectors();
    void commandNotWritten();
    void noDeviceFilesNoCommand();
    void mailboxCreatedBesideStatusWindow();
    void folderHeldForAJob();
    void windowAnswers_data();
    void windowAnswers();
    void programEmpty();

    void blowfishVectors_data();
    void blowfishVectors();

    void discovery_data();
    void discovery();
    void discoveryAgain();

private:
    // One folder plays the device for the whole suite. Tests may leave files in it, since init()
    // removes the three device files and puts back an empty mailbox.
    QTemporaryDir dir_;
};

void TestDevice::initTestCase() {
    QVERIFY(dir_.isValid());
    qunsetenv("MOLVANE_VOLUMES");
}

// Runs before each test function and again before each data row. It also points device_root back
// at dir_, which matters after tests that aim it at a missing folder or at a temporary one that is
// deleted when they end.
void TestDevice::init() {
    QVERIFY(use_folder_as_device(dir_));
}

void TestDevice::crcCheckValue() {
    // The check value of CRC-16/XMODEM; sector_crc leaves out the last two bytes.
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xEE, 0xEE};
    // Length 11 covers the nine digits and the two 0xEE bytes standing where a sector keeps its
    // CRC. Had those been included, the result would not be the check value.
    QCOMPARE(sector_crc(text, 11), quint16(0x31C3));
    // With length 2 no data bytes remain, so the result is the CRC's start value, 0.
    QCOMPARE(sector_crc(text, 2), quint16(0));

    // Every length, so the eight-byte fold and the byte-wise tail both meet
    // the bit-by-bit reference.
    uint8_t data[SECTOR_SIZE];
    quint32 x = 12345;
    for (uint8_t &b : data) {
        // A fixed linear congruential sequence gives the same bytes on each run. Bits 16 to 23 are
        // taken because the lowest bits of such a generator repeat after very short periods.
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    for (int length = 2; length <= SECTOR_SIZE; ++length)
        QCOMPARE(sector_crc(data, length), xmodem_bitwise(data, length - 2));

    // Where the processor folds sixteen bytes at a time: the data at every
    // alignment, with lengths that end anywhere in a block, and the erased
    // state at every length.
    for (int start = 1; start < 16; ++start) {
        // A step of 7 shares no factor with 16, so successive lengths run through all sixteen
        // remainders of a sixteen-byte block.
        for (int length = 2; length <= SECTOR_SIZE - start; length += 7)
            QCOMPARE(sector_crc(data + start, length), xmodem_bitwise(data + start, length - 2));
        // The step of 7 can miss the longest length: from start 1 it goes 2, 9, ... 506 and would
        // never reach 511. That one is checked separately.
        QCOMPARE(sector_crc(data + start, SECTOR_SIZE - start),
                 xmodem_bitwise(data + start, SECTOR_SIZE - start - 2));
    }
    uint8_t erased[SECTOR_SIZE];
    std::memset(erased, 0xFF, sizeof erased);
    for (int length = 2; length <= SECTOR_SIZE; ++length)
        QCOMPARE(sector_crc(erased, length), xmodem_bitwise(erased, length - 2));
}

// Selects the call a row makes. Rows carry it as an int column and the test casts it back.
// WriteWordWide is separate from WriteWord because it passes a value wider than 16 bits.
enum class Primitive {
    InitSector,
    StartStream,
    ReadBlock,
    ReadWord,
    WriteWord,
    WriteWordWide,
    GetKey
};

// The heads show the sector layout: 5a first, two command bytes, then the address in bytes 3 to 6
// with the low byte first, so 0x10000AAA becomes aa 0a 00 10. The word commands have 02 in byte 7,
// and write_word puts its value in bytes 9 and 10, low byte first. fromHex skips the space, which
// only sets byte 10 apart.
void TestDevice::singleCommandSectors_data() {
    QTest::addColumn<int>("primitive");
    QTest::addColumn<QByteArray>("head"); // bytes 0..10
    QTest::addColumn<int>("crc");         // known CRC, or -1 for "whatever bytes 0-509 give"

    QTest::newRow("CMD_INIT") << int(Primitive::InitSector)
                              << QByteArray::fromHex("5a100100000000000000 00") << 0xB37F;
    QTest::newRow("start_stream(CART_BASE)")
        << int(Primitive::StartStream) << QByteArray::fromHex("5a100200000010000000 00") << 0xFE77;
    // The sector has the same command bytes as start_stream and differs only in the address. The
    // 1024 bytes the caller asks for appear nowhere in it.
    QTest::newRow("read_block(0x10000040)")
        << int(Primitive::ReadBlock) << QByteArray::fromHex("5a100240000010000000 00") << -1;
    QTest::newRow("read_word(0x10000AAA)")
        << int(Primitive::ReadWord) << QByteArray::fromHex("5a1003aa0a0010020000 00") << -1;
    QTest::newRow("write_word(0x10000AAA, 0xAA)")
        << int(Primitive::WriteWord) << QByteArray::fromHex("5a1004aa0a00100200aa 00") << -1;
    // 0x1F055 needs 17 bits. The sector must carry 55 f0, the low half 0xF055, and the extra bit
    // must not spill into byte 11, which is checked to be zero.
    QTest::newRow("write_word sends the low 16 bits only")
        << int(Primitive::WriteWordWide) << QByteArray::fromHex("5a100454050010020055 f0") << -1;
    QTest::newRow("fetch_transfer_key")
        << int(Primitive::GetKey) << QByteArray::fromHex("5af00400000000000000 00") << -1;
}

void TestDevice::singleCommandSectors() {
    QFETCH(int, primitive);
    QFETCH(QByteArray, head);
    QFETCH(int, crc);

    // Leftovers of a longer command must not survive: the file is truncated.
    QVERIFY(write_file(dir_.filePath(CMD_FILE), QByteArray(4096, 'x')));
    // Must hold a full 2048-byte reply: fetch_transfer_key takes no length, and windowAnswers
    // shows it delivering that many bytes when the status window has them.
    uint8_t buffer[2048];
    switch (Primitive(primitive)) {
    case Primitive::InitSector: {
        uint8_t sector[SECTOR_SIZE] = {};
        sector[1] = 0x10;
        sector[2] = 0x01;
        QVERIFY(send_command(sector, SECTOR_SIZE));
        QCOMPARE(sector[0], uint8_t(0x5A)); // sealed in place
        QCOMPARE(sector[510], uint8_t(0xB3));
        QCOMPARE(sector[511], uint8_t(0x7F));
        break;
    }
    case Primitive::StartStream:
        QVERIFY(start_stream(CART_BASE));
        break;
    case Primitive::ReadBlock:
        // The result is ignored here and for the two other reading primitives: init() removed both
        // windows, so there is no answer to read. Only the command left in CMD.CMD counts, and
        // windowAnswers covers the results.
        read_block(CART_BASE + 0x40, buffer, 1024);
        break;
    case Primitive::ReadWord:
        read_word(0x10000AAA);
        break;
    case Primitive::WriteWord:
        QVERIFY(write_word(0x10000AAA, 0xAA));
        break;
    case Primitive::WriteWordWide:
        QVERIFY(write_word(0x10000554, 0x1F055));
        break;
    case Primitive::GetKey:
        fetch_transfer_key(buffer);
        break;
    }

    const QByteArray written = read_file(dir_.filePath(CMD_FILE));
    QCOMPARE(written.size(), SECTOR_SIZE);
    const auto *bytes = reinterpret_cast<const uint8_t *>(written.constData());
    QCOMPARE(written.left(11).toHex(), head.toHex());
    // Everything between the head and the CRC must be zero, so bytes left over from an earlier
    // command or from the stack would show up here.
    QCOMPARE(written.mid(11, 510 - 11), QByteArray(510 - 11, '\0'));
    // The CRC is stored high byte first, unlike the address and the word value: B3 7F is 0xB37F.
    const int stored = bytes[510] * 256 + bytes[511];
    QCOMPARE(stored, int(xmodem_bitwise(bytes, 510)));
    // Rows with -1 rest on the bit-by-bit reference alone; a known CRC also guards against an
    // error shared by both calculations.
    if (crc >= 0) {
        QCOMPARE(stored, crc);
    }
}

void TestDevice::commandNotWritten() {
    // A mailbox that cannot be created: every primitive says so and reads nothing.
    device_root = dir_.filePath("no-such-folder").toStdString();
    uint8_t sector[SECTOR_SIZE] = {};
    QVERIFY(!send_command(sector, SECTOR_SIZE));
    QVERIFY(!device_init());
    QVERIFY(!start_stream(CART_BASE));
    QVERIFY(!write_word(0x10000AAA, 0xAA));
    // -1 lies outside the range of a 16-bit word, so a failure cannot be confused with a value
    // read from the cartridge.
    QCOMPARE(read_word(CART_BASE), -1);

    uint8_t buffer[2048];
    // A recognisable fill, so the comparison after the failed reads shows whether either of them
    // touched the caller's buffer.
    std::memset(buffer, 0x5C, sizeof buffer);
    QCOMPARE(read_block(CART_BASE, buffer, 2048), 0);
    QVERIFY(!fetch_transfer_key(buffer));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), 2048), QByteArray(2048, '\x5C'));

    QByteArray chunk = pseudo_random(CHUNK_SIZE, 3);
    QVERIFY(!program_data(CART_BASE, reinterpret_cast<uint8_t *>(chunk.data()), CHUNK_SIZE));
    QVERIFY(
        !program_data_buffered(CART_BASE, reinterpret_cast<uint8_t *>(chunk.data()), CHUNK_SIZE));
    // Even an empty program request must fail here. It still has to empty the mailbox, as
    // programEmpty shows, and that is impossible without the folder.
    QVERIFY(!program_data(CART_BASE, reinterpret_cast<uint8_t *>(chunk.data()), 0));
}

// A plain folder with none of the device's files (a mount folder whose volume
// has gone): no primitive creates anything in it, and none reports success.
void TestDevice::noDeviceFilesNoCommand() {
    // Unlike the missing folder in commandNotWritten, this one exists and is writable, so a plain
    // create-and-write of CMD.CMD would succeed. The refusal has to come from the missing device
    // files.
    QTemporaryDir bare;
    QVERIFY(bare.isValid());
    device_root = bare.path().toStdString();
    uint8_t sector[SECTOR_SIZE] = {};
    QVERIFY(!send_command(sector, SECTOR_SIZE));
    // Length zero writes no bytes, but opening the mailbox for it could still leave an empty
    // CMD.CMD behind.
    QVERIFY(!send_command(sector, 0));
    QVERIFY(!device_init());
    QVERIFY(!start_stream(CART_BASE));
    QVERIFY(!write_word(0x10000AAA, 0xAA));
    QCOMPARE(read_word(CART_BASE), -1);
    uint8_t buffer[2048];
    QCOMPARE(read_block(CART_BASE, buffer, 2048), 0);
    QVERIFY(!fetch_transfer_key(buffer));
    QByteArray chunk = pseudo_random(CHUNK_SIZE, 5);
    QVERIFY(!program_data(CART_BASE, reinterpret_cast<uint8_t *>(chunk.data()), CHUNK_SIZE));
    QVERIFY(
        !program_data_buffered(CART_BASE, reinterpret_cast<uint8_t *>(chunk.data()), CHUNK_SIZE));
    QCOMPARE(QDir(bare.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// The mailbox may be made anew only where the device's status window is.
void TestDevice::mailboxCreatedBesideStatusWindow() {
    // init() has just created the mailbox, so it has to go before the refusal can be seen.
    QFile::remove(dir_.filePath(CMD_FILE));
    uint8_t sector[SECTOR_SIZE] = {};
    QVERIFY(!send_command(sector, SECTOR_SIZE));
    QVERIFY(!QFileInfo::exists(dir_.filePath(CMD_FILE)));
    // The window holds nothing but zeros: its presence is what permits a new mailbox, not an
    // answer in it.
    QVERIFY(write_file(dir_.filePath(STATUS_FILE), QByteArray(1024, '\0')));
    QVERIFY(send_command(sector, SECTOR_SIZE));
    QCOMPARE(read_file(dir_.filePath(CMD_FILE)).size(), SECTOR_SIZE);
}

namespace {

// How many of this process's descriptors are on folder itself (Linux); -1
// where that cannot be told.
int descriptors_on(const QString &folder) {
#ifdef Q_OS_LINUX
    // The links under /proc/self/fd show resolved paths. If the temporary folder is reached
    // through a symbolic link, the uncanonical name would never match.
    const QString target = QFileInfo(folder).canonicalFilePath();
    int n = 0;
    for (const QFileInfo &fd :
         QDir(QStringLiteral("/proc/self/fd"))
             .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        n += fd.symLinkTarget() == target ? 1 : 0;
    return n;
#else
    Q_UNUSED(folder);
    // A negative count makes the caller skip its descriptor comparisons on these systems; the rest
    // of its checks still run.
    return -1;
#endif
}

} // namespace

// While a job holds the device's folder, its commands go through one handle
// on it, with the same answers as without: written where the device's files
// are, never into a folder without them, and the folder let go of when the
// hold ends (nothing keeps the drive busy between jobs).
void TestDevice::folderHeldForAJob() {
    QTemporaryDir bare;
    QVERIFY(bare.isValid());
    const QString device = dir_.path();
    QVERIFY(write_file(dir_.filePath(STATUS_FILE), QByteArray(1024, '\0')));
    uint8_t sector[2 * SECTOR_SIZE] = {};
    // Counts are compared with this baseline rather than with zero, so a descriptor that something
    // else keeps on the folder does not upset the test.
    const int before = descriptors_on(device);
    {
        // The inner block sets the lifetime of the hold: at its closing brace the handle must be
        // released, which the count after the block confirms.
        const DeviceFolderHold hold;
        QVERIFY(send_command(sector, SECTOR_SIZE));
        QCOMPARE(read_file(dir_.filePath(CMD_FILE)).size(), SECTOR_SIZE);
        if (before >= 0)
            QCOMPARE(descriptors_on(device), before + 1);
        // Deleting the mailbox during the hold shows that the held handle is on the folder, not on
        // a CMD.CMD file that is already gone.
        QFile::remove(dir_.filePath(CMD_FILE));
        QVERIFY(send_command(sector, 2 * SECTOR_SIZE)); // made anew beside VARDELIN.DMP
        QCOMPARE(read_file(dir_.filePath(CMD_FILE)).size(), 2 * SECTOR_SIZE);

        // The root changes while the hold is still on the old folder. A command must follow
        // device_root: sending it through the old handle would report success for the wrong place.
        device_root = bare.path().toStdString();
        QVERIFY(!send_command(sector, SECTOR_SIZE));
        QCOMPARE(QDir(bare.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        // Back on the first folder, commands work again within the same hold. The mailbox shrinks
        // from two sectors to one, so it is truncated here too.
        device_root = device.toStdString();
        QVERIFY(send_command(sector, SECTOR_SIZE));
        QCOMPARE(read_file(dir_.filePath(CMD_FILE)).size(), SECTOR_SIZE);
    }
    if (before >= 0)
        QCOMPARE(descriptors_on(device), before);
    // Without a hold the link still works by path, so a hold is not a precondition for sending.
    QVERIFY(send_command(sector, SECTOR_SIZE));
}

enum class Reader { ReadWord, FetchKey, ReadBlock, ReadStream };

void TestDevice::windowAnswers_data() {
    QTest::addColumn<int>("reader");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("expected");      // the primitive's result (bool as 0/1)
    QTest::addColumn<QByteArray>("landed"); // what the caller's buffer starts with afterwards

    // Two known bytes, 34 12, which must read as 0x1234, followed by filler up to 2048 bytes.
    // read_word must ignore the filler, while fetch_transfer_key must deliver it.
    const QByteArray status = QByteArray::fromHex("3412") + pseudo_random(2046, 7);
    QTest::newRow("read_word: low byte first")
        << int(Reader::ReadWord) << STATUS_FILE << true << status << 0x1234 << QByteArray();
    // The result is an int, so FF FF arrives as 65535 and stays distinct from the -1 of a failed
    // read.
    QTest::newRow("read_word: FF FF is a word, not a failure")
        << int(Reader::ReadWord) << STATUS_FILE << true << QByteArray(1024, '\xFF') << 0xFFFF
        << QByteArray();
    QTest::newRow("read_word: empty status window")
        << int(Reader::ReadWord) << STATUS_FILE << true << QByteArray() << -1 << QByteArray();
    QTest::newRow("read_word: no status window")
        << int(Reader::ReadWord) << STATUS_FILE << false << QByteArray() << -1 << QByteArray();
    QTest::newRow("fetch_transfer_key: full reply")
        << int(Reader::FetchKey) << STATUS_FILE << true << status << 1 << status;
    QTest::newRow("fetch_transfer_key: 8 bytes are enough")
        << int(Reader::FetchKey) << STATUS_FILE << true << status.left(8) << 1 << status.left(8);
    // The seven bytes do land in the buffer although the call fails, so a caller must go by the
    // result and not by what the buffer holds.
    QTest::newRow("fetch_transfer_key: 7 bytes are no key")
        << int(Reader::FetchKey) << STATUS_FILE << true << status.left(7) << 0 << status.left(7);
    QTest::newRow("fetch_transfer_key: no status window leaves the buffer")
        << int(Reader::FetchKey) << STATUS_FILE << false << QByteArray() << 0
        << QByteArray(16, '\x5C');
    const QByteArray data = pseudo_random(CHUNK_SIZE, 9);
    QTest::newRow("read_block: a whole chunk")
        << int(Reader::ReadBlock) << DATA_FILE << true << data << CHUNK_SIZE << data;
    // A short window is not an error at this level: the result is the number of bytes that
    // arrived, and the caller has to compare it with what it asked for.
    QTest::newRow("read_block: short window") << int(Reader::ReadBlock) << DATA_FILE << true
                                              << data.left(1000) << 1000 << data.left(1000);
    QTest::newRow("read_block: no data window") << int(Reader::ReadBlock) << DATA_FILE << false
                                                << QByteArray() << 0 << QByteArray(16, '\x5C');
    QTest::newRow("read_stream: a whole chunk")
        << int(Reader::ReadStream) << DATA_FILE << true << data << CHUNK_SIZE << data;
}

void TestDevice::windowAnswers() {
    QFETCH(int, reader);
    QFETCH(QString, file);
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(int, expected);
    QFETCH(QByteArray, landed);

    if (present) {
        QVERIFY(write_file(dir_.filePath(file), content));
    }
    // Without this fill, data from the previous row could pass for a fresh read, and a buffer left
    // alone could not be told from one overwritten.
    std::memset(transfer_buffer, 0x5C, CHUNK_SIZE);
    int result = 0;
    switch (Reader(reader)) {
    case Reader::ReadWord:
        result = read_word(CART_BASE);
        break;
    case Reader::FetchKey:
        result = fetch_transfer_key(transfer_buffer) ? 1 : 0;
        break;
    case Reader::ReadBlock:
        result = read_block(CART_BASE, transfer_buffer, CHUNK_SIZE);
        break;
    case Reader::ReadStream:
        result = read_stream(transfer_buffer, CHUNK_SIZE, 0);
        break;
    }
    QCOMPARE(result, expected);
    // Compares only as many bytes as the row lists. For read_word, which has no buffer, that is
    // none.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(transfer_buffer), landed.size()), landed);
}

void TestDevice::programEmpty() {
    // Old content makes the effect visible: programming nothing succeeds and sends no sector, yet
    // it leaves the mailbox emptied rather than untouched.
    QVERIFY(write_file(dir_.filePath(CMD_FILE), QByteArray(1024, 'x')));
    QByteArray chunk = pseudo_random(64, 1);
    const QByteArray before = chunk;
    QVERIFY(program_data(CART_BASE, reinterpret_cast<uint8_t *>(chunk.data()), 0));
    QVERIFY(QFile::exists(dir_.filePath(CMD_FILE)));
    QCOMPARE(read_file(dir_.filePath(CMD_FILE)).size(), 0);

    QVERIFY(write_file(dir_.filePath(CMD_FILE), QByteArray(1024, 'x')));
    // A negative length is treated like zero; it must not turn into a huge unsigned count.
    QVERIFY(program_data_buffered(CART_BASE, reinterpret_cast<uint8_t *>(chunk.data()), -5));
    QCOMPARE(read_file(dir_.filePath(CMD_FILE)).size(), 0);
    QCOMPARE(chunk, before);
}

void TestDevice::blowfishVectors_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");

    // Published test vectors, blocks written big-endian as usual.
    QTest::newRow("zero key") << QByteArray::fromHex("0000000000000000")
                              << QByteArray::fromHex("0000000000000000")
                              << QByteArray::fromHex("4ef997456198dd78");
    QTest::newRow("all ones") << QByteArray::fromHex("ffffffffffffffff")
                              << QByteArray::fromHex("ffffffffffffffff")
                              << QByteArray::fromHex("51866fd5b85ecb8a");
    QTest::newRow("3000..") << QByteArray::fromHex("3000000000000000")
                            << QByteArray::fromHex("1000000000000001")
                            << QByteArray::fromHex("7d856f9a613063f2");
    QTest::newRow("1111..") << QByteArray::fromHex("1111111111111111")
                            << QByteArray::fromHex("1111111111111111")
                            << QByteArray::fromHex("2466dd878b963c9d");
    QTest::newRow("0123..") << QByteArray::fromHex("0123456789abcdef")
                            << QByteArray::fromHex("1111111111111111")
                            << QByteArray::fromHex("61f9c3802281b096");
    QTest::newRow("fedc..") << QByteArray::fromHex("fedcba9876543210")
                            << QByteArray::fromHex("0123456789abcdef")
                            << QByteArray::fromHex("0aceab0fc6a0a28d");
    // The other keys are eight bytes long. This one fails if the key schedule ignores the length
    // it is given or stops after eight bytes.
    QTest::newRow("26-byte key") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                                 << QByteArray("BLOWFISH")
                                 << QByteArray::fromHex("324ed0fef413a203");
}

void TestDevice::blowfishVectors() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);

    auto state = std::make_unique<BlowfishState>();
    blowfish_key_schedule(state.get(), reinterpret_cast<const uint8_t *>(key.constData()),
                          key.size());
    // The cipher works on two 32-bit halves. The vectors are written big-endian, so
    // 0123456789abcdef splits into 0x01234567 and 0x89abcdef on any host.
    uint32_t left = be32(reinterpret_cast<const uint8_t *>(plain.constData()));
    uint32_t right = be32(reinterpret_cast<const uint8_t *>(plain.constData()) + 4);
    blowfish_encipher_block(state.get(), &left, &right);
    QCOMPARE(left, be32(reinterpret_cast<const uint8_t *>(cipher.constData())));
    QCOMPARE(right, be32(reinterpret_cast<const uint8_t *>(cipher.constData()) + 4));
}

// The rows pin down a scan in two stages. A label that fails prints nothing and its window is not
// reported; a label that passes prints an FW: line even when the firmware is then rejected. In the
// "lowest wins" row only the first drive is printed, so the scan stops at the first match.
void TestDevice::discovery_data() {
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<QByteArray>>("firmwares"); // "-" = no status window
    QTest::addColumn<int>("winner");                  // -1 = not found
    QTest::addColumn<QByteArray>("output");           // what goes to standard output

    const QByteArray n64 = "N64 FLASH V2.03";
    QTest::newRow("no volumes") << QStringList() << QList<QByteArray>() << -1 << QByteArray();
    QTest::newRow("no label passes")
        << QStringList{"DATA", "n64", "N6", "", "GE"} << QList<QByteArray>{n64, n64, n64, n64, n64}
        << -1 << QByteArray();
    QTest::newRow("firmware fails, a later drive wins")
        << QStringList{"N64", "N64CART"} << QList<QByteArray>{"SD CARD READER", n64} << 1
        << QByteArray("FW:SD CARD READER\nFW:N64 FLASH V2.03\n");
    // The search asks for "N64", yet a GEN label passes as well, and the next row shows the same
    // for GEN firmware.
    QTest::newRow("GEN label, N64 firmware") << QStringList{"GENESIS"} << QList<QByteArray>{n64}
                                             << 0 << QByteArray("FW:N64 FLASH V2.03\n");
    QTest::newRow("N64 label, GEN firmware")
        << QStringList{"N64"} << QList<QByteArray>{"GEN FW"} << 0 << QByteArray("FW:GEN FW\n");
    QTest::newRow("firmware is case-sensitive")
        << QStringList{"N64"} << QList<QByteArray>{"n64 fw"} << -1 << QByteArray("FW:n64 fw\n");
    QTest::newRow("two-letter label skipped")
        << QStringList{"N6", "N64"} << QList<QByteArray>{n64, n64} << 1
        << QByteArray("FW:N64 FLASH V2.03\n");
    QTest::newRow("lowest wins") << QStringList{"N64", "N64"}
                                 << QList<QByteArray>{"N64 FIRST", "N64 SECOND"} << 0
                                 << QByteArray("FW:N64 FIRST\n");
    // Only 16 characters count: "N64-" and the twelve after it, up to B.
    QTest::newRow("20-character firmware")
        << QStringList{"N64"} << QList<QByteArray>{"N64-0123456789ABCDEF"} << 0
        << QByteArray("FW:N64-0123456789AB\n");
    // The length of 20 is given explicitly because the constructor would otherwise stop at the
    // zero. Printing ends at that zero, while all 16 bytes are still copied to device_name.
    QTest::newRow("zero among the first 16")
        << QStringList{"N64"} << QList<QByteArray>{QByteArray("N64\0ABCDEFGHIJKLMNOP", 20)} << 0
        << QByteArray("FW:N64\n");
    QTest::newRow("no status window")
        << QStringList{"N64"} << QList<QByteArray>{"-"} << -1 << QByteArray("FW:\n");
    // The name is any drive's bytes: its controls must not reach the terminal.
    QTest::newRow("controls in the firmware name")
        << QStringList{"N64"} << QList<QByteArray>{"N64\x1b]0;x\x07\r\n\xC2\x9B!"} << 0
        << QByteArray("FW:N64\\x1b]0;x\\x07\\x0d\\x0a\\x9b!\n");
}

void TestDevice::discovery() {
    QFETCH(QStringList, labels);
    QFETCH(QList<QByteArray>, firmwares);
    QFETCH(int, winner);
    QFETCH(QByteArray, output);

    QTemporaryDir volumes;
    QVERIFY(volumes.isValid());
    QStringList entries;
    for (int i = 0; i < labels.size(); ++i) {
        const QString root = volumes.filePath(QString("v%1").arg(i));
        QVERIFY(QDir().mkpath(root));
        if (firmwares[i] != "-") {
            // Zeros up to the name's offset and 1024 bytes from there on, so a name shorter than
            // 16 bytes is followed by zeros.
            QByteArray window(int(FIRMWARE_OFFSET) + 1024, '\0');
            window.replace(int(FIRMWARE_OFFSET), firmwares[i].size(), firmwares[i]);
            QVERIFY(write_file(root + "/" + STATUS_FILE, window));
        }
        entries << labels[i] + "=" + root;
    }
    // Windows' C runtime drops a variable set to nothing, which would bring
    // in the system's drives; an entry without '=' is skipped on every system.
    qputenv("MOLVANE_VOLUMES",
            entries.isEmpty() ? QByteArray("no volume here") : entries.join(';').toUtf8());
    // Cleared so that a failed search can be checked for leaving the name alone; otherwise the
    // previous row's name would still be there.
    std::memset(device_name, 0, sizeof device_name);

    StdoutCapture capture;
    const bool found = find_device("N64");
    // The capture ends before the first check, so failure messages from Qt Test reach the real
    // output instead of the file.
    const QByteArray printed = capture.finish();
    qunsetenv("MOLVANE_VOLUMES");

    // Controls come out as \x escapes. The pair C2 9B, UTF-8 for U+009B, gives the single \x9b.
    QCOMPARE(printed, output);
    QCOMPARE(found, winner >= 0);
    if (found) {
        QCOMPARE(QString::fromStdString(device_root), volumes.filePath(QString("v%1").arg(winner)));
        // All 16 bytes are copied; readers stop at the first zero.
        QCOMPARE(QByteArray(device_name, 16), firmwares[winner].left(16).leftJustified(16, '\0'));
        QCOMPARE(device_name[16], '\0');
        // The reply buffer is cut at the same place: for the 20-character name this byte would
        // otherwise be the C that follows B.
        QCOMPARE(reply_buffer[16], uint8_t(0));
    } else {
        QCOMPARE(QByteArray(device_name, 17), QByteArray(17, '\0'));
    }
}

void TestDevice::discoveryAgain() {
    QTemporaryDir volumes;
    QVERIFY(volumes.isValid());
    const QString first = volumes.filePath("first"), second = volumes.filePath("second");
    for (const QString &root : {first, second}) {
        QVERIFY(QDir().mkpath(root));
        QByteArray window(int(FIRMWARE_OFFSET) + 1024, '\0');
        window.replace(int(FIRMWARE_OFFSET), 7, root == first ? "N64 ONE" : "N64 TWO");
        QVERIFY(write_file(root + "/" + STATUS_FILE, window));
    }

    // One capture spans all the calls, so the final comparison also checks which of them printed
    // and in what order.
    StdoutCapture capture;
    qputenv("MOLVANE_VOLUMES", ("N64=" + first + ";N64=" + second).toUtf8());
    QVERIFY(find_device("N64"));
    QCOMPARE(QString::fromStdString(device_root), first);
    // A second call scans from the start again: the earlier root plays no part.
    QVERIFY(find_device("N64"));
    QCOMPARE(QString::fromStdString(device_root), first);
    QCOMPARE(QByteArray(device_name), QByteArray("N64 ONE"));

    // The first volume keeps its valid firmware and loses only its label, which is enough for the
    // scan to pass over it.
    qputenv("MOLVANE_VOLUMES", ("DISK=" + first + ";N64=" + second).toUtf8());
    QVERIFY(find_device("N64"));
    QCOMPARE(QString::fromStdString(device_root), second);
    QCOMPARE(QByteArray(device_name), QByteArray("N64 TWO"));

    // A drive whose firmware cannot be read is not taken for the device the
    // buffer still describes.
    const QString mute = volumes.filePath("mute");
    // The folder has no status window, while the reply buffer still holds "N64 TWO" from the call
    // before. Judging by that stale content would make this drive look like a match.
    QVERIFY(QDir().mkpath(mute));
    qputenv("MOLVANE_VOLUMES", ("N64=" + mute).toUtf8());
    QVERIFY(!find_device("N64"));

    // Once nothing passes, the call fails and the last name stays.
    qputenv("MOLVANE_VOLUMES", ("DISK=" + first + ";USB=" + second).toUtf8());
    QVERIFY(!find_device("N64"));
    // device_name outlives a failed search, so it says nothing about whether a device is present
    // now; only the return value does.
    QCOMPARE(QByteArray(device_name), QByteArray("N64 TWO"));
    qunsetenv("MOLVANE_VOLUMES");
    // The first four searches print one line each, the mute drive an empty name. The last search
    // prints nothing, because neither DISK nor USB passes the label check.
    QCOMPARE(capture.finish(), QByteArray("FW:N64 ONE\nFW:N64 ONE\nFW:N64 TWO\nFW:\n"));
}

QTEST_GUILESS_MAIN(TestDevice)
#include "tst_device.moc"
