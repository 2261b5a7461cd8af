// The platform layer's POSIX side: the Linux volume listing against a fake
// system tree, reads from a file that refuses direct I/O, a volume that changes
// under a device's root, the device lock across processes, and the terminal
// on pipes and pseudo-terminals.
#include "destination.h"
#include "device_file.h"
#include "device_lock.h"
#include "job_support.h"
#include "rom_image.h"
#include "terminal.h"
#include "volume_text.h"
#include "volumes.h"
#include "volumes_linux.h"

#include <QtTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <utility>

namespace {

// Puts replacement in place of fd (standard error, say) until destroyed, when
// the original comes back.
class FdSwap {
public:
    FdSwap(int fd, int replacement) : fd_(fd), saved_(::dup(fd)) {
        std::fflush(nullptr);
        ::dup2(replacement, fd_);
    }
    ~FdSwap() {
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
    }
    FdSwap(const FdSwap &) = delete;
    FdSwap &operator=(const FdSwap &) = delete;

private:
    int fd_;
    int saved_;
};

QByteArray read_pipe(int fd) {
    QByteArray bytes;
    char chunk[256];
    ssize_t got;
    while ((got = ::read(fd, chunk, sizeof chunk)) > 0)
        bytes.append(chunk, int(got));
    return bytes;
}

// A fake system tree: /proc/self/mountinfo, the sysfs device tree and udev's
// label links, built with relative links as the kernel and udev make them.
class FakeTree {
public:
    explicit FakeTree(const QString &root) : root_(root) {}

    bool file(const QString &path, const QByteArray &content) {
        return QDir().mkpath(QFileInfo(root_ + path).path()) && write_file(root_ + path, content);
    }
    bool link(const QString &path, const QString &target) {
        QDir().mkpath(QFileInfo(root_ + path).path());
        return ::symlink(target.toUtf8().constData(), (root_ + path).toUtf8().constData()) == 0;
    }
    // A block device folder with its "dev" file and its /sys/dev/block link;
    // a partition gets a "partition" file, a disk a "removable" one.
    bool block(const QString &sysPath, const QString &number, int removable, bool partition) {
        bool ok = file(sysPath + "/dev", number.toUtf8() + "\n");
        ok = ok && (partition ? file(sysPath + "/partition", "1\n")
                              : file(sysPath + "/removable", QByteArray::number(removable) + "\n"));
        return ok && link("/sys/dev/block/" + number, "../.." + sysPath.mid(4));
    }
    bool subsystem(const QString &sysPath, const QString &bus) {
        return link(sysPath + "/subsystem", "../../../../bus/" + bus);
    }

private:
    QString root_;
};

} // namespace

class TestPlatformPosix : public QObject {
    Q_OBJECT

private slots:
    void linuxListing();
    void linuxListingOfThisSystem();
    void readUnbufferedWithoutDirectIo();
    void volumeChangesUnderRoot();
    void lockHeldByAnotherProcess();
    void freshOutputFile_data();
    void freshOutputFile();
    void destinations();
    void consoleOnPipeAndTerminal_data();
    void consoleOnPipeAndTerminal();
    void interruptOnlyRecords_data();
    void interruptOnlyRecords();
    void brokenPipeIsAnError();
    void fileKindOfSpecialFiles_data();
    void fileKindOfSpecialFiles();
    void deviceFileThatIsAFifo_data();
    void deviceFileThatIsAFifo();
    void sameVolumeTellsFileSystemsApart();
    void stdoutDiversion();
};

void TestPlatformPosix::linuxListing() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FakeTree t(dir.path());

    const QString pci = "/sys/devices/pci0000:00";
    // Fixed SATA disk, root file system on its second partition.
    const QString sata = pci + "/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
    QVERIFY(t.subsystem(sata, "scsi"));
    QVERIFY(t.block(sata + "/block/sda", "8:0", 0, false));
    QVERIFY(t.block(sata + "/block/sda/sda2", "8:2", 0, true));
    QVERIFY(t.file("/dev/sda2", ""));
    QVERIFY(t.link("/dev/disk/by-label/SYSTEM", "../../sda2"));

    // USB stick with a label holding a blank; the disk says removable.
    const QString usb1 = pci + "/0000:00:14.0/usb1/1-1";
    QVERIFY(t.subsystem(usb1, "usb"));
    const QString stick = usb1 + "/1-1:1.0/host6/target6:0:0/6:0:0:0";
    QVERIFY(t.subsystem(stick, "scsi"));
    QVERIFY(t.block(stick + "/block/sdb", "8:16", 1, false));
    QVERIFY(t.block(stick + "/block/sdb/sdb1", "8:17", 0, true));
    QVERIFY(t.file("/dev/sdb1", ""));
    QVERIFY(t.link("/dev/disk/by-label/N64\\x20CART", "../../sdb1"));
    // A stale link (its node is gone) sorted first must not label anything.
    QVERIFY(t.link("/dev/disk/by-label/AAA", "../../gone/sdb1"));

    // USB disk whose removable flag is 0: the bus makes it hot-pluggable.
    const QString usb2 = pci + "/0000:00:14.0/usb2/2-1";
    QVERIFY(t.subsystem(usb2, "usb"));
    QVERIFY(t.block(usb2 + "/2-1:1.0/host7/target7:0:0/7:0:0:0/block/sdc", "8:32", 0, false));
    QVERIFY(t.block(usb2 + "/2-1:1.0/host7/target7:0:0/7:0:0:0/block/sdc/sdc1", "8:33", 0, true));
    QVERIFY(t.file("/dev/sdc1", ""));
    QVERIFY(t.link("/dev/disk/by-label/BACKUP", "../../sdc1"));

    // Removable disk on a fixed bus, formatted without a partition table.
    const QString whole = pci + "/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdd";
    QVERIFY(t.block(whole, "8:48", 1, false));
    QVERIFY(t.file("/dev/sdd", ""));
    QVERIFY(t.link("/dev/disk/by-label/WHOLE", "../../sdd"));

    // Removable disk mounted from a partition, with no label link: the label
    // comes from the mount point's folder name.
    const QString card = pci + "/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block/sde";
    QVERIFY(t.block(card, "8:64", 1, false));
    QVERIFY(t.block(card + "/sde1", "8:65", 0, true));

    // SD card: removable 0, but it sits on the mmc bus.
    const QString mmc = "/sys/devices/platform/soc/mmc_host/mmc0/mmc0:0001";
    QVERIFY(t.subsystem(mmc, "mmc"));
    QVERIFY(t.block(mmc + "/block/mmcblk0", "179:0", 0, false));
    QVERIFY(t.block(mmc + "/block/mmcblk0/mmcblk0p1", "179:1", 0, true));

    // An NTFS stick through FUSE: anonymous device number, the source names the node.
    const QString usb3 = pci + "/0000:00:14.0/usb3/3-1";
    QVERIFY(t.subsystem(usb3, "usb"));
    const QString ntfs = usb3 + "/3-1:1.0/host8/target8:0:0/8:0:0:0/block/sdf";
    QVERIFY(t.block(ntfs, "8:80", 0, false));
    QVERIFY(t.block(ntfs + "/sdf1", "8:81", 0, true));
    QVERIFY(t.link("/sys/class/block/sdf1", "../../devices" + ntfs.mid(12) + "/sdf1"));
    QVERIFY(t.file("/dev/sdf1", ""));
    QVERIFY(t.link("/dev/disk/by-label/NTFSDISK", "../../sdf1"));

    // A device number whose sysfs link leads nowhere.
    QVERIFY(t.link("/sys/dev/block/8:96", "../../devices/gone/block/sdg"));

    const QByteArray mountinfo =
        "22 1 0:21 / /proc rw,nosuid,nodev,noexec - proc proc rw\n"
        "25 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "40 25 8:17 / /media/user/N64\\040CART rw,nosuid shared:30 - vfat /dev/sdb1 rw\n"
        "41 25 8:33 / /media/user/BACKUP rw,nosuid - ext4 /dev/sdc1 rw\n"
        "42 25 8:48 / /mnt/whole rw - vfat /dev/sdd rw\n"
        "43 25 8:65 / /media/user/CARD rw - vfat /dev/sde1 rw\n"
        "44 25 179:1 / /media/user/SDCARD rw - exfat /dev/mmcblk0p1 rw\n"
        "45 25 0:52 / /run/user/1000/devsim rw,nosuid,nodev - fuse.molvane-devsim molvane-devsim "
        "rw,user_id=1000\n"
        "46 25 0:60 / /media/user/NTFS rw - fuseblk /dev/sdf1 rw\n"
        "47 25 8:96 / /mnt/gone rw - vfat /dev/sdg rw\n"
        "48 25 8:48 / /mnt/over rw - vfat /dev/sdd rw\n"
        "49 48 0:40 / /mnt/over rw - tmpfs tmpfs rw\n"
        "50 25 8:48 / /mnt/back\\134slash\\011tab rw - vfat /dev/sdd rw\n";
    QVERIFY(t.file("/proc/self/mountinfo", mountinfo));

    const QString expected =
        QStringList{
            "/|fixed|SYSTEM",
            "/media/user/BACKUP|removable|BACKUP",
            "/media/user/CARD|removable|CARD",
            "/media/user/N64 CART|removable|N64 CART",
            "/media/user/NTFS|removable|NTFSDISK",
            "/media/user/SDCARD|removable|SDCARD",
            "/mnt/back\\slash\ttab|removable|WHOLE",
            "/mnt/gone|fixed|gone",
            "/mnt/over|fixed|over",
            "/mnt/whole|removable|WHOLE",
            "/proc|fixed|proc",
            "/run/user/1000/devsim|fixed|devsim",
        }
            .join('\n');
    QCOMPARE(describe(list_linux_volumes(dir.path().toStdString())), expected);
}

void TestPlatformPosix::linuxListingOfThisSystem() {
    // The real tables parse, and the root file system is among them.
    const std::vector<Volume> volumes = list_linux_volumes(std::string());
    QVERIFY(
        std::any_of(volumes.begin(), volumes.end(), [](const Volume &v) { return v.root == "/"; }));
    QVERIFY(std::is_sorted(volumes.begin(), volumes.end(),
                           [](const Volume &a, const Volume &b) { return a.root < b.root; }));
}

void TestPlatformPosix::readUnbufferedWithoutDirectIo() {
    // procfs refuses O_DIRECT at open; the read then goes through the cache.
    const QString path = QStringLiteral("/proc/version");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        QSKIP("no /proc/version");
    }
    const QByteArray expected = file.readAll();
    QVERIFY(!expected.isEmpty());
    char buffer[4097] = {};
    const int64_t got = read_unbuffered(path.toUtf8().constData(), buffer + 1, 4096, 0);
    QCOMPARE(got, int64_t(expected.size()));
    QCOMPARE(QByteArray(buffer + 1, int(got)), expected);
}

// A device's root that comes to be another volume (as a mount folder does once
// its volume is unmounted): here a link that is turned from a folder on one
// file system to a folder on another, both holding the device's files. Nothing
// is written to, created in or read from the second.
void TestPlatformPosix::volumeChangesUnderRoot() {
    QTemporaryDir here;
    QVERIFY(here.isValid());
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/molvane-platform-XXXXXX"));
    if (!elsewhere.isValid())
        QSKIP("no second file system (/dev/shm) to move the root to");
    const QString first = here.filePath("volume");
    const QString second = elsewhere.filePath("volume");
    for (const QString &folder : {first, second}) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(write_file(folder + "/VARDELIN.DMP", QByteArray(4096, 'S')));
        QVERIFY(write_file(folder + "/CMD.CMD", QByteArray("old")));
    }
    const QString root = here.filePath("root");
    QVERIFY(::symlink(first.toUtf8().constData(), root.toUtf8().constData()) == 0);
    const std::optional<uint64_t> bound = volume_identity(root.toStdString());
    QVERIFY(bound.has_value());
    if (volume_identity(elsewhere.path().toStdString()) == bound)
        QSKIP("/dev/shm is on the same file system as the temporary folder");
    QVERIFY(
        write_sealed_on_volume(root.toStdString(), *bound, "CMD.CMD", "VARDELIN.DMP", "new", 3));
    QCOMPARE(read_file(first + "/CMD.CMD"), QByteArray("new"));
    // A job's commands go through the root folder held for the job: the same
    // answers, before the change and after it.
    VolumeFolder held;
    QVERIFY(held.open(root.toStdString(), *bound));
    QVERIFY(!VolumeFolder().open(root.toStdString(), *bound + 1));
    QVERIFY(held.write_sealed(root.toStdString(), "CMD.CMD", "VARDELIN.DMP", "held", 4));
    QCOMPARE(read_file(first + "/CMD.CMD"), QByteArray("held"));

    QVERIFY(QFile::remove(root));
    QVERIFY(::symlink(second.toUtf8().constData(), root.toUtf8().constData()) == 0);
    QVERIFY(volume_identity(root.toStdString()) != bound);
    QVERIFY(
        !write_sealed_on_volume(root.toStdString(), *bound, "CMD.CMD", "VARDELIN.DMP", "new", 3));
    QVERIFY(!held.write_sealed(root.toStdString(), "CMD.CMD", "VARDELIN.DMP", "new", 3));
    QCOMPARE(read_file(second + "/CMD.CMD"), QByteArray("old"));
    QCOMPARE(read_file(first + "/CMD.CMD"), QByteArray("held"));
    QVERIFY(QFile::remove(second + "/CMD.CMD"));
    QVERIFY(
        !write_sealed_on_volume(root.toStdString(), *bound, "CMD.CMD", "VARDELIN.DMP", "new", 3));
    QVERIFY(!held.write_sealed(root.toStdString(), "CMD.CMD", "VARDELIN.DMP", "new", 3));
    QVERIFY(!QFileInfo::exists(second + "/CMD.CMD"));
    UnbufferedReader reader;
    QVERIFY(!reader.open_on_volume((root + "/VARDELIN.DMP").toUtf8().constData(), *bound));
}

// The lock of a process that ends, in whatever way, is let go by the system;
// while it lives, another process is refused and told its process ID, which
// comes from the kernel's table of locks, not from anything the holder wrote.
// A FIFO under the device file's name is no device: the lock says so at once
// instead of waiting for a writer.
void TestPlatformPosix::lockHeldByAnotherProcess() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string device = QFile::encodeName(dir.filePath("VARDELIN.DMP")).toStdString();
    QVERIFY(write_file(dir.filePath("VARDELIN.DMP"), "status"));
    const uint64_t volume = *volume_identity(QFile::encodeName(dir.path()).toStdString());
    int ready[2];
    QVERIFY(pipe(ready) == 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        DeviceLock lock;
        const char taken = lock.take(device, volume) == DeviceLock::Result::Taken ? 'y' : 'n';
        (void)!write(ready[1], &taken, 1);
        for (;;)
            pause(); // until killed: the lock is never let go by the program
    }
    ::close(ready[1]);
    char taken = 0;
    const bool got = read(ready[0], &taken, 1) == 1;
    ::close(ready[0]);

    DeviceLock lock;
    const DeviceLock::Result while_alive = lock.take(device, volume);
    const int64_t holder = lock.holder();
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    QVERIFY(got && taken == 'y');
    QCOMPARE(while_alive, DeviceLock::Result::Busy);
    QCOMPARE(holder, int64_t(child));
    QCOMPARE(lock.take(device, volume), DeviceLock::Result::Taken);

    const QByteArray fifo = QFile::encodeName(dir.filePath("FIFO.DMP"));
    QVERIFY(mkfifo(fifo.constData(), 0600) == 0);
    DeviceLock on_fifo;
    QCOMPARE(on_fifo.take(fifo.toStdString(), volume), DeviceLock::Result::Unavailable);
}

// What may already stand under a dump's temporary name, and what a fresh
// file makes of it: it never writes through a link (to a file or to
// nothing), replaces a file nobody holds, and leaves a file that another
// job is writing alone.
enum class Standing { Nothing, StaleFile, LinkToFile, DanglingLink, HeldFile, Folder };
Q_DECLARE_METATYPE(Standing)

void TestPlatformPosix::freshOutputFile_data() {
    QTest::addColumn<Standing>("standing");
    QTest::addColumn<int>("result"); // OutputFile::Fresh
    QTest::newRow("nothing") << Standing::Nothing << int(OutputFile::Fresh::Created);
    QTest::newRow("a stale file") << Standing::StaleFile << int(OutputFile::Fresh::Created);
    QTest::newRow("a link to a file") << Standing::LinkToFile << int(OutputFile::Fresh::Created);
    QTest::newRow("a dangling link") << Standing::DanglingLink << int(OutputFile::Fresh::Created);
    QTest::newRow("a file another job writes")
        << Standing::HeldFile << int(OutputFile::Fresh::Busy);
    QTest::newRow("a folder") << Standing::Folder << int(OutputFile::Fresh::Failed);
}

void TestPlatformPosix::freshOutputFile() {
    QFETCH(Standing, standing);
    QFETCH(int, result);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray name = QFile::encodeName(dir.filePath("d.z64.partial"));
    const QString victim = dir.filePath("victim.txt");
    const QByteArray old("what was there");
    OutputFile holder;
    switch (standing) {
    case Standing::Nothing:
        break;
    case Standing::StaleFile:
        QVERIFY(write_file(QFile::decodeName(name), old));
        break;
    case Standing::LinkToFile:
        QVERIFY(write_file(victim, old));
        QVERIFY(symlink(QFile::encodeName(victim).constData(), name.constData()) == 0);
        break;
    case Standing::DanglingLink:
        QVERIFY(symlink(QFile::encodeName(victim).constData(), name.constData()) == 0);
        break;
    case Standing::HeldFile:
        QCOMPARE(holder.create_fresh(name.constData()), OutputFile::Fresh::Created);
        QCOMPARE(holder.write(old.constData(), old.size()), int64_t(old.size()));
        break;
    case Standing::Folder:
        QVERIFY(QDir().mkdir(QFile::decodeName(name)));
        break;
    }

    OutputFile file;
    QCOMPARE(int(file.create_fresh(name.constData())), result);
    if (result == int(OutputFile::Fresh::Created)) {
        QVERIFY(file.is_named(name.constData()));
        QCOMPARE(file.size(), int64_t(0));
        QCOMPARE(file.write("new", 3), int64_t(3));
        QVERIFY(file.sync());
        QVERIFY(file.truncate(2));
        QCOMPARE(file.size(), int64_t(2));
        QVERIFY(file.close());
        QCOMPARE(file_kind(name.constData(), false), FileKind::Regular);
        QCOMPARE(read_file(QFile::decodeName(name)), QByteArray("ne"));
    } else {
        QVERIFY(!file.is_open());
    }
    // A link's target is never written, nor made.
    if (standing == Standing::LinkToFile)
        QCOMPARE(read_file(victim), old);
    if (standing == Standing::DanglingLink)
        QVERIFY(!QFileInfo::exists(victim));
    if (standing == Standing::HeldFile) {
        QVERIFY(holder.is_named(name.constData()));
        QCOMPARE(read_file(QFile::decodeName(name)), old);
        // Once its job has let go, the file is stale and taken over.
        QVERIFY(holder.close());
        QCOMPARE(file.create_fresh(name.constData()), OutputFile::Fresh::Created);
    }
    if (standing == Standing::Folder)
        QVERIFY(!file.error_text().empty());
}

// Where a name leads (links followed, relative ones from their own folder, a
// target that does not exist yet included), whether it is one of the
// process's standard streams, and whether it is read-only.
void TestPlatformPosix::destinations() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string root = QFile::encodeName(dir.path()).toStdString();
    QVERIFY(QDir().mkdir(dir.filePath("sub")));
    QVERIFY(write_file(dir.filePath("sub/real.z64"), "rom"));
    QVERIFY(symlink("sub/real.z64", (root + "/rel").c_str()) == 0);
    QVERIFY(symlink((root + "/rel").c_str(), (root + "/chain").c_str()) == 0);
    QVERIFY(symlink("not-yet.z64", (root + "/sub/dangling").c_str()) == 0);
    QVERIFY(symlink("loop-b", (root + "/loop-a").c_str()) == 0);
    QVERIFY(symlink("loop-a", (root + "/loop-b").c_str()) == 0);
    QCOMPARE(resolve_links(root + "/sub/real.z64"), root + "/sub/real.z64");
    QCOMPARE(resolve_links(root + "/missing.z64"), root + "/missing.z64");
    QCOMPARE(resolve_links(root + "/chain"), root + "/sub/real.z64");
    QCOMPARE(resolve_links(root + "/sub/dangling"), root + "/sub/not-yet.z64");
    QCOMPARE(resolve_links(root + "/loop-a"), std::string());

    // Standard error, redirected to a file here, is that file.
    const std::string log = root + "/log";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QVERIFY(fd >= 0);
    const int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    const bool log_is_stream = is_standard_stream(log);
    const bool rom_is_stream = is_standard_stream(root + "/sub/real.z64");
    dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(fd);
    QVERIFY(log_is_stream);
    QVERIFY(!rom_is_stream);
    QVERIFY(!is_standard_stream(root + "/missing.z64"));

    QVERIFY(!is_read_only(root + "/sub/real.z64"));
    QVERIFY(chmod((root + "/sub/real.z64").c_str(), 0444) == 0);
    QVERIFY(is_read_only(root + "/sub/real.z64"));
    QVERIFY(is_read_only(root + "/chain"));
    QVERIFY(!is_read_only(root + "/missing.z64"));
}

void TestPlatformPosix::consoleOnPipeAndTerminal_data() {
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<int>("columns"); // the pty's window size; 0 leaves it unset
    QTest::addColumn<int>("expected_columns");
    QTest::newRow("pipe") << false << 0 << DEFAULT_CONSOLE_COLUMNS;
    QTest::newRow("terminal 123 wide") << true << 123 << 123;
    QTest::newRow("terminal that does not say") << true << 0 << DEFAULT_CONSOLE_COLUMNS;
}

void TestPlatformPosix::consoleOnPipeAndTerminal() {
    QFETCH(bool, terminal);
    QFETCH(int, columns);
    QFETCH(int, expected_columns);
    int ends[2] = {-1, -1}; // what stands in for standard error, and its other end
    if (terminal) {
        ends[1] = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (ends[1] < 0)
            QSKIP("no pseudo-terminal available");
        QVERIFY(::grantpt(ends[1]) == 0 && ::unlockpt(ends[1]) == 0);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = 24;
        QVERIFY(::ioctl(ends[1], TIOCSWINSZ, &size) == 0);
        ends[0] = ::open(::ptsname(ends[1]), O_RDWR | O_NOCTTY);
    } else {
        QVERIFY(::pipe(ends) == 0);
        std::swap(ends[0], ends[1]); // standard error is the writing end
    }
    QVERIFY(ends[0] >= 0);
    bool is_terminal = false;
    bool can_redraw = false;
    int width = -1;
    {
        FdSwap swap(STDERR_FILENO, ends[0]);
        is_terminal = stderr_is_terminal();
        can_redraw = console_can_redraw();
        width = console_columns();
    }
    ::close(ends[0]);
    ::close(ends[1]);
    QCOMPARE(is_terminal, terminal);
    QCOMPARE(can_redraw, terminal);
    QCOMPARE(width, expected_columns);
}

void TestPlatformPosix::interruptOnlyRecords_data() {
    QTest::addColumn<int>("signal_number");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// The handler records the request and the process goes on; uninstalling puts
// back the disposition that was there before, and a new install starts clear.
void TestPlatformPosix::interruptOnlyRecords() {
    QFETCH(int, signal_number);
    struct sigaction before {};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    QVERIFY(::sigaction(signal_number, &ignore, &before) == 0);

    QVERIFY(install_interrupt_handler());
    QVERIFY(!interrupt_requested());
    QVERIFY(::raise(signal_number) == 0);
    QVERIFY(interrupt_requested());
    QCOMPARE(interrupt_count(), 1);
    // A second request is counted: the user will not wait any longer.
    QVERIFY(::raise(signal_number) == 0);
    QCOMPARE(interrupt_count(), 2);
    uninstall_interrupt_handler();
    QVERIFY(interrupt_requested()); // still there for whoever looks after the work

    struct sigaction now {};
    QVERIFY(::sigaction(signal_number, nullptr, &now) == 0);
    QVERIFY(now.sa_handler == SIG_IGN);

    QVERIFY(install_interrupt_handler());
    QVERIFY(!interrupt_requested());
    QCOMPARE(interrupt_count(), 0);
    uninstall_interrupt_handler();
    QVERIFY(::sigaction(signal_number, &before, nullptr) == 0);
}

// A write to a pipe nobody reads any more fails with EPIPE; the process
// lives on to say so.
void TestPlatformPosix::brokenPipeIsAnError() {
    ignore_broken_pipe();
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    ::close(fds[0]);
    errno = 0;
    const ssize_t n = ::write(fds[1], "x", 1);
    const int error = errno;
    ::close(fds[1]);
    QCOMPARE(n, ssize_t(-1));
    QCOMPARE(error, EPIPE);
}

void TestPlatformPosix::fileKindOfSpecialFiles_data() {
    QTest::addColumn<QString>("path"); // "FIFO", "socket", "file": one made for the test
    QTest::addColumn<int>("kind");
    QTest::newRow("FIFO") << "FIFO" << int(FileKind::Other);
    QTest::newRow("socket") << "socket" << int(FileKind::Other);
    QTest::newRow("/dev/null") << "/dev/null" << int(FileKind::Other);
    QTest::newRow("folder") << "/" << int(FileKind::Directory);
    QTest::newRow("missing") << "/nonexistent/x" << int(FileKind::Missing);
    QTest::newRow("regular file") << "file" << int(FileKind::Regular);
}

// What a name is, and what open_for_reading makes of it: only a regular file
// opens; a FIFO without a writer is refused at once instead of waiting for one.
void TestPlatformPosix::fileKindOfSpecialFiles() {
    QFETCH(QString, path);
    QFETCH(int, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    int listener = -1;
    if (path == "FIFO") {
        path = dir.filePath("fifo");
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    } else if (path == "socket") {
        path = dir.filePath("socket");
        listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        QVERIFY(size_t(name.size()) < sizeof(address.sun_path));
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        QVERIFY(::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) ==
                0);
    } else if (path == "file") {
        path = dir.filePath("file");
        QVERIFY(write_file(path, "contents"));
    }
    const QByteArray name = QFile::encodeName(path);
    QCOMPARE(int(file_kind(name.constData())), kind);

    FileKind opened = FileKind::Missing;
    const int fd = open_for_reading(name.constData(), &opened);
    const int error = errno;
    if (listener >= 0)
        ::close(listener);
    QCOMPARE(int(opened), kind);
    if (kind == int(FileKind::Regular)) {
        QVERIFY(fd >= 0);
        char buffer[16] = {};
        QCOMPARE(::read(fd, buffer, sizeof(buffer)), ssize_t(8));
        QCOMPARE(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
        ::close(fd);
    } else {
        QCOMPARE(fd, -1);
        if (kind == int(FileKind::Missing))
            QCOMPARE(error, ENOENT);
    }
}

// A FIFO in the device's place is not the device: its window is not read and
// its mailbox not written, and neither waits for the other side of the FIFO
// (a reader or writer that never comes).
void TestPlatformPosix::deviceFileThatIsAFifo_data() {
    QTest::addColumn<bool>("mailbox"); // CMD.CMD is the FIFO, else VARDELIN.DMP
    QTest::addColumn<bool>("reader");  // something reads from the FIFO all along
    QTest::newRow("window") << false << false;
    QTest::newRow("mailbox, nobody reading") << true << false;
    QTest::newRow("mailbox, a reader waiting") << true << true;
}

void TestPlatformPosix::deviceFileThatIsAFifo() {
    QFETCH(bool, mailbox);
    QFETCH(bool, reader);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QByteArray fifo = QFile::encodeName(root.filePath(mailbox ? "CMD.CMD" : "VARDELIN.DMP"));
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    if (mailbox)
        QVERIFY(write_file(root.filePath("VARDELIN.DMP"), QByteArray(4096, 'S')));
    const std::optional<uint64_t> volume = volume_identity(root.path().toStdString());
    QVERIFY(volume.has_value());
    const int reading = reader ? ::open(fifo.constData(), O_RDONLY | O_NONBLOCK) : -1;
    QVERIFY(!reader || reading >= 0);

    auto call = std::async(std::launch::async, [&]() {
        if (mailbox) {
            VolumeFolder held;
            return write_sealed_on_volume(root.path().toStdString(), *volume, "CMD.CMD",
                                          "VARDELIN.DMP", "cmd", 3) ||
                   (held.open(root.path().toStdString(), *volume) &&
                    held.write_sealed(root.path().toStdString(), "CMD.CMD", "VARDELIN.DMP", "cmd",
                                      3));
        }
        UnbufferedReader window;
        char buffer[512];
        return window.open(fifo.constData()) || window.open_on_volume(fifo.constData(), *volume) ||
               read_unbuffered(fifo.constData(), buffer, sizeof buffer, 0) >= 0;
    });
    const bool in_time = call.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!in_time) {
        // Lets the call go by opening the FIFO's other end: held while a
        // writer writes (a FIFO nobody reads would raise SIGPIPE), closed at
        // once for a reader (whose read then sees the end).
        const int other = ::open(fifo.constData(), (mailbox ? O_RDONLY : O_WRONLY) | O_NONBLOCK);
        if (!mailbox)
            ::close(other);
        call.wait();
        if (mailbox)
            ::close(other);
    }
    const bool used = call.get();
    char got[8];
    const ssize_t written = reader ? ::read(reading, got, sizeof got) : -1;
    if (reading >= 0)
        ::close(reading);
    QVERIFY2(in_time, "the call waited on the FIFO");
    QVERIFY2(!used, "the FIFO was taken for a device file");
    QVERIFY2(written <= 0, "the command went into the FIFO");
}

void TestPlatformPosix::sameVolumeTellsFileSystemsApart() {
    // /proc is a file system of its own on every Linux system.
    QVERIFY(!same_volume("/proc", "/"));
    QVERIFY(same_volume("/proc/self", "/proc"));
}

// What is written while diverted reaches standard error; after restore,
// standard output again. Bytes still buffered at either switch land on the
// side they were written to.
void TestPlatformPosix::stdoutDiversion() {
    int out_pipe[2];
    int err_pipe[2];
    QVERIFY(::pipe(out_pipe) == 0);
    QVERIFY(::pipe(err_pipe) == 0);
    bool diverted = false;
    {
        FdSwap out(STDOUT_FILENO, out_pipe[1]);
        FdSwap err(STDERR_FILENO, err_pipe[1]);
        std::fputs("before|", stdout);
        StdoutDiversion diversion;
        diverted = diversion.divert_to_stderr();
        std::fputs("diverted|", stdout);
        diversion.restore();
        std::fputs("after|", stdout);
        diversion.restore(); // a second restore changes nothing
        std::fputs("end", stdout);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    const QByteArray out = read_pipe(out_pipe[0]);
    const QByteArray err = read_pipe(err_pipe[0]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    QVERIFY(diverted);
    QCOMPARE(out, QByteArray("before|after|end"));
    QCOMPARE(err, QByteArray("diverted|"));
}

QTEST_GUILESS_MAIN(TestPlatformPosix)
#include "tst_platform_posix.moc"
