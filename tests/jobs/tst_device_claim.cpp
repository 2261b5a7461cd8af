// The jobs and the Info report against a device that is not theirs alone: one
// another holder has locked, and one whose volume is unmounted in the middle
// of a job, leaving its bare mount folder behind.
#include "dump_thread.h"
#include "flash_thread.h"
#include "info_report.h"
#include "info_thread.h"

#include "device.h"
#include "device_file.h"
#include "device_lock.h"
#include "devsim_fixture.h"
#include "job_results.h"
#include "job_support.h"
#include "rom_image.h"
#include "test_requests.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int JOB_TIMEOUT_MS = 120000;
constexpr int MIB = 1024 * 1024;
const QString ERASE_CHIP = QStringLiteral("0x22C40001"); // erased whole, programmed plainly

enum class Job { Dump, Flash, Info };

const char *name_of(Job job) {
    switch (job) {
    case Job::Dump:
        return "dump";
    case Job::Flash:
        return "flash";
    case Job::Info:
        break;
    }
    return "info";
}

// What one job or report showed, and how it ended (error(err), or 1 for a
// report that found a cartridge and 0 for any other), with its typed result
// as job_ending() gives it.
struct Outcome {
    QStringList lines;
    int result = -1;
    QString ending;
    int ends = 0; // ended signals, for the jobs that send them
};

Outcome run(Job job, const QString &file) {
    Outcome outcome;
    if (job == Job::Info) {
        const InfoRun info = run_info_thread();
        outcome.lines = info.blocks;
        outcome.result =
            info.outcome == InfoOutcome::Identified || info.outcome == InfoOutcome::NotInTable;
        if (info.outcome == InfoOutcome::DeviceInUse)
            outcome.result = -3;
        outcome.ending = job_ending(info.result);
        return outcome;
    }
    if (job == Job::Dump) {
        DumpThread dump;
        dump.set_request(plain_dump_request(file));
        const JobEvents log = record_job(dump, JOB_TIMEOUT_MS);
        outcome.lines = log.lines;
        outcome.result = log.result;
        outcome.ending = job_ending(dump.result());
        outcome.ends = log.ends;
    } else {
        FlashThread flash;
        flash.set_request(flash_request(file, false));
        const JobEvents log = record_job(flash, JOB_TIMEOUT_MS);
        outcome.lines = log.lines;
        outcome.result = log.result;
        outcome.ending = job_ending(flash.result());
        outcome.ends = log.ends;
    }
    return outcome;
}

QStringList command_names(const DevsimMount &m) {
    QStringList names;
    for (const QJsonObject &c : m.commands())
        names << c.value(QStringLiteral("name")).toString();
    return names;
}

// Distinct chunks that received program data.
QSet<qint64> programmed_chunks(const DevsimMount &m) {
    QSet<qint64> chunks;
    for (const QJsonObject &c : m.commands())
        if (c.value(QStringLiteral("name")).toString() == QLatin1String("CMD_PROGRAM"))
            chunks.insert((qint64(c.value(QStringLiteral("addr")).toDouble()) - CART_BASE) /
                          CHUNK_SIZE);
    return chunks;
}

} // namespace

Q_DECLARE_METATYPE(Job)

class DeviceClaimTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(dir_.isValid()); }

    void device_in_use_data();
    void device_in_use();
    void unmounted_mid_dump();
    void unmounted_mid_flash();

private:
    QTemporaryDir dir_;
    QString path(const QString &name) const { return dir_.filePath(name); }
};

void DeviceClaimTest::device_in_use_data() {
    QTest::addColumn<Job>("job");
    QTest::addColumn<bool>("translated");
    for (const Job job : {Job::Dump, Job::Flash, Job::Info}) {
        for (const bool translated : {false, true}) {
            const QString name = QStringLiteral("%1, %2").arg(
                name_of(job), translated ? "translated" : "source text");
            QTest::newRow(qPrintable(name)) << job << translated;
        }
    }
}

// Another holder has the device (here a lock of the test's own, the same as one
// in another process): the job ends at once with the one line naming the
// holder, translated, and not a command reaches the
// device. Once the lock is let go, the same job runs.
void DeviceClaimTest::device_in_use() {
    QFETCH(Job, job);
    QFETCH(bool, translated);
    const QByteArray rom = make_rom(4 * MIB, "NLCJ", "IN USE", 3); // the size the game table gives
    QVERIFY(write_file(path("cart.z64"), rom));
    DEVSIM_MOUNT(m, QStringList({"--rom", path("cart.z64")}));
    const QString out = job == Job::Dump ? path("dump.z64") : path("cart.z64");
    QFile::remove(path("dump.z64"));

    const std::optional<uint64_t> volume = volume_identity(m.mountPoint().toStdString());
    QVERIFY(volume.has_value());
    DeviceLock lock;
    QCOMPARE(lock.take(QFile::encodeName(m.path("VARDELIN.DMP")).toStdString(), *volume),
             DeviceLock::Result::Taken);
    MarkingTranslator marker("DeviceClaim");
    if (translated)
        QCoreApplication::installTranslator(&marker);
    const Outcome refused = run(job, out);
    QCoreApplication::removeTranslator(&marker);

    const QString text =
        QStringLiteral("The device is in use by another Molvane process (pid %1).");
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString line = (translated ? "[" + text + "]" : text).arg(pid);
    QCOMPARE(refused.lines, QStringList{line});
    QCOMPARE(refused.result, job == Job::Info ? -3 : 0);
    QCOMPARE(refused.ending, "DeviceBusy 0/0: " + line);
    if (job != Job::Info)
        QCOMPARE(refused.ends, 1);
    QCOMPARE(command_names(m), QStringList());
    QVERIFY(!QFileInfo::exists(path("dump.z64")));
    QVERIFY(!QFileInfo::exists(path("dump.z64.partial")));

    lock.release();
    const Outcome after = run(job, out);
    QVERIFY2(!after.lines.join('|').contains("in use"), qPrintable(after.lines.join('|')));
    QVERIFY(!command_names(m).isEmpty());
    if (job != Job::Flash) // a ROM cartridge: the flash job ends at its identification
        QCOMPARE(after.result, 1);
    if (job == Job::Dump) {
        QCOMPARE(read_file(path("dump.z64")), rom);
        QCOMPARE(after.ending, QStringLiteral("Success %1/%1: ").arg(4 * MIB));
    }
    if (job == Job::Info)
        QCOMPARE(after.ending, QStringLiteral("Success 0/0: "));
}

// The volume goes (a lazy unmount, its mount folder staying behind) after the
// third chunk of a dump: the held data window still reaches the unmounted
// emulator, but the next chunk is not read from it. The job fails, says the
// device is gone, and keeps the three whole chunks in the ".partial" file.
void DeviceClaimTest::unmounted_mid_dump() {
    const QByteArray rom = make_rom(4 * MIB, "NLCJ", "UNMOUNTED", 7);
    QVERIFY(write_file(path("cart.z64"), rom));
    DEVSIM_MOUNT(m, QStringList({"--rom", path("cart.z64")}));
    const QString out = path("gone.z64");
    QFile::remove(out + ".partial");
    DumpThread job;
    job.set_request(plain_dump_request(out));
    const QString third = QStringLiteral("progress:%1/%2").arg(3 * CHUNK_SIZE).arg(4 * MIB);
    bool detached = false;
    const JobEvents log =
        record_job<DumpThread>(job, JOB_TIMEOUT_MS, [&](DumpThread &, const QString &event) {
            if (event == third)
                detached = m.detach();
        });

    QVERIFY(detached);
    QCOMPARE(log.result, 0);
    QCOMPARE(log.ends, 1);
    QCOMPARE(job_ending(job.result()),
             QStringLiteral("DeviceGone %1/%2: The device is gone: its drive was unplugged or "
                            "unmounted.")
                 .arg(3 * CHUNK_SIZE)
                 .arg(4 * MIB));
    QCOMPARE(log.events.mid(log.events.indexOf(third)),
             QStringList({third, "line:Dump rom error!",
                          "line:The device is gone: its drive was unplugged or unmounted.",
                          QStringLiteral("line:The dump did not finish: %1.partial keeps the 384 "
                                         "KB read so far; %1 was not created.")
                              .arg(out),
                          "ended:0"}));
    QVERIFY(!QFileInfo::exists(out));
    QCOMPARE(read_file(out + ".partial"), rom.left(3 * CHUNK_SIZE));
    QVERIFY(QDir(m.mountPoint()).isEmpty()); // the bare folder: nothing was created in it
    QVERIFY(m.unmount());                    // the emulator ended once the window was let go
}

// The volume goes in the middle of a flash without read-back on a chip-erase
// cartridge: the next program command is not written into a new CMD.CMD in
// the bare folder (where it would look sent, and the job would end
// ">Success!" with a fraction of the image on the cartridge); the job fails
// and says why.
void DeviceClaimTest::unmounted_mid_flash() {
    const int size = 8 * CHUNK_SIZE;
    const QByteArray rom = make_rom(size, "NFLE", "UNMOUNTED", 9);
    QVERIFY(write_file(path("image.z64"), rom));
    const QString save = path("saved.z64");
    DEVSIM_MOUNT(m, QStringList({"--flash", "--chip-id", ERASE_CHIP, "--flash-size",
                                 QString::number(MIB), "--save", save}));
    FlashThread job;
    job.set_request(flash_request(path("image.z64"), false));
    // The fifth chunk's progress comes before its program command.
    const QString fifth =
        QStringLiteral("progress:%1/%2").arg(4 * CHUNK_SIZE + CHUNK_SIZE / 2).arg(size);
    bool detached = false;
    const JobEvents log =
        record_job<FlashThread>(job, JOB_TIMEOUT_MS, [&](FlashThread &, const QString &event) {
            if (event == fifth)
                detached = m.detach();
        });

    QVERIFY(detached);
    QCOMPARE(log.result, 0);
    QCOMPARE(log.ends, 1);
    // The device's going is the cause; four chunks were programmed before it.
    QVERIFY(job.result().outcome == JobOutcome::DeviceGone);
    QCOMPARE(job.result().cause,
             QStringLiteral("The device is gone: its drive was unplugged or unmounted."));
    QCOMPARE(job.result().bytes_done, qint64(4 * CHUNK_SIZE));
    QCOMPARE(
        log.events.mid(log.events.indexOf(fifth)),
        QStringList({fifth, "line:Write cartridge error!",
                     "line:The device is gone: its drive was unplugged or unmounted.", "ended:0"}));
    QVERIFY(!log.lines.join('|').contains("Flash finished"));
    QVERIFY(!QFileInfo::exists(m.path(QString::fromLatin1(CMD_FILE))));
    QVERIFY(QDir(m.mountPoint()).isEmpty());
    QCOMPARE(programmed_chunks(m), QSet<qint64>({0, 1, 2, 3}));
    QVERIFY(m.unmount());
    QCOMPARE(read_file(save).left(4 * CHUNK_SIZE), rom.left(4 * CHUNK_SIZE));
}

QTEST_GUILESS_MAIN(DeviceClaimTest)
#include "tst_device_claim.moc"
