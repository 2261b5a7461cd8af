// The emulator's device model without FUSE: sectors, commands, the data
// stream, the cipher, the NOR flash state machine and the fault switches.
#include "devsim_cartridge.h"
#include "devsim_cipher.h"
#include "devsim_clock.h"
#include "devsim_device.h"
#include "devsim_options.h"
#include "devsim_sector.h"
#include "devsim_test_util.h"
#include "devsim_trace.h"
#include "rom_image.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>

using namespace devsim_test;
using devsim::Device;
using devsim::Window;

namespace {

// Keeps each trace line as a parsed JSON object, so a test can ask afterwards what the device
// reported. The device gets it as a plain pointer and writes to it on later calls, so it has to
// outlive the device. The tests declare it first, because locals are destroyed in reverse order.
class MemoryTrace : public devsim::Trace {
public:
    // The line comes as a pointer and a length, so the bytes are copied out by count and no
    // terminating zero is needed.
    void write_line(const char *line, size_t length) override {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(line, int(length)), &error);
        // Text that is not JSON is kept raw in bad_lines. An empty object still goes into lines,
        // so the size of lines stays equal to the number of writes, which the comparison of two
        // traces relies on.
        if (error.error != QJsonParseError::NoError)
            bad_lines.append(QByteArray(line, int(length)));
        lines.append(doc.object());
    }
    // Picks out the events of one kind in the order they were written, so an index into the result
    // is the n-th such event. A line without an "ev" member compares as an empty string and is
    // skipped.
    QVector<QJsonObject> events(const QString &ev) const {
        QVector<QJsonObject> out;
        for (const QJsonObject &o : lines)
            if (o.value("ev").toString() == ev)
                out.append(o);
        return out;
    }
    QVector<QJsonObject> lines;
    QVector<QByteArray> bad_lines;
};

// Takes ints because 0x80 and above would be a narrowing error in a list of signed char. The cast
// keeps the low 8 bits, so 0x80 becomes the byte 80.
QByteArray bytes(std::initializer_list<int> list) {
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// The conversion from char to uint8_t works modulo 256, so a byte such as 0x80 keeps its value
// even where char is signed.
std::vector<uint8_t> to_vector(const QByteArray &a) {
    return std::vector<uint8_t>(a.begin(), a.end());
}

// A device with a ROM cartridge made from a big-endian image.
std::unique_ptr<Device> rom_device(const QByteArray &big_endian, MemoryTrace *trace,
                                   const devsim::DeviceConfig &config = {}) {
    std::vector<uint8_t> bus;
    std::string error;
    // The converter gets no byte order from the caller and reports refusal through its result. A
    // refused image gives a null device, so callers must pass an image of even size that is within
    // the limit.
    if (!devsim::image_to_bus_order(to_vector(big_endian), devsim::MAX_CART_SIZE, bus, error))
        return nullptr;
    return std::make_unique<Device>(config, std::make_unique<devsim::Cartridge>(bus), trace);
}

// One MiB in eight sectors of 128 KiB, small enough to read back whole in eight window reads. An
// erase answers busy for three polls unless a test changes erase_polls.
devsim::FlashConfig small_flash() {
    devsim::FlashConfig f;
    f.size = 1024 * 1024;
    f.sector_size = 128 * 1024;
    f.erase_polls = 3;
    return f;
}

// Unlike rom_device, the preload is already in bus order and is not converted. The tests fill it
// with one repeated byte, so the order within a word makes no difference to them. It may be
// shorter than the chip or empty; cells beyond it read as erased, 0xFF.
std::unique_ptr<Device> flash_device(const devsim::FlashConfig &f, MemoryTrace *trace,
                                     const QByteArray &preload_bus = QByteArray(),
                                     const devsim::DeviceConfig &config = {}) {
    return std::make_unique<Device>(
        config, std::make_unique<devsim::FlashCartridge>(f, to_vector(preload_bus)), trace);
}

// Stands for one open, write and close of the command file: a fresh stream, written from offset 0.
// Several sectors can be joined in one call. The result of the write is dropped, so a test sees a
// refused sector in the trace or in the device's state. Key, stream address and flash mode live in
// the device and carry over between calls.
void send(Device &d, const QByteArray &sectors) {
    devsim::CommandStream stream;
    d.write_commands(stream, reinterpret_cast<const uint8_t *>(sectors.constData()),
                     size_t(sectors.size()), 0);
    d.close_commands(stream);
}

// The offset is 0 on each call because the place in the cartridge comes from the device's stream
// address, which CMD_READ sets and each read advances. With o_direct left true, count must be a
// multiple of 512.
QByteArray read_data(Device &d, int count, bool o_direct = true) {
    QByteArray out(count, '\0');
    const long n = d.read_window(Window::Data, reinterpret_cast<uint8_t *>(out.data()),
                                 size_t(count), 0, o_direct);
    // An error gives an empty array and a short read a shorter one, so comparing with the expected
    // bytes fails on size and no zero padding can pass for data.
    out.resize(n < 0 ? 0 : int(n));
    return out;
}

void bus_write(Device &d, quint32 address, quint16 value) {
    send(d, write_word_sector(address, value));
}

// Takes two steps: the command makes the device sample the word, and the status read fetches the
// reply. On an erasing chip one call is one poll, and the modelled time tests count it as one
// command sector plus one 1 KiB status read. The result is 0 to 0xFFFF, or -1 when no reply comes.
int bus_read(Device &d, quint32 address) {
    send(d, sector(CMD_READ_WORD, address, 2));
    uint8_t reply[1024];
    // Zero is treated like an error, because the reply bytes would then be uninitialised. A
    // cartridge word is never negative, so -1 cannot be mistaken for data.
    if (d.read_window(Window::Status, reply, sizeof reply, 0, true) <= 0)
        return -1;
    return reply[0] | (reply[1] << 8);
}

// The two writes that must come before a flash command. They are byte addresses: halved, 0xAAA is
// word 0x555 and 0x555 is word 0x2AA. The pair changes nothing by itself; the next write says what
// to do.
void unlock(Device &d) {
    bus_write(d, CART_BASE + 0xAAA, 0xAA);
    bus_write(d, CART_BASE + 0x555, 0x55);
}

// Six word writes: unlock, 0x80, unlock again, 0x10. It returns with the erase still running, so
// the caller polls with bus_read. The expected times count these as six command sectors.
void chip_erase(Device &d) {
    unlock(d);
    bus_write(d, CART_BASE + 0xAAA, 0x80);
    unlock(d);
    bus_write(d, CART_BASE + 0xAAA, 0x10);
}

// The same first five writes as chip_erase, but the last is 0x30 and goes to an address inside the
// sector to erase, not to 0xAAA.
void sector_erase(Device &d, quint32 address) {
    unlock(d);
    bus_write(d, CART_BASE + 0xAAA, 0x80);
    unlock(d);
    bus_write(d, address, 0x30);
}

// A program sector whose first 8 payload bytes are already enciphered.
QByteArray program_sector(quint16 command, quint32 address, const QByteArray &payload) {
    // The length field is taken from the payload. A sector has room for 501 payload bytes, from
    // byte 9 up to the CRC at 510, and the tests stay below that with at most 500.
    return sector(command, address, quint16(payload.size()), payload);
}

// Replaces the device's source of keys and then sends CMD_GET_KEY, because the new source is asked
// only when a key is requested. The lambda holds its own copy of the key, which must have at least
// 8 bytes, so it stays valid after this call returns.
void fixed_key(Device &d, const QByteArray &key) {
    d.set_key_source([key](uint8_t *out) {
        for (int i = 0; i < 8; ++i)
            out[i] = uint8_t(key[i]);
    });
    send(d, sector(CMD_GET_KEY, 0));
}

// Standard Blowfish (key, plaintext, ciphertext), halves as the usual
// big-endian hex; the device sees each half least significant byte first.
QByteArray wire(const QByteArray &big_endian_hex) {
    // Reverses the four bytes of each half and leaves the halves in place: 4EF99745 6198DD78
    // becomes 45 97 F9 4E 78 DD 98 61. Keys do not go through here; they are used in the order
    // they are written.
    const QByteArray be = QByteArray::fromHex(big_endian_hex);
    QByteArray out(8, '\0');
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 4; ++i)
            out[4 * half + i] = be[4 * half + 3 - i];
    return out;
}

} // namespace

// Each slot builds its own device, so no state passes from one test to the next. A slot whose name
// ends in _data fills the table for the slot of the same name without that ending, which Qt Test
// then runs once for each row. Renaming one of such a pair means renaming both.
class TestDevsimModel : public QObject {
    Q_OBJECT

private slots:
    void crc_matches_known_sectors();
    void sector_verdicts_data();
    void sector_verdicts();
    void sectors_split_across_writes_data();
    void sectors_split_across_writes();
    void unfinished_and_misplaced_sectors();
    void image_orders_read_back_in_device_order_data();
    void image_orders_read_back_in_device_order();
    void unusable_images_data();
    void unusable_images();
    void stream_position();
    void read_word_and_key();
    void blowfish_vectors_data();
    void blowfish_vectors();
    void program_deciphers_and_only_clears_bits();
    void weak_key_is_handed_out_and_used();
    void rom_ignores_writes_and_autoselect();
    void unlock_cycles_data();
    void unlock_cycles();
    void autoselect_block_and_reset();
    void autoselect_density_words_data();
    void autoselect_density_words();
    void chip_erase_status_and_result();
    void sector_erase_takes_one_sector();
    void erase_by_time();
    void erase_faults();
    void bad_program_fault();
    void modelled_time_adds_up_data();
    void modelled_time_adds_up();
    void erase_busy_until_modelled_time();
    void timing_profile_files_data();
    void timing_profile_files();
    void timing_leaves_the_exchange_alone();
    void window_faults();
    void unstable_noise();
    void unstable_bit_rates_data();
    void unstable_bit_rates();
    void direct_reads_must_be_aligned();
    void command_line_data();
    void command_line();
};

void TestDevsimModel::crc_matches_known_sectors() {
    // The CRC-16/XMODEM check value, and the sealed CMD_INIT and CMD_READ sectors.
    const QByteArray check("123456789");
    // A figure from outside this code. It is needed because the comparison with crc_bitwise
    // further down would still pass if both routines had the same mistake.
    QCOMPARE(devsim::crc16_xmodem(reinterpret_cast<const uint8_t *>(check.constData()), 9),
             quint16(0x31C3));
    // The CRC covers the first 510 bytes; the last two hold the CRC itself, high byte first.
    const QByteArray init = sector(CMD_INIT, 0);
    QCOMPARE(devsim::crc16_xmodem(reinterpret_cast<const uint8_t *>(init.constData()), 510),
             quint16(0xB37F));
    const QByteArray read = sector(CMD_READ, CART_BASE);
    QCOMPARE(devsim::crc16_xmodem(reinterpret_cast<const uint8_t *>(read.constData()), 510),
             quint16(0xFE77));
    // Every length, so each tail after the sixteen-byte steps is covered.
    QByteArray noise(600, '\0');
    // A fixed pattern, the same in each run. The product wraps at 32 bits and its top byte is
    // taken: for i = 1 it is 0x9E3779B1, which gives 0x9E.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 24);
    // Starts at 0, where both routines must return the initial value 0, and includes the full 600
    // bytes.
    for (int n = 0; n <= noise.size(); ++n)
        QCOMPARE(
            devsim::crc16_xmodem(reinterpret_cast<const uint8_t *>(noise.constData()), size_t(n)),
            crc_bitwise(noise, n));
}

// Each row names one byte to damage and the reason the device must give. A position of -1 leaves
// the sector alone, and an empty reason means it must be carried out.
void TestDevsimModel::sector_verdicts_data() {
    QTest::addColumn<int>("corrupt_at");
    QTest::addColumn<QString>("reason");
    QTest::newRow("sound") << -1 << QString();
    // Damaging byte 0 also makes the CRC wrong, so this row shows that the marker is checked
    // first.
    QTest::newRow("marker") << 0 << "marker";
    QTest::newRow("address byte") << 4 << "crc";
    // Byte 509 is the last one under the CRC. A range one byte too short would let this row
    // through.
    QTest::newRow("last covered byte") << 509 << "crc";
    QTest::newRow("crc low byte") << 511 << "crc";
}

void TestDevsimModel::sector_verdicts() {
    QFETCH(int, corrupt_at);
    QFETCH(QString, reason);
    MemoryTrace trace;
    auto d = rom_device(make_rom(4096, "NTST"), &trace);
    QByteArray s = sector(CMD_READ, CART_BASE + 0x40);
    // Flipping one bit guarantees that the byte really changes, which writing a fixed value would
    // not.
    if (corrupt_at >= 0)
        s[corrupt_at] = char(s[corrupt_at] ^ 0x01);
    send(*d, s);
    if (reason.isEmpty()) {
        // The target is 0x40 past the address a new device starts with, so a command that ran and
        // one that was ignored leave different stream addresses.
        QCOMPARE(d->stream_address(), quint64(CART_BASE + 0x40));
        QCOMPARE(trace.events("cmd").size(), 1);
        QCOMPARE(trace.events("cmd")[0].value("name").toString(), QString("CMD_READ"));
        QCOMPARE(trace.events("cmd")[0].value("addr").toDouble(), double(CART_BASE + 0x40));
        QCOMPARE(trace.events("cmd")[0].value("crc").toString(), QString("ok"));
    } else {
        // A refused sector leaves the stream address at its starting value and gives a bad_sector
        // event in place of a cmd event. The index counts sectors from the start of the file.
        QCOMPARE(d->stream_address(), quint64(CART_BASE)); // ignored
        QCOMPARE(trace.events("cmd").size(), 0);
        QCOMPARE(trace.events("bad_sector").size(), 1);
        QCOMPARE(trace.events("bad_sector")[0].value("reason").toString(), reason);
        QCOMPARE(trace.events("bad_sector")[0].value("index").toInt(), 0);
    }
    QVERIFY(trace.bad_lines.isEmpty());
}

// The pieces of each row add up to 1536 bytes, three sectors. In the straddling row, 700 bytes
// finish sector 0 and put 188 into sector 1, 300 more reach byte 1000 and still finish nothing,
// and the last 536 complete sectors 1 and 2.
void TestDevsimModel::sectors_split_across_writes_data() {
    QTest::addColumn<QVector<int>>("pieces");
    QTest::newRow("one write") << QVector<int>{3 * SECTOR};
    QTest::newRow("page cache pieces") << QVector<int>{1024, 512};
    QTest::newRow("straddling") << QVector<int>{700, 300, 536};
    QTest::newRow("byte by byte start") << QVector<int>{1, 1, 510, 1, 1023};
}

void TestDevsimModel::sectors_split_across_writes() {
    QFETCH(QVector<int>, pieces);
    MemoryTrace trace;
    auto d = flash_device(small_flash(), &trace);
    // Three different values, so the trace can show both that each sector arrived whole and that
    // they ran in order. Together they are the sequence that enters autoselect mode, which depends
    // on that order.
    const QByteArray all = write_word_sector(CART_BASE + 0xAAA, 0xAA) +
                           write_word_sector(CART_BASE + 0x555, 0x55) +
                           write_word_sector(CART_BASE + 0xAAA, 0x90);
    devsim::CommandStream stream;
    int at = 0;
    // One stream serves all the pieces, and each piece is given its true file offset. The device
    // uses the offset to tell a continuation from a jump, so passing 0 each time would break
    // sectors that span two writes.
    for (int n : pieces) {
        QVERIFY(d->write_commands(stream, reinterpret_cast<const uint8_t *>(all.constData()) + at,
                                  size_t(n), uint64_t(at)));
        at += n;
    }
    // Guards the table: a row whose pieces do not add up to three sectors would otherwise test
    // less than it seems to.
    QCOMPARE(at, all.size());
    d->close_commands(stream);
    const auto cmds = trace.events("cmd");
    QCOMPARE(cmds.size(), 3);
    QCOMPARE(cmds[0].value("value").toInt(), 0xAA);
    QCOMPARE(cmds[1].value("value").toInt(), 0x55);
    QCOMPARE(cmds[2].value("value").toInt(), 0x90);
    QCOMPARE(trace.events("bad_sector").size(), 0);
    // Carried out in order: the chip is in autoselect mode now.
    QCOMPARE(bus_read(*d, CART_BASE), 0x0001);
}

// Pieces are placed by file offset, and a sector runs only if all its 512 bytes arrive from the
// first one on. The writes below leave sectors 0, 4 and 5 incomplete and sector 2 whole.
void TestDevsimModel::unfinished_and_misplaced_sectors() {
    MemoryTrace trace;
    auto d = rom_device(make_rom(4096, "NTST"), &trace);
    const QByteArray s = sector(CMD_READ, CART_BASE + 0x100);
    devsim::CommandStream stream;
    // 300 bytes, then a jump: the first sector can never be completed.
    d->write_commands(stream, reinterpret_cast<const uint8_t *>(s.constData()), 300, 0);
    // Offset 1024 is the start of sector 2, and this write is complete, so it must run although
    // the sector before it was cut off.
    d->write_commands(stream, reinterpret_cast<const uint8_t *>(s.constData()), 512, 1024);
    // A sector whose start never comes, finished by a second write.
    d->write_commands(stream, reinterpret_cast<const uint8_t *>(s.constData()) + 52, 100, 2100);
    // The piece before covered 2100 to 2200, which is bytes 52 to 151 of sector 4. This one goes
    // on to 2560, the sector's end. Reaching the end is not enough, because the first 52 bytes
    // never came.
    d->write_commands(stream, reinterpret_cast<const uint8_t *>(s.constData()) + 152, 360, 2200);
    // Then a piece of a sixth sector left open at close.
    d->write_commands(stream, reinterpret_cast<const uint8_t *>(s.constData()), 100, 2560);
    d->close_commands(stream);
    const auto bad = trace.events("bad_sector");
    // One report for each broken sector, not one for each write: sector 4 came in two pieces and
    // is listed once. Sector 5 is reported when the stream is closed.
    QCOMPARE(bad.size(), 3);
    QCOMPARE(bad[0].value("reason").toString(), QString("partial"));
    QCOMPARE(bad[0].value("index").toInt(), 0);
    QCOMPARE(bad[1].value("index").toInt(), 4);
    QCOMPARE(bad[2].value("index").toInt(), 5);
    // The single command is the whole sector at index 2, and the stream address shows that it was
    // really carried out.
    QCOMPARE(trace.events("cmd").size(), 1);
    QCOMPARE(d->stream_address(), quint64(CART_BASE + 0x100));
}

// The enum goes into the table as an int, which needs no registration with Qt's type system, and
// is cast back in the test.
void TestDevsimModel::image_orders_read_back_in_device_order_data() {
    QTest::addColumn<int>("order");
    QTest::newRow("z64 (80 37)") << int(RomOrder::BigEndian);
    QTest::newRow("v64 (37 80)") << int(RomOrder::ByteSwapped);
    QTest::newRow("n64 (40 12)") << int(RomOrder::LittleEndian);
}

void TestDevsimModel::image_orders_read_back_in_device_order() {
    QFETCH(int, order);
    const QByteArray rom = make_rom(256 * 1024, "NTST");
    std::vector<uint8_t> bus;
    std::string error;
    // The image is rearranged into the row's order, but the converter is not told which order that
    // is and has to find it from the data. All three rows must give the same bus image.
    QVERIFY(devsim::image_to_bus_order(to_vector(to_order(rom, RomOrder(order))),
                                       devsim::MAX_CART_SIZE, bus, error));
    auto d = std::make_unique<Device>(devsim::DeviceConfig{},
                                      std::make_unique<devsim::Cartridge>(bus), nullptr);
    send(*d, sector(CMD_READ, CART_BASE));
    // The 256 KiB image takes two reads of 128 KiB. The second has no CMD_READ before it, so it
    // also depends on the stream address moving on.
    QByteArray got = read_data(*d, 128 * 1024);
    got += read_data(*d, 128 * 1024);
    // The big-endian image starts 80 37 12 40. With each word's low byte first that becomes 37 80
    // 40 12.
    QCOMPARE(got.left(4), bytes({0x37, 0x80, 0x40, 0x12}));
    QCOMPARE(got, device_order(rom));
    // And --save writes big-endian again.
    const std::vector<uint8_t> saved = devsim::bus_to_big_endian(d->cartridge().contents());
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(saved.data()), int(saved.size())), rom);
}

void TestDevsimModel::unusable_images_data() {
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << QByteArray() << "empty";
    QTest::newRow("odd size") << make_rom(4095, "NTST") << "16-bit";
    // 4094 is even but not a multiple of 4, so the 16-bit check passes and the 32-bit one must
    // refuse it.
    QTest::newRow("n64 order, not whole 32-bit words")
        << to_order(make_rom(4096, "NTST"), RomOrder::LittleEndian).left(4094) << "32-bit";
    // One word above the limit of 4096 that the test passes in. The size is even, so the limit is
    // what refuses it.
    QTest::newRow("too big") << QByteArray(4098, '\x80') << "more than";
}

void TestDevsimModel::unusable_images() {
    QFETCH(QByteArray, image);
    QFETCH(QString, reason);
    std::vector<uint8_t> bus;
    std::string error;
    // The limit is an argument, so the size row needs only a little over 4 KiB and not an image
    // bigger than a real cartridge.
    QVERIFY(!devsim::image_to_bus_order(to_vector(image), 4096, bus, error));
    QVERIFY2(QString::fromStdString(error).contains(reason), error.c_str());
}

// Follows the stream address through reads, new CMD_READs and CMD_INIT, and then across both ends
// of the cartridge. Each read here depends on where the one before it left off, so the order of
// the steps matters.
void TestDevsimModel::stream_position() {
    MemoryTrace trace;
    const QByteArray rom = make_rom(8192, "NTST");
    const QByteArray dev = device_order(rom);
    auto d = rom_device(rom, &trace);
    QVERIFY(d);
    send(*d, sector(CMD_READ, CART_BASE + 0x400));
    QCOMPARE(read_data(*d, 1024), dev.mid(0x400, 1024));
    QCOMPARE(read_data(*d, 2048), dev.mid(0x800, 2048)); // continues where the last read ended
    send(*d, sector(CMD_READ, CART_BASE + 0x200));
    QCOMPARE(read_data(*d, 512), dev.mid(0x200, 512)); // a new CMD_READ starts over
    send(*d, sector(CMD_INIT, 0));
    // No CMD_READ comes before this read: CMD_INIT itself puts the stream back to the start of the
    // cartridge.
    QCOMPARE(read_data(*d, 512), dev.left(512));
    // Past the end of the cartridge, and below it, the bus reads 0xFF.
    send(*d, sector(CMD_READ, CART_BASE + 8192 - 512));
    const QByteArray tail = read_data(*d, 1024);
    // The read starts 512 bytes before the end of the 8 KiB image, so half of it is data and half
    // is open bus. It still returns the full 1024 bytes and is not cut short.
    QCOMPARE(tail.left(512), dev.right(512));
    QCOMPARE(tail.mid(512), QByteArray(512, '\xFF'));
    // Starts 512 bytes below the cartridge and runs into it, so the second half must be the first
    // bytes of the image.
    send(*d, sector(CMD_READ, CART_BASE - 512));
    const QByteArray below = read_data(*d, 1024);
    QCOMPARE(below.left(512), QByteArray(512, '\xFF'));
    QCOMPARE(below.mid(512), dev.left(512));
    // Reads are traced with what they returned.
    const auto reads = trace.events("read");
    // Six calls of read_data came before this. Index 1 is the 2048-byte read that continued from
    // the first.
    QCOMPARE(reads.size(), 6);
    QCOMPARE(reads[1].value("file").toString(), QString("DUMP.ROM"));
    QCOMPARE(reads[1].value("count").toInt(), 2048);
    QCOMPARE(reads[1].value("returned").toInt(), 2048);
    // The data window is never smaller than one 128 KiB chunk.
    QCOMPARE(d->window_size(Window::Data), quint64(128 * 1024));
}

void TestDevsimModel::read_word_and_key() {
    MemoryTrace trace;
    const QByteArray rom = make_rom(4096, "NTST");
    auto d = rom_device(rom, &trace);
    // Low byte first; A0 is not decoded.
    QCOMPARE(bus_read(*d, CART_BASE), 0x8037);
    // An odd address gives the same word as the even one below it. The bytes 80 37 read as 0x8037,
    // and the next word, 12 40, as 0x1240.
    QCOMPARE(bus_read(*d, CART_BASE + 1), 0x8037);
    QCOMPARE(bus_read(*d, CART_BASE + 2), 0x1240);
    QCOMPARE(trace.events("word").last().value("value").toInt(), 0x1240);

    send(*d, sector(CMD_GET_KEY, 0));
    // The constructor copies the 8 bytes. That matters because the next command writes its reply
    // into the same window.
    const QByteArray first(reinterpret_cast<const char *>(d->status_window()), 8);
    send(*d, sector(CMD_GET_KEY, 0));
    const QByteArray second(reinterpret_cast<const char *>(d->status_window()), 8);
    QVERIFY2(first != second, "every CMD_GET_KEY hands out a fresh key");
    uint8_t window[2048];
    // The expected value is a long because read_window returns one, and QCOMPARE accepts only two
    // values of the same type.
    QCOMPARE(d->read_window(Window::Status, window, sizeof window, 0, true), 2048L);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(window), 8), second);
    // The firmware string sits at 0x8000 and begins "N64".
    QCOMPARE(d->read_window(Window::Status, window, 1024, 0x8000, true), 1024L);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(window), 16),
             QByteArray("N64 DEVSIM V1.00"));
}

// Plaintext and ciphertext are written as published and turned into device order by wire in the
// test. The keys are used as they stand, so the rows also fix the byte order of the key.
void TestDevsimModel::blowfish_vectors_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // Published Blowfish test vectors (big-endian hex).
    QTest::newRow("zero") << QByteArray("0000000000000000") << QByteArray("0000000000000000")
                          << QByteArray("4EF997456198DD78");
    QTest::newRow("ones") << QByteArray("FFFFFFFFFFFFFFFF") << QByteArray("FFFFFFFFFFFFFFFF")
                          << QByteArray("51866FD5B85ECB8A");
    QTest::newRow("3000") << QByteArray("3000000000000000") << QByteArray("1000000000000001")
                          << QByteArray("7D856F9A613063F2");
    QTest::newRow("0123") << QByteArray("0123456789ABCDEF") << QByteArray("1111111111111111")
                          << QByteArray("61F9C3802281B096");
    QTest::newRow("FEDC") << QByteArray("FEDCBA9876543210") << QByteArray("0123456789ABCDEF")
                          << QByteArray("0ACEAB0FC6A0A28D");
    // A key libgcrypt calls weak (two S-box entries alike); the device may
    // hand one out. The program's cipher gives the same block (device_cipher).
    QTest::newRow("weak key") << QByteArray("A85586F6591867A1") << QByteArray("0000000000000000")
                              << QByteArray("D2671AED213C7A41");
}

void TestDevsimModel::blowfish_vectors() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    // A decipher of its own, without a device, so a failure here points at the cipher and not at
    // the program command. Only deciphering is tested, in place on one 8-byte block.
    devsim::PayloadDecipher decipher;
    const QByteArray k = QByteArray::fromHex(key);
    decipher.set_key(reinterpret_cast<const uint8_t *>(k.constData()));
    QByteArray block = wire(cipher);
    decipher.decipher_block(reinterpret_cast<uint8_t *>(block.data()));
    QCOMPARE(block.toHex().toUpper(), wire(plain).toHex().toUpper());
}

void TestDevsimModel::program_deciphers_and_only_clears_bits() {
    MemoryTrace trace;
    auto d = flash_device(small_flash(), &trace);
    // The key must be set before the first program command, because that command deciphers with
    // the key handed out last.
    fixed_key(*d, QByteArray::fromHex("0123456789ABCDEF"));
    // First block enciphered (published vector), the rest plain.
    QByteArray payload = wire("61F9C3802281B096") + QByteArray(472, '\x5A');
    // 480 bytes in all, 8 enciphered and 472 plain. The device deciphers only the first block, so
    // the rest must reach the cells unchanged.
    send(*d, program_sector(CMD_PROGRAM_BUFFERED, CART_BASE + 0x1000, payload));
    QByteArray expected = wire("1111111111111111") + QByteArray(472, '\x5A');
    send(*d, sector(CMD_READ, CART_BASE + 0x1000));
    QCOMPARE(read_data(*d, 512).left(480), expected);

    // Programming again can only clear more bits: 0x5A AND 0x0F = 0x0A.
    QByteArray second = wire("61F9C3802281B096") + QByteArray(492, '\x0F');
    // Same address and same first block, but 500 bytes, 20 more than before. The first 8 bytes are
    // combined with themselves and stay the same, and the last 20 fall on cells that are still
    // erased.
    send(*d, program_sector(CMD_PROGRAM, CART_BASE + 0x1000, second));
    send(*d, sector(CMD_READ, CART_BASE + 0x1000));
    const QByteArray got = read_data(*d, 1024);
    QCOMPARE(got.left(8), wire("1111111111111111"));
    QCOMPARE(got.mid(8, 472), QByteArray(472, '\x0A'));
    QCOMPARE(got.mid(480, 20), QByteArray(20, '\x0F')); // erased cells took the plain bytes
    QCOMPARE(got.mid(500, 12), QByteArray(12, '\xFF')); // untouched past the length
    // A refused program command is traced as ignored, so an empty list shows that both were
    // accepted.
    QCOMPARE(trace.events("ignored").size(), 0);
}

// A random key libgcrypt calls weak is a key like any other: CMD_GET_KEY
// hands it out and the program commands that follow decipher with it.
void TestDevsimModel::weak_key_is_handed_out_and_used() {
    MemoryTrace trace;
    auto d = flash_device(small_flash(), &trace);
    const QByteArray weak = QByteArray::fromHex("A85586F6591867A1");
    fixed_key(*d, weak);
    // The handed-out key is compared first, so a later mismatch must come from the deciphering and
    // not from a replaced key.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(d->status_window()), 8), weak);
    const QByteArray rest = QByteArray(492, '\x3C');
    send(*d, program_sector(CMD_PROGRAM, CART_BASE + 0x2000, wire("D2671AED213C7A41") + rest));
    send(*d, sector(CMD_READ, CART_BASE + 0x2000));
    QCOMPARE(read_data(*d, 512).left(500).toHex(), (QByteArray(8, '\0') + rest).toHex());
    QCOMPARE(trace.events("ignored").size(), 0);
}

void TestDevsimModel::rom_ignores_writes_and_autoselect() {
    MemoryTrace trace;
    const QByteArray rom = make_rom(4096, "NTST");
    auto d = rom_device(rom, &trace);
    // With the all-zero key and the block sent below, an accepted program command would clear 108
    // bytes, which the last comparison would show.
    fixed_key(*d, QByteArray(8, '\0'));
    unlock(*d);
    bus_write(*d, CART_BASE + 0xAAA, 0x90);
    send(*d, sector(CMD_READ, CART_BASE));
    QCOMPARE(read_data(*d, 2048), device_order(rom).left(2048)); // ROM data, not an ID
    chip_erase(*d);
    send(*d,
         program_sector(CMD_PROGRAM, CART_BASE, wire("4EF997456198DD78") + QByteArray(100, '\0')));
    send(*d, sector(CMD_READ, CART_BASE));
    QCOMPARE(read_data(*d, 4096), device_order(rom));
    // Only the program command is traced as ignored. The nine word writes before it, three for
    // autoselect and six for the chip erase, leave no such event.
    QCOMPARE(trace.events("ignored").size(), 1);
}

void TestDevsimModel::unlock_cycles_data() {
    QTest::addColumn<QVector<quint32>>("addresses");
    QTest::addColumn<bool>("identifies");
    // a1 is word 0x555 and a2 word 0x2AA once the lowest address bit is dropped. That is why byte
    // 0x554 also works for the second cycle, and why word numbers used as byte addresses fail:
    // byte 0x555 selects word 0x2AA.
    const quint32 a1 = CART_BASE + 0xAAA, a2 = CART_BASE + 0x555;
    QTest::newRow("proper") << QVector<quint32>{a1, a2, a1} << true;
    QTest::newRow("second cycle at the even byte 0x554")
        << QVector<quint32>{a1, CART_BASE + 0x554, a1} << true;
    QTest::newRow("first cycle at byte 0x555") << QVector<quint32>{a2, a2, a1} << false;
    QTest::newRow("second cycle at byte 0xAAA") << QVector<quint32>{a1, a1, a1} << false;
    QTest::newRow("command at byte 0x555") << QVector<quint32>{a1, a2, a2} << false;
    QTest::newRow("addresses swapped") << QVector<quint32>{a2, a1, a1} << false;
    QTest::newRow("word instead of byte addresses")
        << QVector<quint32>{CART_BASE + 0x555, CART_BASE + 0x2AA, CART_BASE + 0x555} << false;
}

void TestDevsimModel::unlock_cycles() {
    QFETCH(QVector<quint32>, addresses);
    QFETCH(bool, identifies);
    // Filled with 0x33, so a sequence that was not accepted reads 0x3333, which is neither of the
    // two ID words.
    auto d = flash_device(small_flash(), nullptr, QByteArray(64, '\x33'));
    const quint16 data[3] = {0xAA, 0x55, 0x90};
    // The data values are right in each row. Only the addresses differ, so they alone decide the
    // result.
    for (int i = 0; i < 3; ++i)
        bus_write(*d, addresses[i], data[i]);
    QCOMPARE(bus_read(*d, CART_BASE), identifies ? 0x0001 : 0x3333);
    QCOMPARE(bus_read(*d, CART_BASE + 2), identifies ? 0x227E : 0x3333);
}

void TestDevsimModel::autoselect_density_words_data() {
    QTest::addColumn<quint32>("chip");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<quint64>("sector_size");
    QTest::addColumn<QByteArray>("words"); // bytes 28-31 of the ID block
    // Typed constants, because each value put into a row must have exactly the type its column was
    // declared with.
    const quint64 mib = 1024 * 1024;
    const quint64 k128 = 128 * 1024;
    const quint64 k64 = 64 * 1024;
    // The expected bytes are in bus order, low byte first: 21 22 01 22 are the words 0x2221 and
    // 0x2201. Between the sizes only the first word changes, and zeros mean the chip names no
    // density. The product binds tighter than the stream operator, so 16 * mib is one cell.
    QTest::newRow("227E, 16 MiB") << 0x227E0001u << 16 * mib << k128
                                  << QByteArray::fromHex("21220122");
    QTest::newRow("227E, 32 MiB") << 0x227E0001u << 32 * mib << k128
                                  << QByteArray::fromHex("22220122");
    QTest::newRow("227E, 64 MiB") << 0x227E0001u << 64 * mib << k128
                                  << QByteArray::fromHex("23220122");
    QTest::newRow("227E, 8 MiB, 64 KiB sectors")
        << 0x227E0001u << 8 * mib << k64 << QByteArray::fromHex("0c220122");
    QTest::newRow("227E, 8 MiB, 128 KiB sectors: no such part")
        << 0x227E0001u << 8 * mib << k128 << QByteArray(4, '\0');
    QTest::newRow("other chip, 8 MiB, 64 KiB sectors")
        << 0x22C900C2u << 8 * mib << k64 << QByteArray(4, '\0');
    QTest::newRow("other chip, 16 MiB") << 0x22C900C2u << 16 * mib << k128 << QByteArray(4, '\0');
}

void TestDevsimModel::autoselect_density_words() {
    QFETCH(quint32, chip);
    QFETCH(quint64, size);
    QFETCH(quint64, sector_size);
    QFETCH(QByteArray, words);
    devsim::FlashConfig f = small_flash();
    f.chip_id = chip;
    f.size = size;
    f.sector_size = sector_size;
    // No preload, so not even the 64 MiB row has to build an image. The ID block does not depend
    // on what the cells hold.
    auto d = flash_device(f, nullptr, QByteArray());
    unlock(*d);
    bus_write(*d, CART_BASE + 0xAAA, 0x90);
    send(*d, sector(CMD_READ, CART_BASE));
    const QByteArray id = read_data(*d, 2048);
    QCOMPARE(id.mid(28, 4), words);
    // The block is 16 words, or 32 bytes, so its second copy has the density words at bytes 60 to
    // 63.
    QCOMPARE(id.mid(32 + 28, 4), words); // with the rest, every 16 words
}

void TestDevsimModel::autoselect_block_and_reset() {
    // Two different IDs, so the block cannot pass by being hard-coded. The preload of 0x5A makes
    // normal data easy to tell from both.
    for (quint32 chip : {0x227E0001u, 0x22C900C2u}) {
        devsim::FlashConfig f = small_flash();
        f.chip_id = chip;
        auto d = flash_device(f, nullptr, QByteArray(4096, '\x5A'));
        unlock(*d);
        bus_write(*d, CART_BASE + 0xAAA, 0x90);
        send(*d, sector(CMD_READ, CART_BASE));
        const QByteArray id = read_data(*d, 2048);
        // The low half of chip_id comes first, and each word low byte first: 0x227E0001 is read as
        // 01 00 7E 22.
        QCOMPARE(id.left(4), bytes({int(chip & 0xFF), int((chip >> 8) & 0xFF),
                                    int((chip >> 16) & 0xFF), int(chip >> 24)}));
        QCOMPARE(id.mid(32, 8), id.left(8)); // repeats every 16 words
        // Words 14 and 15: the 0x227E family names its density (the small
        // flash of these tests is no size the family has, so nothing).
        QCOMPARE(id.mid(28, 4), QByteArray(4, '\0'));
        // Programming is refused in autoselect mode.
        send(*d, program_sector(CMD_PROGRAM, CART_BASE, QByteArray(100, '\0')));
        // Reset with the unlock cycles, as the identification sequence ends.
        unlock(*d);
        bus_write(*d, CART_BASE, 0xF0);
        // Checks two things: the chip is back to reading its cells, and the zeros sent in
        // autoselect mode were not programmed into them.
        QCOMPARE(bus_read(*d, CART_BASE), 0x5A5A);
        // And the lone reset write, as the chip erase begins.
        unlock(*d);
        bus_write(*d, CART_BASE + 0xAAA, 0x90);
        // Makes sure the chip is in autoselect mode again. Without this the last check could pass
        // on a chip that had never left normal reading.
        QCOMPARE(bus_read(*d, CART_BASE), int(chip & 0xFFFF));
        bus_write(*d, CART_BASE, 0xF0);
        QCOMPARE(bus_read(*d, CART_BASE), 0x5A5A);
    }
}

void TestDevsimModel::chip_erase_status_and_result() {
    MemoryTrace trace;
    devsim::FlashConfig f = small_flash();
    f.erase_polls = 5;
    // The chip starts as all zeros, so each 0xFF read later must come from the erase.
    auto d = flash_device(f, &trace, QByteArray(f.size, '\0'));
    chip_erase(*d);
    int previous = -1;
    // With erase_polls at 5, exactly five reads give status, and the sixth, after the loop, gives
    // the erased word.
    for (int poll = 0; poll < 5; ++poll) {
        const int status = bus_read(*d, CART_BASE);
        QVERIFY2((status & 0x80) == 0, "DQ7 reads the complement of the erased 1");
        QVERIFY2((status & 0xFF) != 0xFF, "busy status never looks erased");
        QVERIFY2((status & 0x20) == 0, "no failure");
        // A toggle needs two reads to compare, so the first poll has nothing to check. The value
        // -1 marks that no status has been read yet.
        if (previous >= 0)
            QVERIFY2(((status ^ previous) & 0x40) != 0, "DQ6 toggles on every read");
        previous = status;
    }
    QCOMPARE(bus_read(*d, CART_BASE), 0xFFFF);
    send(*d, sector(CMD_READ, CART_BASE));
    QByteArray all;
    for (int i = 0; i < 8; ++i)
        all += read_data(*d, 128 * 1024);
    QCOMPARE(all, QByteArray(int(f.size), '\xFF'));
    QCOMPARE(trace.events("erase").size(), 1);
    // The count is in bytes and must be the whole chip. It is the single erase event at this
    // point, and the check at the end of the test shows that none is added.
    QCOMPARE(trace.events("erase")[0].value("count").toInt(), int(f.size));
    // An erase sequence with a wrong unlock cycle does nothing.
    send(*d, program_sector(CMD_PROGRAM, CART_BASE,
                            QByteArray(16, '\0'))); // key unknown: garbage, but not all 1s
    // The first block was deciphered with a key the test does not know, so its value cannot be
    // predicted. It is read back here and later compared with itself.
    const int programmed = bus_read(*d, CART_BASE);
    unlock(*d);
    bus_write(*d, CART_BASE + 0xAAA, 0x80);
    bus_write(*d, CART_BASE + 0xAAA, 0xAA);
    // This is the wrong cycle: 0x55 has to go to 0xAAA's partner at 0x555. The final 0x10
    // therefore finds no valid sequence.
    bus_write(*d, CART_BASE + 0xAAA, 0x55);
    bus_write(*d, CART_BASE + 0xAAA, 0x10);
    QCOMPARE(bus_read(*d, CART_BASE), programmed);
    QCOMPARE(trace.events("erase").size(), 1);
}

// Erases the fourth of eight sectors, so there is a neighbour on each side that must keep its
// zeros.
void TestDevsimModel::sector_erase_takes_one_sector() {
    devsim::FlashConfig f = small_flash();
    f.erase_polls = 2;
    auto d = flash_device(f, nullptr, QByteArray(int(f.size), '\0'));
    const quint32 sector_at = CART_BASE + 3 * 0x20000;
    sector_erase(*d, sector_at + 0x1234); // any address inside the sector
    // With erase_polls at 2, these two reads are the busy ones and the third must already give the
    // erased word. An extra read put in between would break the test.
    const int s1 = bus_read(*d, sector_at);
    const int s2 = bus_read(*d, sector_at);
    QCOMPARE(s1 & 0x80, 0);
    QCOMPARE((s1 ^ s2) & 0x40, 0x40);
    QCOMPARE((s1 ^ s2) & 0x04, 0x04); // DQ2 toggles inside the erasing sector
    QCOMPARE(bus_read(*d, sector_at), 0xFFFF);
    // Starts one 512-byte block before the sector and ends one after it, so a single read shows
    // both borders. An erase of the wrong size or alignment would change a zero block or leave
    // part of the middle at zero.
    send(*d, sector(CMD_READ, sector_at - 512));
    const QByteArray around = read_data(*d, 512 + 0x20000 + 512);
    QCOMPARE(around.left(512), QByteArray(512, '\0'));
    QCOMPARE(around.mid(512, 0x20000), QByteArray(0x20000, '\xFF'));
    QCOMPARE(around.right(512), QByteArray(512, '\0'));
}

void TestDevsimModel::erase_by_time() {
    devsim::FlashConfig f = small_flash();
    // A count of -1 turns off ending by number of polls, so erase_ms decides and the time is real
    // time.
    f.erase_polls = -1;
    f.erase_ms = 50;
    auto d = flash_device(f, nullptr, QByteArray(512, '\0'));
    sector_erase(*d, CART_BASE);
    // Twenty polls, far more than the three of small_flash, and all must be busy. They show that
    // polling does not finish the erase; they have to run within its 50 ms.
    for (int i = 0; i < 20; ++i)
        QCOMPARE(bus_read(*d, CART_BASE) & 0x80, 0);
    // The erase began before the loop, so 60 ms more is past its end however quickly the polls
    // ran.
    QThread::msleep(60);
    QCOMPARE(bus_read(*d, CART_BASE), 0xFFFF);
}

void TestDevsimModel::erase_faults() {
    {
        MemoryTrace trace;
        devsim::FlashConfig f = small_flash();
        f.fault_erase_never_ends = true;
        auto d = flash_device(f, &trace, QByteArray(512, '\0'));
        chip_erase(*d);
        // Goes far beyond the three polls after which this chip would normally be ready.
        for (int i = 0; i < 200; ++i)
            QCOMPARE(bus_read(*d, CART_BASE) & 0x80, 0);
        bus_write(*d, CART_BASE, 0xF0); // a reset cannot stop an embedded erase
        QCOMPARE(bus_read(*d, CART_BASE) & 0x80, 0);
        // The fault is reported once for the erase, not once for each of the busy reads.
        QCOMPARE(trace.events("fault").size(), 1);
        QCOMPARE(trace.events("fault")[0].value("fault").toString(), QString("erase_never_ends"));
    }
    {
        MemoryTrace trace;
        devsim::FlashConfig f = small_flash();
        f.fault_erase_fails = true;
        auto d = flash_device(f, &trace, QByteArray(512, '\x12'));
        sector_erase(*d, CART_BASE);
        int status = 0;
        // The chip stays busy for a few polls before it reports failure, so the loop waits for
        // DQ5. The limit of ten ends it if DQ5 never comes, and the next check then fails.
        for (int i = 0; i < 10 && !(status & 0x20); ++i)
            status = bus_read(*d, CART_BASE);
        QCOMPARE(status & 0xA0, 0x20); // DQ5 set, DQ7 still 0
        // DQ6 goes on toggling after the failure. The chip stays in this state until it is reset.
        QCOMPARE((bus_read(*d, CART_BASE) ^ status) & 0x40, 0x40);
        // A reset is accepted once the erase has failed, unlike during the endless erase above,
        // and the cells then read their old value.
        bus_write(*d, CART_BASE, 0xF0);
        QCOMPARE(bus_read(*d, CART_BASE), 0x1212); // nothing erased
        QCOMPARE(trace.events("fault")[0].value("fault").toString(), QString("erase_fails"));
    }
}

void TestDevsimModel::bad_program_fault() {
    MemoryTrace trace;
    devsim::FlashConfig f = small_flash();
    // Given as an offset from the start of the cartridge, while the trace reports the bus address,
    // CART_BASE + 0x2003.
    f.fault_bad_program = {0x2003};
    auto d = flash_device(f, &trace);
    fixed_key(*d, QByteArray(8, '\0'));
    // With the all-zero key the first block deciphers to eight zeros, so the faulty cell, byte 3
    // of the block, should become 0. Any bit left set there comes from the fault.
    const QByteArray payload = wire("4EF997456198DD78") + QByteArray(492, '\x0F');
    send(*d, program_sector(CMD_PROGRAM, CART_BASE + 0x2000, payload));
    send(*d, sector(CMD_READ, CART_BASE + 0x2000));
    QByteArray got = read_data(*d, 512);
    QVERIFY(got[3] != '\0');
    // Puts in the value the cell should have had, so that one comparison covers the other 511
    // bytes: 8 deciphered, 492 plain and 12 left erased.
    got[3] = '\0';
    QCOMPARE(got, QByteArray(8, '\0') + QByteArray(492, '\x0F') + QByteArray(12, '\xFF'));
    QCOMPARE(trace.events("fault").size(), 1);
    QCOMPARE(trace.events("fault")[0].value("addr").toDouble(), double(CART_BASE + 0x2003));
}

// Round figures, so the expected totals can be worked out by hand: 1 ms a
// transfer plus 1 us a byte, 2 us a buffered byte, 4 us a word-programmed
// byte, 100 ms a sector erase, 1 s a MiB of chip erase.
devsim::DeviceConfig round_timing(const QString &folder) {
    const QString path = folder + "/round.profile";
    QFile file(path);
    // The returned configuration has timing off, and callers check that flag before they use it.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Comment, blank line and spacing around the equals sign are mixed on purpose, so the parser
    // has to accept them all. A rate of 1 MB/s is 1 us a byte, 0.5 is 2 us and 0.25 is 4 us.
    file.write("# round figures\n"
               "usb_mb_per_s = 1\n"
               "transfer_overhead_ms=1\n"
               "program_buffered_mb_per_s=0.5\n"
               "program_word_mb_per_s=0.25\n"
               "sector_erase_ms=100\n"
               "\n"
               "chip_erase_ms_per_mib=1000\n");
    file.close();
    devsim::DeviceConfig config;
    std::string error;
    // The profile is filled in place and the success flag goes straight into timing, so a profile
    // that did not load leaves the device without a clock.
    config.timing = devsim::load_timing_profile(path.toStdString(), config.timing_profile, error);
    return config;
}

// The clock counts whole nanoseconds; the expected figures are in milliseconds.
double ms(int64_t ns) {
    return double(ns) / 1e6;
}

// Totals for checking by hand: 7.416 ms for the buffered pieces, 265.656 for the window reads,
// 124.52 for the sector erase row and 1151.728 for the chip erase row. Changing the size of a
// piece, a poll or a status read changes these sums.
void TestDevsimModel::modelled_time_adds_up_data() {
    QTest::addColumn<QString>("erase"); // none, sector or chip, polled until ready
    QTest::addColumn<int>("pieces");
    QTest::addColumn<quint16>("command");
    QTest::addColumn<int>("window_reads"); // 128 KiB each
    QTest::addColumn<double>("expected_ms");
    // A command sector: 1 + 0.512 ms. A buffered piece of 480 bytes: that and
    // 0.96 ms of programming; a word-programmed one of 500 bytes: that and 2 ms.
    // A poll: a command sector and a 1 KiB status read, 1.512 + 2.024 ms.
    // An erase is 6 command sectors; the third busy poll's command moves the
    // clock to the erase's end, then that poll's read and one more poll:
    // 9.072 + erase + 2.024 + 3.536 ms.
    QTest::newRow("buffered pieces") << "none" << 3 << CMD_PROGRAM_BUFFERED << 0 << 3 * 2.472;
    QTest::newRow("word pieces") << "none" << 2 << CMD_PROGRAM << 0 << 2 * 3.512;
    QTest::newRow("window reads") << "none" << 0 << CMD_PROGRAM << 2 << 1.512 + 2 * 132.072;
    QTest::newRow("sector erase and pieces")
        << "sector" << 4 << CMD_PROGRAM_BUFFERED << 0 << 9.072 + 100 + 5.56 + 4 * 2.472;
    QTest::newRow("chip erase of 1 MiB and a piece")
        << "chip" << 1 << CMD_PROGRAM << 1 << 9.072 + 1000 + 5.56 + 3.512 + 1.512 + 132.072;
}

void TestDevsimModel::modelled_time_adds_up() {
    QFETCH(QString, erase);
    QFETCH(int, pieces);
    QFETCH(quint16, command);
    QFETCH(int, window_reads);
    QFETCH(double, expected_ms);
    QTemporaryDir folder;
    const devsim::DeviceConfig config = round_timing(folder.path());
    QVERIFY(config.timing);
    MemoryTrace trace;
    auto d = flash_device(small_flash(), &trace, QByteArray(), config);
    if (erase != "none") {
        if (erase == "chip")
            chip_erase(*d);
        else
            sector_erase(*d, CART_BASE);
        int polls = 0;
        // Makes four reads in all: three busy, which are counted, and the one that returns the
        // erased word. The limit of ten keeps a chip that never becomes ready from hanging the
        // test.
        while (bus_read(*d, CART_BASE) != 0xFFFF && polls < 10)
            ++polls;
        QCOMPARE(polls, 3); // as many busy answers as without a clock
    }
    // The buffered command is used with 480 bytes and the word command with 500. The expected
    // times are worked out from these sizes.
    const int piece = command == CMD_PROGRAM_BUFFERED ? 480 : 500;
    for (int i = 0; i < pieces; ++i)
        send(*d, program_sector(command, CART_BASE + quint32(i * piece), QByteArray(piece, '\0')));
    // Sent only when the row reads the window, because the command itself costs 1.512 ms and the
    // other rows do not count it.
    if (window_reads > 0)
        send(*d, sector(CMD_READ, CART_BASE));
    for (int i = 0; i < window_reads; ++i)
        QCOMPARE(read_data(*d, 128 * 1024).size(), 128 * 1024);

    const devsim::ModelClock *clock = d->clock();
    QVERIFY(clock);
    // QCOMPARE on doubles allows a tiny relative difference, so the rounding in the sums of the
    // table does no harm.
    QCOMPARE(ms(clock->now_ns()), expected_ms);
    const devsim::ClockTotals &t = clock->totals();
    // Each step of the clock has to be charged to one of the kinds. If something moved the time
    // without a charge, or was charged twice, the parts would not add up to the total.
    int64_t parts = 0;
    for (int64_t ns : t.ns)
        parts += ns;
    QCOMPARE(parts, clock->now_ns());
    QCOMPARE(t.program_pieces, long(pieces));
    QCOMPARE(t.program_bytes, int64_t(pieces * piece));
    QCOMPARE(t.data_reads, long(window_reads));
    QCOMPARE(t.sector_erases, erase == "sector" ? 1L : 0L);
    QCOMPARE(t.chip_erases, erase == "chip" ? 1L : 0L);
    // The Erase charge is the jump to the erase's end on the last busy poll, so it is above zero
    // only in rows that erase.
    QCOMPARE(t.ns[int(devsim::Charge::Erase)] > 0, erase != "none");
    // This is the full modelled length of the erase. The Erase charge is smaller, because the
    // polls themselves use up part of it.
    if (erase != "none")
        QCOMPARE(trace.events("erase")[0].value("ms").toDouble(), erase == "chip" ? 1000.0 : 100.0);
    const QJsonObject report =
        QJsonDocument::fromJson(QByteArray::fromStdString(clock->report_json())).object();
    QCOMPARE(report.value("total_ms").toDouble(), expected_ms);
    QCOMPARE(report.value("program_pieces").toInt(), pieces);
    QCOMPARE(report.value("command_writes").toInt(), int(t.command_writes));
}

void TestDevsimModel::erase_busy_until_modelled_time() {
    QTemporaryDir folder;
    const devsim::DeviceConfig config = round_timing(folder.path());
    devsim::FlashConfig f = small_flash();
    f.erase_polls = -1; // no jump: every poll's own cost is all that moves the clock
    auto d = flash_device(f, nullptr, QByteArray(512, '\0'), config);
    sector_erase(*d, CART_BASE);
    // The erase runs from the end of its sixth command, which is the time now, and takes the 100
    // ms of the profile.
    const int64_t ends = d->clock()->now_ns() + 100 * 1000 * 1000;
    const int64_t command_ns = 1512 * 1000; // the poll's command sector, before the chip is read
    int busy = 0;
    for (;;) {
        // The chip is sampled after the command's cost has been added, not when the poll begins.
        // Comparing the time before the call would be 1.512 ms off and could misjudge the poll at
        // the end.
        const int64_t sampled = d->clock()->now_ns() + command_ns;
        const int word = bus_read(*d, CART_BASE);
        if (word == 0xFFFF) {
            QVERIFY2(sampled >= ends, "ready only once the modelled erase time has passed");
            break;
        }
        QCOMPARE(word & 0x80, 0);
        QVERIFY2(sampled < ends, "still busy after the modelled erase time");
        // A limit well above the expected 28, so that an erase that never ends fails the test and
        // does not hang it.
        QVERIFY(++busy < 100);
    }
    // Counting from 0, poll k samples at 1.512 + 3.536 * k ms. Poll 27 is at 96.984 and still
    // busy, poll 28 at 100.52 and ready.
    QCOMPARE(busy, 28); // 100 ms of 3.536 ms polls, the first after 1.512 ms
    QCOMPARE(d->clock()->totals().ns[int(devsim::Charge::Erase)], int64_t(0));

    // A chip that never finishes stays busy however far the clock goes, and
    // the clock never jumps for it.
    f.erase_polls = 3;
    f.fault_erase_never_ends = true;
    auto stuck = flash_device(f, nullptr, QByteArray(512, '\0'), config);
    chip_erase(*stuck);
    // At 3.536 ms each, 400 polls take the clock to about 1.4 s, past the 1000 ms that a chip
    // erase of 1 MiB should need.
    for (int i = 0; i < 400; ++i)
        QCOMPARE(bus_read(*stuck, CART_BASE) & 0x80, 0);
    QVERIFY(stuck->clock()->now_ns() > int64_t(1000) * 1000 * 1000); // past the 1 s chip erase
    QCOMPARE(stuck->clock()->totals().ns[int(devsim::Charge::Erase)], int64_t(0));
}

void TestDevsimModel::timing_profile_files_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::newRow("one figure over the typical ones")
        << QByteArray("sector_erase_ms = 750\n") << QString();
    // The bad line is the second, after a comment, so the number in the message shows that comment
    // lines are counted.
    QTest::newRow("unknown figure") << QByteArray("# x\nerase_ms=5\n") << ":2: unknown figure";
    QTest::newRow("not a number") << QByteArray("usb_mb_per_s=fast\n") << "bad value";
    QTest::newRow("negative") << QByteArray("sector_erase_ms=-1\n") << "bad value";
    // Zero is a valid number but not a valid rate, since the time for a byte is found by dividing
    // by it. It has its own message, different from the one for a negative figure.
    QTest::newRow("zero rate") << QByteArray("program_word_mb_per_s=0\n") << "above 0";
    QTest::newRow("no =") << QByteArray("sector_erase_ms 5\n") << "not key=value";
}

void TestDevsimModel::timing_profile_files() {
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    QTemporaryDir folder;
    QFile file(folder.filePath("p"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    devsim::TimingProfile profile;
    std::string why;
    const bool ok = devsim::load_timing_profile(file.fileName().toStdString(), profile, why);
    QCOMPARE(ok, error.isEmpty());
    if (!ok) {
        // Only part of the message is compared, so its wording can change as long as the key
        // phrase stays.
        QVERIFY2(QString::fromStdString(why).contains(error), why.c_str());
        return;
    }
    // A profile with nothing loaded, used as the reference: a file replaces only the figures it
    // names, and the others keep the values the caller passed in.
    const devsim::TimingProfile typical;
    QCOMPARE(profile.sector_erase_ms, 750.0);
    QCOMPARE(profile.chip_erase_ms_per_mib, typical.chip_erase_ms_per_mib);
    QCOMPARE(profile.usb_mb_per_s, typical.usb_mb_per_s);
}

void TestDevsimModel::timing_leaves_the_exchange_alone() {
    // The same traffic with and without a clock: the same answers, the same
    // trace but for the erase's modelled cost, the same cartridge.
    QTemporaryDir folder;
    devsim::DeviceConfig timed = round_timing(folder.path());
    QVERIFY(timed.timing);
    // One script for both configurations, so the two runs cannot drift apart. It returns whether
    // the device has a clock, which lets the caller check that one run was timed and the other was
    // not.
    auto run = [](const devsim::DeviceConfig &config, MemoryTrace &trace, QVector<int> &words) {
        auto d = flash_device(small_flash(), &trace, QByteArray(4096, '\x33'), config);
        fixed_key(*d, QByteArray(8, '\0'));
        sector_erase(*d, CART_BASE);
        for (int i = 0; i < 6; ++i)
            words.append(bus_read(*d, CART_BASE));
        send(*d, program_sector(CMD_PROGRAM_BUFFERED, CART_BASE, QByteArray(480, '\x0F')));
        chip_erase(*d);
        for (int i = 0; i < 6; ++i)
            words.append(bus_read(*d, CART_BASE + 2));
        send(*d, sector(CMD_READ, CART_BASE));
        const QByteArray data = read_data(*d, 4096);
        // Reduces the 4 KiB read to one number, so cartridge contents and status words can be
        // compared as one list.
        words.append(int(qChecksum(data.constData(), uint(data.size()))));
        return d->clock() != nullptr;
    };
    MemoryTrace plain_trace;
    MemoryTrace timed_trace;
    QVector<int> plain_words;
    QVector<int> timed_words;
    QVERIFY(!run(devsim::DeviceConfig{}, plain_trace, plain_words));
    QVERIFY(run(timed, timed_trace, timed_words));
    QCOMPARE(timed_words, plain_words);
    // Each erase: three busy answers, then three of the erased word.
    QCOMPARE(plain_words.count(0xFFFF), 6);
    QCOMPARE(plain_words[2] & 0x80, 0);
    // Words 0 to 2 are busy and word 3 is the first after the erase. The timed run gives the same
    // words, so its clock must reach the end of the erase after the same number of polls.
    QCOMPARE(plain_words[3], 0xFFFF);
    // Checked before the loop, which uses one index for both lists.
    QCOMPARE(timed_trace.lines.size(), plain_trace.lines.size());
    for (int i = 0; i < plain_trace.lines.size(); ++i) {
        QJsonObject line = timed_trace.lines[i];
        // Only the erase event may have an extra member. It is checked and then removed from a
        // copy, and after that the whole lines must be equal, so any other effect of the clock on
        // the trace would show.
        if (line.value("ev").toString() == "erase") {
            QVERIFY(line.contains("ms"));
            line.remove("ms");
        }
        QCOMPARE(line, plain_trace.lines[i]);
    }
}

void TestDevsimModel::window_faults() {
    const QByteArray rom = make_rom(4096, "NTST");
    uint8_t buffer[2048];
    {
        devsim::DeviceConfig c;
        c.fault_short_read_after = 2;
        auto d = rom_device(rom, nullptr, c);
        // The limit counts reads of both windows together: one data read and one status read use
        // it up, and the later reads fall short on either window.
        QCOMPARE(d->read_window(Window::Data, buffer, 2048, 0, true), 2048L);
        QCOMPARE(d->read_window(Window::Status, buffer, 1024, 0, true), 1024L);
        QCOMPARE(d->read_window(Window::Data, buffer, 2048, 0, true), 1024L);
        // A short read of a single 512-byte sector brings nothing at all, and the result is 0, not
        // an error.
        QCOMPARE(d->read_window(Window::Status, buffer, 512, 0, true), 0L);
        QCOMPARE(d->stream_address(), quint64(CART_BASE + 3072)); // advanced by what came back
    }
    {
        MemoryTrace trace;
        devsim::DeviceConfig c;
        c.fault_read_error_after = 1;
        auto d = rom_device(rom, &trace, c);
        QCOMPARE(d->read_window(Window::Data, buffer, 2048, 0, true), 2048L);
        // The error also hits the firmware string below, unlike the fault_no_status case, where
        // that string can still be read.
        QCOMPARE(d->read_window(Window::Data, buffer, 2048, 0, true), long(-EIO));
        QCOMPARE(d->read_window(Window::Status, buffer, 1024, 0x8000, true), long(-EIO));
        // The trace writes -1 for any failed read, while the caller gets the error code itself.
        QCOMPARE(trace.events("read").last().value("returned").toInt(), -1);
        QCOMPARE(trace.events("fault").size(), 2);
    }
    {
        devsim::DeviceConfig c;
        c.fault_no_status = true;
        auto d = rom_device(rom, nullptr, c);
        send(*d, sector(CMD_GET_KEY, 0));
        QCOMPARE(d->read_window(Window::Status, buffer, 2048, 0, true), long(-EIO));
        // bus_read turns the failed status read into -1, so a test can tell a missing reply from a
        // word.
        QCOMPARE(bus_read(*d, CART_BASE), -1);
        // The firmware string stays readable, so the device is still found.
        QCOMPARE(d->read_window(Window::Status, buffer, 1024, 0x8000, true), 1024L);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer), 3), QByteArray("N64"));
    }
    {
        MemoryTrace trace;
        devsim::DeviceConfig c;
        c.fault_vanish_after = 2;
        auto d = rom_device(rom, &trace, c);
        // Three different addresses, so the final stream address tells which command ran last. The
        // limit of two must stop the device within a single write.
        const QByteArray three = sector(CMD_READ, CART_BASE + 2) + sector(CMD_READ, CART_BASE + 4) +
                                 sector(CMD_READ, CART_BASE + 6);
        devsim::CommandStream stream;
        // The write as a whole is reported as failed although its first two sectors were carried
        // out.
        QVERIFY(!d->write_commands(stream, reinterpret_cast<const uint8_t *>(three.constData()),
                                   1536, 0));
        QVERIFY(d->vanished());
        QCOMPARE(d->commands_executed(), 2L);
        QCOMPARE(d->stream_address(), quint64(CART_BASE + 4));
        QCOMPARE(d->read_window(Window::Data, buffer, 512, 0, true), long(-EIO));
        // A limit of 0 means the device is already gone when it is created, and commands sent to
        // it are not counted.
        c.fault_vanish_after = 0;
        auto gone = rom_device(rom, nullptr, c);
        QVERIFY(gone->vanished());
        send(*gone, sector(CMD_READ, CART_BASE + 2));
        QCOMPARE(gone->commands_executed(), 0L);
    }
}

namespace {

// Reads count bytes of cartridge data from offset, as one window read.
QByteArray read_at(Device &d, quint32 offset, int count) {
    send(d, sector(CMD_READ, CART_BASE + offset));
    return read_data(d, count);
}

// Each byte is taken as unsigned before it is shifted, so a set top bit does not count more than
// once.
int popcount(const QByteArray &a) {
    int n = 0;
    for (char c : a)
        for (int bit = 0; bit < 8; ++bit)
            n += (quint8(c) >> bit) & 1;
    return n;
}

// A bit is set in the result where a read differs from the true data, so unchanged bytes are zero.
// The shorter length is used, and the caller checks that the size is the one it expects.
QByteArray xor_of(const QByteArray &a, const QByteArray &b) {
    QByteArray out(qMin(a.size(), b.size()), '\0');
    for (int i = 0; i < out.size(); ++i)
        out[i] = char(a[i] ^ b[i]);
    return out;
}

// The seed is always given, so the noise is the same on each run and a failure can be repeated.
devsim::DeviceConfig unstable_config(uint64_t seed,
                                     std::vector<devsim::DeviceConfig::UnstableRange> ranges) {
    devsim::DeviceConfig c;
    c.fault_seed = seed;
    c.fault_unstable = std::move(ranges);
    return c;
}

} // namespace

// A bad contact with no other fault: every re-read of the same chunk brings
// new noise, only on the bits of the mask and only inside the range; the
// trace counts the bits each read flipped; the same seed gives the same
// reads, another seed other ones.
void TestDevsimModel::unstable_noise() {
    const QByteArray rom = make_rom(64 * 1024, "NUNS");
    const QByteArray truth = device_order(rom);
    // 64 bytes on two bits each, 16 bytes on every bit, far from the first.
    const auto config = unstable_config(5, {{0x1000, 0x1040, 0x81, 0.5}, {0x3000, 0x3010}});
    MemoryTrace trace;
    auto d = rom_device(rom, &trace, config);
    QVector<QByteArray> reads;
    // Each pass sends a new CMD_READ to offset 0, so differences between the reads come from the
    // noise and not from the position.
    for (int i = 0; i < 6; ++i)
        reads << read_at(*d, 0, 0x4000);
    const auto unstable = trace.events("fault");
    QCOMPARE(unstable.size(), 12); // one line per range per read
    for (int i = 0; i < reads.size(); ++i) {
        const QByteArray noise = xor_of(reads[i], truth.left(0x4000));
        QCOMPARE(noise.size(), 0x4000);
        // Checks each byte against the mask for its place; outside both ranges the mask is 0, so
        // no bit may differ. The ranges leave out their end: 0x1040 and 0x3010 are already stable.
        for (int at = 0; at < noise.size(); ++at) {
            const bool in_first = at >= 0x1000 && at < 0x1040;
            const bool in_second = at >= 0x3000 && at < 0x3010;
            const int allowed = in_first ? 0x81 : in_second ? 0xFF : 0;
            QVERIFY2((quint8(noise[at]) & ~allowed) == 0, qPrintable(QString::number(at, 16)));
        }
        // 128 and 128 bits at random: neither range reads its true bytes.
        QVERIFY(noise.mid(0x1000, 0x40).count('\0') < 0x40);
        QVERIFY(noise.mid(0x3000, 0x10).count('\0') < 0x10);
        // Each read adds two events, in the order of the ranges, so read i has events 2 * i and 2
        // * i + 1.
        const QJsonObject first = unstable[2 * i], second = unstable[2 * i + 1];
        QCOMPARE(first.value("fault").toString(), QString("unstable"));
        QCOMPARE(first.value("offset").toInt(), 0x1000);
        QCOMPARE(first.value("count").toInt(), 0x40);
        // Counted independently from the difference to the true data, so the number in the trace
        // must be what really reached the caller.
        QCOMPARE(first.value("flipped").toInt(), popcount(noise.mid(0x1000, 0x40)));
        QCOMPARE(second.value("offset").toInt(), 0x3000);
        QCOMPARE(second.value("flipped").toInt(), popcount(noise.mid(0x3000, 0x10)));
        for (int j = 0; j < i; ++j)
            QVERIFY2(reads[i] != reads[j], qPrintable(QStringLiteral("%1 %2").arg(i).arg(j)));
    }
    // A read that begins elsewhere and ends inside a range is disturbed only
    // where it overlaps it.
    const QByteArray tail = read_at(*d, 0x2FF0, 0x200);
    // The read runs from 0x2FF0 to 0x31F0. Its first 16 bytes lie before the second range and must
    // be true, and the event covers the 16 bytes of that range, not the 512 of the read.
    QCOMPARE(tail.left(0x10), truth.mid(0x2FF0, 0x10));
    QCOMPARE(trace.events("fault").last().value("offset").toInt(), 0x3000);
    QCOMPARE(trace.events("fault").last().value("count").toInt(), 0x10);

    // The same seed, the same reads; another seed, other noise.
    auto same = rom_device(rom, nullptr, config);
    auto other = rom_device(rom, nullptr, unstable_config(6, config.fault_unstable));
    // Both devices are new and are read in the same order as the first one. The noise depends on
    // the reads made before, so an extra read in this loop would make the comparison fail.
    for (int i = 0; i < reads.size(); ++i) {
        QCOMPARE(read_at(*same, 0, 0x4000), reads[i]);
        QVERIFY(read_at(*other, 0, 0x4000) != reads[i]);
    }
}

void TestDevsimModel::unstable_bit_rates_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("least"); // of 2000 reads, how many at least and at most read the
    QTest::addColumn<int>("most");  // bit flipped (about 4.5 standard deviations either side)
    // At 0.5 the mean of 2000 reads is 1000 and the standard deviation about 22. At 0.03 they are
    // 60 and about 7.6. The limits follow from these, so they must be worked out again if the
    // number of reads changes.
    QTest::newRow("floating bit, 0.5") << 0.5 << 900 << 1100;
    QTest::newRow("weak bit, 0.03") << 0.03 << 25 << 95;
}

// One bit of one byte, read 2000 times: it reads flipped at about its rate,
// and no other bit ever moves. A floating bit reads both values about half
// and half; a weak one reads its true value in most reads, so a majority of
// reads repairs it.
void TestDevsimModel::unstable_bit_rates() {
    QFETCH(double, rate);
    QFETCH(int, least);
    QFETCH(int, most);
    const QByteArray rom = make_rom(4096, "NUNS");
    const QByteArray truth = device_order(rom);
    // The range is the single byte 0x200 and the mask the single bit 0x10. With the seed fixed at
    // 11 the count is the same on each run, so the test either always passes or always fails.
    auto d = rom_device(rom, nullptr, unstable_config(11, {{0x200, 0x201, 0x10, rate}}));
    int flipped = 0;
    for (int i = 0; i < 2000; ++i) {
        const QByteArray noise = xor_of(read_at(*d, 0, 1024), truth.left(1024));
        // Of the 1024 bytes, the 512 before the unstable one and the 511 after it must match the
        // true data.
        QVERIFY(noise.left(0x200).count('\0') == 0x200 && noise.mid(0x201).count('\0') == 0x1FF);
        QVERIFY(noise[0x200] == 0 || noise[0x200] == 0x10);
        flipped += noise[0x200] != 0;
    }
    QVERIFY2(flipped >= least && flipped <= most, qPrintable(QString::number(flipped)));
}

void TestDevsimModel::direct_reads_must_be_aligned() {
    auto d = rom_device(make_rom(4096, "NTST"), nullptr);
    uint8_t buffer[2048];
    // The first refusal is for the count and the second for the offset. Each must be a multiple of
    // 512 when o_direct is set.
    QCOMPARE(d->read_window(Window::Data, buffer, 100, 0, true), long(-EINVAL));
    QCOMPARE(d->read_window(Window::Status, buffer, 512, 100, true), long(-EINVAL));
    QCOMPARE(d->stream_address(), quint64(CART_BASE)); // a refused read takes nothing
    // The same count of 100 is accepted without o_direct, so the rule belongs to direct reads and
    // not to the window.
    QCOMPARE(d->read_window(Window::Data, buffer, 100, 0, false), 100L);
    // Past the end of the file there is nothing.
    QCOMPARE(d->read_window(Window::Status, buffer, 512, devsim::STATUS_WINDOW_SIZE, true), 0L);
}

// Each row is a full argument list without the program name. The text in the second column must
// appear in the error message, so it also checks that the message names the option at fault.
void TestDevsimModel::command_line_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::newRow("plain") << QStringList{"/mnt"} << QString();
    // Mixes both ways of giving a value, separate and with an equals sign, and gives one option
    // twice to show that its values are collected. Of the two addresses one is on the bus and one
    // is an offset.
    QTest::newRow("everything") << QStringList{"--flash",
                                               "--chip-id",
                                               "0x22C900C2",
                                               "--flash-size",
                                               "32M",
                                               "--sector-size=64K",
                                               "--erase-polls",
                                               "7",
                                               "--label",
                                               "GENX",
                                               "--fault-bad-program",
                                               "0x10000010",
                                               "--fault-bad-program",
                                               "0x20",
                                               "--read-delay-ms",
                                               "30",
                                               "/mnt"}
                                << QString();
    QTest::newRow("unknown option") << QStringList{"--fast", "/mnt"} << "unknown option --fast";
    QTest::newRow("no mount point") << QStringList{"--flash"} << "no mount point";
    QTest::newRow("two mount points") << QStringList{"/a", "/b"} << "more than one";
    QTest::newRow("missing value") << QStringList{"/mnt", "--rom"} << "needs a value";
    // Nine hex digits, more than fit into 32 bits. It must be refused and not cut down to its low
    // part.
    QTest::newRow("bad chip id") << QStringList{"--chip-id", "0x1FFFFFFFF", "/mnt"} << "--chip-id";
    QTest::newRow("negative count")
        << QStringList{"--fault-vanish-after", "-1", "/mnt"} << "--fault-vanish-after";
    QTest::newRow("flash too big") << QStringList{"--flash-size", "128M", "/mnt"} << "--flash-size";
    QTest::newRow("sector does not divide")
        << QStringList{"--sector-size", "96K", "/mnt"} << "--sector-size";
    QTest::newRow("label with =") << QStringList{"--label", "A=B", "/mnt"} << "--label";
    QTest::newRow("flag with value") << QStringList{"--flash=1", "/mnt"} << "takes no value";
    QTest::newRow("timing") << QStringList{"--timing", "typical", "--timing-report", "r.json",
                                           "/mnt"}
                            << QString();
    QTest::newRow("timing off") << QStringList{"--timing=off", "/mnt"} << QString();
    QTest::newRow("timing profile missing")
        << QStringList{"--timing", "/nonexistent/profile", "/mnt"} << "timing profile";
    QTest::newRow("report without timing")
        << QStringList{"--timing-report", "r.json", "/mnt"} << "needs --timing";
    QTest::newRow("timing and erase-ms")
        << QStringList{"--timing", "typical", "--erase-ms", "5", "/mnt"} << "--erase-ms";
    QTest::newRow("unstable") << QStringList{"--fault-unstable",
                                             "0x10000020:4",
                                             "--fault-unstable",
                                             "0x100:2K:0x81",
                                             "--fault-unstable=0:1:16:0.03",
                                             "/mnt"}
                              << QString();
    // One fault each: no length, zero length, an empty mask, a zero mask, a mask over one byte, a
    // zero rate, a rate above 0.5, a rate that is no number, a fifth field, and a start that is no
    // number.
    for (const char *bad :
         {"0x20", "0x20:0", "0x20:4:", "0x20:4:0:0.5", "0x20:4:256", "0x20:4:0xFF:0",
          "0x20:4:0xFF:0.6", "0x20:4:0xFF:nan", "0x20:4:0xFF:0.5:1", "x:4"})
        QTest::newRow(qPrintable(QStringLiteral("unstable %1").arg(bad)))
            << QStringList{"--fault-unstable", bad, "/mnt"} << "--fault-unstable";
}

void TestDevsimModel::command_line() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    // Holds the bytes that argv points into, beginning with the program name as argv[0]. It is
    // filled completely before the first pointer is taken, because appending could move its
    // elements.
    QVector<QByteArray> storage{"molvane-devsim"};
    for (const QString &a : args)
        storage.append(a.toUtf8());
    std::vector<const char *> argv;
    for (const QByteArray &s : storage)
        argv.push_back(s.constData());
    devsim::Options o;
    std::string why;
    const bool ok = devsim::parse_options(int(argv.size()), argv.data(), o, why);
    QCOMPARE(ok, error.isEmpty());
    if (!ok) {
        QVERIFY2(QString::fromStdString(why).contains(error), why.c_str());
        return;
    }
    QCOMPARE(QString::fromStdString(o.mountpoint), QString("/mnt"));
    // The row's name picks the extra checks. A row that is renamed here or in the table falls
    // through to the last branch, which expects default settings.
    if (QTest::currentDataTag() == QLatin1String("everything")) {
        QVERIFY(o.flash);
        QCOMPARE(o.flash_config.chip_id, 0x22C900C2u);
        QCOMPARE(o.flash_config.size, quint64(32 * 1024 * 1024));
        QCOMPARE(o.flash_config.sector_size, quint64(64 * 1024));
        QCOMPARE(o.flash_config.erase_polls, 7L);
        QCOMPARE(QString::fromStdString(o.label), QString("GENX"));
        // The bus address 0x10000010 is stored as offset 0x10, next to the plain offset 0x20, so
        // both notations end up in one form.
        QCOMPARE(o.flash_config.fault_bad_program, (std::set<uint64_t>{0x10, 0x20}));
        QCOMPARE(o.read_delay_ms, 30L);
    } else if (QTest::currentDataTag() == QLatin1String("unstable")) {
        // A bus address or an offset; the mask and the rate default to every
        // bit at random.
        const auto &u = o.device.fault_unstable;
        QCOMPARE(u.size(), size_t(3));
        // The bus address 0x10000020 with length 4 becomes the offsets 0x20 up to but not
        // including 0x24.
        QCOMPARE(u[0].from, quint64(0x20));
        QCOMPARE(u[0].to, quint64(0x24));
        QCOMPARE(u[0].mask, quint8(0xFF));
        QCOMPARE(u[0].rate, 0.5);
        QCOMPARE(u[1].from, quint64(0x100));
        QCOMPARE(u[1].to, quint64(0x100 + 2048));
        QCOMPARE(u[1].mask, quint8(0x81));
        QCOMPARE(u[1].rate, 0.5);
        QCOMPARE(u[2].to, quint64(1));
        // The mask was given as 16 without a prefix and is read as decimal, so it is the single
        // bit 0x10.
        QCOMPARE(u[2].mask, quint8(16));
        QCOMPARE(u[2].rate, 0.03);
    } else if (QTest::currentDataTag() == QLatin1String("timing")) {
        QVERIFY(o.device.timing);
        // Choosing "typical" gives the same figure as a profile created with its defaults.
        QCOMPARE(o.device.timing_profile.sector_erase_ms, devsim::TimingProfile{}.sector_erase_ms);
        QCOMPARE(QString::fromStdString(o.timing_report_path), QString("r.json"));
    } else {
        // Reached by the plain row and by the one with timing switched off, so both must leave the
        // same defaults.
        QVERIFY(!o.device.timing);
        QCOMPARE(o.flash_config.chip_id, 0x227E0001u);
        QCOMPARE(QString::fromStdString(o.label), QString("N64SIM"));
    }
}

// Runs the tests on a core application without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestDevsimModel)
#include "tst_devsim_model.moc"
