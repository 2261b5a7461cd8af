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

// Reads four bytes with the most significant first, so 4e f9 97 45 gives 0x4EF99745. The casts
// come before the shifts because a uint8_t would otherwise be promoted to int, and a first byte of
// 0x80 or more would be shifted into the sign bit.
quint32 be32(const uint8_t *p) {
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
}

const QByteArray TRANSFER_KEY = QByteArray::fromHex("3a91c2075be4f816");

// Collects what the code under test prints on standard output.
class StdoutCapture {
public:
    // Works on the descriptor rather than on std::cout or stdout, so it catches output however it
    // was printed. The temporary file has to be open first, as it has no descriptor to hand to
    // dup2 until then.
    StdoutCapture() {
        file_.open();
        // Text printed earlier may still sit in the C library's buffer. Without this flush it
        // would be written after the switch and be taken for output of the code under test.
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(file_.handle(), STDOUT_FILENO);
    }
    // Gives standard output back even when a failed check returns from the test early. After an
    // explicit finish() this changes nothing, since saved_ is then -1.
    ~StdoutCapture() { finish(); }
    // Restores the real standard output and returns what was collected. It may be called again:
    // the restoring happens once, while the file can be read until the object goes and removes it.
    QByteArray finish() {
        if (saved_ >= 0) {
            // What is still buffered belongs in the file. Flushed after the dup2 below, it would
            // go to the real output and be missing from the result.
            std::fflush(stdout);
            dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
        return read_file(file_.fileName());
    }

private:
    QTemporaryFile file_;
    // A duplicate of the original standard output; -1 means there is nothing to restore.
    int saved_ = -1;
};

} // namespace

// Qt Test runs the private slots as tests in the order they are declared and pairs a test with its
// rows by name: windowAnswers takes its rows from windowAnswers_data. Renaming one of a pair
// breaks that link. initTestCase runs once before the tests, init before each test and each data
// row.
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
    void firmwareLine_data();
    void firmwareLine();
    void pickDevice_data();
    void pickDevice();
    void sameDrive_data();
    void sameDrive();

private:
    // The folder that stands for the device. It lasts as long as the test object, so files written
    // by one test stay there unless something clears them before the next.
    QTemporaryDir dir_;
};

void TestDevice::initTestCase() {
    QVERIFY(dir_.isValid());
    // A value inherited from the caller's environment would otherwise decide which volumes
    // find_devices looks at. The discovery tests set their own and unset it again.
    qunsetenv("MOLVANE_VOLUMES");
}

// Tests leave the link and the folder changed: commandNotWritten and noDeviceFilesNoCommand point
// the link elsewhere and do not put it back. Those that follow rely on this to start with a
// mailbox, no status or data window, and the root back on dir_.
void TestDevice::init() {
    QVERIFY(use_folder_as_device(dir_));
}

void TestDevice::crcCheckValue() {
    // The check value of CRC-16/XMODEM; sector_crc leaves out the last two bytes.
    const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0xEE, 0xEE};
    // Eleven bytes are passed and nine are summed. If the two 0xEE bytes were counted too, the
    // result would not be the check value of "123456789".
    QCOMPARE(sector_crc(text, 11), quint16(0x31C3));
    // With length 2 nothing is left to sum, which leaves the starting value, 0.
    QCOMPARE(sector_crc(text, 2), quint16(0));

    // Every length, so the eight-byte fold and the byte-wise tail both meet
    // the bit-by-bit reference.
    uint8_t data[SECTOR_SIZE];
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The bytes are
    // taken from bit 16 upwards because the low bits of this kind of generator repeat after short
    // periods.
    quint32 x = 12345;
    for (uint8_t &b : data) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    // Starts at 2, the shortest length that still holds the two bytes left out of the sum; the
    // reference is therefore given length - 2, from 0 up to 510.
    for (int length = 2; length <= SECTOR_SIZE; ++length)
        QCOMPARE(sector_crc(data, length), xmodem_bitwise(data, length - 2));

    // Where the processor folds sixteen bytes at a time: the data at every
    // alignment, with lengths that end anywhere in a block, and the erased
    // state at every length.
    for (int start = 1; start < 16; ++start) {
        // Steps of 7 share no factor with 16, so sixteen steps in a row end at sixteen different
        // places within a block. That keeps the test quick without favouring one kind of tail.
        for (int length = 2; length <= SECTOR_SIZE - start; length += 7)
            QCOMPARE(sector_crc(data + start, length), xmodem_bitwise(data + start, length - 2));
        // The steps above can miss the longest run. For start 1 they go 2, 9, ... 506 and stop
        // short of 511, so the run up to the end of the array is checked separately.
        QCOMPARE(sector_crc(data + start, SECTOR_SIZE - start),
                 xmodem_bitwise(data + start, SECTOR_SIZE - start - 2));
    }
    uint8_t erased[SECTOR_SIZE];
    std::memset(erased, 0xFF, sizeof erased);
    for (int length = 2; length <= SECTOR_SIZE; ++length)
        QCOMPARE(sector_crc(erased, length), xmodem_bitwise(erased, length - 2));
}

// The calls singleCommandSectors can make. They travel through the data table as int and are cast
// back in its switch, so the enum needs no metatype declaration.
enum class Primitive {
    InitSector,
    StartStream,
    ReadBlock,
    ReadWord,
    WriteWord,
    WriteWordWide,
    GetKey
};

// The heads show the layout of a command: 0x5A, two command bytes, the address in bytes 3 to 6
// with the low byte first, a length in bytes 7 and 8, then data. Address 0x10000AAA is thus
// written aa 0a 00 10. QByteArray::fromHex skips the space that sets the eleventh byte apart.
void TestDevice::singleCommandSectors_data() {
    QTest::addColumn<int>("primitive");
    QTest::addColumn<QByteArray>("head"); // bytes 0..10
    QTest::addColumn<int>("crc");         // known CRC, or -1 for "whatever bytes 0-509 give"

    // The sum is stored high byte first, so 0xB37F must appear as B3 in byte 510 and 7F in byte
    // 511.
    QTest::newRow("CMD_INIT") << int(Primitive::InitSector)
                              << QByteArray::fromHex("5a100100000000000000 00") << 0xB37F;
    QTest::newRow("start_stream(CART_BASE)")
        << int(Primitive::StartStream) << QByteArray::fromHex("5a100200000010000000 00") << 0xFE77;
    QTest::newRow("read_block(0x10000040)")
        << int(Primitive::ReadBlock) << QByteArray::fromHex("5a100240000010000000 00") << -1;
    QTest::newRow("read_word(0x10000AAA)")
        << int(Primitive::ReadWord) << QByteArray::fromHex("5a1003aa0a0010020000 00") << -1;
    // The length field is 2 and the word follows low byte first: 0x00AA becomes aa 00.
    QTest::newRow("write_word(0x10000AAA, 0xAA)")
        << int(Primitive::WriteWord) << QByteArray::fromHex("5a1004aa0a00100200aa 00") << -1;
    // The value passed is 0x1F055. Cut to 16 bits it is 0xF055, sent as 55 f0; the 1 above must
    // show up nowhere, neither in byte 11 nor in the length.
    QTest::newRow("write_word sends the low 16 bits only")
        << int(Primitive::WriteWordWide) << QByteArray::fromHex("5a100454050010020055 f0") << -1;
    QTest::newRow("fetch_transfer_key")
        << int(Primitive::GetKey) << QByteArray::fromHex("5af00400000000000000 00") << -1;
}

// Sends one command per row, then looks at the mailbox file alone. The results of read_block,
// read_word and fetch_transfer_key are ignored here; windowAnswers is where the replies are
// checked.
void TestDevice::singleCommandSectors() {
    QFETCH(int, primitive);
    QFETCH(QByteArray, head);
    QFETCH(int, crc);

    // Leftovers of a longer command must not survive: the file is truncated.
    QVERIFY(write_file(dir_.filePath(CMD_FILE), QByteArray(4096, 'x')));
    // fetch_transfer_key is told no size, and windowAnswers shows it delivering a reply of 2048
    // bytes whole. A smaller array could be overrun.
    uint8_t buffer[2048];
    switch (Primitive(primitive)) {
    case Primitive::InitSector: {
        // Byte 0 and the two sum bytes are left zero on purpose: send_command has to fill them in,
        // in the caller's own array, as the checks after the call show.
        uint8_t sector[SECTOR_SIZE] = {};
        sector[1] = 0x10;
        sector[2] = 0x01;
        QVERIFY(test_link().send_command(sector, SECTOR_SIZE));
        QCOMPARE(sector[0], uint8_t(0x5A)); // sealed in place
        QCOMPARE(sector[510], uint8_t(0xB3));
        QCOMPARE(sector[511], uint8_t(0x7F));
        break;
    }
    case Primitive::StartStream:
        QVERIFY(test_link().start_stream(CART_BASE));
        break;
    case Primitive::ReadBlock:
        test_link().read_block(CART_BASE + 0x40, buffer, 1024);
        break;
    case Primitive::ReadWord:
        test_link().read_word(0x10000AAA);
        break;
    case Primitive::WriteWord:
        QVERIFY(test_link().write_word(0x10000AAA, 0xAA));
        break;
    case Primitive::WriteWordWide:
        QVERIFY(test_link().write_word(0x10000554, 0x1F055));
        break;
    case Primitive::GetKey:
        test_link().fetch_transfer_key(buffer);
        break;
    }

    const QByteArray written = read_file(dir_.filePath(CMD_FILE));
    // The file was 4096 bytes long before, so this fails if the command merely overwrote its
    // beginning.
    QCOMPARE(written.size(), SECTOR_SIZE);
    const auto *bytes = reinterpret_cast<const uint8_t *>(written.constData());
    QCOMPARE(written.left(11).toHex(), head.toHex());
    // The 499 bytes between the head and the sum must be zero. Stale bytes there would still carry
    // a valid sum, so the sum check below would not notice them.
    QCOMPARE(written.mid(11, 510 - 11), QByteArray(510 - 11, '\0'));
    const int stored = bytes[510] * 256 + bytes[511];
    QCOMPARE(stored, int(xmodem_bitwise(bytes, 510)));
    // The reference sum comes from a helper of the tests. The two fixed values are a second check
    // that does not depend on that helper.
    if (crc >= 0) {
        QCOMPARE(stored, crc);
    }
}

void TestDevice::commandNotWritten() {
    // A mailbox that cannot be created: every primitive says so and reads nothing.
    test_link().set_root(dir_.filePath("no-such-folder").toStdString());
    uint8_t sector[SECTOR_SIZE] = {};
    QVERIFY(!test_link().send_command(sector, SECTOR_SIZE));
    QVERIFY(!test_link().init());
    QVERIFY(!test_link().start_stream(CART_BASE));
    QVERIFY(!test_link().write_word(0x10000AAA, 0xAA));
    // A word lies between 0 and 0xFFFF, so -1 cannot be mistaken for one that was read.
    QCOMPARE(test_link().read_word(CART_BASE), -1);

    uint8_t buffer[2048];
    // A known filling makes a stray write visible: the comparison after read_block and
    // fetch_transfer_key covers all 2048 bytes.
    std::memset(buffer, 0x5C, sizeof buffer);
    QCOMPARE(test_link().read_block(CART_BASE, buffer, 2048), 0);
    QVERIFY(!test_link().fetch_transfer_key(buffer));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), 2048), QByteArray(2048, '\x5C'));

    QByteArray chunk = pseudo_random(CHUNK_SIZE, 3);
    QVERIFY(!test_link().program_data(CART_BASE, reinterpret_cast<uint8_t *>(chunk.data()),
                                      CHUNK_SIZE));
    QVERIFY(!test_link().program_data_buffered(CART_BASE, reinterpret_cast<uint8_t *>(chunk.data()),
                                               CHUNK_SIZE));
    // Even a length of 0 fails here, because programming nothing still means emptying the mailbox.
    // Where the mailbox can be opened the same call succeeds, as programEmpty shows.
    QVERIFY(!test_link().program_data(CART_BASE, reinterpret_cast<uint8_t *>(chunk.data()), 0));
}

// A plain folder with none of the device's files (a mount folder whose volume
// has gone): no primitive creates anything in it, and none reports success.
void TestDevice::noDeviceFilesNoCommand() {
    // Unlike the folder in commandNotWritten this one exists and can be written to, so creating a
    // file in it would work. What has to stop the commands is the absence of the device's files.
    QTemporaryDir bare;
    QVERIFY(bare.isValid());
    test_link().set_root(bare.path().toStdString());
    uint8_t sector[SECTOR_SIZE] = {};
    QVERIFY(!test_link().send_command(sector, SECTOR_SIZE));
    // A command of no bytes is refused as well; it must not leave an empty mailbox behind.
    QVERIFY(!test_link().send_command(sector, 0));
    QVERIFY(!test_link().init());
    QVERIFY(!test_link().start_stream(CART_BASE));
    QVERIFY(!test_link().write_word(0x10000AAA, 0xAA));
    QCOMPARE(test_link().read_word(CART_BASE), -1);
    uint8_t buffer[2048];
    QCOMPARE(test_link().read_block(CART_BASE, buffer, 2048), 0);
    QVERIFY(!test_link().fetch_transfer_key(buffer));
    QByteArray chunk = pseudo_random(CHUNK_SIZE, 5);
    QVERIFY(!test_link().program_data(CART_BASE, reinterpret_cast<uint8_t *>(chunk.data()),
                                      CHUNK_SIZE));
    QVERIFY(!test_link().program_data_buffered(CART_BASE, reinterpret_cast<uint8_t *>(chunk.data()),
                                               CHUNK_SIZE));
    // Hidden entries are listed too, so a temporary file with a leading dot would also be caught.
    QCOMPARE(QDir(bare.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

// The mailbox may be made anew only where the device's status window is.
void TestDevice::mailboxCreatedBesideStatusWindow() {
    // Takes away the mailbox the folder starts with. With neither file present the command is
    // refused; once the status window is written, the same command succeeds and creates the
    // mailbox.
    QFile::remove(dir_.filePath(CMD_FILE));
    uint8_t sector[SECTOR_SIZE] = {};
    QVERIFY(!test_link().send_command(sector, SECTOR_SIZE));
    // A refused command must also leave no file, or the next one would find a mailbox and go
    // through.
    QVERIFY(!QFileInfo::exists(dir_.filePath(CMD_FILE)));
    QVERIFY(write_file(dir_.filePath(STATUS_FILE), QByteArray(1024, '\0')));
    QVERIFY(test_link().send_command(sector, SECTOR_SIZE));
    QCOMPARE(read_file(dir_.filePath(CMD_FILE)).size(), SECTOR_SIZE);
}

namespace {

// How many of this process's descriptors are on folder itself (Linux); -1
// where that cannot be told.
int descriptors_on(const QString &folder) {
#ifdef Q_OS_LINUX
    // The links under /proc/self/fd name resolved paths. If the temporary folder is reached
    // through a symbolic link, comparing with the path as given would find nothing.
    const QString target = QFileInfo(folder).canonicalFilePath();
    // Listing /proc/self/fd opens a descriptor of its own, but that one points at the listing's
    // folder, not at the target, and so does not disturb the count.
    int n = 0;
    for (const QFileInfo &fd :
         QDir(QStringLiteral("/proc/self/fd"))
             .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        n += fd.symLinkTarget() == target ? 1 : 0;
    return n;
#else
    Q_UNUSED(folder);
    return -1;
#endif
}

} // namespace

// While a job holds the device's folder, its commands go through one handle
// on it, with the same answers as without: written where the device's files
// are, never into a folder without them, and the folder let go of when the
// hold ends (nothing keeps the drive busy between jobs).
void TestDevice::folderHeldForAJob() {
    // Serves as the folder without device files to which the link is pointed in the middle of the
    // hold.
    QTemporaryDir bare;
    QVERIFY(bare.isValid());
    const QString device = dir_.path();
    QVERIFY(write_file(dir_.filePath(STATUS_FILE), QByteArray(1024, '\0')));
    uint8_t sector[2 * SECTOR_SIZE] = {};
    // The count is compared with this starting value rather than with 0, since the process might
    // already have the folder open for another reason.
    const int before = descriptors_on(device);
    {
        // The hold lasts until the closing brace, so it must be a named object: an unnamed one
        // would be destroyed at the end of this statement and the checks would run without it.
        const DeviceFolderHold hold(test_link());
        QVERIFY(test_link().send_command(sector, SECTOR_SIZE));
        QCOMPARE(read_file(dir_.filePath(CMD_FILE)).size(), SECTOR_SIZE);
        // Exactly one more than before: the command just sent must not have opened the folder a
        // second time and kept it. Skipped where descriptors cannot be counted.
        if (before >= 0)
            QCOMPARE(descriptors_on(device), before + 1);
        // A hold must not keep writing into a file that is gone. The next command has to create a
        // new mailbox under the same name, which the size read afterwards proves.
        QFile::remove(dir_.filePath(CMD_FILE));
        QVERIFY(test_link().send_command(sector, 2 * SECTOR_SIZE)); // made anew beside VARDELIN.DMP
        QCOMPARE(read_file(dir_.filePath(CMD_FILE)).size(), 2 * SECTOR_SIZE);

        // The root changes while the hold is alive. A link that went on writing through the handle
        // to the earlier folder would report success on the next line.
        test_link().set_root(bare.path().toStdString());
        QVERIFY(!test_link().send_command(sector, SECTOR_SIZE));
        QCOMPARE(QDir(bare.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        test_link().set_root(device.toStdString());
        QVERIFY(test_link().send_command(sector, SECTOR_SIZE));
        QCOMPARE(read_file(dir_.filePath(CMD_FILE)).size(), SECTOR_SIZE);
    }
    // The count must be back at its start although the root was moved away and back during the
    // hold, so no handle from either stage may be left.
    if (before >= 0)
        QCOMPARE(descriptors_on(device), before);
    // The end of the hold must not take the link out of use; commands go on without it.
    QVERIFY(test_link().send_command(sector, SECTOR_SIZE));
}

// The calls windowAnswers can make. The rows let ReadWord and FetchKey answer from the status
// window, ReadBlock and ReadStream from the data window.
enum class Reader { ReadWord, FetchKey, ReadBlock, ReadStream };

// The rows separate three states of a window: absent, present but too short, and long enough. The
// column for the result is an int because it holds a word, a byte count or a bool, depending on
// the reader.
void TestDevice::windowAnswers_data() {
    QTest::addColumn<int>("reader");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("expected");      // the primitive's result (bool as 0/1)
    QTest::addColumn<QByteArray>("landed"); // what the caller's buffer starts with afterwards

    // 2048 bytes that begin with 34 12. Read low byte first they give 0x34 + 0x12 * 256 = 0x1234.
    const QByteArray status = QByteArray::fromHex("3412") + pseudo_random(2046, 7);
    QTest::newRow("read_word: low byte first")
        << int(Reader::ReadWord) << STATUS_FILE << true << status << 0x1234 << QByteArray();
    // The expected result is 65535. Treating the word as a signed 16-bit number would turn it into
    // -1, the value that reports a failure.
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
    // One byte below the limit. The call reports failure, yet the seven bytes do land in the
    // buffer, so a caller must go by the result and not by what the buffer holds.
    QTest::newRow("fetch_transfer_key: 7 bytes are no key")
        << int(Reader::FetchKey) << STATUS_FILE << true << status.left(7) << 0 << status.left(7);
    // With no file to read, the buffer keeps the 0x5C filling that windowAnswers put there.
    QTest::newRow("fetch_transfer_key: no status window leaves the buffer")
        << int(Reader::FetchKey) << STATUS_FILE << false << QByteArray() << 0
        << QByteArray(16, '\x5C');
    const QByteArray data = pseudo_random(CHUNK_SIZE, 9);
    QTest::newRow("read_block: a whole chunk")
        << int(Reader::ReadBlock) << DATA_FILE << true << data << CHUNK_SIZE << data;
    // A short window is no error for read_block: it returns the 1000 bytes it got, and the caller
    // has to compare that with what it asked for.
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

    // For the rows without a window nothing is written, so they depend on init having cleared what
    // an earlier row left in the folder.
    if (present) {
        QVERIFY(write_file(dir_.filePath(file), content));
    }
    // The link's own transfer buffer keeps its contents from one row to the next. Without a fresh
    // filling, data from an earlier row could pass for a new reply.
    std::memset(test_link().transfer_buffer(), 0x5C, CHUNK_SIZE);
    int result = 0;
    switch (Reader(reader)) {
    case Reader::ReadWord:
        result = test_link().read_word(CART_BASE);
        break;
    case Reader::FetchKey:
        result = test_link().fetch_transfer_key(test_link().transfer_buffer()) ? 1 : 0;
        break;
    case Reader::ReadBlock:
        result = test_link().read_block(CART_BASE, test_link().transfer_buffer(), CHUNK_SIZE);
        break;
    case Reader::ReadStream:
        result = test_link().read_stream(test_link().transfer_buffer(), CHUNK_SIZE, 0);
        break;
    }
    QCOMPARE(result, expected);
    // Compares as many bytes as the row names and says nothing of those behind them. The read_word
    // rows name none, so the buffer is not looked at for them.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(test_link().transfer_buffer()), landed.size()),
             landed);
}

// Programming zero or a negative number of bytes counts as success, sends no sector and leaves the
// mailbox empty. The mailbox is filled before each call, so that a size of 0 can only come from
// that call.
void TestDevice::programEmpty() {
    QVERIFY(write_file(dir_.filePath(CMD_FILE), QByteArray(1024, 'x')));
    QByteArray chunk = pseudo_random(64, 1);
    const QByteArray before = chunk;
    QVERIFY(test_link().program_data(CART_BASE, reinterpret_cast<uint8_t *>(chunk.data()), 0));
    // Tells a mailbox that was emptied from one that was removed.
    QVERIFY(QFile::exists(dir_.filePath(CMD_FILE)));
    QCOMPARE(read_file(dir_.filePath(CMD_FILE)).size(), 0);

    QVERIFY(write_file(dir_.filePath(CMD_FILE), QByteArray(1024, 'x')));
    QVERIFY(test_link().program_data_buffered(CART_BASE, reinterpret_cast<uint8_t *>(chunk.data()),
                                              -5));
    QCOMPARE(read_file(dir_.filePath(CMD_FILE)).size(), 0);
    // Programming enciphers the head of a piece in the caller's own array, as the cipher suite
    // shows. With nothing to program the array must stay as it was.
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
    // A key longer than the 8 bytes the link uses, which shows that the key schedule takes its
    // length from the argument.
    QTest::newRow("26-byte key") << QByteArray("abcdefghijklmnopqrstuvwxyz")
                                 << QByteArray("BLOWFISH")
                                 << QByteArray::fromHex("324ed0fef413a203");
}

// Exercises the bare cipher, without the link. The halves are read high byte first to match the
// vectors, whereas the link takes them low byte first; the cipher suite covers that order.
void TestDevice::blowfishVectors() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);

    auto state = std::make_unique<BlowfishState>();
    blowfish_key_schedule(state.get(), reinterpret_cast<const uint8_t *>(key.constData()),
                          key.size());
    // For the plain text BLOWFISH the halves are 0x424C4F57 and 0x46495348. The cipher works in
    // place, so both variables hold the result after the call.
    uint32_t left = be32(reinterpret_cast<const uint8_t *>(plain.constData()));
    uint32_t right = be32(reinterpret_cast<const uint8_t *>(plain.constData()) + 4);
    blowfish_encipher_block(state.get(), &left, &right);
    QCOMPARE(left, be32(reinterpret_cast<const uint8_t *>(cipher.constData())));
    QCOMPARE(right, be32(reinterpret_cast<const uint8_t *>(cipher.constData()) + 4));
}

// A volume passes in two steps: its label must begin with N64 or GEN, then its firmware name must
// too, and the two need not agree. A volume turned away by its label leaves no line in the seen
// column, while one turned away by its firmware does.
void TestDevice::discovery_data() {
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<QByteArray>>("firmwares"); // "-" = no status window
    QTest::addColumn<QList<int>>("found");            // the volumes that pass, in order
    QTest::addColumn<QByteArray>("seen");             // firmware_seen as "FW:" lines

    const QByteArray n64 = "N64 FLASH V2.03";
    QTest::newRow("no volumes") << QStringList() << QList<QByteArray>() << QList<int>()
                                << QByteArray();
    QTest::newRow("no label passes")
        << QStringList{"DATA", "n64", "N6", "", "GE"} << QList<QByteArray>{n64, n64, n64, n64, n64}
        << QList<int>() << QByteArray();
    // The first drive fails at its firmware but is still reported, and the scan goes on to the
    // second; hence two lines and one volume found.
    QTest::newRow("firmware fails, a later drive passes")
        << QStringList{"N64", "N64CART"} << QList<QByteArray>{"SD CARD READER", n64}
        << QList<int>{1} << QByteArray("FW:SD CARD READER\nFW:N64 FLASH V2.03\n");
    QTest::newRow("GEN label, N64 firmware") << QStringList{"GENESIS"} << QList<QByteArray>{n64}
                                             << QList<int>{0} << QByteArray("FW:N64 FLASH V2.03\n");
    QTest::newRow("N64 label, GEN firmware") << QStringList{"N64"} << QList<QByteArray>{"GEN FW"}
                                             << QList<int>{0} << QByteArray("FW:GEN FW\n");
    QTest::newRow("firmware is case-sensitive") << QStringList{"N64"} << QList<QByteArray>{"n64 fw"}
                                                << QList<int>() << QByteArray("FW:n64 fw\n");
    QTest::newRow("two-letter label skipped")
        << QStringList{"N6", "N64"} << QList<QByteArray>{n64, n64} << QList<int>{1}
        << QByteArray("FW:N64 FLASH V2.03\n");
    // DISK drops out by its label and gives no line. The last volume passes by its label and fails
    // by its firmware, so there are three lines but two devices, numbers 0 and 2.
    QTest::newRow("every one that passes, in volume order")
        << QStringList{"N64", "DISK", "N64", "GEN"}
        << QList<QByteArray>{"N64 FIRST", n64, "N64 SECOND", "USB READER"} << QList<int>{0, 2}
        << QByteArray("FW:N64 FIRST\nFW:N64 SECOND\nFW:USB READER\n");
    // The name is cut to 16 bytes: "N64-" and twelve of the sixteen characters after it, ending at
    // B.
    QTest::newRow("20-character firmware")
        << QStringList{"N64"} << QList<QByteArray>{"N64-0123456789ABCDEF"} << QList<int>{0}
        << QByteArray("FW:N64-0123456789AB\n");
    QTest::newRow("zero among the first 16")
        << QStringList{"N64"} << QList<QByteArray>{QByteArray("N64\0ABCDEFGHIJKLMNOP", 20)}
        << QList<int>{0} << QByteArray("FW:N64\n");
    // A status window that cannot be read yields an empty name, which is still reported as a bare
    // "FW:" and does not pass.
    QTest::newRow("no status window")
        << QStringList{"N64"} << QList<QByteArray>{"-"} << QList<int>() << QByteArray("FW:\n");
    // The name is any drive's bytes: its controls must not reach the terminal.
    QTest::newRow("controls in the firmware name")
        << QStringList{"N64"} << QList<QByteArray>{"N64\x1b]0;x\x07\r\n\xC2\x9B!"} << QList<int>{0}
        << QByteArray("FW:N64\\x1b]0;x\\x07\\x0d\\x0a\\x9b!\n");
}

namespace {

// Joins the names in the order they were seen, each through firmware_line, so the escaping of
// control bytes is checked along with the scan.
QByteArray firmware_lines(const std::vector<std::string> &seen) {
    QByteArray lines;
    for (const std::string &firmware : seen)
        lines += QByteArray::fromStdString(firmware_line(firmware)) + '\n';
    return lines;
}

} // namespace

// Builds one folder per label, named v0, v1 and so on, puts the firmware name into its status
// window, and hands the list to find_devices through MOLVANE_VOLUMES. The numbers in the found
// column are the numbers in those folder names.
void TestDevice::discovery() {
    QFETCH(QStringList, labels);
    QFETCH(QList<QByteArray>, firmwares);
    QFETCH(QList<int>, found);
    QFETCH(QByteArray, seen);

    QTemporaryDir volumes;
    QVERIFY(volumes.isValid());
    QStringList entries;
    for (int i = 0; i < labels.size(); ++i) {
        const QString root = volumes.filePath(QString("v%1").arg(i));
        QVERIFY(QDir().mkpath(root));
        if (firmwares[i] != "-") {
            // The zeros behind the name end it, and the window reaches 1024 bytes past the start
            // of the name so that a read of a whole block there is not cut short.
            QByteArray window(int(FIRMWARE_OFFSET) + 1024, '\0');
            window.replace(int(FIRMWARE_OFFSET), firmwares[i].size(), firmwares[i]);
            QVERIFY(write_file(root + "/" + STATUS_FILE, window));
        }
        // An entry is a label, '=' and a root, and the entries are joined with ';'. An empty label
        // gives an entry that begins with '='.
        entries << labels[i] + "=" + root;
    }
    // Windows' C runtime drops a variable set to nothing, which would bring
    // in the system's drives; an entry without '=' is skipped on every system.
    qputenv("MOLVANE_VOLUMES",
            entries.isEmpty() ? QByteArray("no volume here") : entries.join(';').toUtf8());

    StdoutCapture capture;
    std::vector<std::string> firmware_seen;
    const std::vector<FoundDevice> devices = find_devices("N64", &firmware_seen);
    // The capture ends before the first check, since a failed check reports on standard output and
    // its message would otherwise vanish into the file.
    const QByteArray printed = capture.finish();
    // Unset before the checks as well: a failed one returns from the test at once and would leave
    // the variable set for the tests that follow.
    qunsetenv("MOLVANE_VOLUMES");

    QCOMPARE(printed, QByteArray()); // front ends print the lines, discovery never does
    QCOMPARE(firmware_lines(firmware_seen), seen);
    // Must come before the loop, which uses the position in devices as an index into found.
    QCOMPARE(int(devices.size()), found.size());
    for (size_t k = 0; k < devices.size(); ++k) {
        const int v = found[int(k)];
        const QString root = volumes.filePath(QString("v%1").arg(v));
        QCOMPARE(QString::fromStdString(devices[k].root), root);
        QCOMPARE(QString::fromStdString(devices[k].label), labels[v]);
        QCOMPARE(devices[k].volume, volume_identity(root.toStdString()));
        // At most 16 bytes, up to the first zero.
        const QByteArray name(firmwares[v].left(16).constData());
        QCOMPARE(QByteArray::fromStdString(devices[k].firmware), name);
        // A link made from it carries the name, zero-terminated.
        const DeviceLink link(devices[k]);
        QCOMPARE(QByteArray(link.name()), name);
        // The name has room for 16 bytes and a zero behind them. The row with the 20-character
        // firmware fills all 16, which is where a missing terminator would show.
        QCOMPARE(link.name()[16], '\0');
        QCOMPARE(QString::fromStdString(link.root()), root);
    }
}

// Calls find_devices five times with changing volume lists. The names seen are collected in one
// vector throughout, which also shows that a call appends to it and does not clear it.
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

    std::vector<std::string> seen;
    qputenv("MOLVANE_VOLUMES", ("N64=" + first + ";N64=" + second).toUtf8());
    QCOMPARE(find_devices("N64", &seen).size(), size_t(2));
    // A second call scans from the start again: the earlier one plays no part.
    std::vector<FoundDevice> devices = find_devices("N64", &seen);
    QCOMPARE(devices.size(), size_t(2));
    QCOMPARE(QString::fromStdString(devices[0].root), first);
    QCOMPARE(devices[0].firmware, std::string("N64 ONE"));

    // The same two folders, but the first now has a label that does not pass. A scan that
    // remembered its earlier finds would still return it.
    qputenv("MOLVANE_VOLUMES", ("DISK=" + first + ";N64=" + second).toUtf8());
    devices = find_devices("N64", &seen);
    QCOMPARE(devices.size(), size_t(1));
    QCOMPARE(QString::fromStdString(devices[0].root), second);
    QCOMPARE(devices[0].firmware, std::string("N64 TWO"));

    // A drive whose firmware cannot be read is not taken for the device the
    // previous candidate's reply described.
    const QString mute = volumes.filePath("mute");
    // The folder stays without a status window. It is listed after a drive that passes, so a reply
    // buffer left over from that drive would make this one look like a device too.
    QVERIFY(QDir().mkpath(mute));
    qputenv("MOLVANE_VOLUMES", ("N64=" + second + ";N64=" + mute).toUtf8());
    devices = find_devices("N64", &seen);
    QCOMPARE(devices.size(), size_t(1));
    QCOMPARE(QString::fromStdString(devices[0].root), second);

    qputenv("MOLVANE_VOLUMES", ("DISK=" + first + ";USB=" + second).toUtf8());
    QVERIFY(find_devices("N64", &seen).empty());
    qunsetenv("MOLVANE_VOLUMES");
    // The first two calls add ONE and TWO each, the third adds TWO, the fourth adds TWO and an
    // empty name, and the last adds nothing because neither label passes: seven lines in all.
    QCOMPARE(firmware_lines(seen), QByteArray("FW:N64 ONE\nFW:N64 TWO\nFW:N64 ONE\nFW:N64 TWO\n"
                                              "FW:N64 TWO\nFW:N64 TWO\nFW:\n"));
}

void TestDevice::firmwareLine_data() {
    QTest::addColumn<QByteArray>("firmware");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("plain") << QByteArray("N64 FLASH V2.03") << QByteArray("FW:N64 FLASH V2.03");
    QTest::newRow("empty") << QByteArray() << QByteArray("FW:");
    // The edges of the escaped ranges: 0x1f and 0x7f are written out, while their printable
    // neighbours, the space at 0x20 and the tilde at 0x7e, stay as they are.
    QTest::newRow("C0 and DEL") << QByteArray("\x01\x1f\x7f ~")
                                << QByteArray("FW:\\x01\\x1f\\x7f ~");
    // C2 80 and C2 9F are the UTF-8 forms of the first and last control above 0x7F. The pair
    // becomes a single escape that gives the character's number, so C2 80 turns into \x80 and the
    // C2 disappears.
    QTest::newRow("C1 as UTF-8") << QByteArray("a\xC2\x80\xC2\x9F") << QByteArray("FW:a\\x80\\x9f");
    // Other UTF-8 and stray bytes pass as they are.
    QTest::newRow("not C1") << QByteArray("\xC2\xA0\xC3\xA9\xFF")
                            << QByteArray("FW:\xC2\xA0\xC3\xA9\xFF");
    // C2 is the first byte of a pair but nothing follows it. It must be passed on without looking
    // for a second byte beyond the end of the name.
    QTest::newRow("C2 at the end") << QByteArray("N64\xC2") << QByteArray("FW:N64\xC2");
}

void TestDevice::firmwareLine() {
    QFETCH(QByteArray, firmware);
    QFETCH(QByteArray, line);
    QCOMPARE(QByteArray::fromStdString(firmware_line(firmware.toStdString())), line);
}

// A selector is compared with the roots before the labels. In the "drive before label" row /x/B is
// the label of device 0 and the root of device 1, and device 1 is picked. The index column means
// something for picked rows and is 0 elsewhere.
void TestDevice::pickDevice_data() {
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<int>("pick"); // DevicePick
    QTest::addColumn<int>("index");

    // The second root is also the beginning of the first. Asking for /media/a/N64 therefore shows
    // that roots are compared whole: a match by prefix would pick device 0.
    const QStringList two_roots{"/media/a/N64CART", "/media/a/N64"};
    const QStringList two_labels{"N64CART", "N64 B"};
    const int picked = int(DevicePick::Picked);
    QTest::newRow("none found") << QStringList() << QStringList() << ""
                                << int(DevicePick::NoneFound) << 0;
    QTest::newRow("none found, a selector")
        << QStringList() << QStringList() << "N64" << int(DevicePick::NoneFound) << 0;
    QTest::newRow("the only one") << QStringList{"/media/a/N64"} << QStringList{"N64"} << ""
                                  << picked << 0;
    QTest::newRow("several, none chosen")
        << two_roots << two_labels << "" << int(DevicePick::Several) << 0;
    QTest::newRow("by drive") << two_roots << two_labels << "/media/a/N64" << picked << 1;
    QTest::newRow("by drive, trailing separator")
        << two_roots << two_labels << "/media/a/N64/" << picked << 1;
    QTest::newRow("by label") << two_roots << two_labels << "N64 B" << picked << 1;
    QTest::newRow("label is exact")
        << two_roots << two_labels << "n64 b" << int(DevicePick::NoSuchName) << 0;
    QTest::newRow("a prefix is no drive")
        << two_roots << two_labels << "/media/a/N6" << int(DevicePick::NoSuchName) << 0;
    QTest::newRow("no such device")
        << two_roots << two_labels << "/media/b" << int(DevicePick::NoSuchName) << 0;
    // A single device is taken without asking when no selector is given, but a selector that does
    // not fit must not fall back on it.
    QTest::newRow("the only one, named wrong") << QStringList{"/media/a/N64"} << QStringList{"N64"}
                                               << "GEN" << int(DevicePick::NoSuchName) << 0;
    // A drive is what a selector names first, before any label.
    QTest::newRow("drive before label")
        << QStringList{"/x/N64", "/x/B"} << QStringList{"/x/B", "B"} << "/x/B" << picked << 1;
    // A label carried by two devices does not settle the choice, so the answer is Several rather
    // than the first match.
    QTest::newRow("a label two carry") << QStringList{"/x/a", "/x/b"} << QStringList{"N64", "N64"}
                                       << "N64" << int(DevicePick::Several) << 0;
}

void TestDevice::pickDevice() {
    QFETCH(QStringList, roots);
    QFETCH(QStringList, labels);
    QFETCH(QString, selector);
    QFETCH(int, pick);
    QFETCH(int, index);

    std::vector<FoundDevice> devices;
    // Firmware and volume are the same for all devices, which leaves the root and the label to
    // tell them apart.
    for (int i = 0; i < roots.size(); ++i)
        devices.push_back(FoundDevice{roots[i].toStdString(), labels[i].toStdString(), "N64", 1});
    const DeviceChoice choice = pick_device(devices, selector.toStdString());
    QCOMPARE(int(choice.pick), pick);
    // For the other outcomes the index is not compared, as no device was chosen.
    if (choice.pick == DevicePick::Picked)
        QCOMPARE(int(choice.index), index);
}

// The rules to apply are an argument and not taken from the system the test runs on, so both sets
// of rows run everywhere.
void TestDevice::sameDrive_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<bool>("same");

    QTest::newRow("posix: exact") << "/media/N64"
                                  << "/media/N64" << false << true;
    QTest::newRow("posix: trailing /") << "/media/N64"
                                       << "/media/N64//" << false << true;
    QTest::newRow("posix: case counts") << "/media/N64"
                                        << "/media/n64" << false << false;
    // A backslash is an ordinary character in a POSIX file name, so it is not dropped like a
    // trailing '/' and the two names differ.
    QTest::newRow("posix: backslash is a name byte") << "/media/N64"
                                                     << "/media/N64\\" << false << false;
    QTest::newRow("posix: empty") << "/media/N64"
                                  << "" << false << false;
    QTest::newRow("windows: E: is E:\\") << "E:"
                                         << "E:\\" << true << true;
    QTest::newRow("windows: e: is E:") << "E:"
                                       << "e:" << true << true;
    QTest::newRow("windows: E:/") << "E:"
                                  << "e:/" << true << true;
    QTest::newRow("windows: another letter") << "E:"
                                             << "F:" << true << false;
    // Three differences at once that do not count under the Windows rules: upper and lower case,
    // '/' for '\', and a separator at the end.
    QTest::newRow("windows: a folder mount") << "C:\\mnt\\N64"
                                             << "c:/MNT/n64\\" << true << true;
    // Separators at the end may be ignored, but a folder on the drive is not the drive itself.
    QTest::newRow("windows: a longer path") << "E:"
                                            << "E:\\N64" << true << false;
}

void TestDevice::sameDrive() {
    QFETCH(QString, root);
    QFETCH(QString, typed);
    QFETCH(bool, windows);
    QFETCH(bool, same);
    QCOMPARE(same_drive(root.toStdString(), typed.toStdString(), windows), same);
}

// Creates an application object without a GUI, so the suite needs no display. The moc output is
// included behind it because the Q_OBJECT class is defined in this source file, and the generated
// code must come after the definition.
QTEST_GUILESS_MAIN(TestDevice)
#include "tst_device.moc"
