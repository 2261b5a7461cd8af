// The device link against the emulator: the exact file operations and
// commands each primitive produces, that the answers come from the device and
// not from a cache, that the cipher agrees with the device's own, and how the
// primitives report a device that cannot take or answer a command.
#include "device.h"
#include "device_file.h"
#include "devsim_fixture.h"
#include "rom_image.h"
#include "test_link.h"

#include <QJsonObject>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// Header code for the cartridge images of the one-device tests; the two-link test uses two other
// codes so that its images differ.
const QString ROM_CODE = QStringLiteral("NMVE");

// Upper-cases the digits alone, so the prefix keeps its small x: 0x10000AAA comes out as
// "0x10000AAA" and zero as "0x0". Both the expected lines and the traced ones go through here, so
// they can be compared as text.
QString hex(qint64 value) {
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

// The trace in a compact form for comparing whole sequences. Releases are
// left out: the kernel sends them after close() has returned, so their place
// in the trace is not fixed.
QStringList compact(const QVector<QJsonObject> &trace) {
    // One line per event, in trace order. Event kinds without a branch below are dropped silently,
    // so a new kind that a test should notice needs its own branch.
    QStringList lines;
    for (const QJsonObject &e : trace) {
        const QString ev = e.value("ev").toString();
        const QString file = e.value("file").toString();
        if (ev == "open") {
            QString line = "open " + file;
            // The mailbox line carries no cache mode; its open flags are checked in
            // check_open_flags instead.
            if (file != CMD_FILE) {
                line += e.value("direct").toBool() ? " direct" : " cached";
            }
            lines << line;
        } else if (ev == "write") {
            lines << QStringLiteral("write %1 %2 %3")
                         .arg(file)
                         .arg(qint64(e.value("offset").toDouble()))
                         .arg(qint64(e.value("count").toDouble()));
        } else if (ev == "fsync") {
            lines << "fsync " + file;
        } else if (ev == "read") {
            // Requested and returned counts are both kept, so a short or failed read shows up. A
            // refused 1024-byte read at offset 0 ends in "0 1024 -1".
            lines << QStringLiteral("read %1 %2 %3 %4")
                         .arg(file)
                         .arg(qint64(e.value("offset").toDouble()))
                         .arg(qint64(e.value("count").toDouble()))
                         .arg(qint64(e.value("returned").toDouble()));
        } else if (ev == "cmd") {
            QString line = QStringLiteral("cmd %1 %2 %3")
                               .arg(e.value("name").toString())
                               .arg(hex(qint64(e.value("addr").toDouble())))
                               .arg(qint64(e.value("len").toDouble()));
            if (e.contains("value")) {
                line += " value=" + hex(qint64(e.value("value").toDouble()));
            }
            // A good checksum adds nothing to the line. The expected lines never mention crc, so a
            // sector whose checksum is not "ok" makes the comparison fail.
            if (e.value("crc").toString() != "ok") {
                line += " crc=" + e.value("crc").toString();
            }
            lines << line;
        } else if (ev == "bad_sector") {
            lines << "bad_sector " + e.value("reason").toString();
        } else if (ev == "fault") {
            lines << "fault " + e.value("fault").toString();
        }
    }
    return lines;
}

// One command sector through the mailbox: created, written whole, synced.
QStringList command(const QString &name, qint64 address, int length, qint64 value = -1) {
    // The default value of -1 means the command carries none, while a value of 0 would still be
    // printed. For example, ("CMD_WRITE_WORD", 0x10000AAA, 2, 0xAA) gives "cmd CMD_WRITE_WORD
    // 0x10000AAA 2 value=0xAA".
    QString cmd = QStringLiteral("cmd %1 %2 %3").arg(name, hex(address)).arg(length);
    if (value >= 0) {
        cmd += " value=" + hex(value);
    }
    // The cmd line stands between write and fsync because the device takes the sector as it is
    // written, before the sync is asked for.
    return {"open CMD.CMD", "write CMD.CMD 0 512", cmd, "fsync CMD.CMD"};
}

// The last argument fills both %3 places, so the read must return exactly what it asked for: a
// count of 2048 at offset 0 ends in "0 2048 2048".
QStringList window_read(const QString &file, qint64 offset, int count) {
    return {"open " + file + " direct",
            QStringLiteral("read %1 %2 %3 %3").arg(file).arg(offset).arg(count)};
}

// Every open of a window asks for O_DIRECT; the mailbox is opened for writing.
void check_open_flags(const QVector<QJsonObject> &trace) {
    // QVERIFY2 returns from this helper only. The failure is recorded but the calling test runs
    // on, so call this last or where going on does no harm.
    for (const QJsonObject &e : trace) {
        if (e.value("ev").toString() != "open") {
            continue;
        }
        const QString flags = e.value("flags").toString();
        if (e.value("file").toString() == CMD_FILE) {
            QVERIFY2(flags.startsWith("O_WRONLY"), qPrintable(flags));
        } else {
            QVERIFY2(flags.contains("O_DIRECT") && e.value("direct").toBool(), qPrintable(flags));
        }
    }
}

// Stores the image unchanged and returns its path for the --rom option, or an empty string if the
// write fails. The folder must outlive the mount that uses it.
QString write_rom(const QString &folder, const QByteArray &rom) {
    const QString path = folder + "/cart.z64";
    return write_file(path, rom) ? path : QString();
}

// Makes a deep copy, so the result keeps its bytes when the link's buffer is filled again by a
// later read.
QByteArray bytes_of(const uint8_t *data, int count) {
    return QByteArray(reinterpret_cast<const char *>(data), count);
}

} // namespace

// QtTest runs each _data slot before the test of the same name and then calls that test once per
// row. Each test mounts its own emulator, while the single-device tests share the link behind
// test_link(), so they clear the trace before the calls they measure.
class TestDeviceDevsim : public QObject {
    Q_OBJECT

private slots:
    void discovery_data();
    void discovery();
    void primitiveTraces_data();
    void primitiveTraces();
    void windowsAnswerFresh();
    void programThroughDevice_data();
    void programThroughDevice();
    void statusWindowUnreadable();
    void commandFileCannotBeCreated();
    void twoLinksAtOnce();
};

// The rows vary volume label and firmware string separately. Both have to be acceptable: a good
// label with foreign firmware is refused, and so is a foreign label on the emulator's own
// firmware.
void TestDeviceDevsim::discovery_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("firmware"); // empty = the emulator's own
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("N64 label") << "N64SIM"
                               << "" << true << QByteArray("N64 DEVSIM V1.00");
    QTest::newRow("GEN label") << "GENSIM"
                               << "" << true << QByteArray("N64 DEVSIM V1.00");
    QTest::newRow("GEN firmware") << "N64SIM"
                                  << "GEN-X FIRMWARE" << true << QByteArray("GEN-X FIRMWARE");
    QTest::newRow("other label") << "USBSTICK"
                                 << "" << false << QByteArray();
    QTest::newRow("other firmware") << "N64SIM"
                                    << "SD READER 1.0" << false << QByteArray();
}

void TestDeviceDevsim::discovery() {
    QFETCH(QString, label);
    QFETCH(QString, firmware);
    QFETCH(bool, found);
    QFETCH(QByteArray, name);

    QStringList options{"--flash"};
    if (!firmware.isEmpty()) {
        options << "--firmware" << firmware;
    }
    DEVSIM_MOUNT(m, options, label);
    const std::vector<FoundDevice> devices = find_devices("N64");
    QCOMPARE(devices.size(), size_t(found ? 1 : 0));
    if (found) {
        QCOMPARE(QString::fromStdString(devices[0].root), m.mountPoint());
        QCOMPARE(QByteArray::fromStdString(devices[0].firmware), name);
        QCOMPARE(QByteArray::fromStdString(devices[0].label), label.toUtf8());
        QVERIFY(devices[0].volume.has_value());
        // Finding a device costs one direct read of the firmware string and nothing else. A
        // command sent during discovery would add lines here and fail the test.
        QCOMPARE(compact(m.trace()), window_read(STATUS_FILE, FIRMWARE_OFFSET, 1024));
    }
    check_open_flags(m.trace());
}

// Selects the primitive for a row. It travels through the data table as an int and is cast back in
// the switch, which spares the enum a metatype declaration.
enum class Call { DeviceInit, ReadBlock, Stream, HeldStream, ReadWord, WriteWord, GetKey };

// Each row gives the full compact trace of one primitive, so an extra command, a second open or a
// changed read size fails the test.
void TestDeviceDevsim::primitiveTraces_data() {
    QTest::addColumn<int>("call");
    QTest::addColumn<QStringList>("expected");

    const qint64 base = CART_BASE;
    QTest::newRow("device_init") << int(Call::DeviceInit)
                                 << command("CMD_INIT", 0, 0) + command("CMD_READ", base, 0) +
                                        window_read(DATA_FILE, 0, 2048);
    // The cartridge address travels in the command; the window itself is read from offset 0
    // whatever the address is.
    QTest::newRow("read_block") << int(Call::ReadBlock)
                                << command("CMD_READ", base + 0x40000, 0) +
                                       window_read(DATA_FILE, 0, CHUNK_SIZE);
    // The second read sends no command and uses the same window offset. The device moves on by
    // itself, so the two reads deliver successive chunks.
    QTest::newRow("start_stream, read_stream twice")
        << int(Call::Stream)
        << command("CMD_READ", base, 0) + window_read(DATA_FILE, 0, CHUNK_SIZE) +
               window_read(DATA_FILE, 0, CHUNK_SIZE);
    // A held window: one open for the whole stream, fresh reads, and the next
    // command lets it go (the read after it opens the window again).
    QTest::newRow("held stream window")
        << int(Call::HeldStream)
        << command("CMD_READ", base, 0) + window_read(DATA_FILE, 0, CHUNK_SIZE) +
               QStringList{QStringLiteral("read %1 0 %2 %2").arg(DATA_FILE).arg(CHUNK_SIZE)} +
               command("CMD_READ", base, 0) + window_read(DATA_FILE, 0, CHUNK_SIZE);
    // The two-byte answer is fetched with a 1024-byte read of the status window.
    QTest::newRow("read_word") << int(Call::ReadWord)
                               << command("CMD_READ_WORD", base + 0x3A, 2) +
                                      window_read(STATUS_FILE, 0, 1024);
    // A word write is done once the mailbox is synced; nothing is read back.
    QTest::newRow("write_word") << int(Call::WriteWord)
                                << command("CMD_WRITE_WORD", 0x10000AAA, 2, 0xAA);
    QTest::newRow("fetch_transfer_key")
        << int(Call::GetKey) << command("CMD_GET_KEY", 0, 0) + window_read(STATUS_FILE, 0, 2048);
}

void TestDeviceDevsim::primitiveTraces() {
    QFETCH(int, call);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rom = make_rom(4 * 1024 * 1024, ROM_CODE.toLatin1());
    DEVSIM_MOUNT(m, QStringList{"--rom", write_rom(dir.path(), rom)});
    QVERIFY(find_first_device("N64"));
    // Discovery has already read the firmware string through a window, so its lines are removed
    // and the trace holds the primitive's own operations only.
    m.clearTrace();

    switch (Call(call)) {
    case Call::DeviceInit:
        QVERIFY(test_link().init());
        break;
    case Call::ReadBlock:
        QCOMPARE(
            test_link().read_block(CART_BASE + 0x40000, test_link().transfer_buffer(), CHUNK_SIZE),
            CHUNK_SIZE);
        break;
    case Call::Stream:
        QVERIFY(test_link().start_stream(CART_BASE));
        QCOMPARE(test_link().read_stream(test_link().transfer_buffer(), CHUNK_SIZE, 0), CHUNK_SIZE);
        QCOMPARE(test_link().read_stream(test_link().compare_buffer(), CHUNK_SIZE, 0), CHUNK_SIZE);
        break;
    case Call::HeldStream: {
        QVERIFY(test_link().start_stream(CART_BASE));
        QVERIFY(test_link().hold_stream_window());
        QCOMPARE(test_link().read_stream(test_link().transfer_buffer(), CHUNK_SIZE, 0), CHUNK_SIZE);
        QCOMPARE(test_link().read_stream(test_link().compare_buffer(), CHUNK_SIZE, 0), CHUNK_SIZE);
        // The emulator hands out the image in byte-swapped order, so what the link read is
        // compared with the swapped image and not with the file's bytes.
        const QByteArray delivered = to_order(rom, RomOrder::ByteSwapped);
        // The second read through the held window must bring the second chunk although it uses
        // offset 0 again; getting the first chunk would mean an answer was repeated.
        QCOMPARE(bytes_of(test_link().compare_buffer(), CHUNK_SIZE),
                 delivered.mid(CHUNK_SIZE, CHUNK_SIZE));
        QVERIFY(test_link().start_stream(CART_BASE));
        QCOMPARE(test_link().read_stream(test_link().transfer_buffer(), CHUNK_SIZE, 0), CHUNK_SIZE);
        // A new start_stream at the base rewinds the device, so the first chunk comes back.
        QCOMPARE(bytes_of(test_link().transfer_buffer(), CHUNK_SIZE), delivered.left(CHUNK_SIZE));
        test_link().release_stream_window();
        break;
    }
    case Call::ReadWord: {
        // The game code's first two bytes, low byte first on the bus.
        const int word = test_link().read_word(CART_BASE + 0x3A);
        // read_word reports failure as -1, so the sign is checked before the value is compared.
        QVERIFY(word >= 0);
        const QByteArray delivered = to_order(rom, RomOrder::ByteSwapped);
        // The casts matter where char is signed: a byte of 0x80 or more would otherwise count as
        // negative. Delivered bytes 0x34, 0x12 make the word 0x1234.
        QCOMPARE(word, uint8_t(delivered[0x3A]) + 256 * uint8_t(delivered[0x3B]));
        break;
    }
    case Call::WriteWord:
        QVERIFY(test_link().write_word(0x10000AAA, 0xAA));
        break;
    case Call::GetKey:
        QVERIFY(test_link().fetch_transfer_key(test_link().compare_buffer()));
        break;
    }
    // The trace is fetched once, so the sequence and the open flags are checked on the same
    // events.
    const QVector<QJsonObject> trace = m.trace();
    QCOMPARE(compact(trace), expected);
    check_open_flags(trace);
}

void TestDeviceDevsim::windowsAnswerFresh() {
    // The same window offset read again must give the device's new answer:
    // the emulator keeps its page cache, so a cached read would repeat the old.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rom = make_rom(1024 * 1024, ROM_CODE.toLatin1());
    DEVSIM_MOUNT(m, QStringList{"--rom", write_rom(dir.path(), rom)});
    QVERIFY(find_first_device("N64"));
    const QByteArray delivered = to_order(rom, RomOrder::ByteSwapped);

    // Two blocks from different cartridge addresses pass through the same place in the data
    // window, so a cached second read would show the bytes from 0x1000 again.
    QCOMPARE(test_link().read_block(CART_BASE + 0x1000, test_link().transfer_buffer(), 2048), 2048);
    QCOMPARE(bytes_of(test_link().transfer_buffer(), 2048), delivered.mid(0x1000, 2048));
    QCOMPARE(test_link().read_block(CART_BASE + 0x2000, test_link().transfer_buffer(), 2048), 2048);
    QCOMPARE(bytes_of(test_link().transfer_buffer(), 2048), delivered.mid(0x2000, 2048));

    // A stream continues where the last read ended.
    QVERIFY(test_link().start_stream(CART_BASE + CHUNK_SIZE));
    // The stream was started one chunk into the cartridge, so k begins at 1: the first read must
    // match the image from CHUNK_SIZE, the next from 2 * CHUNK_SIZE.
    for (int k = 1; k <= 3; ++k) {
        QCOMPARE(test_link().read_stream(test_link().transfer_buffer(), CHUNK_SIZE, 0), CHUNK_SIZE);
        QCOMPARE(bytes_of(test_link().transfer_buffer(), CHUNK_SIZE),
                 delivered.mid(k * CHUNK_SIZE, CHUNK_SIZE));
    }

    // Word answers share one place in the status window. Offset 0x20 comes back at the end, after
    // other words have replaced its first answer there.
    for (int offset : {0x20, 0x22, 0x3A, 0x20}) {
        QCOMPARE(test_link().read_word(CART_BASE + uint32_t(offset)),
                 uint8_t(delivered[offset]) + 256 * uint8_t(delivered[offset + 1]));
    }

    // A reply read into a caller's own, unaligned buffer.
    alignas(8) uint8_t own[1024 + 8];
    // own is aligned to at least 8 and 4 is added, so the target is never aligned the way a direct
    // read usually needs. The 8 spare bytes leave room for the shift: the reply ends at byte 1028
    // of 1032.
    QCOMPARE(test_link().read_block(CART_BASE, own + 4, 1024), 1024);
    QCOMPARE(bytes_of(own + 4, 1024), delivered.left(1024));
}

// A chunk is cut into pieces, one per command sector. The sector counts are the chunk size divided
// by the piece size, rounded up, so they must change together with either constant.
void TestDeviceDevsim::programThroughDevice_data() {
    QTest::addColumn<bool>("buffered");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<int>("sectors");

    QTest::newRow("program_data") << false << "CMD_PROGRAM" << PIECE_SIZE << 263;
    QTest::newRow("program_data_buffered")
        << true << "CMD_PROGRAM_BUFFERED" << BUFFERED_PIECE_SIZE << 274;
}

void TestDeviceDevsim::programThroughDevice() {
    QFETCH(bool, buffered);
    QFETCH(QString, name);
    QFETCH(int, pieceSize);
    QFETCH(int, sectors);

    DEVSIM_MOUNT(m, QStringList{"--flash"});
    QVERIFY(find_first_device("N64"));
    // The link needs the device's key before it can encipher pieces the device will decipher. The
    // key is fetched and installed before the trace is cleared, so CMD_GET_KEY does not appear
    // among the program commands.
    QVERIFY(test_link().fetch_transfer_key(test_link().compare_buffer()));
    test_link().set_transfer_key(test_link().compare_buffer());
    m.clearTrace();

    // The second half of a two-chunk image, matching the address one chunk into the cartridge. It
    // stays in its own array for the final comparison, whatever happens to the transfer buffer
    // meanwhile.
    const QByteArray plain = make_rom(2 * CHUNK_SIZE, ROM_CODE.toLatin1()).mid(CHUNK_SIZE);
    std::memcpy(test_link().transfer_buffer(), plain.constData(), CHUNK_SIZE);
    const uint32_t address = CART_BASE + CHUNK_SIZE;
    QVERIFY(
        buffered
            ? test_link().program_data_buffered(address, test_link().transfer_buffer(), CHUNK_SIZE)
            : test_link().program_data(address, test_link().transfer_buffer(), CHUNK_SIZE));

    // One creation of the mailbox, written whole (the kernel may split the
    // write), every sector accepted, then fsync.
    QStringList expected{"open CMD.CMD"};
    qint64 written = 0;
    QStringList got = compact(m.trace());
    QStringList commands;
    QStringList rest;
    for (const QString &line : got) {
        if (line.startsWith("write CMD.CMD ")) {
            const QStringList parts = line.split(' ');
            // Each write has to begin where the one before ended. With 512-byte sectors, 263 of
            // them are 134656 bytes, which may arrive as 131072 at offset 0 and 3584 at offset
            // 131072.
            QCOMPARE(parts[2].toLongLong(), written);
            written += parts[3].toLongLong();
        } else if (line.startsWith("cmd ")) {
            commands << line;
        } else {
            rest << line;
        }
    }
    QCOMPARE(written, qint64(sectors) * SECTOR_SIZE);
    // Rejected sectors and faults also land in this list, so the comparison rules them out along
    // with a second open or sync.
    QCOMPARE(rest, (QStringList{"open CMD.CMD", "fsync CMD.CMD"}));
    QCOMPARE(got.last(), QString("fsync CMD.CMD"));
    QCOMPARE(commands.size(), sectors);
    for (int k = 0; k < sectors; ++k) {
        // The last sector carries what is left. With 263 sectors, k = 262 gets CHUNK_SIZE - 262 *
        // pieceSize bytes, and the ones before it are full.
        const int count = k == sectors - 1 ? CHUNK_SIZE - k * pieceSize : pieceSize;
        QCOMPARE(commands[k], QStringLiteral("cmd %1 %2 %3")
                                  .arg(name, hex(address + qint64(k) * pieceSize))
                                  .arg(count));
    }

    // The device deciphered every piece's head with its own cipher: the
    // flash now holds the plain chunk.
    QCOMPARE(test_link().read_block(address, test_link().compare_buffer(), CHUNK_SIZE), CHUNK_SIZE);
    QVERIFY(bytes_of(test_link().compare_buffer(), CHUNK_SIZE) == plain);
}

void TestDeviceDevsim::statusWindowUnreadable() {
    DEVSIM_MOUNT(m, QStringList{"--flash", "--fault-no-status"});
    // The firmware string lies beyond the failing area: the device is found.
    QVERIFY(find_first_device("N64"));
    m.clearTrace();

    // Plants a believable old answer. A read_word that overlooked the failed read and used this
    // buffer would return 0x3412 instead of -1.
    test_link().reply_buffer()[0] = 0x12;
    test_link().reply_buffer()[1] = 0x34;
    QCOMPARE(test_link().read_word(CART_BASE), -1);
    // The fill pattern shows whether a failed key fetch touches the caller's buffer; all 2048
    // bytes must still be 0x5C afterwards.
    std::memset(test_link().compare_buffer(), 0x5C, 2048);
    QVERIFY(!test_link().fetch_transfer_key(test_link().compare_buffer()));
    QCOMPARE(bytes_of(test_link().compare_buffer(), 2048), QByteArray(2048, '\x5C'));

    const QStringList trace = compact(m.trace());
    // Both commands went out and only their answers failed. The counts of exactly one also show
    // that neither the command nor the read is repeated after a failure.
    QCOMPARE(trace.count("read VARDELIN.DMP 0 1024 -1"), 1);
    QCOMPARE(trace.count("read VARDELIN.DMP 0 2048 -1"), 1);
    QCOMPARE(trace.count("cmd CMD_READ_WORD 0x10000000 2"), 1);
    QCOMPARE(trace.count("cmd CMD_GET_KEY 0x0 0"), 1);
}

void TestDeviceDevsim::commandFileCannotBeCreated() {
    DEVSIM_MOUNT(m, QStringList{"--flash", "--fault-no-cmd"});
    QVERIFY(find_first_device("N64"));
    m.clearTrace();

    // Each primitive has its own way to report the same failure: false, -1 for a word, or 0 bytes
    // for a block.
    QVERIFY(!test_link().init());
    QVERIFY(!test_link().start_stream(CART_BASE));
    QVERIFY(!test_link().write_word(0x10000AAA, 0xAA));
    QCOMPARE(test_link().read_word(CART_BASE), -1);
    std::memset(test_link().compare_buffer(), 0x5C, 2048);
    // The pattern set just above must survive both this read and the key fetch that follows, so
    // neither may write to the buffer on failure.
    QCOMPARE(test_link().read_block(CART_BASE, test_link().compare_buffer(), 2048), 0);
    QVERIFY(!test_link().fetch_transfer_key(test_link().compare_buffer()));
    QCOMPARE(bytes_of(test_link().compare_buffer(), 2048), QByteArray(2048, '\x5C'));
    QVERIFY(!test_link().program_data(CART_BASE, test_link().transfer_buffer(), CHUNK_SIZE));
    // A buffered program call with length zero must report failure here as well.
    QVERIFY(!test_link().program_data_buffered(CART_BASE, test_link().transfer_buffer(), 0));

    // Nothing reached the device, and no stale answer was read.
    const QStringList trace = compact(m.trace());
    for (const QString &line : trace) {
        QVERIFY2(!line.startsWith("cmd ") && !line.startsWith("read ") &&
                     !line.startsWith("write "),
                 qPrintable(line));
    }
    // Proves that the fault really struck; without it, a link that never tried to open the mailbox
    // would pass the loop above.
    QVERIFY(trace.contains("fault no_cmd"));
}

// Two interfaces, each driven by its own link from its own thread at the
// same time: every command reaches the volume of the link that sent it, and
// both streamed reads deliver their own cartridge's bytes.
void TestDeviceDevsim::twoLinksAtOnce() {
    QTemporaryDir dir_a, dir_b;
    QVERIFY(dir_a.isValid() && dir_b.isValid());
    constexpr int SIZE = 4 * 1024 * 1024;
    const QByteArray rom_a = make_rom(SIZE, "NAAE", "FIRST CART", 11);
    const QByteArray rom_b = make_rom(SIZE, "NBBE", "SECOND CART", 12);
    DEVSIM_MOUNT(a, QStringList{"--rom", write_rom(dir_a.path(), rom_a)}, "N64A");
    DEVSIM_MOUNT(b, QStringList{"--rom", write_rom(dir_b.path(), rom_b)}, "N64B");
    // Lists both volumes for discovery as label=path pairs joined by a semicolon. The paths are
    // known only after both mounts are up, so this has to follow them and precede find_devices.
    qputenv("MOLVANE_VOLUMES", ("N64A=" + a.mountPoint() + ";N64B=" + b.mountPoint()).toUtf8());

    const std::vector<FoundDevice> devices = find_devices("N64");
    QCOMPARE(devices.size(), size_t(2));
    const DeviceChoice first = pick_device(devices, "N64A");
    // The first device is chosen by label, this one by mount point with a trailing slash, which
    // must not prevent the match.
    const DeviceChoice second = pick_device(devices, b.mountPoint().toStdString() + "/");
    QCOMPARE(first.pick, DevicePick::Picked);
    QCOMPARE(second.pick, DevicePick::Picked);
    // The pick is an index into devices, so the test does not depend on the order in which the
    // volumes were found.
    QCOMPARE(QString::fromStdString(devices[first.index].root), a.mountPoint());
    QCOMPARE(QString::fromStdString(devices[second.index].root), b.mountPoint());
    a.clearTrace();
    b.clearTrace();

    // Results of one thread, written by that thread alone and read after join(), so no lock is
    // needed. The -1 start value keeps a run that never reached the end from looking like a
    // waiting time of 0.
    struct Run {
        QByteArray bytes;
        bool sent = false;
        int64_t waiting_after = -1;
    };
    std::atomic<int> ready{0};
    // Outcomes are stored in run and judged on the main thread after the joins. The clock is
    // declared before the link, which receives its address, so it is destroyed after the link.
    const auto dump = [&ready](const FoundDevice &device, Run &run) {
        DeviceCallClock clock;
        DeviceLink link(device, &clock);
        const DeviceFolderHold hold(link);
        // Both threads start their transfers together.
        ready.fetch_add(1);
        // Neither thread leaves this loop until both have counted themselves in.
        while (ready.load() < 2)
            std::this_thread::yield();
        // If init() fails, start_stream is not sent and the loop below does not run, so the
        // failure shows in run.sent.
        run.sent = link.init() && link.start_stream(CART_BASE);
        link.hold_stream_window();
        // Whole chunks are appended, so SIZE has to be a multiple of CHUNK_SIZE. A short read ends
        // the loop and leaves bytes too short to match the image.
        for (int done = 0; run.sent && done < SIZE; done += CHUNK_SIZE) {
            if (link.read_stream(link.transfer_buffer(), CHUNK_SIZE, 0) != CHUNK_SIZE)
                break;
            // Copied before the next round, which fills the same transfer buffer again.
            run.bytes.append(reinterpret_cast<const char *>(link.transfer_buffer()), CHUNK_SIZE);
        }
        link.release_stream_window();
        run.waiting_after = clock.waiting_ms();
    };
    Run run_a, run_b;
    // std::thread copies its arguments; the reference wrappers make the lambda work on the
    // caller's device entry and Run.
    std::thread thread_a(dump, std::cref(devices[first.index]), std::ref(run_a));
    std::thread thread_b(dump, std::cref(devices[second.index]), std::ref(run_b));
    thread_a.join();
    thread_b.join();

    QVERIFY(run_a.sent && run_b.sent);
    QVERIFY(run_a.bytes == to_order(rom_a, RomOrder::ByteSwapped));
    QVERIFY(run_b.bytes == to_order(rom_b, RomOrder::ByteSwapped));
    QCOMPARE(run_a.waiting_after, int64_t(0));
    QCOMPARE(run_b.waiting_after, int64_t(0));
    // CMD_INIT, its read and the stream's read: each on its own device.
    for (const DevsimMount *m : {&a, &b}) {
        QStringList names;
        for (const QJsonObject &c : m->commands())
            names << c.value("name").toString();
        // The exact list also excludes strays: a command from the other link would make one
        // volume's list longer and the other's shorter.
        QCOMPARE(names, QStringList({"CMD_INIT", "CMD_READ", "CMD_READ"}));
    }
}

// Runs the slots under a QCoreApplication, so no display is needed. The .moc file has to be
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDeviceDevsim)
#include "tst_device_devsim.moc"
