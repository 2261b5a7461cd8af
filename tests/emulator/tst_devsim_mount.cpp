// molvane-devsim through a real FUSE mount: what programs see through
// open/read/write/fsync, the page cache rules, every fault switch, --save,
// the command line and the signals that end it.
#include "devsim_fixture.h"
#include "devsim_test_util.h"
#include "rom_image.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gcrypt.h>
#include <memory>
#include <unistd.h>

using namespace devsim_test;

namespace {

// One transfer unit: it equals dd's bs=128K below, and cutting it into 480-byte pieces gives 273
// full ones and a last one of 32 bytes (273 * 480 = 131040).
constexpr int CHUNK = 128 * 1024;

// Creates/truncates the mailbox, writes everything in one call, fsyncs and
// closes, as the program does. 0 on success, otherwise the failing errno.
int send_sectors(const QString &file, const QByteArray &bytes) {
    // Opened without O_DIRECT, so the caller's buffer and length need no alignment here, unlike in
    // read_file_at.
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    // The first failure is the one reported: fsync still runs after a failed write, but its errno
    // is stored only when err is still 0. A short write sets no errno, so it is turned into EIO.
    int err = 0;
    const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
    if (n < 0)
        err = errno;
    else if (n != bytes.size())
        err = EIO;
    if (::fsync(fd) != 0 && err == 0)
        err = errno;
    ::close(fd);
    return err;
}

// Outcome of one read. A failed open or pread leaves data empty and error set; end of file also
// leaves data empty, but with error 0, so callers that care must look at both.
struct ReadResult {
    QByteArray data;
    int error = 0; // errno of a failed open or read
};

// Opens the file anew and makes a single pread, with no loop for the rest, so a short answer from
// the device shows up as a short data array. O_DIRECT is the default because a buffered read may
// be served from the page cache, as page_cache_is_kept shows.
ReadResult read_file_at(const QString &file, qint64 offset, int count, bool o_direct = true) {
    ReadResult r;
    const int fd = ::open(QFile::encodeName(file).constData(),
                          O_RDONLY | O_CLOEXEC | (o_direct ? O_DIRECT : 0));
    if (fd < 0) {
        r.error = errno;
        return r;
    }
    // aligned_alloc wants a size that is a multiple of the alignment, so the buffer is rounded up:
    // 100 and 1024 both become 4096, while 131072 stays as it is. The pread below still gets the
    // unrounded count, which is what lets misaligned_direct_reads_fail send a length of 100.
    const size_t room = (size_t(count) + 4095) / 4096 * 4096;
    // O_DIRECT needs an aligned buffer, which a QByteArray does not promise. The bytes are copied
    // into the result before free runs at the end of the function.
    std::unique_ptr<void, decltype(&std::free)> buffer(std::aligned_alloc(4096, room), &std::free);
    const ssize_t n = ::pread(fd, buffer.get(), size_t(count), offset);
    if (n < 0)
        r.error = errno;
    else
        r.data = QByteArray(static_cast<const char *>(buffer.get()), int(n));
    ::close(fd);
    return r;
}

// Reads one 16-bit word by a command through the mailbox and a read of the reply. Returns 0 to
// 0xFFFF, -2 if the command could not be sent and -1 if the reply failed or was shorter than two
// bytes. Each call sends a new command, so consecutive calls during an erase see consecutive
// status values.
int read_word_through(const DevsimMount &m, quint32 address) {
    if (send_sectors(m.path("CMD.CMD"), sector(CMD_READ_WORD, address, 2)) != 0)
        return -2;
    // The reply is two bytes, but a direct read of two bytes would be refused for its length, so
    // 1024 are asked for.
    const ReadResult r = read_file_at(m.path("VARDELIN.DMP"), 0, 1024);
    if (r.error || r.data.size() < 2)
        return -1;
    // Low byte first: the reply bytes 37 80 give 0x8037.
    return quint8(r.data[0]) | (quint8(r.data[1]) << 8);
}

// Sends each write in its own open, write, fsync and close, in list order, which matters for flash
// command sequences. Stops at the first failure and returns its errno, so later writes are not
// sent; an empty list gives 0.
int write_words(const DevsimMount &m, const QVector<QPair<quint32, quint16>> &writes) {
    for (const auto &w : writes)
        if (int err = send_sectors(m.path("CMD.CMD"), write_word_sector(w.first, w.second)))
            return err;
    return 0;
}

// Addresses of the two flash unlock cycles: erase_faults writes 0xAA to A1 and then 0x55 to A2,
// twice, before the final 0x30.
const quint32 A1 = CART_BASE + 0xAAA;
const quint32 A2 = CART_BASE + 0x555;

// Looks the path up in the kernel's own mount table instead of asking the file system. The path
// has to be written as the kernel lists it, absolute and without blanks, which mountinfo escapes.
bool is_mounted(const QString &path) {
    QFile f("/proc/self/mountinfo");
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The surrounding blanks make this match a whole field, so /tmp/a/mnt is not found in a line
    // about /tmp/a/mnt2.
    return f.readAll().contains((QLatin1Char(' ') + path + QLatin1Char(' ')).toUtf8());
}

// Filters trace lines by their "ev" field and keeps their order, so index 0 is the earliest event
// of that kind.
QVector<QJsonObject> only(const QVector<QJsonObject> &lines, const QString &ev) {
    QVector<QJsonObject> out;
    for (const QJsonObject &o : lines)
        if (o.value("ev").toString() == ev)
            out.append(o);
    return out;
}

// Enciphers the first 8 bytes of data with standard Blowfish under key,
// each 32-bit half taken least significant byte first.
bool encipher_head(const QByteArray &key, QByteArray &data) {
    // libgcrypt requires this call before its other functions; it also returns null when the
    // library is older than the header. Secure memory has to be disabled before initialisation is
    // declared finished. Callers must pass a key and data of at least 8 bytes each, since both are
    // read to that length without a check.
    if (!gcry_check_version(GCRYPT_VERSION))
        return false;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    gcry_cipher_hd_t h;
    if (gcry_cipher_open(&h, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0))
        return false;
    // The device may hand out a key libgcrypt calls weak; it still enciphers.
    if (gcry_cipher_ctl(h, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1)) {
        // The handle is a plain C resource, so each way out after a successful open has to close
        // it.
        gcry_cipher_close(h);
        return false;
    }
    // libgcrypt's Blowfish takes each 32-bit half most significant byte first, so the four bytes
    // of a half are reversed on the way in and again on the way out: 37 80 40 12 goes in as 12 40
    // 80 37.
    unsigned char block[8];
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 4; ++i)
            block[4 * half + i] = quint8(data[4 * half + 3 - i]);
    // For a weak key setkey reports GPG_ERR_WEAK_KEY although the key is usable once weak keys are
    // allowed, so that one code counts as success. Any other error skips the encryption through
    // the &&.
    const gcry_error_t set = gcry_cipher_setkey(h, key.constData(), 8);
    bool ok = (!set || gcry_err_code(set) == GPG_ERR_WEAK_KEY) &&
              !gcry_cipher_encrypt(h, block, 8, nullptr, 0);
    gcry_cipher_close(h);
    // data is overwritten even when ok is false, so the caller must drop it on failure, as
    // program_sectors does.
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 4; ++i)
            data[4 * half + i] = char(block[4 * half + 3 - i]);
    return ok;
}

// The sectors of one buffered program call: 480-byte pieces, each with its
// first 8 bytes enciphered.
QByteArray program_sectors(const QByteArray &key, quint32 address, const QByteArray &bus_bytes) {
    QByteArray out;
    // Each sector's address moves on with the offset of its piece: 960 bytes at CART_BASE + 0x100
    // become two sectors, for + 0x100 and + 0x2E0. mid() clips the last piece, and the sector's
    // length field carries that real size.
    for (int at = 0; at < bus_bytes.size(); at += 480) {
        QByteArray piece = bus_bytes.mid(at, 480);
        // One failed piece discards the whole result, so a caller gets either all sectors or an
        // empty array.
        if (!encipher_head(key, piece))
            return QByteArray();
        out += sector(CMD_PROGRAM_BUFFERED, address + quint32(at), quint16(piece.size()), piece);
    }
    return out;
}

// Asks for the key and reads it from the start of the reply window. The result is empty if the
// command or the read fails. It leaves its own command in the trace, so tests that count commands
// clear the trace afterwards.
QByteArray fetch_key(const DevsimMount &m) {
    if (send_sectors(m.path("CMD.CMD"), sector(CMD_GET_KEY, 0)) != 0)
        return QByteArray();
    return read_file_at(m.path("VARDELIN.DMP"), 0, 2048).data.left(8);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Tests that need the device start their own, so flash contents, faults and
// trace lines do not carry over from one to the next.
class TestDevsimMount : public QObject {
    Q_OBJECT

private slots:
    void dd_reads_the_rom_in_device_order_data();
    void dd_reads_the_rom_in_device_order();
    void trace_shows_flags_writes_and_fsync();
    void misaligned_direct_reads_fail();
    void page_cache_is_kept_data();
    void page_cache_is_kept();
    void chunk_write_programs_and_save_returns_it();
    void timing_report_at_unmount();
    void fault_no_cmd();
    void window_read_faults_data();
    void window_read_faults();
    void fault_no_status();
    void erase_faults_data();
    void erase_faults();
    void fault_bad_program();
    void fault_vanish_after();
    void unstable_contact();
    void fixture_sets_volumes_and_firmware();
    void windows_label_file_data();
    void windows_label_file();
    void command_line_errors_data();
    void command_line_errors();
    void signals_unmount_cleanly_data();
    void signals_unmount_cleanly();
};

void TestDevsimMount::dd_reads_the_rom_in_device_order_data() {
    // The enum travels as an int because a column's type has to be known to Qt's meta-type system;
    // the test casts it back.
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("flash");
    QTest::newRow("ROM, z64 image") << int(RomOrder::BigEndian) << false;
    QTest::newRow("ROM, v64 image") << int(RomOrder::ByteSwapped) << false;
    QTest::newRow("ROM, n64 image") << int(RomOrder::LittleEndian) << false;
    QTest::newRow("flash preloaded, z64 image") << int(RomOrder::BigEndian) << true;
}

void TestDevsimMount::dd_reads_the_rom_in_device_order() {
    QFETCH(int, order);
    QFETCH(bool, flash);
    QTemporaryDir work;
    // 1 MiB is exactly eight reads of 128 KiB, which the dd arguments and the trace checks below
    // rely on.
    const QByteArray rom = make_rom(1024 * 1024, "NDDT");
    const QString image = work.filePath("cart.img");
    // The image is stored in the row's byte order, but the expected dump is computed from the same
    // rom in each row, so all image formats must yield identical device bytes.
    QVERIFY(write_file(image, to_order(rom, RomOrder(order))));
    QStringList options{"--rom", image};
    if (flash)
        options << "--flash"
                << "--flash-size"
                << "1M";
    DEVSIM_MOUNT(m, options);

    // The command picks the cartridge address that the window shows, so it has to come before dd
    // opens DUMP.ROM.
    QCOMPARE(send_sectors(m.path("CMD.CMD"), sector(CMD_READ, CART_BASE)), 0);
    const QString out = work.filePath("dump.bin");
    QProcess dd;
    dd.start("dd", {"if=" + m.path("DUMP.ROM"), "of=" + out, "iflag=direct", "bs=128K", "count=8",
                    "status=none"});
    QVERIFY(dd.waitForFinished(30000));
    QCOMPARE(dd.exitCode(), 0);
    const QByteArray dumped = read_file(out);
    // A .z64 image starts with 80 37 12 40; the device delivers each 16-bit word with its bytes
    // swapped, hence 37 80 40 12.
    QCOMPARE(dumped.left(4).toHex(), QByteArray("37804012"));
    QCOMPARE(dumped.size(), rom.size());
    QVERIFY(dumped == device_order(rom));

    const auto reads = only(m.trace(), "read");
    // Eight trace lines of the full 128 KiB show that each read by dd reached the device as one
    // request, neither split nor merged.
    QCOMPARE(reads.size(), 8);
    for (const QJsonObject &r : reads) {
        QCOMPARE(r.value("file").toString(), QString("DUMP.ROM"));
        QCOMPARE(r.value("count").toInt(), CHUNK);
        QCOMPARE(r.value("returned").toInt(), CHUNK);
    }
}

void TestDevsimMount::trace_shows_flags_writes_and_fsync() {
    DEVSIM_MOUNT(m, QStringList{"--flash", "--flash-size", "1M"});
    // Two sectors go out in one write call, so the trace must show one write of 1024 bytes yet two
    // commands, in the order they stand in the buffer.
    QCOMPARE(
        send_sectors(m.path("CMD.CMD"), write_word_sector(A1, 0xAA) + sector(CMD_READ, CART_BASE)),
        0);
    QVERIFY(!read_file_at(m.path("DUMP.ROM"), 0, 2048).error);
    const auto lines = m.trace();
    const auto opens = only(lines, "open");
    QCOMPARE(opens.size(), 2);
    QCOMPARE(opens[0].value("file").toString(), QString("CMD.CMD"));
    // send_sectors also passes O_CREAT and O_CLOEXEC, but the trace's flag text carries neither.
    QCOMPARE(opens[0].value("flags").toString(), QString("O_WRONLY|O_TRUNC"));
    QCOMPARE(opens[0].value("direct").toBool(), false);
    QCOMPARE(opens[1].value("file").toString(), QString("DUMP.ROM"));
    QCOMPARE(opens[1].value("flags").toString(), QString("O_RDONLY|O_DIRECT"));
    QCOMPARE(opens[1].value("direct").toBool(), true);
    const auto writes = only(lines, "write");
    QCOMPARE(writes.size(), 1);
    QCOMPARE(writes[0].value("count").toInt(), 1024);
    QCOMPARE(only(lines, "fsync").size(), 1);
    const auto cmds = m.commands();
    QCOMPARE(cmds.size(), 2);
    QCOMPARE(cmds[0].value("name").toString(), QString("CMD_WRITE_WORD"));
    QCOMPARE(cmds[0].value("code").toInt(), 0x0410);
    // A cartridge address is an unsigned 32-bit number; a double holds each such value exactly,
    // where toInt() is limited to the signed range.
    QCOMPARE(cmds[0].value("addr").toDouble(), double(A1));
    QCOMPARE(cmds[0].value("len").toInt(), 2);
    QCOMPARE(cmds[0].value("value").toInt(), 0xAA);
    QCOMPARE(cmds[1].value("name").toString(), QString("CMD_READ"));
    QVERIFY(!cmds[1].contains("value"));
    m.clearTrace();
    // Only the kernel's late releases may arrive after the clear.
    for (const QJsonObject &e : m.trace())
        QCOMPARE(e.value("ev").toString(), QString("release"));
}

void TestDevsimMount::misaligned_direct_reads_fail() {
    DEVSIM_MOUNT(m, QStringList{});
    // The three reads differ in one respect each: a length of 100 is no multiple of 512, then the
    // length is fine but the offset is 100 bytes off, then both are aligned.
    QCOMPARE(read_file_at(m.path("DUMP.ROM"), 0, 100).error, EINVAL);
    QCOMPARE(read_file_at(m.path("VARDELIN.DMP"), 0x8000 + 100, 512).error, EINVAL);
    QCOMPARE(read_file_at(m.path("VARDELIN.DMP"), 0x8000, 1024).error, 0);
    const auto reads = only(m.trace(), "read");
    // The refused reads are in the trace too, so EINVAL is the device's own answer and not the
    // kernel's.
    QCOMPARE(reads.size(), 3);
    QCOMPARE(reads[0].value("returned").toInt(), -1);
    QCOMPARE(reads[0].value("error").toString(), QString("EINVAL"));
}

void TestDevsimMount::page_cache_is_kept_data() {
    QTest::addColumn<bool>("direct_io");
    QTest::newRow("default: a buffered read sees the cache") << false;
    QTest::newRow("--direct-io: every read reaches the device") << true;
}

void TestDevsimMount::page_cache_is_kept() {
    QFETCH(bool, direct_io);
    QTemporaryDir work;
    const QByteArray rom = make_rom(1024 * 1024, "NPCT");
    const QString image = work.filePath("cart.z64");
    QVERIFY(write_file(image, rom));
    QStringList options{"--rom", image};
    if (direct_io)
        options << "--direct-io";
    DEVSIM_MOUNT(m, options);
    const QByteArray dev = device_order(rom);

    // The three commands point the window at different parts of the ROM while each read uses file
    // offset 0. The bytes returned therefore tell whether they came from the device or from the
    // cache.
    QCOMPARE(send_sectors(m.path("CMD.CMD"), sector(CMD_READ, CART_BASE + 0x40000)), 0);
    const ReadResult first = read_file_at(m.path("DUMP.ROM"), 0, 4096, false);
    QCOMPARE(first.error, 0);
    QVERIFY(first.data == dev.mid(0x40000, 4096));
    QCOMPARE(send_sectors(m.path("CMD.CMD"), sector(CMD_READ, CART_BASE + 0x80000)), 0);
    // read_file_at has closed and reopened the file since the first read, so a stale answer here
    // means that cached pages survive a new open.
    const ReadResult second = read_file_at(m.path("DUMP.ROM"), 0, 4096, false);
    QCOMPARE(second.error, 0);
    if (direct_io)
        QVERIFY(second.data == dev.mid(0x80000, 4096));
    else
        QVERIFY2(second.data == first.data, "a client that forgets O_DIRECT must read stale data");
    // O_DIRECT always reaches the device.
    QCOMPARE(send_sectors(m.path("CMD.CMD"), sector(CMD_READ, CART_BASE + 0xC0000)), 0);
    QVERIFY(read_file_at(m.path("DUMP.ROM"), 0, 4096).data == dev.mid(0xC0000, 4096));
}

void TestDevsimMount::chunk_write_programs_and_save_returns_it() {
    QTemporaryDir work;
    const QString saved = work.filePath("saved.z64");
    // No --rom is given: the flash starts out erased, all 0xFF, so it can be programmed without an
    // erase first.
    DEVSIM_MOUNT(m, QStringList({"--flash", "--flash-size", "1M", "--save", saved}));
    const QByteArray rom = make_rom(CHUNK, "NSAV");
    const QByteArray key = fetch_key(m);
    QCOMPARE(key.size(), 8);

    // One chunk as the program sends it: 274 sectors, 140288 bytes, one write.
    const QByteArray sectors = program_sectors(key, CART_BASE + CHUNK, device_order(rom));
    QCOMPARE(sectors.size(), 140288);
    // Drops the key command sent by fetch_key, which would otherwise make the count 275.
    m.clearTrace();
    QCOMPARE(send_sectors(m.path("CMD.CMD"), sectors), 0);
    const auto cmds = m.commands();
    QCOMPARE(cmds.size(), 274);
    for (int i = 0; i < cmds.size(); ++i) {
        QCOMPARE(cmds[i].value("name").toString(), QString("CMD_PROGRAM_BUFFERED"));
        QCOMPARE(cmds[i].value("addr").toDouble(), double(CART_BASE + CHUNK + 480 * i));
    }
    QCOMPARE(cmds.last().value("len").toInt(), 32);
    QVERIFY(only(m.trace(), "bad_sector").isEmpty());

    // The data window shows it in device order straight away.
    QCOMPARE(send_sectors(m.path("CMD.CMD"), sector(CMD_READ, CART_BASE + CHUNK)), 0);
    // The plain bytes come back although the first 8 of each piece were sent enciphered, so this
    // also proves that key, cipher and byte order agree with the device.
    QVERIFY(read_file_at(m.path("DUMP.ROM"), 0, CHUNK).data == device_order(rom));

    // The saved file is examined after the device has ended. It covers the whole 1M flash, not
    // just the programmed part, so the chunks before and after must still read 0xFF.
    QVERIFY(m.unmount());
    const QByteArray image = read_file(saved);
    QCOMPARE(image.size(), 1024 * 1024);
    QVERIFY(image.mid(0, CHUNK) == QByteArray(CHUNK, '\xFF'));
    QVERIFY2(image.mid(CHUNK, CHUNK) == rom, "--save writes big-endian .z64 order");
    QVERIFY(image.mid(2 * CHUNK) == QByteArray(1024 * 1024 - 2 * CHUNK, '\xFF'));
}

void TestDevsimMount::timing_report_at_unmount() {
    QTemporaryDir work;
    const QString report_path = work.filePath("timing.json");
    DEVSIM_MOUNT(m, QStringList({"--flash", "--flash-size", "1M", "--timing", "typical",
                                 "--timing-report", report_path}));
    const QByteArray key = fetch_key(m);
    QCOMPARE(send_sectors(m.path("CMD.CMD"),
                          program_sectors(key, CART_BASE, device_order(make_rom(CHUNK, "NTIM")))),
             0);
    QCOMPARE(send_sectors(m.path("CMD.CMD"), sector(CMD_READ, CART_BASE)), 0);
    QCOMPARE(read_file_at(m.path("DUMP.ROM"), 0, CHUNK).data.size(), CHUNK);
    QVERIFY(m.unmount());

    QFile file(report_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject report = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(report.value("profile").toString(), QString("typical"));
    QCOMPARE(report.value("program_pieces").toInt(), 274);
    QCOMPARE(report.value("program_bytes").toInt(), CHUNK);
    // 273 pieces of 480 bytes and one of 32 at 0.75 MB/s.
    QCOMPARE(report.value("program_ms").toDouble(), 174.763);
    // fetch_key read the reply window as well, but that does not count as a window read; the one
    // counted is the 128 KiB from DUMP.ROM.
    QCOMPARE(report.value("window_reads").toInt(), 1);
    // The flash was empty at the start, so no erase was needed and none may be charged.
    QCOMPARE(report.value("sector_erases").toInt() + report.value("chip_erases").toInt(), 0);
    const double total = report.value("total_ms").toDouble();
    const double parts =
        report.value("commands_ms").toDouble() + report.value("reads_ms").toDouble() +
        report.value("program_ms").toDouble() + report.value("erase_ms").toDouble();
    // The figures are rounded: 131072 bytes at 0.75 MB/s take 174.7627 ms and the report says
    // 174.763. Four rounded parts can miss the rounded total by a few thousandths, hence the
    // tolerance.
    QVERIFY2(qAbs(total - parts) < 0.01, "the four parts add up to the total");
    // A 128 KiB read alone is 1 ms and 3.745 ms of bytes at 35 MB/s.
    QVERIFY(report.value("reads_ms").toDouble() >= 4.745);
    // The trace can still be read after the unmount; its last line carries the final clock, which
    // must equal the report's total exactly.
    const QJsonObject clock = m.trace().last();
    QCOMPARE(clock.value("ev").toString(), QString("clock"));
    QCOMPARE(clock.value("ms").toDouble(), total);
    QVERIFY2(m.errorText().contains("modelled time: "), qPrintable(m.errorText()));
}

void TestDevsimMount::fault_no_cmd() {
    DEVSIM_MOUNT(m, QStringList{"--fault-no-cmd"});
    // send_sectors opens with O_CREAT, so a missing mailbox leads to an attempt to create it. The
    // device refuses that with EACCES, which is why the error is not ENOENT.
    QCOMPARE(send_sectors(m.path("CMD.CMD"), sector(CMD_READ, CART_BASE)), EACCES);
    QVERIFY(!QFile::exists(m.path("CMD.CMD")));
    QVERIFY(QFile::exists(m.path("DUMP.ROM")));
    QVERIFY(m.commands().isEmpty());
    const auto faults = only(m.trace(), "fault");
    // One line for the refused create; the QFile::exists check on the missing file adds none.
    QCOMPARE(faults.size(), 1);
    QCOMPARE(faults[0].value("fault").toString(), QString("no_cmd"));
}

void TestDevsimMount::window_read_faults_data() {
    QTest::addColumn<QString>("option");
    // The errno expected from the second read; 0 marks the row in which the read succeeds but
    // comes back short.
    QTest::addColumn<int>("second_error");
    QTest::newRow("short") << "--fault-short-read-after" << 0;
    QTest::newRow("error") << "--fault-read-error-after" << EIO;
}

void TestDevsimMount::window_read_faults() {
    QFETCH(QString, option);
    QFETCH(int, second_error);
    QTemporaryDir work;
    const QByteArray rom = make_rom(1024 * 1024, "NFLT");
    QVERIFY(write_file(work.filePath("cart.z64"), rom));
    // The argument 1 lets one window read through unharmed and affects those after it.
    DEVSIM_MOUNT(m, QStringList({"--rom", work.filePath("cart.z64"), option, "1"}));
    QCOMPARE(send_sectors(m.path("CMD.CMD"), sector(CMD_READ, CART_BASE)), 0);
    const ReadResult first = read_file_at(m.path("DUMP.ROM"), 0, CHUNK);
    QCOMPARE(first.error, 0);
    QCOMPARE(first.data.size(), CHUNK);
    // The file offset is 0 again, yet the data expected below starts at CHUNK: the window moves on
    // with each read and does not follow the offset given to pread.
    const ReadResult second = read_file_at(m.path("DUMP.ROM"), 0, CHUNK);
    QCOMPARE(second.error, second_error);
    if (second_error == 0) {
        // Half comes back; the kernel's second try for the rest gets nothing.
        QCOMPARE(second.data.size(), CHUNK / 2);
        QVERIFY(second.data == device_order(rom).mid(CHUNK, CHUNK / 2));
    } else {
        QVERIFY(second.data.isEmpty());
    }
    // Every later window read is affected too, the status window included.
    QCOMPARE(read_file_at(m.path("VARDELIN.DMP"), 0x8000, 1024).data.size(),
             second_error ? 0 : 512);
    // One fault for the second DUMP.ROM read and one for the read at 0x8000. The kernel's retry
    // after the short read adds no line of its own.
    QCOMPARE(only(m.trace(), "fault").size(), 2);
}

void TestDevsimMount::fault_no_status() {
    DEVSIM_MOUNT(m, QStringList{"--fault-no-status"});
    // The command itself is accepted; the fault hits the reply. That is also why read_word_through
    // gives -1 below and not -2.
    QCOMPARE(send_sectors(m.path("CMD.CMD"), sector(CMD_GET_KEY, 0)), 0);
    QCOMPARE(read_file_at(m.path("VARDELIN.DMP"), 0, 2048).error, EIO);
    QCOMPARE(read_word_through(m, CART_BASE), -1);
    // The same file at offset 0x8000 is still served, so the fault covers the reply window and not
    // the file as a whole.
    const ReadResult firmware = read_file_at(m.path("VARDELIN.DMP"), 0x8000, 1024);
    QCOMPARE(firmware.error, 0);
    QVERIFY(firmware.data.startsWith("N64"));
}

void TestDevsimMount::erase_faults_data() {
    QTest::addColumn<QString>("option");
    QTest::newRow("never ends") << "--fault-erase-never-ends";
    QTest::newRow("fails with DQ5") << "--fault-erase-fails";
}

void TestDevsimMount::erase_faults() {
    QFETCH(QString, option);
    const bool fails = option == "--fault-erase-fails";
    QTemporaryDir work;
    const QByteArray rom = make_rom(256 * 1024, "NERA");
    QVERIFY(write_file(work.filePath("cart.z64"), rom));
    // With --erase-polls 3 the loop of 12 polls runs well past the point where the erase would be
    // over without a fault.
    DEVSIM_MOUNT(m, QStringList({"--flash", "--flash-size", "1M", "--rom",
                                 work.filePath("cart.z64"), "--erase-polls", "3", option}));
    // The sector erase sequence: unlock, 0x80, unlock again, then 0x30 at an address inside the
    // sector. The order is fixed, and the status polling below makes sense only once the last
    // write has been accepted.
    QCOMPARE(
        write_words(
            m, {{A1, 0xAA}, {A2, 0x55}, {A1, 0x80}, {A1, 0xAA}, {A2, 0x55}, {CART_BASE, 0x30}}),
        0);
    int last = 0;
    for (int poll = 0; poll < 12; ++poll) {
        const int status = read_word_through(m, CART_BASE);
        // Must come before the bit checks, because the negative error codes would otherwise be
        // taken for status bits.
        QVERIFY(status >= 0);
        QCOMPARE(status & 0x80, 0); // DQ7 never shows the erased 1
        // DQ6 has to change with each read while the erase is active or has failed. The first poll
        // has nothing to be compared with, so it is skipped.
        if (poll > 0)
            QCOMPARE((status ^ last) & 0x40, 0x40);
        // DQ5 is checked from the fourth poll on, once the three configured polls are used up: set
        // in the failing row, clear in the row that stays busy.
        if (poll >= 3)
            QCOMPARE(status & 0x20, fails ? 0x20 : 0);
        last = status;
    }
    // 0xF0 is the reset command. After a failed erase it brings back array reads, and 0x8037 is
    // the first word of the ROM, where an erased sector would give 0xFFFF.
    QCOMPARE(write_words(m, {{CART_BASE, 0xF0}}), 0);
    const int after_reset = read_word_through(m, CART_BASE);
    if (fails)
        QCOMPARE(after_reset, 0x8037); // back to the untouched array
    else
        QCOMPARE(after_reset & 0x80, 0); // still busy: a reset cannot stop it
}

void TestDevsimMount::fault_bad_program() {
    QTemporaryDir work;
    const QString saved = work.filePath("saved.z64");
    DEVSIM_MOUNT(m, QStringList({"--flash", "--flash-size", "1M", "--save", saved,
                                 "--fault-bad-program", "0x10000105"}));
    // 960 bytes make two full sectors. The faulty address 0x10000105 is byte 5 of the first,
    // inside its enciphered head, so the fault must act on the deciphered data for a single byte
    // to come out wrong.
    const QByteArray data = make_rom(CHUNK, "NBAD").mid(0x1000, 960);
    const QByteArray key = fetch_key(m);
    QCOMPARE(send_sectors(m.path("CMD.CMD"),
                          program_sectors(key, CART_BASE + 0x100, device_order(data))),
             0);
    QVERIFY(m.unmount());
    const QByteArray image = read_file(saved).mid(0x100, 960);
    QCOMPARE(image.size(), data.size());
    // Collects the position of each mismatch, so the comparison at the end proves that this byte
    // is wrong and that no other one is.
    QVector<int> wrong;
    for (int i = 0; i < data.size(); ++i)
        if (image[i] != data[i])
            wrong.append(0x100 + i);
    // Bus byte 0x105 is the low byte of word 0x104, so it lands at 0x104 in .z64 order.
    QCOMPARE(wrong, QVector<int>{0x104});
}

void TestDevsimMount::fault_vanish_after() {
    // The count is of commands: CMD_READ and the first CMD_INIT use it up, and the read of
    // DUMP.ROM between them does not count.
    DEVSIM_MOUNT(m, QStringList{"--fault-vanish-after", "2"});
    QCOMPARE(send_sectors(m.path("CMD.CMD"), sector(CMD_READ, CART_BASE)), 0);
    QCOMPARE(read_file_at(m.path("DUMP.ROM"), 0, 512).error, 0);
    QCOMPARE(send_sectors(m.path("CMD.CMD"), sector(CMD_INIT, 0)), 0);
    QCOMPARE(send_sectors(m.path("CMD.CMD"), sector(CMD_INIT, 0)), EIO);
    // Once the device is gone, reads fail just as commands do, in both files. The refused command
    // is not recorded, so the trace stays at two.
    QCOMPARE(read_file_at(m.path("DUMP.ROM"), 0, 512).error, EIO);
    QCOMPARE(read_file_at(m.path("VARDELIN.DMP"), 0x8000, 1024).error, EIO);
    QCOMPARE(m.commands().size(), 2);
}

void TestDevsimMount::fixture_sets_volumes_and_firmware() {
    // A value set beforehand, to show that the fixture replaces the variable while the mount
    // exists and puts the old value back when m goes out of scope.
    qputenv("MOLVANE_VOLUMES", "OTHER=/nowhere");
    {
        DEVSIM_MOUNT(m, QStringList({"--firmware", "GEN CUSTOM FIRMWARE 2"}), "GENSIM");
        QCOMPARE(qgetenv("MOLVANE_VOLUMES"), ("GENSIM=" + m.mountPoint()).toUtf8());
        QVERIFY(is_mounted(m.mountPoint()));
        const ReadResult firmware = read_file_at(m.path("VARDELIN.DMP"), 0x8000, 1024);
        QVERIFY(firmware.data.startsWith("GEN CUSTOM FIRMWARE 2\0"));
        QVERIFY2(m.unmount(),
                 qPrintable(QString("exit %1: %2").arg(m.exitCode()).arg(m.errorText())));
        // m is still alive here, so this checks the effect of unmount() itself and not that of the
        // destructor.
        QVERIFY(!is_mounted(m.mountPoint()));
    }
    QCOMPARE(qgetenv("MOLVANE_VOLUMES"), QByteArray("OTHER=/nowhere"));
    qunsetenv("MOLVANE_VOLUMES");
}

void TestDevsimMount::windows_label_file_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("content"); // empty: no such file
    QTest::newRow("without the option") << QStringList() << QByteArray();
    // The two rows use both spellings of the option, a separate argument and an equals sign, and
    // the device adds the newline to the text.
    QTest::newRow("N64SIM") << QStringList{"--windows-label", "N64SIM"} << QByteArray("N64SIM\n");
    QTest::newRow("with a blank") << QStringList{"--windows-label=N64 CART"}
                                  << QByteArray("N64 CART\n");
}

void TestDevsimMount::windows_label_file() {
    QFETCH(QStringList, options);
    QFETCH(QByteArray, content);
    DEVSIM_MOUNT(m, options);
    const QString path = m.path(".windows-label");
    QCOMPARE(QFileInfo::exists(path), !content.isEmpty());
    // A name with a leading dot counts as hidden, so QDir::Hidden is needed. exists() looks the
    // name up while entryList() goes through the directory listing, and the two have to agree.
    const QStringList listed = QDir(m.mountPoint()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(listed.contains(".windows-label"), !content.isEmpty());
    if (content.isEmpty())
        return;
    QCOMPARE(read_file(path), content);
    QCOMPARE(QFileInfo(path).size(), qint64(content.size()));
    // A buffered read, since offset 3 would be refused with O_DIRECT: from "N64SIM" and its
    // newline it must return "SIM" and the newline.
    QCOMPARE(read_file_at(path, 3, 100, false).data, content.mid(3));
    QFile writer(path);
    QVERIFY(!writer.open(QIODevice::WriteOnly | QIODevice::Append));
    // The device's own files are unchanged beside it.
    QVERIFY(QFile::exists(m.path("CMD.CMD")));
    QVERIFY(read_file_at(m.path("VARDELIN.DMP"), 0x8000, 512).data.startsWith("N64 DEVSIM"));
}

void TestDevsimMount::command_line_errors_data() {
    QTest::addColumn<QStringList>("args"); // "@" stands for the work folder
    // A fragment that must occur in the error line, not the full text.
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList{"--turbo", "@/mnt"} << "unknown option --turbo";
    QTest::newRow("missing image") << QStringList{"--rom", "@/none.z64", "@/mnt"} << "cannot read";
    QTest::newRow("image is a folder")
        << QStringList{"--rom", "@", "@/mnt"} << "not a regular file";
    QTest::newRow("image too big") << QStringList{"--rom", "@/huge.z64", "@/mnt"} << "more than";
    QTest::newRow("image too big for the flash")
        << QStringList{"--flash", "--flash-size", "128K", "--rom", "@/small.z64", "@/mnt"}
        << "more than";
    QTest::newRow("odd image") << QStringList{"--rom", "@/odd.z64", "@/mnt"} << "16-bit";
    QTest::newRow("mount point missing") << QStringList{"@/nowhere"} << "mount point";
    QTest::newRow("mount point is a file") << QStringList{"@/small.z64"} << "not a folder";
    QTest::newRow("bad size") << QStringList{"--flash", "--flash-size", "lots", "@/mnt"}
                              << "--flash-size";
    QTest::newRow("empty Windows label")
        << QStringList{"--windows-label", "", "@/mnt"} << "--windows-label";
    QTest::newRow("Windows label of two lines")
        << QStringList{"--windows-label", "N64\nSIM", "@/mnt"} << "--windows-label";
}

void TestDevsimMount::command_line_errors() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    if (const QString why = DevsimMount::unavailableReason(false); !why.isEmpty())
        DEVSIM_UNAVAILABLE(why); // only runs the program: no mount, no FUSE needed
    QTemporaryDir work;
    // The mount point exists in each row, so a row that names it fails for its own reason only.
    QVERIFY(QDir(work.path()).mkdir("mnt"));
    QFile huge(work.filePath("huge.z64"));
    // Two bytes over 64 MiB: the size stays even, so the check for whole 16-bit words, which the
    // 4097-byte image runs into, cannot be what refuses it.
    QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(64 * 1024 * 1024 + 2)); // sparse
    huge.close();
    QVERIFY(write_file(work.filePath("small.z64"), make_rom(256 * 1024, "NCLI")));
    QVERIFY(write_file(work.filePath("odd.z64"), make_rom(4097, "NCLI")));
    for (QString &a : args)
        a.replace("@", work.path());

    QProcess p;
    p.start(DevsimMount::program(), args);
    // A program that accepted the arguments would mount and keep running, so it would fail here by
    // running out of time.
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // Exactly one line with the program's name in front: a usage text or a second message would
    // fail the test.
    QVERIFY2(err.startsWith("molvane-devsim: ") && err.count('\n') == 1, qPrintable(err));
    QVERIFY2(err.contains(message), qPrintable(err));
    QVERIFY(p.readAllStandardOutput().isEmpty());
    QVERIFY(!is_mounted(work.filePath("mnt")));
}

void TestDevsimMount::signals_unmount_cleanly_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestDevsimMount::signals_unmount_cleanly() {
    QFETCH(int, signal);
    if (const QString why = DevsimMount::unavailableReason(); !why.isEmpty())
        DEVSIM_UNAVAILABLE(why);
    QTemporaryDir work;
    const QString mnt = work.filePath("mnt");
    QVERIFY(QDir(work.path()).mkdir("mnt"));
    QProcess p;
    // Started directly and not through DEVSIM_MOUNT, so the test itself sends the signal and sees
    // the exit status.
    p.start(DevsimMount::program(), {"--label", "GENSIM", mnt});
    QVERIFY(p.waitForStarted());
    QByteArray line;
    // Output can arrive in pieces, so it is gathered up to the newline. The loop also ends when
    // nothing comes for 10 seconds or the program exits, and the comparison below then fails.
    while (!line.contains('\n') && p.waitForReadyRead(10000))
        line += p.readAllStandardOutput();
    // The checks that follow use the mount at once, so this line must not be printed before the
    // mount is ready.
    QCOMPARE(line, ("MOLVANE_VOLUMES=GENSIM=" + mnt + "\n").toUtf8());
    QVERIFY(QFile::exists(mnt + "/VARDELIN.DMP"));
    QVERIFY(is_mounted(mnt));
    QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
    QVERIFY(p.waitForFinished(10000));
    // NormalExit means the program caught the signal and returned by itself; the default action of
    // either signal would show as a crash exit.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(!is_mounted(mnt));
    QVERIFY(!QFile::exists(mnt + "/VARDELIN.DMP"));
}

// Provides main() with a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is declared in this .cpp file and not in a header.
QTEST_GUILESS_MAIN(TestDevsimMount)
#include "tst_devsim_mount.moc"

// A dirty contact: bits of cartridge data flip at the given rate, the same
// ones in every run with the same seed and other ones on every re-read; every
// flip is in the trace. An unstable range reads new noise on every pass, on
// the bits of its mask only, and the trace counts the bits it flipped.
void TestDevsimMount::unstable_contact() {
    QTemporaryDir work;
    const QByteArray rom = make_rom(1024 * 1024, "NFLP");
    const QString image = work.filePath("cart.z64");
    QVERIFY(write_file(image, rom));
    // The mask 0x81 picks bits 0 and 7; the bit count further down is written for exactly these
    // two.
    const int unstable_at = 0x40000, unstable_length = 0x100, mask = 0x81;
    // The last argument becomes 0x40000:256:0x81. Its start is written out as text, so it has to
    // be changed together with unstable_at.
    const QStringList options{
        "--rom",
        image,
        "--fault-flip-rate",
        "0.000002",
        "--fault-seed",
        "7",
        "--fault-unstable",
        QStringLiteral("0x40000:%1:0x%2").arg(unstable_length).arg(mask, 0, 16)};
    // Reads the whole cartridge once, as a dump does: one command, then the window.
    const auto read_pass = [&](const DevsimMount &m, int pass) -> QByteArray {
        // Each failure returns an empty array, which the caller's size check catches. The command
        // also sets the window back to the start, so the passes read the same range.
        if (send_sectors(m.path("CMD.CMD"), sector(CMD_READ, CART_BASE)) != 0)
            return {};
        const QString out = work.filePath(QStringLiteral("pass%1.bin").arg(pass));
        QProcess dd;
        dd.start("dd", {"if=" + m.path("DUMP.ROM"), "of=" + out, "iflag=direct", "bs=128K",
                        "count=8", "status=none"});
        if (!dd.waitForFinished(30000) || dd.exitCode() != 0)
            return {};
        return read_file(out);
    };
    const QByteArray expected = device_order(rom);
    QVector<QByteArray> passes;
    // What the trace says each pass flipped, as the XOR of the pass with the
    // cartridge: a flip comes before the window read it belongs to.
    QVector<QByteArray> traced(3, QByteArray(expected.size(), '\0'));
    QVector<int> unstable_flipped(3, 0); // bits the unstable range flipped in each pass
    {
        // All three passes share one mount, so the noise runs on from pass to pass. The block ends
        // this mount before the second device is started.
        DEVSIM_MOUNT(m, options);
        for (int pass = 0; pass < 3; ++pass) {
            passes << read_pass(m, pass);
            QCOMPARE(passes.last().size(), expected.size());
        }
        // A pass is eight window reads, and faults are logged before the read they belong to, so
        // reads / 8 is the pass: with 7 reads seen it is still pass 0, with 8 it is pass 1.
        int reads = 0;
        for (const QJsonObject &e : m.trace()) {
            if (e.value("ev").toString() == "read" && e.value("file").toString() == "DUMP.ROM")
                ++reads;
            if (e.value("ev").toString() == "fault" && e.value("fault").toString() == "bit_flip") {
                const int at = e.value("offset").toInt();
                traced[reads / 8][at] = char(traced[reads / 8][at] ^ (1 << e.value("bit").toInt()));
            }
            if (e.value("ev").toString() == "fault" && e.value("fault").toString() == "unstable") {
                // The range lies wholly inside the third 128 KiB read of a pass, which starts at
                // 0x40000.
                QCOMPARE(e.value("offset").toInt(), unstable_at);
                QCOMPARE(e.value("count").toInt(), unstable_length);
                unstable_flipped[reads / 8] += e.value("flipped").toInt();
            }
        }
    }
    // Counts changed bytes over all passes. 1 MiB has 8388608 bits, which at 0.000002 gives about
    // 17 a pass and 50 in all, so the limit of 10 leaves wide room for chance.
    int flipped = 0;
    for (int pass = 0; pass < 3; ++pass) {
        QByteArray noise(expected.size(), '\0');
        for (int i = 0; i < expected.size(); ++i)
            noise[i] = char(passes[pass][i] ^ expected[i]);
        // Inside the unstable range, what the flips leave is its own noise:
        // on the mask's bits only, as many as the trace says (two bits of 256
        // bytes at random: never none).
        int bits = 0;
        for (int i = unstable_at; i < unstable_at + unstable_length; ++i) {
            // noise holds both kinds of fault; taking out the traced flips by XOR leaves what the
            // unstable range did by itself.
            const int own = quint8(noise.at(i) ^ traced[pass].at(i));
            QVERIFY2((own & ~mask) == 0, qPrintable(QString::number(i)));
            // After the mask check own can be 0, 1, 0x80 or 0x81, for which this sum gives 0, 1, 1
            // and 2.
            bits += (own & 1) + (own >> 7);
            // With the range's own noise replaced by the traced flips, the whole array can be
            // compared with the trace below, and a flip missing from the trace shows up anywhere
            // in the cartridge.
            noise[i] = traced[pass][i];
        }
        QCOMPARE(bits, unstable_flipped[pass]);
        QVERIFY(bits > 0);
        QCOMPARE(noise, traced[pass]);
        flipped += int(std::count_if(noise.begin(), noise.end(), [](char c) { return c != 0; }));
    }
    // About 17 flips a pass at this rate.
    QVERIFY2(flipped >= 10, qPrintable(QString::number(flipped)));
    QVERIFY(passes[0] != passes[1] && passes[1] != passes[2]);
    QVERIFY(passes[0].mid(unstable_at, unstable_length) !=
            passes[1].mid(unstable_at, unstable_length));

    // The same seed, the same reads: the same bytes.
    DEVSIM_MOUNT(again, options);
    // A fresh device with the same seed repeats the first pass of the earlier one, unstable range
    // included. It is compared with pass 0 because later passes depend on the reads before them.
    QCOMPARE(read_pass(again, 0), passes[0]);
}
