// The flash job against the emulator: messages, progress, the commands the
// cartridge receives and, after every job, the cartridge contents compared with
// the image.
#include "flash_chip.h"
#include "flash_thread.h"

#include "device.h"
#include "devsim_fixture.h"
#include "forged_boot.h"
#include "job_map.h"
#include "job_support.h"
#include "rom_image.h"
#include "test_requests.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

const QString SECTOR_CHIP = QStringLiteral("0x227E0001");
const QString ERASE_CHIP = QStringLiteral("0x22C40001"); // any other ID erases the whole chip
const QString FLASH_1M = QStringLiteral("1048576");

// The job's signals, and the typed result it left (FlashThread::result()).
struct JobLog : JobEvents {
    JobResult job;
    // The map as its cells ended (map_letters), the plans and the points.
    QString map;
    QVector<JobPlan> plans;
    QVector<JobPoint> points;
};

// Called on the worker, inside the signal, with the job and the event text;
// lets a test press Stop or change the image at an exact point of the job.
using Hook = std::function<void(FlashThread &, const QString &)>;

// Most cases here are about erasing and programming, so they write all of the
// image; the comparison first has its own cases.
JobLog run_job(const QString &image, int check, const Hook &hook = {},
               FlashWrite write = FlashWrite::Full) {
    FlashThread job;
    job.set_request(flash_request(image, check != 0, write));
    JobLog log;
    const JobMapRecorder recorder(job);
    static_cast<JobEvents &>(log) = record_job(job, 180000, hook);
    log.job = job.result();
    log.map = map_letters(recorder.map());
    log.plans = recorder.plans();
    log.points = recorder.points();
    return log;
}

// The typed result agrees with the signals: one ended(), true exactly for
// Success, and a cause exactly when the job did not succeed.
bool result_consistent(const JobLog &log) {
    const bool success = log.job.outcome == JobOutcome::Success;
    return log.ends == 1 && log.result == (success ? 1 : 0) && log.job.cause.isEmpty() == success;
}

QString temp_file(const QTemporaryDir &dir, const QString &name) {
    return dir.filePath(name);
}

// The image as the emulator saves the cartridge (big-endian), the rest of its
// last chunk in the erased state.
QByteArray expected_contents(const QByteArray &big_endian) {
    QByteArray out = big_endian;
    const int padded = (out.size() + CHUNK_SIZE - 1) / CHUNK_SIZE * CHUNK_SIZE;
    out.append(QByteArray(padded - out.size(), char(0xFF)));
    return out;
}

QStringList command_names(const QVector<QJsonObject> &commands) {
    QStringList names;
    for (const QJsonObject &c : commands)
        names << c.value(QStringLiteral("name")).toString();
    return names;
}

int count_named(const QVector<QJsonObject> &commands, const QString &name) {
    return command_names(commands).count(name);
}

bool is_word_write(const QJsonObject &c, qint64 addr, int value) {
    return c.value(QStringLiteral("name")).toString() == QLatin1String("CMD_WRITE_WORD") &&
           qint64(c.value(QStringLiteral("addr")).toDouble()) == addr &&
           c.value(QStringLiteral("value")).toInt() == value;
}

// Any erase command (chip or sector) among the commands.
int erase_commands(const QVector<QJsonObject> &commands) {
    int n = 0;
    for (const QJsonObject &c : commands) {
        if (c.value(QStringLiteral("name")).toString() == QLatin1String("CMD_WRITE_WORD") &&
            (c.value(QStringLiteral("value")).toInt() == FLASH_CHIP_ERASE ||
             c.value(QStringLiteral("value")).toInt() == FLASH_SECTOR_ERASE ||
             c.value(QStringLiteral("value")).toInt() == FLASH_ERASE_SETUP))
            ++n;
    }
    return n;
}

int program_commands(const QVector<QJsonObject> &commands) {
    return count_named(commands, QStringLiteral("CMD_PROGRAM")) +
           count_named(commands, QStringLiteral("CMD_PROGRAM_BUFFERED"));
}

// Distinct chunk addresses that received program data.
QSet<qint64> programmed_chunks(const QVector<QJsonObject> &commands) {
    QSet<qint64> chunks;
    for (const QJsonObject &c : commands) {
        const QString name = c.value(QStringLiteral("name")).toString();
        if (name == QLatin1String("CMD_PROGRAM") || name == QLatin1String("CMD_PROGRAM_BUFFERED"))
            chunks.insert((qint64(c.value(QStringLiteral("addr")).toDouble()) - CART_BASE) /
                          CHUNK_SIZE);
    }
    return chunks;
}

// Presses Stop at a point inside a step that emits no signal (an erase in
// progress, a chunk being programmed): armed at an event, a thread of its own
// reads the emulator's trace as it grows and presses Stop once it shows a
// command that seen() picks. Only the lines new since the last look are read,
// so it keeps up on a busy machine. Disarmed at the job's end, before the job
// goes away.
class StopOnCommand {
public:
    StopOnCommand(const DevsimMount &mount, std::function<bool(const QJsonObject &)> seen)
        : trace_path_(mount.tracePath()), seen_(std::move(seen)) {}
    ~StopOnCommand() { disarm(); }
    StopOnCommand(const StopOnCommand &) = delete;
    StopOnCommand &operator=(const StopOnCommand &) = delete;

    void arm(FlashThread &job) {
        if (watcher_.joinable())
            return;
        const qint64 from = QFileInfo(trace_path_).size();
        watcher_ = std::thread([this, &job, from]() {
            QFile trace(trace_path_);
            if (!trace.open(QIODevice::ReadOnly) || !trace.seek(from))
                return;
            QByteArray pending;
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!done_.load() && std::chrono::steady_clock::now() < limit) {
                pending += trace.readAll();
                const int end = pending.lastIndexOf('\n') + 1; // whole lines only
                for (const QByteArray &line : pending.left(end).split('\n')) {
                    const QJsonObject event = QJsonDocument::fromJson(line).object();
                    if (event.value("ev").toString() == QLatin1String("cmd") && seen_(event)) {
                        job.canceled();
                        pressed_.store(true);
                        return;
                    }
                }
                pending.remove(0, end);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void disarm() {
        done_.store(true);
        if (watcher_.joinable())
            watcher_.join();
    }
    bool pressed() const { return pressed_.load(); }

private:
    QString trace_path_;
    std::function<bool(const QJsonObject &)> seen_;
    std::thread watcher_;
    std::atomic<bool> done_{false};
    std::atomic<bool> pressed_{false};
};

bool matches(const QString &line, const QString &pattern) {
    return QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"))
        .match(line)
        .hasMatch();
}

} // namespace

// QCOMPARE names an outcome that differs by its number.
char *toString(JobOutcome outcome) {
    return QTest::toString(int(outcome));
}

class FlashJobTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { set_erase_time_limits(0, 0); }

    void flash_image_data();
    void flash_image();
    void erased_pieces_are_not_sent_data();
    void erased_pieces_are_not_sent();
    void eight_mib_image();
    void sixty_four_kib_sectors();
    void small_image_and_erase_polls();
    void not_accepted_images_data();
    void not_accepted_images();
    void image_too_small_data();
    void image_too_small();
    void image_too_large();
    void image_larger_than_chip_data();
    void image_larger_than_chip();
    void no_device();
    void no_flash_chip();
    void check_errors_data();
    void check_errors();
    void texts_go_through_tr();
    void erase_faults_data();
    void erase_faults();
    void status_unreadable();
    void key_not_read();
    void stop_during_erase_data();
    void stop_during_erase();
    void busy_at_start_data();
    void busy_at_start();
    void stop_before_change_data();
    void stop_before_change();
    void stop_during_last_chunk_data();
    void stop_during_last_chunk();
    void image_shrinks_during_job();
    void device_vanishes_data();
    void device_vanishes();
    void writes_only_what_changed_data();
    void writes_only_what_changed();
    void flaky_comparison_changes_nothing_data();
    void flaky_comparison_changes_nothing();
    void stop_while_comparing_or_writing_data();
    void stop_while_comparing_or_writing();
    void boot_code_mismatch_data();
    void boot_code_mismatch();
};

void FlashJobTest::erased_pieces_are_not_sent_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("check");
    QTest::newRow("sector-erase, -check") << SECTOR_CHIP << 1;
    QTest::newRow("chip-erase, -check") << ERASE_CHIP << 1;
    QTest::newRow("chip-erase, no check") << ERASE_CHIP << 0;
}

// An image whose second half is 0xFF (padding), with one more 0xFF piece in
// its first chunk: no program command reaches an address that is 0xFF in the
// image, the cartridge holds the image, and the read-back compares the whole
// of it, erased bytes included.
void FlashJobTest::erased_pieces_are_not_sent() {
    QFETCH(QString, chip);
    QFETCH(int, check);
    const bool sector = chip == SECTOR_CHIP;
    const int piece = sector ? BUFFERED_PIECE_SIZE : PIECE_SIZE;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QByteArray rom = make_rom(4 * CHUNK_SIZE, "NFFH", "HALF ERASED", 9);
    rom.replace(2 * CHUNK_SIZE, 2 * CHUNK_SIZE, QByteArray(2 * CHUNK_SIZE, char(0xFF)));
    // The piece at 10 (in the device's order the same bytes: 0xFF swaps to 0xFF).
    rom.replace(10 * piece, piece, QByteArray(piece, char(0xFF)));
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(image, rom));
    const QString save = temp_file(dir, "saved.z64");
    DEVSIM_MOUNT(
        m, QStringList({"--flash", "--chip-id", chip, "--flash-size", FLASH_1M, "--save", save}));
    const JobLog log = run_job(image, check);
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());

    QCOMPARE(log.job.outcome, JobOutcome::Success);
    QCOMPARE(read_file(save).left(rom.size()), rom);
    const int per_chunk = sector ? 274 : 263;
    QCOMPARE(program_commands(commands), 2 * per_chunk - 1);
    QCOMPARE(programmed_chunks(commands), (QSet<qint64>{0, 1}));
    for (const QJsonObject &c : commands)
        if (c.value("name").toString().startsWith("CMD_PROGRAM"))
            QVERIFY(qint64(c.value("addr").toDouble()) != CART_BASE + 10 * piece);
    // Erased as before, the blank half too, so it reads 0xFF whatever it held.
    for (int k = 0; sector && k < 4; ++k)
        QVERIFY(std::any_of(commands.begin(), commands.end(), [&](const QJsonObject &c) {
            return is_word_write(c, CART_BASE + k * CHUNK_SIZE, FLASH_SECTOR_ERASE);
        }));
    // As above, with the ID asked for where the last chunk goes.
    QCOMPARE(count_named(commands, "CMD_READ"), 4 + (check ? 4 : 0));
}

void FlashJobTest::flash_image_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<int>("order");
    QTest::addColumn<int>("check");
    for (const QString &chip : {SECTOR_CHIP, ERASE_CHIP}) {
        for (RomOrder order :
             {RomOrder::BigEndian, RomOrder::ByteSwapped, RomOrder::LittleEndian}) {
            for (int check : {0, 1}) {
                const char *order_name = order == RomOrder::BigEndian     ? "80 37"
                                         : order == RomOrder::ByteSwapped ? "37 80"
                                                                          : "40 12";
                const QString name = QStringLiteral("%1 %2 %3")
                                         .arg(chip == SECTOR_CHIP ? "sector-erase" : "chip-erase",
                                              order_name, check ? "-check" : "no check");
                QTest::newRow(qPrintable(name)) << chip << int(order) << check;
            }
        }
    }
}

// Three whole chunks and a partial one, in either byte order, on either kind
// of chip, with and without the read-back: the cartridge ends up holding the
// image, the messages and commands follow the chip.
void FlashJobTest::flash_image() {
    QFETCH(QString, chip);
    QFETCH(int, order);
    QFETCH(int, check);
    const bool sector = chip == SECTOR_CHIP;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int size = 3 * CHUNK_SIZE + 5002;
    const QByteArray rom = make_rom(size, "NFLE", "FLASH TEST", 7);
    const QString image = temp_file(dir, "image.rom");
    QVERIFY(write_file(image, to_order(rom, RomOrder(order))));
    const QString save = temp_file(dir, "saved.z64");

    DEVSIM_MOUNT(
        m, QStringList({"--flash", "--chip-id", chip, "--flash-size", FLASH_1M, "--save", save}));
    const JobLog log = run_job(image, check);
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());

    QCOMPARE(log.result, 1);
    QCOMPARE(log.ends, 1);
    QCOMPARE(log.job.outcome, JobOutcome::Success);
    QCOMPARE(log.job.bytes_done, qint64(size));
    QCOMPARE(log.job.total, qint64(size));
    QVERIFY(result_consistent(log));
    QStringList head{"Find flash cartridge."};
    if (!sector)
        head << "Erasing cartridge,please wait ..."
             << "Erase cartridge finished.";
    QCOMPARE(log.lines.mid(0, head.size()), head);
    int at = head.size();
    if (!sector)
        QVERIFY2(matches(log.lines.value(at++), "Erase time: \\d+S"),
                 qPrintable(log.lines.join('|')));
    QCOMPARE(log.lines.mid(at, 3),
             QStringList({"Flashing cartridge,please wait ...", "FILE: " + image,
                          "SIZE: " + QString::number(size / 1024) + "KB"}));
    // Without the read-back the log says the flash was not checked.
    if (!check)
        QCOMPARE(log.lines.value(at + 3),
                 QStringLiteral("Not read back: what was written was not compared with the "
                                "image."));
    QCOMPARE(log.lines.size(), at + (check ? 4 : 5));
    QVERIFY(matches(log.lines.last(), "Flash finished\\. Time: \\d+s"));
    QCOMPARE(log.job.flash.read_back, check);
    QCOMPARE(log.progress.mid(log.progress.size() - 2),
             QStringList({QStringLiteral("%1/%1").arg(size), "100/100"}));

    // The commands: one key, before any program data; the program command and
    // the erase by chip; a read-back of each chunk only with -check.
    const int chunks = 4;
    QCOMPARE(count_named(commands, "CMD_GET_KEY"), 1);
    const QStringList names = command_names(commands);
    const int first_program =
        names.indexOf(QRegularExpression(QStringLiteral("CMD_PROGRAM(_BUFFERED)?")));
    QVERIFY(names.indexOf("CMD_GET_KEY") < first_program);
    // Every piece of the whole chunks; of the last one only the pieces that
    // hold image bytes: its padding is what the erase left (0xFF).
    const int piece = sector ? BUFFERED_PIECE_SIZE : PIECE_SIZE;
    const int pieces = (chunks - 1) * (sector ? 274 : 263) + (5002 + piece - 1) / piece;
    QCOMPARE(count_named(commands, sector ? "CMD_PROGRAM_BUFFERED" : "CMD_PROGRAM"), pieces);
    QCOMPARE(program_commands(commands), pieces);
    int chip_erases = 0;
    int sector_erases = 0;
    for (int i = 0; i < commands.size(); ++i) {
        if (is_word_write(commands[i], UNLOCK_ADDR_1, FLASH_CHIP_ERASE)) {
            ++chip_erases;
            QVERIFY(i < first_program);
        }
        if (commands[i].value("value").toInt() == FLASH_SECTOR_ERASE &&
            commands[i].value("name").toString() == "CMD_WRITE_WORD")
            ++sector_erases;
    }
    QCOMPARE(chip_erases, sector ? 0 : 1);
    QCOMPARE(sector_erases, sector ? chunks : 0);
    for (int k = 0; k < chunks; ++k) {
        if (sector)
            QVERIFY(std::any_of(commands.begin(), commands.end(), [&](const QJsonObject &c) {
                return is_word_write(c, CART_BASE + k * CHUNK_SIZE, FLASH_SECTOR_ERASE);
            }));
    }
    // init's read, the ID block read twice and once more where the image's
    // last chunk goes (a 1 MiB chip's ID does not tell its size), then one
    // read-back per chunk with -check.
    QCOMPARE(count_named(commands, "CMD_READ"), 4 + (check ? chunks : 0));

    const QByteArray saved = read_file(save);
    QCOMPARE(saved.left(chunks * CHUNK_SIZE), expected_contents(rom));
}

// The family's 64 Mbit part has 64 KiB sectors (the emulator names that part
// in its ID words only with --sector-size 64K). Each chunk covers two of them:
// both are erased, at their own addresses, before the chunk is programmed over
// what the cartridge held, which ends up holding the image, the rest as it was:
// the last chunk's second sector lies past the image and is not touched.
void FlashJobTest::sixty_four_kib_sectors() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int chunks = 4;
    const int size = 3 * CHUNK_SIZE + 5002;
    const QByteArray old = make_rom(6 * CHUNK_SIZE, "NOLD", "ON THE CART", 67);
    const QByteArray rom = make_rom(size, "NSEC", "SMALL SECTORS", 13);
    const QString cart = temp_file(dir, "old.z64");
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(cart, old));
    QVERIFY(write_file(image, rom));
    const QString save = temp_file(dir, "saved.z64");
    DEVSIM_MOUNT(m, QStringList({"--flash", "--rom", cart, "--chip-id", SECTOR_CHIP, "--flash-size",
                                 "8M", "--sector-size", "64K", "--save", save}));
    const JobLog log = run_job(image, 0);
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());

    QCOMPARE(log.result, 1);
    const QByteArray saved = read_file(save);
    QCOMPARE(saved.size(), 8 * 1024 * 1024);
    const int written = 3 * CHUNK_SIZE + 65536; // the image, to the end of its last sector
    QCOMPARE(saved.left(written), rom + QByteArray(written - size, char(0xFF)));
    QCOMPARE(saved.mid(written, old.size() - written), old.mid(written));

    QStringList steps;
    for (const QJsonObject &c : commands) {
        const QString name = c.value("name").toString();
        const qint64 offset = qint64(c.value("addr").toDouble()) - CART_BASE;
        if (name == "CMD_WRITE_WORD" && c.value("value").toInt() == FLASH_SECTOR_ERASE) {
            steps << QStringLiteral("erase at %1 KB").arg(offset / 1024);
        } else if (name == "CMD_PROGRAM_BUFFERED") {
            const QString step = QStringLiteral("program chunk %1").arg(offset / CHUNK_SIZE);
            if (steps.isEmpty() || steps.last() != step)
                steps << step;
        }
    }
    QStringList expected;
    for (int k = 0; k < chunks - 1; ++k)
        expected << QStringLiteral("erase at %1 KB").arg(k * 128)
                 << QStringLiteral("erase at %1 KB").arg(k * 128 + 64)
                 << QStringLiteral("program chunk %1").arg(k);
    expected << "erase at 384 KB"
             << "program chunk 3";
    QCOMPARE(steps, expected);
}

// 64 whole chunks: the size probe's 65th empty piece ends the measuring, the
// progress runs through the middle of every chunk.
void FlashJobTest::eight_mib_image() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int size = 8 * 1024 * 1024;
    const QByteArray rom = make_rom(size, "NEIG", "EIGHT MIB", 3);
    const QString image = temp_file(dir, "eight.z64");
    QVERIFY(write_file(image, rom));
    const QString save = temp_file(dir, "saved.z64");
    DEVSIM_MOUNT(m,
                 QStringList({"--flash", "--flash-size", QString::number(size), "--save", save}));
    const JobLog log = run_job(image, 0);
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());

    QCOMPARE(log.result, 1);
    QVERIFY(log.lines.contains("SIZE: 8192KB"));
    QStringList expected{QStringLiteral("0/8388608")};
    for (int k = 0; k < 64; ++k)
        expected << QStringLiteral("%1/8388608").arg(k * CHUNK_SIZE + 65536);
    QCOMPARE(expected[1], QStringLiteral("65536/8388608"));
    QCOMPARE(expected[2], QStringLiteral("196608/8388608"));
    QCOMPARE(expected[64], QStringLiteral("8323072/8388608"));
    expected << "8388608/8388608"
             << "100/100";
    QCOMPARE(log.progress, expected);
    QCOMPARE(programmed_chunks(commands).size(), 64);
    QCOMPARE(read_file(save), rom);
}

// One partial chunk on a chip-erase chip, verified: the progress shows its
// middle, the fill verifies, and the erase poll counter counts every poll after
// the first.
void FlashJobTest::small_image_and_erase_polls() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rom = make_rom(50000, "NSMA", "SMALL", 5);
    const QString image = temp_file(dir, "small.v64");
    QVERIFY(write_file(image, to_order(rom, RomOrder::ByteSwapped)));
    const QString save = temp_file(dir, "saved.z64");
    const int polls = 400;
    DEVSIM_MOUNT(m, QStringList({"--flash", "--chip-id", ERASE_CHIP, "--flash-size", FLASH_1M,
                                 "--erase-polls", QString::number(polls), "--save", save}));
    const JobLog log = run_job(image, 1);
    QVERIFY(m.unmount());

    QCOMPARE(log.result, 1);
    QVERIFY(log.lines.contains("SIZE: 48KB"));
    QVERIFY(!log.lines.join('|').contains("Check error"));
    QStringList expected{"0/300"};
    for (int i = 1; i <= polls; ++i)
        expected << QStringLiteral("%1/300").arg(i);
    expected << "300/300"
             << "0/50000"
             << "25000/50000"
             << "50000/50000"
             << "100/100";
    QCOMPARE(log.progress, expected);
    QCOMPARE(read_file(save).left(CHUNK_SIZE), expected_contents(rom));
}

void FlashJobTest::not_accepted_images_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("not a ROM") << QByteArray(4096, 'x');
    QTest::newRow("one byte") << QByteArray(1, char(0x80));
    QTest::newRow("empty file") << QByteArray();
}

// An image the job cannot take is refused before anything is erased.
void FlashJobTest::not_accepted_images() {
    QFETCH(QByteArray, data);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = temp_file(dir, "image.rom");
    QVERIFY(write_file(image, data));
    DEVSIM_MOUNT(m, QStringList({"--flash", "--chip-id", ERASE_CHIP, "--flash-size", FLASH_1M}));
    const JobLog log = run_job(image, 0);
    QCOMPARE(log.lines, QStringList({"Find flash cartridge.", "Unknow rom format."}));
    QCOMPARE(log.events.last(), QStringLiteral("ended:0"));
    QCOMPARE(log.ends, 1);
    QCOMPARE(log.job.outcome, JobOutcome::Failed);
    QCOMPARE(log.job.cause, QStringLiteral("Unknow rom format."));
    QCOMPARE(log.job.bytes_done, qint64(0));
    QCOMPARE(log.job.total, qint64(data.size()));
    QVERIFY(result_consistent(log));
    QCOMPARE(erase_commands(m.commands()), 0);
    QCOMPARE(program_commands(m.commands()), 0);
}

void FlashJobTest::image_too_small_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("refused");
    QTest::newRow("two bytes") << 2 << true;
    QTest::newRow("one byte short of the boot code's end") << 4095 << true;
    QTest::newRow("header and boot code") << 4096 << false;
}

// An image that starts like a ROM but cannot hold its header and boot code is
// refused before anything is erased; one that holds them is flashed.
void FlashJobTest::image_too_small() {
    QFETCH(int, size);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rom = make_rom(4096, "NTNY", "TINY", 61).left(size);
    QCOMPARE(rom.left(2), QByteArray("\x80\x37", 2));
    const QString image = temp_file(dir, "tiny.z64");
    QVERIFY(write_file(image, rom));
    const QString save = temp_file(dir, "saved.z64");
    DEVSIM_MOUNT(m, QStringList({"--flash", "--chip-id", ERASE_CHIP, "--flash-size", FLASH_1M,
                                 "--save", save}));
    const JobLog log = run_job(image, 1);
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());
    QCOMPARE(log.ends, 1);
    QVERIFY(result_consistent(log));
    QCOMPARE(log.job.outcome, refused ? JobOutcome::Failed : JobOutcome::Success);
    QCOMPARE(log.job.bytes_done, qint64(refused ? 0 : size));
    if (!refused) {
        QCOMPARE(log.result, 1);
        QCOMPARE(read_file(save).left(CHUNK_SIZE), expected_contents(rom));
        return;
    }
    QCOMPARE(log.job.cause, log.lines.last());
    QCOMPARE(log.lines,
             QStringList({"Find flash cartridge.",
                          QStringLiteral("Rom file too small: %1 bytes; a ROM image holds at least "
                                         "its header and boot code (4096 bytes).")
                              .arg(size)}));
    QCOMPARE(log.events.last(), QStringLiteral("ended:0"));
    QCOMPARE(erase_commands(commands), 0);
    QCOMPARE(program_commands(commands), 0);
}

// An image past the end of the cartridge's address space is refused before
// anything is erased (a sparse file: only its first bytes are data).
void FlashJobTest::image_too_large() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = temp_file(dir, "huge.z64");
    QVERIFY(write_file(image, make_rom(4096, "NBIG", "TOO LARGE", 47)));
    QVERIFY(QFile::resize(image, qint64(0x0FC00000) + 2));
    DEVSIM_MOUNT(m, QStringList({"--flash", "--chip-id", ERASE_CHIP, "--flash-size", FLASH_1M}));
    const JobLog log = run_job(image, 0);
    QCOMPARE(log.lines, QStringList({"Find flash cartridge.", "Rom file too large."}));
    QCOMPARE(log.events.last(), QStringLiteral("ended:0"));
    QCOMPARE(erase_commands(m.commands()), 0);
}

void FlashJobTest::image_larger_than_chip_data() {
    QTest::addColumn<QStringList>("chip");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("cause"); // empty: flashed
    const int mib = 1024 * 1024;
    const QStringList sized{"--flash-size", "16M"};
    QTest::newRow("one chunk past the chip")
        << sized << 16 * mib + CHUNK_SIZE
        << QStringLiteral("Cause: the image (%1 KB) is larger than the cartridge's flash chip "
                          "(16384 KB).")
               .arg((16 * mib + CHUNK_SIZE) / 1024);
    QTest::newRow("exactly the chip") << sized << 16 * mib << QString();
    // Chips whose IDs tell no size: an 8 MiB part of the sector-erase family
    // with sectors none of its parts has, and a chip of another family.
    const QStringList unsized_sectors{"--flash-size", "8M", "--sector-size", "128K"};
    const QString unanswered =
        QStringLiteral("Cause: the cartridge's flash chip, whose ID does not tell its size, does "
                       "not answer at %1 KB: the image (%2 KB) is larger than the chip.");
    QTest::newRow("unsized sector chip, one chunk past it")
        << unsized_sectors << 8 * mib + CHUNK_SIZE << unanswered.arg(8192).arg(8192 + 128);
    QTest::newRow("unsized sector chip, exactly its size")
        << unsized_sectors << 8 * mib << QString();
    QTest::newRow("unsized chip-erase chip, twice its size")
        << QStringList{"--chip-id", ERASE_CHIP, "--flash-size", "1M"} << 2 * mib
        << unanswered.arg(2048 - 128).arg(2048);
}

// An image that does not fit the chip is refused before anything is erased,
// instead of erasing sectors that do not exist or programming into nothing:
// a chip whose ID names its size (a 16 MiB part here) by that size, one whose
// ID does not by asking for its ID where the image's last chunk would go. An
// image that fits is flashed.
void FlashJobTest::image_larger_than_chip() {
    QFETCH(QStringList, chip);
    QFETCH(int, size);
    QFETCH(QString, cause);
    const bool refused = !cause.isEmpty();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = temp_file(dir, "big.z64");
    const QByteArray rom = make_rom(size, "NBIG", "BIGGER", 59);
    QVERIFY(write_file(image, rom));
    const QString save = temp_file(dir, "saved.z64");
    DEVSIM_MOUNT(m, QStringList({"--flash", "--save", save}) + chip);
    const JobLog log = run_job(image, 0);
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());
    QVERIFY(result_consistent(log));
    QCOMPARE(log.job.outcome, refused ? JobOutcome::Failed : JobOutcome::Success);
    QCOMPARE(log.job.bytes_done, qint64(refused ? 0 : size));
    QCOMPARE(log.job.total, qint64(size));
    if (!refused) {
        QCOMPARE(log.result, 1);
        QCOMPARE(read_file(save).left(size), rom);
        return;
    }
    // The cause line, not the one before it.
    QCOMPARE(log.job.cause, log.lines.last());
    QCOMPARE(log.lines, QStringList({"Find flash cartridge.", "Rom file too large.", cause}));
    QCOMPARE(log.events.last(), QStringLiteral("ended:0"));
    QCOMPARE(erase_commands(commands), 0);
    QCOMPARE(program_commands(commands), 0);
}

void FlashJobTest::no_device() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const EnvGuard env("MOLVANE_VOLUMES", "N64NONE=" + dir.path().toUtf8());
    const JobLog log = run_job(temp_file(dir, "missing.z64"), 0);
    QCOMPARE(log.events, QStringList({"line:Can not open device.", "ended:0"}));
    QCOMPARE(log.job.outcome, JobOutcome::Failed);
    QCOMPARE(log.job.cause, QStringLiteral("Can not open device."));
    QCOMPARE(log.job.bytes_done, qint64(0));
    QCOMPARE(log.job.total, qint64(0));
    QVERIFY(QDir(dir.path()).isEmpty()); // nothing was sent
}

// A mask ROM answers the identification with its own data, the same both
// times it is read: only the reset and identification words reach it.
void FlashJobTest::no_flash_chip() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rom = make_rom(1024 * 1024, "NROM", "MASK ROM", 11);
    const QString cart = temp_file(dir, "cart.z64");
    QVERIFY(write_file(cart, rom));
    DEVSIM_MOUNT(m, QStringList({"--rom", cart}));
    const JobLog log = run_job(cart, 0);
    QCOMPARE(log.events, QStringList({"line:Can not find flash cartridge.", "ended:0"}));
    const QVector<QJsonObject> commands = m.commands();
    QStringList words;
    for (const QJsonObject &c : commands) {
        if (c.value("name").toString() == "CMD_WRITE_WORD")
            words << QString::number(c.value("value").toInt(), 16);
    }
    const QStringList identification{"aa", "55", "f0", "aa", "55", "90", "aa", "55", "f0"};
    QCOMPARE(words, identification + identification);
    QCOMPARE(program_commands(commands), 0);
}

// Two bytes that program wrong in the first chunk and one in the fourth: one
// line per chunk, naming the chunk; every chunk is still programmed, the job
// finishes its run but fails.
void FlashJobTest::check_errors_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QStringList>("checks"); // every "Check error" line, in order
    const auto retries = [](int kb) {
        QStringList lines;
        for (int n = 1; n <= CHUNK_RETRIES; ++n)
            lines << QStringLiteral("Check error at %1 KB: its sector is erased and programmed "
                                    "again (retry %2 of %3).")
                         .arg(kb)
                         .arg(n)
                         .arg(CHUNK_RETRIES);
        return lines;
    };
    // Cells that always program wrong: each chunk is tried again, then given up.
    QTest::newRow("sector-erase, always") << "--fault-bad-program" << SECTOR_CHIP
                                          << (retries(0) + QStringList{"Check error: 0 KB"} +
                                              retries(384) + QStringList{"Check error: 384 KB"});
    // A chip-erase chip cannot erase one sector: no retry.
    QTest::newRow("chip-erase, always")
        << "--fault-bad-program" << ERASE_CHIP
        << QStringList({"Check error: 0 KB", "Check error: 384 KB"});
    // Cells that program wrong once: the first retry heals each chunk.
    QTest::newRow("sector-erase, once") << "--fault-bad-program-once" << SECTOR_CHIP
                                        << QStringList({retries(0).first(), retries(384).first()});
    QTest::newRow("chip-erase, once") << "--fault-bad-program-once" << ERASE_CHIP
                                      << QStringList({"Check error: 0 KB", "Check error: 384 KB"});
}

void FlashJobTest::check_errors() {
    QFETCH(QString, fault);
    QFETCH(QString, chip);
    QFETCH(QStringList, checks);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rom = make_rom(5 * CHUNK_SIZE, "NBAD", "BAD BYTES", 13);
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(image, rom));
    const QString save = temp_file(dir, "saved.z64");
    auto addr = [](int offset) { return QStringLiteral("0x%1").arg(CART_BASE + offset, 0, 16); };
    DEVSIM_MOUNT(m, QStringList({"--flash", "--chip-id", chip, "--flash-size", FLASH_1M, fault,
                                 addr(0x100), fault, addr(0x1F000), fault,
                                 addr(3 * CHUNK_SIZE + 0x2222), "--save", save}));
    const JobLog log = run_job(image, 1);
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());
    const bool healed = checks.last().contains("retry");
    QCOMPARE(log.result, healed ? 1 : 0);
    QCOMPARE(log.ends, 1);
    // Every chunk programmed, some read back different: the first one is the cause.
    QCOMPARE(log.job.outcome, healed ? JobOutcome::Success : JobOutcome::CheckMismatch);
    QCOMPARE(log.job.cause, healed ? QString() : QStringLiteral("Check error: 0 KB"));
    QCOMPARE(log.job.bytes_done, qint64(5 * CHUNK_SIZE));
    QCOMPARE(log.job.total, qint64(5 * CHUNK_SIZE));
    QVERIFY(result_consistent(log));
    QCOMPARE(log.lines.filter(QRegularExpression("^Check error")), checks);
    QVERIFY(matches(log.lines.last(), "Flash finished\\. Time: \\d+s"));
    QCOMPARE(log.progress.last(), QStringLiteral("100/100"));
    QCOMPARE(programmed_chunks(commands).size(), 5);
    if (healed)
        QCOMPARE(read_file(save).left(rom.size()), rom);
    // The map: chunks 0 and 3 failed their read-back unless a retry healed them.
    QCOMPARE(log.map, healed ? QStringLiteral("bbbbb") : QStringLiteral("FbbFb"));
    // A retry erases the chunk's sector once more: 5 sectors, one more per retry.
    if (chip == SECTOR_CHIP) {
        int sector_erases = 0;
        for (const QJsonObject &c : commands)
            sector_erases += c.value("name").toString() == "CMD_WRITE_WORD" &&
                             c.value("value").toInt() == FLASH_SECTOR_ERASE;
        QCOMPARE(sector_erases, 5 + int(checks.filter("retry").size()));
    }
}

// Every text goes through FlashThread::tr, except the units "S" and "KB".
void FlashJobTest::texts_go_through_tr() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray rom = make_rom(2 * CHUNK_SIZE, "NTRS", "TEXTS", 17);
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(image, rom));
    DEVSIM_MOUNT(m, QStringList({"--flash", "--chip-id", ERASE_CHIP, "--flash-size", FLASH_1M,
                                 "--fault-bad-program", "0x10020010"}));
    MarkingTranslator marker("FlashThread");
    QCoreApplication::installTranslator(&marker);
    const JobLog log = run_job(image, 1);
    QCoreApplication::removeTranslator(&marker);
    QCOMPARE(log.lines.size(), 9);
    QCOMPARE(log.lines.mid(0, 3),
             QStringList({"[Find flash cartridge.]", "[Erasing cartridge,please wait ...]",
                          "[Erase cartridge finished.]"}));
    QVERIFY(matches(log.lines[3], "\\[Erase time: \\]\\d+S"));
    QCOMPARE(log.lines.mid(4, 4),
             QStringList({"[Flashing cartridge,please wait ...]", "[FILE: ]" + image,
                          "[SIZE: ]256KB", "[Check error: ]128[ KB]"}));
    QVERIFY(matches(log.lines[8], "\\[Flash finished\\. Time: \\]\\d+\\[s\\]"));
}

void FlashJobTest::erase_faults_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("tail");
    const QStringList timeout{"Erase cartridge timeout!",
                              "The chip did not finish erasing. Power-cycle the cartridge before "
                              "using it again."};
    for (const QString &chip : {SECTOR_CHIP, ERASE_CHIP}) {
        const char *kind = chip == SECTOR_CHIP ? "sector erase: " : "chip erase: ";
        QTest::newRow(qPrintable(kind + QString("never ends")))
            << chip << "--fault-erase-never-ends" << timeout;
        QTest::newRow(qPrintable(kind + QString("DQ5")))
            << chip << "--fault-erase-fails" << QStringList{"Erase cartridge error!"};
    }
}

// An erase that fails or never ends ends the job with its own message before
// any data is programmed; one that outlives its bound says the chip needs a
// power cycle, since it may still be erasing.
void FlashJobTest::erase_faults() {
    QFETCH(QString, chip);
    QFETCH(QString, fault);
    QFETCH(QStringList, tail);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(image, make_rom(2 * CHUNK_SIZE, "NERA", "ERASE", 19)));
    set_erase_time_limits(300, 300);
    DEVSIM_MOUNT(m, QStringList({"--flash", "--chip-id", chip, "--flash-size", FLASH_1M, fault}));
    const JobLog log = run_job(image, 0);
    QCOMPARE(log.lines.mid(log.lines.size() - tail.size()), tail);
    QCOMPARE(log.events.last(), QStringLiteral("ended:0"));
    QCOMPARE(log.ends, 1);
    QCOMPARE(log.job.outcome, JobOutcome::Failed);
    QCOMPARE(log.job.cause, tail.last());
    QCOMPARE(log.job.bytes_done, qint64(0));
    QVERIFY(!log.lines.contains("Erase cartridge finished."));
    QCOMPARE(program_commands(m.commands()), 0);
}

// The chip's status cannot be read at all: whether an earlier erase still runs
// is unknown, so nothing is erased or programmed.
void FlashJobTest::status_unreadable() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(image, make_rom(CHUNK_SIZE, "NSTA", "STATUS", 19)));
    DEVSIM_MOUNT(m, QStringList({"--flash", "--chip-id", ERASE_CHIP, "--flash-size", FLASH_1M,
                                 "--fault-no-status"}));
    const JobLog log = run_job(image, 0);
    QCOMPARE(log.events, QStringList({"line:Read cartridge error!", "ended:0"}));
    QCOMPARE(erase_commands(m.commands()), 0);
    QCOMPARE(program_commands(m.commands()), 0);
}

// The key reply cannot be read on a sector-erase chip (nothing is erased
// before the key): window reads fail from the seventh on, after the firmware
// name, init's read, the two idle checks and the ID block read twice. The cipher is never
// keyed, nothing programmed.
void FlashJobTest::key_not_read() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(image, make_rom(CHUNK_SIZE, "NKEY", "KEY", 23)));
    DEVSIM_MOUNT(
        m, QStringList({"--flash", "--flash-size", FLASH_1M, "--fault-read-error-after", "6"}));
    const JobLog log = run_job(image, 0);
    QCOMPARE(log.lines.last(), QStringLiteral("Read transfer key error!"));
    QCOMPARE(erase_commands(m.commands()), 0);
    QCOMPARE(log.events.last(), QStringLiteral("ended:0"));
    QCOMPARE(program_commands(m.commands()), 0);
}

void FlashJobTest::stop_during_erase_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("stop_at"); // the event during whose erase Stop is pressed
    const int size = 3 * CHUNK_SIZE;
    QTest::newRow("chip erase") << ERASE_CHIP << "progress:3/300";
    // A sector erase shows no progress: Stop comes once the emulator has its
    // erase command, after the second chunk's progress.
    QTest::newRow("sector erase of the second chunk")
        << SECTOR_CHIP << QStringLiteral("progress:%1/%2").arg(CHUNK_SIZE + 65536).arg(size);
}

// Stop while the chip erases: the chip would ignore every command until the
// erase ends, so the job says it finishes the erase, polls on until the chip
// reports done, and only then ends stopped, programming nothing more. The next
// job finds the chip idle and flashes the image exactly.
void FlashJobTest::stop_during_erase() {
    QFETCH(QString, chip);
    QFETCH(QString, stop_at);
    const bool sector = chip == SECTOR_CHIP;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int size = 3 * CHUNK_SIZE;
    const QByteArray rom = make_rom(size, "NSTP", "STOP", 29);
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(image, rom));
    const QString save = temp_file(dir, "saved.z64");
    // Erases take 700 ms of wall time, however often they are polled.
    DEVSIM_MOUNT(m, QStringList({"--flash", "--chip-id", chip, "--flash-size", FLASH_1M,
                                 "--erase-ms", "700", "--save", save}));
    StopOnCommand sector_erase(m, [](const QJsonObject &c) {
        return is_word_write(c, CART_BASE + CHUNK_SIZE, FLASH_SECTOR_ERASE);
    });
    const JobLog stopped = run_job(image, 0, [&](FlashThread &job, const QString &event) {
        if (event == stop_at && sector)
            sector_erase.arm(job);
        else if (event == stop_at)
            job.canceled();
        if (event.startsWith(QLatin1String("ended:")))
            sector_erase.disarm();
    });
    QCOMPARE(sector_erase.pressed(), sector);
    const QString finishing = QStringLiteral("line:Stop pressed: the erase in progress is finished "
                                             "first, then the job stops ...");
    QCOMPARE(stopped.result, 0);
    QCOMPARE(stopped.ends, 1);
    QCOMPARE(stopped.job.outcome, JobOutcome::Stopped);
    QCOMPARE(stopped.job.bytes_done, qint64(sector ? CHUNK_SIZE : 0));
    QCOMPARE(stopped.job.total, qint64(size));
    QCOMPARE(stopped.job.cause, stopped.lines.last());
    QCOMPARE(stopped.events.count(finishing), 1);
    const int stop_index = stopped.events.indexOf(stop_at);
    QVERIFY(stop_index >= 0 && stopped.events.indexOf(finishing) > stop_index);
    // What the stop left on the chip: nothing programmed, or the first chunk
    // before the sector erase of the second one.
    QCOMPARE(stopped.events.mid(stopped.events.size() - 3),
             QStringList({QStringLiteral("line:Flash stopped: %1 KB of %2 KB programmed; the "
                                         "cartridge holds a partial image.")
                              .arg(sector ? CHUNK_SIZE / 1024 : 0)
                              .arg(size / 1024),
                          QStringLiteral("progress:%1/%1").arg(size), "ended:0"}));
    QVERIFY(!stopped.lines.join('|').contains("Erase cartridge finished"));
    // The last status read of the job is the chip's "done"; no program data
    // went to the sector whose erase was stopped (nor anywhere for a chip erase).
    QVector<QJsonObject> words;
    for (const QJsonObject &e : m.trace()) {
        if (e.value("ev").toString() == "word")
            words << e;
    }
    QVERIFY(!words.isEmpty());
    const int last = words.last().value("value").toInt();
    QVERIFY2(sector ? (last & FLASH_DQ7) != 0 : (last & 0xFF) == 0xFF,
             qPrintable(QString::number(last, 16)));
    QCOMPARE(programmed_chunks(m.commands()), sector ? QSet<qint64>({0}) : QSet<qint64>());

    m.clearTrace();
    const JobLog next = run_job(image, 1);
    QVERIFY(m.unmount());
    QCOMPARE(next.result, 1);
    QVERIFY2(!next.lines.join('|').contains("busy"), qPrintable(next.lines.join('|')));
    QCOMPARE(next.lines.first(), QStringLiteral("Find flash cartridge."));
    QCOMPARE(read_file(save).left(size), rom);
}

void FlashJobTest::stop_before_change_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("stop_at");
    QTest::addColumn<int>("programmed"); // whole chunks on the chip when the job ends
    QTest::addColumn<bool>("erased");    // whether the job sent an erase at all
    const int size = 3 * CHUNK_SIZE;
    const QString first = QStringLiteral("progress:65536/%1").arg(size);
    const QString second = QStringLiteral("progress:%1/%2").arg(CHUNK_SIZE + 65536).arg(size);
    for (const QString &chip : {SECTOR_CHIP, ERASE_CHIP}) {
        const QString kind = chip == SECTOR_CHIP ? "sector erase: " : "chip erase: ";
        QTest::newRow(qPrintable(kind + "at the identification"))
            << chip << "line:Find flash cartridge." << 0 << false;
        QTest::newRow(qPrintable(kind + "at the image's size"))
            << chip << QStringLiteral("line:SIZE: %1KB").arg(size / 1024) << 0
            << (chip == ERASE_CHIP);
        QTest::newRow(qPrintable(kind + "at the first chunk"))
            << chip << first << 0 << (chip == ERASE_CHIP);
        QTest::newRow(qPrintable(kind + "at the second chunk")) << chip << second << 1 << true;
    }
    QTest::newRow("chip erase: at the erase line")
        << ERASE_CHIP << "line:Erasing cartridge,please wait ..." << 0 << false;
}

// Stop is looked at right before every step that changes the chip: one that
// comes before the erase leaves the cartridge as it was, one at a chunk's
// start programs (and erases) nothing more. The job ends stopped, saying what
// the cartridge holds.
void FlashJobTest::stop_before_change() {
    QFETCH(QString, chip);
    QFETCH(QString, stop_at);
    QFETCH(int, programmed);
    QFETCH(bool, erased);
    const bool sector = chip == SECTOR_CHIP;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int size = 3 * CHUNK_SIZE;
    const QByteArray old = make_rom(size, "NOLD", "ON THE CART", 67);
    const QByteArray rom = make_rom(size, "NNEW", "NEW IMAGE", 71);
    const QString cart = temp_file(dir, "old.z64");
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(cart, old));
    QVERIFY(write_file(image, rom));
    const QString save = temp_file(dir, "saved.z64");
    DEVSIM_MOUNT(m, QStringList({"--flash", "--rom", cart, "--chip-id", chip, "--flash-size",
                                 FLASH_1M, "--save", save}));
    const JobLog log = run_job(image, 0, [&](FlashThread &job, const QString &event) {
        if (event == stop_at)
            job.canceled();
    });
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());
    QVERIFY2(log.events.contains(stop_at), qPrintable(log.events.join('|')));
    const QString stopped =
        erased ? QStringLiteral("Flash stopped: %1 KB of %2 KB programmed; the cartridge holds a "
                                "partial image.")
                     .arg(programmed * CHUNK_SIZE / 1024)
                     .arg(size / 1024)
               : QStringLiteral("Flash stopped before anything was erased: the cartridge is "
                                "unchanged.");
    QCOMPARE(
        log.events.mid(log.events.size() - 3),
        QStringList({"line:" + stopped, QStringLiteral("progress:%1/%1").arg(size), "ended:0"}));
    QCOMPARE(log.ends, 1);
    QCOMPARE(log.job.outcome, JobOutcome::Stopped);
    QCOMPARE(log.job.cause, stopped);
    QCOMPARE(log.job.bytes_done, qint64(programmed * CHUNK_SIZE));
    QCOMPARE(log.job.total, qint64(size));
    QSet<qint64> chunks;
    for (int k = 0; k < programmed; ++k)
        chunks.insert(k);
    QCOMPARE(programmed_chunks(commands), chunks);
    int chip_erases = 0;
    int sector_erases = 0;
    for (const QJsonObject &c : commands) {
        chip_erases += is_word_write(c, UNLOCK_ADDR_1, FLASH_CHIP_ERASE) ? 1 : 0;
        sector_erases += c.value("name").toString() == "CMD_WRITE_WORD" &&
                                 c.value("value").toInt() == FLASH_SECTOR_ERASE
                             ? 1
                             : 0;
    }
    QCOMPARE(chip_erases, erased && !sector ? 1 : 0);
    QCOMPARE(sector_erases, sector ? programmed : 0);
    if (!erased) {
        QCOMPARE(erase_commands(commands), 0);
        QCOMPARE(read_file(save).left(size), old);
    } else {
        QCOMPARE(read_file(save).left(programmed * CHUNK_SIZE), rom.left(programmed * CHUNK_SIZE));
    }
}

void FlashJobTest::busy_at_start_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("lines"); // the job's lines up to its first erase or its end
    QTest::addColumn<int>("result");
    QTest::addColumn<JobOutcome>("outcome");
    QTest::addColumn<bool>("stop"); // Stop pressed with the waiting line
    const QString waiting = QStringLiteral(
        "The flash chip is still busy with an earlier erase; waiting for it to finish ...");
    QTest::newRow("erase still running: waits, then flashes")
        << QString() << QStringList({waiting, "Find flash cartridge."}) << 1 << JobOutcome::Success
        << false;
    QTest::newRow("erase that never ends: nothing is sent")
        << "--fault-erase-never-ends"
        << QStringList({waiting, "The flash chip did not become ready. Nothing was erased or "
                                 "written. Power-cycle the cartridge before trying again."})
        << 0 << JobOutcome::Failed << false;
    // DQ5 while toggling: the chip gave up and waits for a reset; after it the
    // job identifies the chip (and fails on its own erase, which fails too).
    QTest::newRow("erase that failed: reset, then identified")
        << "--fault-erase-fails" << QStringList({waiting, "Find flash cartridge."}) << 0
        << JobOutcome::Failed << false;
    // Nothing of the job's own runs on the chip: it stops at once, with no
    // line of its own.
    QTest::newRow("Stop while waiting: nothing is sent")
        << QString() << QStringList({waiting}) << 0 << JobOutcome::Stopped << true;
}

// A job that starts while an earlier erase still runs on the chip (its process
// was killed, the cable pulled): during it the chip ignores commands and
// answers reads with its toggling status, which would pass the flash test as
// an ID block. The job waits for the chip before it sends anything.
void FlashJobTest::busy_at_start() {
    QFETCH(QString, fault);
    QFETCH(QStringList, lines);
    QFETCH(int, result);
    QFETCH(JobOutcome, outcome);
    QFETCH(bool, stop);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int size = 2 * CHUNK_SIZE;
    const QByteArray rom = make_rom(size, "NBSY", "BUSY", 53);
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(image, rom));
    const QString save = temp_file(dir, "saved.z64");
    QStringList options{"--flash", "--chip-id", SECTOR_CHIP, "--flash-size", FLASH_1M, "--erase-ms",
                        "600",     "--save",    save};
    if (!fault.isEmpty())
        options << fault;
    DEVSIM_MOUNT(m, options);
    // An erase left running: the chip-erase sequence, never polled.
    {
        const std::vector<FoundDevice> devices = find_devices("N64");
        QCOMPARE(devices.size(), size_t(1));
        DeviceLink link(devices[0]);
        QVERIFY(link.init());
        QVERIFY(erase_chip(link));
    }
    m.clearTrace();
    set_erase_time_limits(1500, 1500);

    const JobLog log = run_job(image, 0, [&](FlashThread &job, const QString &event) {
        if (stop && event == "line:" + lines.first())
            job.canceled();
    });
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());
    QCOMPARE(log.lines.mid(0, lines.size()), lines);
    QCOMPARE(log.result, result);
    QCOMPARE(log.ends, 1);
    QCOMPARE(log.job.outcome, outcome);
    QVERIFY(result_consistent(log));
    if (stop)
        QCOMPARE(log.events, QStringList({"line:" + lines.first(), "ended:0"}));
    if (log.lines.contains("Find flash cartridge.")) {
        // The ID block was read from an idle chip: the sector-erase chip was
        // recognised, not taken for a chip-erase one.
        int sector_erases = 0;
        for (const QJsonObject &c : commands) {
            QVERIFY(!is_word_write(c, UNLOCK_ADDR_1, FLASH_CHIP_ERASE));
            sector_erases += is_word_write(c, CART_BASE, FLASH_SECTOR_ERASE) ? 1 : 0;
        }
        QVERIFY(sector_erases > 0);
    } else {
        QCOMPARE(erase_commands(commands), 0);
        QCOMPARE(program_commands(commands), 0);
    }
    if (result == 1)
        QCOMPARE(read_file(save).left(size), rom);
}

void FlashJobTest::stop_during_last_chunk_data() {
    QTest::addColumn<bool>("while_programming"); // else at the chunk's progress, before its work
    QTest::newRow("at the last chunk's start: it is not programmed") << false;
    QTest::newRow("while the last chunk is programmed: it is finished") << true;
}

// Stop that comes with the last chunk's progress, before its work: nothing more
// is programmed and the cartridge holds the first two chunks. Stop while that
// chunk is programmed: the chunk is finished, so the cartridge holds the whole
// image, but the job ends canceled, without the finish line.
void FlashJobTest::stop_during_last_chunk() {
    QFETCH(bool, while_programming);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int size = 3 * CHUNK_SIZE;
    const QByteArray rom = make_rom(size, "NLST", "LAST", 31);
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(image, rom));
    const QString save = temp_file(dir, "saved.z64");
    // Slow reads keep the job inside the last chunk (its read-back) well after
    // the watcher has seen its first program command.
    DEVSIM_MOUNT(m, QStringList({"--flash", "--chip-id", ERASE_CHIP, "--flash-size", FLASH_1M,
                                 "--read-delay-ms", "300", "--save", save}));
    StopOnCommand last_program(m, [](const QJsonObject &c) {
        return c.value("name").toString() == QLatin1String("CMD_PROGRAM") &&
               qint64(c.value("addr").toDouble()) >= CART_BASE + 2 * CHUNK_SIZE;
    });
    const QString last_middle =
        QStringLiteral("progress:%1/%2").arg(2 * CHUNK_SIZE + 65536).arg(size);
    const JobLog log = run_job(image, 1, [&](FlashThread &job, const QString &event) {
        if (event == last_middle && while_programming)
            last_program.arm(job);
        else if (event == last_middle)
            job.canceled();
        if (event.startsWith(QLatin1String("ended:")))
            last_program.disarm();
    });
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());
    QCOMPARE(last_program.pressed(), while_programming);
    const QString stopped =
        while_programming
            ? QStringLiteral("Flash stopped after its last chunk: all %1 KB are programmed.")
                  .arg(size / 1024)
            : QStringLiteral("Flash stopped: %1 KB of %2 KB programmed; the cartridge holds a "
                             "partial image.")
                  .arg(2 * CHUNK_SIZE / 1024)
                  .arg(size / 1024);
    QCOMPARE(
        log.events.mid(log.events.size() - 3),
        QStringList({"line:" + stopped, QStringLiteral("progress:%1/%1").arg(size), "ended:0"}));
    QVERIFY(!log.lines.join('|').contains("Flash finished"));
    QVERIFY(result_consistent(log));
    QCOMPARE(log.job.outcome, JobOutcome::Stopped);
    QCOMPARE(log.job.cause, stopped);
    QCOMPARE(log.job.bytes_done, qint64(while_programming ? size : 2 * CHUNK_SIZE));
    QCOMPARE(programmed_chunks(commands),
             while_programming ? QSet<qint64>({0, 1, 2}) : QSet<qint64>({0, 1}));
    const QByteArray saved = read_file(save);
    if (while_programming) {
        QCOMPARE(saved.left(size), rom);
    } else {
        QCOMPARE(saved.left(2 * CHUNK_SIZE), rom.left(2 * CHUNK_SIZE));
        QCOMPARE(saved.mid(2 * CHUNK_SIZE, CHUNK_SIZE), QByteArray(CHUNK_SIZE, char(0xFF)));
    }
}

// The image loses its tail after it was measured: the chunk that comes back
// short ends the job instead of programming stale buffer bytes.
void FlashJobTest::image_shrinks_during_job() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int size = 3 * CHUNK_SIZE;
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(image, make_rom(size, "NSHR", "SHRINK", 41)));
    DEVSIM_MOUNT(m, QStringList({"--flash", "--flash-size", FLASH_1M}));
    const QString first_middle = QStringLiteral("progress:65536/%1").arg(size);
    const JobLog log = run_job(image, 1, [&](FlashThread &, const QString &event) {
        if (event == first_middle)
            QFile::resize(image, CHUNK_SIZE + 1000);
    });
    QCOMPARE(log.lines.last(), QStringLiteral("Read rom file error!"));
    QCOMPARE(log.events.last(), QStringLiteral("ended:0"));
    QVERIFY(!log.lines.join('|').contains("Check error"));
    QCOMPARE(programmed_chunks(m.commands()), QSet<qint64>({0}));
}

void FlashJobTest::device_vanishes_data() {
    // Commands (sectors) a sector-erase job sends: init and its read (2), the
    // two status reads that check the chip is idle (2), the identification read twice (20), once
    // more where the last chunk goes (10: a 1 MiB chip's ID does not tell its size), the key (1);
    // per chunk the sector erase (6 writes, then 3 busy polls and a fourth that ends it), 274
    // program sectors, and with -check one read-back.
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("message");
    QTest::newRow("during the identification") << 5 << "Send command error!";
    QTest::newRow("during the second identification") << 18 << "Send command error!";
    QTest::newRow("during the sector erase sequence") << 36 << "Send command error!";
    QTest::newRow("during the erase polls") << 42 << "Read erase status error!";
    QTest::newRow("during the program data") << 60 << "Write cartridge error!";
    QTest::newRow("before the read-back") << 319 << "Read cartridge error!";
}

// The device goes away in the middle of the job: the first command that
// cannot be written, or answer that cannot be read, ends it with its message.
void FlashJobTest::device_vanishes() {
    QFETCH(int, after);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(image, make_rom(4 * CHUNK_SIZE, "NVAN", "VANISH", 43)));
    DEVSIM_MOUNT(m, QStringList({"--flash", "--flash-size", FLASH_1M, "--fault-vanish-after",
                                 QString::number(after)}));
    const JobLog log = run_job(image, 1);
    QCOMPARE(log.lines.last(), message);
    QCOMPARE(log.events.last(), QStringLiteral("ended:0"));
    QCOMPARE(log.ends, 1);
    QVERIFY(!log.lines.join('|').contains("Check error"));
    QCOMPARE(log.job.outcome, JobOutcome::Failed);
    QCOMPARE(log.job.cause, message);
}

QTEST_GUILESS_MAIN(FlashJobTest)
#include "tst_flash_job.moc"

namespace {

// What a job did to the chip, from the emulator's trace: the sector erases
// (KB from the cartridge's start), the chip erases and the KB pieces that
// received program data.
struct ChipWrites {
    QList<qint64> sector_erases;
    int chip_erases = 0;
    QSet<qint64> programmed_kb;
};

ChipWrites chip_writes(const QVector<QJsonObject> &commands) {
    ChipWrites w;
    for (const QJsonObject &c : commands) {
        const QString name = c.value("name").toString();
        const qint64 offset = qint64(c.value("addr").toDouble()) - CART_BASE;
        if (name == "CMD_WRITE_WORD" && c.value("value").toInt() == FLASH_SECTOR_ERASE)
            w.sector_erases << offset / 1024;
        w.chip_erases += is_word_write(c, UNLOCK_ADDR_1, FLASH_CHIP_ERASE) ? 1 : 0;
        if (name == "CMD_PROGRAM" || name == "CMD_PROGRAM_BUFFERED")
            w.programmed_kb.insert(offset / 1024);
    }
    return w;
}

// Every KB from from_kb up to to_kb.
QSet<qint64> kb_range(qint64 from_kb, qint64 to_kb) {
    QSet<qint64> kb;
    for (qint64 k = from_kb; k < to_kb; ++k)
        kb.insert(k);
    return kb;
}

} // namespace

void FlashJobTest::writes_only_what_changed_data() {
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("sector_size");      // --sector-size, or empty
    QTest::addColumn<bool>("blank_cart");          // the cartridge starts erased
    QTest::addColumn<QList<int>>("changed_bytes"); // offsets flipped in the image
    QTest::addColumn<bool>("blank_second_half");   // the image's second half is 0xFF
    QTest::addColumn<QList<qint64>>("erases");     // sector erases, KB
    QTest::addColumn<int>("chip_erases");
    QTest::addColumn<QSet<qint64>>("programmed"); // KB pieces programmed
    QTest::addColumn<QString>("line");            // the comparison's verdict line
    const QList<int> none;
    const QSet<qint64> nothing;
    const QString same =
        QStringLiteral("The cartridge already holds this image: nothing was erased or programmed.");
    QTest::newRow("sector chip, unchanged")
        << SECTOR_CHIP << "" << false << none << false << QList<qint64>() << 0 << nothing << same;
    QTest::newRow("sector chip, one byte") << SECTOR_CHIP << "" << false << QList<int>{0x50123}
                                           << false << QList<qint64>{256} << 0 << kb_range(256, 384)
                                           << "7 of 8 sectors already hold the image and are "
                                              "skipped; sectors to erase and program: 1.";
    QTest::newRow("sector chip, three scattered bytes")
        << SECTOR_CHIP << "" << false << QList<int>{0x1000, 0x60000, 0xFFFFF} << false
        << QList<qint64>{0, 384, 896} << 0
        << kb_range(0, 128) + kb_range(384, 512) + kb_range(896, 1024)
        << "5 of 8 sectors already hold the image and are skipped; sectors to erase and program: "
           "3.";
    QTest::newRow("64 KiB sectors, one byte")
        << SECTOR_CHIP << "64K" << false << QList<int>{0x50123} << false << QList<qint64>{320} << 0
        << kb_range(320, 384)
        << "15 of 16 sectors already hold the image and are skipped; sectors to erase and "
           "program: 1.";
    QTest::newRow("blank cartridge, blank second half")
        << SECTOR_CHIP << "" << true << none << true << QList<qint64>{0, 128, 256, 384} << 0
        << kb_range(0, 512)
        << "4 of 8 sectors already hold the image and are skipped; sectors to erase and program: "
           "4.";
    QTest::newRow("chip erase, unchanged")
        << ERASE_CHIP << "" << false << none << false << QList<qint64>() << 0 << nothing << same;
    QTest::newRow("chip erase, one byte")
        << ERASE_CHIP << "" << false << QList<int>{0x50123} << false << QList<qint64>() << 1
        << kb_range(0, 1024) << "";
}

// The default flash reads the cartridge first: a sector-erase chip gets only
// the sectors that differ erased and programmed, a chip-erase chip is erased
// whole at any difference, and an image the cartridge holds already costs no
// erase and no program at all. The cartridge ends holding the image, read
// back and compared chunk by chunk.
void FlashJobTest::writes_only_what_changed() {
    QFETCH(QString, chip);
    QFETCH(QString, sector_size);
    QFETCH(bool, blank_cart);
    QFETCH(QList<int>, changed_bytes);
    QFETCH(bool, blank_second_half);
    QFETCH(QList<qint64>, erases);
    QFETCH(int, chip_erases);
    QFETCH(QSet<qint64>, programmed);
    QFETCH(QString, line);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int size = 1024 * 1024;
    const QByteArray old = make_rom(size, "NCHG", "ON THE CART", 29);
    QByteArray rom = old;
    for (const int at : changed_bytes)
        rom[at] = char(~rom[at]);
    if (blank_second_half)
        rom.replace(size / 2, size / 2, QByteArray(size / 2, char(0xFF)));
    const QString cart = temp_file(dir, "old.z64");
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(cart, old));
    QVERIFY(write_file(image, rom));
    const QString save = temp_file(dir, "saved.z64");
    QStringList args{"--flash", "--chip-id", chip, "--flash-size", "8M", "--save", save};
    if (!blank_cart)
        args << "--rom" << cart;
    if (!sector_size.isEmpty())
        args << "--sector-size" << sector_size;
    DEVSIM_MOUNT(m, args);
    const JobLog log = run_job(image, 1, {}, FlashWrite::Changed);
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());

    QVERIFY2(result_consistent(log), qPrintable(log.lines.join('|')));
    QCOMPARE(log.job.outcome, JobOutcome::Success);
    QVERIFY(log.job.flash.compared);
    QVERIFY(!log.lines.join('|').contains("Check error"));
    if (!line.isEmpty())
        QVERIFY2(log.lines.contains(line), qPrintable(log.lines.join('|')));
    const ChipWrites writes = chip_writes(commands);
    QCOMPARE(writes.sector_erases, erases);
    QCOMPARE(writes.chip_erases, chip_erases);
    // A cartridge that already held the image is said to be left as it was.
    QCOMPARE(log.job.flash.cartridge_changed, !erases.isEmpty() || chip_erases > 0);
    QCOMPARE(writes.programmed_kb - programmed, QSet<qint64>());
    // Nothing at all is sent for all-0xFF pieces; every other piece is.
    for (const qint64 kb : programmed) {
        const bool blank = rom.mid(int(kb * 1024), 1024) == QByteArray(1024, char(0xFF));
        QVERIFY2(writes.programmed_kb.contains(kb) != blank, qPrintable(QString::number(kb)));
    }
    QCOMPARE(read_file(save).left(size), rom);
    // The map: one cell per sector (a chunk on a chip erased whole), left
    // alone where the comparison found the image, read back where written.
    const int unit = chip == ERASE_CHIP ? CHUNK_SIZE : sector_size == "64K" ? 0x10000 : 0x20000;
    QString map;
    for (int at = 0; at < size; at += unit)
        map += chip_erases > 0 || erases.contains(at / 1024) ? 'b' : 'u';
    QCOMPARE(log.map, map);
    // Planned first as if every unit were erased and written, then as the
    // comparison found.
    QVERIFY(log.plans.size() >= 2);
    QCOMPARE(log.plans.first().cells, size / unit);
    const auto planned = [](const JobPlan &plan, JobStep step) {
        for (const JobWork &w : plan.work)
            if (w.step == step)
                return w.units;
        return qint64(0);
    };
    if (chip == SECTOR_CHIP) {
        QCOMPARE(planned(log.plans.first(), JobStep::Erasing), qint64(size / unit));
        QCOMPARE(planned(log.plans.last(), JobStep::Erasing), qint64(erases.size()));
        // Each sector erase is named by its place among this job's erases.
        int index = 0;
        for (const JobPoint &p : log.points) {
            if (p.step == JobStep::Erasing && p.index != index) {
                QCOMPARE(p.index, index + 1);
                QCOMPARE(p.count, erases.size());
                index = p.index;
            }
        }
        QCOMPARE(index, erases.size());
    }
    // With sectors written, the read-back covers every chunk of the image,
    // the skipped ones too (its verdict is about all of it): each is read
    // twice by the comparison and once more after.
    for (int k = 0; !erases.isEmpty() && k < size / CHUNK_SIZE; ++k)
        QVERIFY2(std::count_if(commands.begin(), commands.end(),
                               [&](const QJsonObject &c) {
                                   return c.value("name").toString() == "CMD_READ" &&
                                          qint64(c.value("addr").toDouble()) ==
                                              CART_BASE + qint64(k) * CHUNK_SIZE;
                               }) >= 3,
                 qPrintable(QStringLiteral("chunk %1 not read back").arg(k)));
}

void FlashJobTest::flaky_comparison_changes_nothing_data() {
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("one_bit_away");
    QTest::addColumn<int>("check");
    // An 8 MiB image one bit away from the cartridge: with bits flipping at
    // 1e-7 (seed 3) the one read the comparison made of that sector came
    // back as the image, and the flash ended "success" over it.
    const QStringList flips{"--fault-flip-rate", "0.0000001", "--fault-seed", "3"};
    QTest::newRow("one bit away, bits flip, read-back") << flips << true << 1;
    QTest::newRow("one bit away, bits flip, no read-back") << flips << true << 0;
    // The same image: each flip once looked like a differing sector, and
    // eight sectors were erased for nothing.
    QTest::newRow("identical, bits flip") << flips << false << 1;
    // The differing bit lies in two bytes whose bits float.
    QTest::newRow("one bit away, floating bits there")
        << QStringList{"--fault-unstable", "0x15C196:2"} << true << 1;
}

// Two reads of the cartridge that disagree say nothing sure of it: the flash
// stops as unstable before anything is erased, whether the image differs or
// not, and the cartridge keeps what it held.
void FlashJobTest::flaky_comparison_changes_nothing() {
    QFETCH(QStringList, faults);
    QFETCH(bool, one_bit_away);
    QFETCH(int, check);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int size = 8 * 1024 * 1024;
    const QByteArray rom = make_rom(size, "NFLK", "FLAKY CONTACT", 31);
    QByteArray old = rom;
    if (one_bit_away)
        old[1425815] = char(old[1425815] ^ 0x10);
    const QString cart = temp_file(dir, "old.z64");
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(cart, old));
    QVERIFY(write_file(image, rom));
    const QString save = temp_file(dir, "saved.z64");
    DEVSIM_MOUNT(m, QStringList({"--flash", "--rom", cart, "--chip-id", SECTOR_CHIP, "--flash-size",
                                 "8M", "--sector-size", "64K", "--save", save}) +
                        faults);
    const JobLog log = run_job(image, check, {}, FlashWrite::Changed);
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());

    QVERIFY2(result_consistent(log), qPrintable(log.lines.join('|')));
    QCOMPARE(log.job.outcome, JobOutcome::Unstable);
    QVERIFY2(log.lines.last().startsWith("The cartridge read differently twice in a row"),
             qPrintable(log.lines.join('|')));
    const ChipWrites writes = chip_writes(commands);
    QCOMPARE(writes.sector_erases, QList<qint64>());
    QCOMPARE(writes.programmed_kb, QSet<qint64>());
    QVERIFY(!log.job.flash.cartridge_changed);
    QCOMPARE(read_file(save).left(size), old);
}

void FlashJobTest::stop_while_comparing_or_writing_data() {
    QTest::addColumn<QString>("stop_at");
    QTest::addColumn<QString>("stopped");
    QTest::addColumn<int>("sector_erases");
    // Three sectors differ (at 0, 384 and 896 KB): a Stop during the
    // comparison touches nothing; one at the second written chunk's start
    // leaves the first written.
    QTest::newRow("while comparing")
        << QStringLiteral("progress:%1/%2").arg(2 * CHUNK_SIZE).arg(1024 * 1024)
        << "Flash stopped before anything was erased: the cartridge is unchanged." << 0;
    QTest::newRow("at the second sector written")
        << QStringLiteral("progress:%1/%2").arg(CHUNK_SIZE + CHUNK_SIZE / 2).arg(3 * CHUNK_SIZE)
        << "Flash stopped: 1 of the 3 sectors that differ from the image are written; the "
           "cartridge holds a partial image."
        << 1;
}

// Stop during the comparison leaves the cartridge as it was; Stop later says
// how many of the differing sectors were written, and the cartridge holds
// exactly those.
void FlashJobTest::stop_while_comparing_or_writing() {
    QFETCH(QString, stop_at);
    QFETCH(QString, stopped);
    QFETCH(int, sector_erases);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int size = 1024 * 1024;
    const QByteArray old = make_rom(size, "NCHG", "ON THE CART", 29);
    QByteArray rom = old;
    for (const int at : {0x1000, 0x60000, 0xFFFFF})
        rom[at] = char(~rom[at]);
    const QString cart = temp_file(dir, "old.z64");
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(cart, old));
    QVERIFY(write_file(image, rom));
    const QString save = temp_file(dir, "saved.z64");
    DEVSIM_MOUNT(m, QStringList({"--flash", "--rom", cart, "--chip-id", SECTOR_CHIP, "--flash-size",
                                 "8M", "--save", save}));
    const JobLog log = run_job(
        image, 1,
        [&](FlashThread &job, const QString &event) {
            if (event == stop_at)
                job.canceled();
        },
        FlashWrite::Changed);
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());

    QVERIFY2(log.events.contains(stop_at), qPrintable(log.events.join('|')));
    QCOMPARE(log.job.outcome, JobOutcome::Stopped);
    QCOMPARE(log.job.cause, stopped);
    QVERIFY2(log.lines.contains(stopped), qPrintable(log.lines.join('|')));
    QCOMPARE(chip_writes(commands).sector_erases.size(), sector_erases);
    QCOMPARE(log.job.flash.cartridge_changed, sector_erases > 0);
    QByteArray expected = old;
    if (sector_erases > 0)
        expected.replace(0, CHUNK_SIZE, rom.left(CHUNK_SIZE));
    QCOMPARE(read_file(save).left(size), expected);
}

namespace {

// A synthetic image whose boot region a known boot code's identifier matches
// (0 leaves it unknown).
QByteArray rom_for_boot_code(int size, const QByteArray &code, quint32 seed, uint32_t boot_crc) {
    QByteArray rom = make_rom(size, code, "BOOT CODE", seed);
    if (boot_crc != 0)
        forge_boot_crc(rom, boot_crc);
    return rom;
}

constexpr uint32_t BOOT_6102 = 0x90BB6CB5;
constexpr uint32_t BOOT_6105 = 0x98BC2C86;

} // namespace

void FlashJobTest::boot_code_mismatch_data() {
    QTest::addColumn<uint32_t>("cart_boot"); // 0: unknown; the cartridge is blank when -1
    QTest::addColumn<uint32_t>("image_boot");
    QTest::addColumn<int>("answer"); // -1: the job may not ask (the CLI)
    QTest::addColumn<bool>("warned");
    QTest::addColumn<bool>("flashed");
    QTest::newRow("6102 cartridge, 6105 image, asked: no")
        << BOOT_6102 << BOOT_6105 << 0 << true << false;
    QTest::newRow("6102 cartridge, 6105 image, asked: yes")
        << BOOT_6102 << BOOT_6105 << 1 << true << true;
    QTest::newRow("6102 cartridge, 6105 image, not asked")
        << BOOT_6102 << BOOT_6105 << -1 << true << true;
    QTest::newRow("same boot code") << BOOT_6105 << BOOT_6105 << 1 << false << true;
    QTest::newRow("blank cartridge") << uint32_t(0xFFFFFFFF) << BOOT_6105 << 1 << false << true;
    QTest::newRow("unknown image boot code") << BOOT_6102 << uint32_t(0) << 1 << false << true;
}

// Before anything is erased, the cartridge's boot code is held against the
// image's: a cartridge boots only games for the boot chip on its board. When
// both are known and differ, the job warns; asked, a "no" leaves the
// cartridge as it was, and not asked, it goes on.
void FlashJobTest::boot_code_mismatch() {
    QFETCH(uint32_t, cart_boot);
    QFETCH(uint32_t, image_boot);
    QFETCH(int, answer);
    QFETCH(bool, warned);
    QFETCH(bool, flashed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const int size = 2 * CHUNK_SIZE;
    const bool blank = cart_boot == 0xFFFFFFFF;
    const QByteArray old = rom_for_boot_code(size, "NOLD", 41, blank ? 0 : cart_boot);
    const QByteArray rom = rom_for_boot_code(size, "NNEW", 43, image_boot);
    const QString cart = temp_file(dir, "old.z64");
    const QString image = temp_file(dir, "image.z64");
    QVERIFY(write_file(cart, old));
    QVERIFY(write_file(image, rom));
    const QString save = temp_file(dir, "saved.z64");
    QStringList args{"--flash", "--chip-id", SECTOR_CHIP, "--flash-size", FLASH_1M, "--save", save};
    if (!blank)
        args << "--rom" << cart;
    DEVSIM_MOUNT(m, args);

    FlashThread job;
    job.set_request(flash_request(image, false));
    job.set_asking(answer >= 0);
    QStringList questions;
    // Answered on the worker, inside the question, before the job waits.
    QObject::connect(
        &job, &FlashThread::question, &job,
        [&](const QString &text) {
            questions << text;
            job.answer(answer == 1);
        },
        Qt::DirectConnection);
    const JobEvents log = record_job(job, 60000);
    const JobResult result = job.result();
    const QVector<QJsonObject> commands = m.commands();
    QVERIFY(m.unmount());

    const QString warning =
        QStringLiteral("Warning: the cartridge holds a game for the CIC 6102/7101 boot chip, the "
                       "image is for CIC 6105/7105. A cartridge boots only games for the boot "
                       "chip on its board: after this flash it may not start.");
    QCOMPARE(log.lines.contains(warning), warned);
    QCOMPARE(questions, warned && answer >= 0
                            ? QStringList{warning + QStringLiteral("\n\nFlash it anyway?")}
                            : QStringList());
    QCOMPARE(int(result.flash.cartridge_boot_code),
             int(warned ? BootCode::Cic6102 : BootCode::Unknown));
    QCOMPARE(int(result.flash.image_boot_code),
             int(warned ? BootCode::Cic6105 : BootCode::Unknown));
    QCOMPARE(result.outcome, flashed ? JobOutcome::Success : JobOutcome::Stopped);
    if (!flashed) {
        QCOMPARE(result.cause,
                 QStringLiteral("Flash stopped before anything was erased: the cartridge is "
                                "unchanged."));
        QCOMPARE(erase_commands(commands), 0);
        QCOMPARE(program_commands(commands), 0);
    }
    QCOMPARE(read_file(save).left(size), flashed ? rom
                                         : blank ? QByteArray(size, char(0xFF))
                                                 : old);
}
