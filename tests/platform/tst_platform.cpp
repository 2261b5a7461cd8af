// The platform layer on every system: the MOLVANE_VOLUMES override, device
// files and output files. The parts only POSIX systems have (the Linux volume
// listing, the terminal on a pty) are in tst_platform_posix.cpp.
#include "destination.h"
#include "device_file.h"
#include "device_lock.h"
#include "job_support.h"
#include "rom_image.h"
#include "volume_text.h"
#include "volumes.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

QByteArray pattern(int size) {
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

} // namespace

class TestPlatform : public QObject {
    Q_OBJECT

private slots:
    void overrideParsing_data();
    void overrideParsing();
    void overrideReplacesSystemList();
    void readUnbuffered_data();
    void readUnbuffered();
    void readUnbufferedMissingFile();
    void writeSealed();
    void outputFile();
    void freshOutputFile();
    void pathInRoot();
    void fileOperations();
    void sameVolume();
    void volumeIdentity();
    void writeSealedOnVolume();
    void openOnVolume();
    void deviceLock();
};

void TestPlatform::overrideParsing_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("one") << "N64=/media/n64"
                         << "/media/n64|removable|N64";
    QTest::newRow("two, in order") << "N64=/b;GEN=/a"
                                   << "/b|removable|N64\n/a|removable|GEN";
    QTest::newRow("malformed entries skipped") << "junk;;N64=;=;N64=/ok;also junk"
                                               << "/ok|removable|N64";
    QTest::newRow("empty label kept") << "=/nolabel"
                                      << "/nolabel|removable|";
    QTest::newRow("path may hold '='") << "N64=/mnt/a=b"
                                       << "/mnt/a=b|removable|N64";
    QTest::newRow("blanks and UTF-8 kept") << "N64 CART=/media/Ülrich/N64 CART"
                                           << "/media/Ülrich/N64 CART|removable|N64 CART";
    QTest::newRow("trailing separator dropped") << "N64=/media/n64/"
                                                << "/media/n64|removable|N64";
    QTest::newRow("root folder") << "N64=/"
                                 << "/|removable|N64";
    QTest::newRow("trailing ';'") << "N64=/a;"
                                  << "/a|removable|N64";
    // "\;" is a ';' of the path, "\\" a backslash; any other backslash stays.
    QTest::newRow("escaped ';'") << "N64=/media/a\\;b;GEN=/c"
                                 << "/media/a;b|removable|N64\n/c|removable|GEN";
    QTest::newRow("escaped ';' alone") << "N64=\\;"
                                       << ";|removable|N64";
    QTest::newRow("escaped backslash") << "N64=/a\\\\b"
                                       << "/a\\b|removable|N64";
    QTest::newRow("escaped backslash, then a separator") << "N64=/a\\\\x\\\\;GEN=/b"
                                                         << "/a\\x|removable|N64\n/b|removable|GEN";
    QTest::newRow("other backslashes kept") << "N64=E:\\dir\\n64"
                                            << "E:\\dir\\n64|removable|N64";
    QTest::newRow("trailing backslash") << "N64=/media/n64\\"
                                        << "/media/n64|removable|N64";
    QTest::newRow("empty entries around an escape") << ";;N64=/a\\;;;"
                                                    << "/a;|removable|N64";
}

void TestPlatform::overrideParsing() {
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(describe(parse_volume_override(value.toStdString())), expected);
}

void TestPlatform::overrideReplacesSystemList() {
    qputenv("MOLVANE_VOLUMES", "N64=/x;bad");
    QCOMPARE(describe(list_volumes()), QString("/x|removable|N64"));
    // Set but empty still replaces the system's list. Windows' C runtime
    // removes a variable set to nothing, so there the case cannot arise.
    qputenv("MOLVANE_VOLUMES", "");
    if (qEnvironmentVariableIsSet("MOLVANE_VOLUMES"))
        QVERIFY(list_volumes().empty());
    qunsetenv("MOLVANE_VOLUMES");
}

void TestPlatform::readUnbuffered_data() {
    QTest::addColumn<int>("misalign"); // bytes the caller's buffer is off a 4096 boundary
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");

    const int size = 3 * 131072 + 1000; // an image whose last piece is short
    QTest::newRow("aligned chunk") << 0 << 131072 << 131072 << 131072;
    QTest::newRow("short last chunk") << 0 << 3 * 131072 << 131072 << 1000;
    QTest::newRow("past the end") << 0 << size + 512 << 1024 << 0;
    QTest::newRow("unaligned buffer") << 8 << 0x8000 << 1024 << 1024;
    QTest::newRow("odd offset and count") << 3 << 1001 << 777 << 777;
    QTest::newRow("odd count over the end") << 0 << size - 100 << 300 << 100;
    QTest::newRow("nothing") << 0 << 0 << 0 << 0;
}

void TestPlatform::readUnbuffered() {
    QFETCH(int, misalign);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(int, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray content = pattern(3 * 131072 + 1000);
    const QString path = dir.filePath("DUMP.ROM");
    QVERIFY(write_file(path, content));

    const size_t room = size_t(count) + 8192;
    // A 4096-aligned start inside an ordinary allocation: the Windows C
    // runtime has no std::aligned_alloc.
    const std::unique_ptr<uint8_t[]> storage(new uint8_t[room + 4096]);
    auto *raw = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(storage.get()) + 4095) &
                                            ~uintptr_t(4095));
    auto *buffer = raw + misalign;
    std::memset(raw, 0x5C, room);

    const int64_t got = read_unbuffered(path.toUtf8().constData(), buffer, count, offset);
    QCOMPARE(got, int64_t(expected));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), expected), content.mid(offset, expected));
    // Nothing lands beyond the count asked for (a direct read may fill the
    // rest of the count with the zeros past the end of the file).
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer) + count, 64), QByteArray(64, '\x5C'));
}

void TestPlatform::readUnbufferedMissingFile() {
    QTemporaryDir dir;
    uint8_t buffer[512];
    QCOMPARE(read_unbuffered(dir.filePath("NOPE").toUtf8().constData(), buffer, 512, 0),
             int64_t(-1));
}

void TestPlatform::writeSealed() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("CMD.CMD");
    const QByteArray sectors = pattern(274 * 512);
    QVERIFY(write_sealed(path.toUtf8().constData(), sectors.constData(), size_t(sectors.size())));
    QCOMPARE(read_file(path), sectors);

    // A shorter command replaces a longer one entirely.
    QVERIFY(write_sealed(path.toUtf8().constData(), sectors.constData(), 512));
    QCOMPARE(read_file(path), sectors.left(512));
    QVERIFY(write_sealed(path.toUtf8().constData(), nullptr, 0));
    QVERIFY(QFile::exists(path));
    QCOMPARE(read_file(path).size(), 0);

    QVERIFY(!write_sealed(dir.filePath("missing/CMD.CMD").toUtf8().constData(), sectors.constData(),
                          512));
    // A device that takes nothing: the write falls short and that is reported.
    if (QFileInfo::exists("/dev/full")) {
        QVERIFY(!write_sealed("/dev/full", sectors.constData(), 512));
    }
}

void TestPlatform::outputFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("dump ü.z64");
    QVERIFY(write_file(path, QByteArray(100000, 'x')));

    {
        OutputFile file;
        QVERIFY(!file.is_open());
        QVERIFY(file.create(path.toUtf8().constData()));
        QVERIFY(file.is_open());
        const QByteArray data = pattern(131072);
        QCOMPARE(file.write(data.constData(), data.size()), int64_t(data.size()));
        QCOMPARE(file.write(data.constData(), 10), int64_t(10));
        QVERIFY(file.close());
        QVERIFY(!file.is_open());
        QCOMPARE(read_file(path), data + data.left(10));
    }
    {
        OutputFile file;
        QVERIFY(!file.create(dir.filePath("missing/out.z64").toUtf8().constData()));
        QCOMPARE(file.write("abc", 3), int64_t(0));
        QVERIFY(!file.close());
    }
    if (QFileInfo::exists("/dev/full")) {
        OutputFile file;
        QVERIFY(file.create("/dev/full"));
        QVERIFY(file.write("abc", 3) < 3);
        QVERIFY(!file.close());
    }
}

// A dump's temporary file on every system: a file an earlier job left is
// replaced by a new, empty one; one a running job holds is left alone (and a
// second job for it is told so) until that job lets go; the finished file is
// renamed while it is still held. A file made read-only is seen as such.
void TestPlatform::freshOutputFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray partial = QFile::encodeName(dir.filePath("d.z64.partial"));
    const QByteArray target = QFile::encodeName(dir.filePath("d.z64"));
    QVERIFY(write_file(QFile::decodeName(partial), "left by an earlier job"));

    OutputFile first;
    QCOMPARE(first.create_fresh(partial.constData()), OutputFile::Fresh::Created);
    QCOMPARE(first.size(), int64_t(0));
    QCOMPARE(first.write("dump", 4), int64_t(4));
    OutputFile second;
    QCOMPARE(second.create_fresh(partial.constData()), OutputFile::Fresh::Busy);
    QVERIFY(!second.is_open());
    QVERIFY(first.is_named(partial.constData()));
    QVERIFY(first.volume().has_value());
    QCOMPARE(first.volume(), volume_identity(QFile::encodeName(dir.path()).toStdString()));
    QVERIFY(first.sync());
    std::string why;
    QVERIFY2(replace_file(partial.constData(), target.constData(), &why), why.c_str());
    QVERIFY(first.close());
    QCOMPARE(read_file(QFile::decodeName(target)), QByteArray("dump"));
    QVERIFY(!QFileInfo::exists(QFile::decodeName(partial)));
    QCOMPARE(second.create_fresh(partial.constData()), OutputFile::Fresh::Created);
    QVERIFY(second.close());

    const std::string name = target.toStdString();
    QVERIFY(!is_read_only(name));
    QVERIFY(QFile::setPermissions(QFile::decodeName(target),
                                  QFileDevice::ReadOwner | QFileDevice::ReadUser |
                                      QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QVERIFY(is_read_only(name));
    QVERIFY(QFile::setPermissions(QFile::decodeName(target),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(resolve_links(name), name);
    QVERIFY(!is_standard_stream(name));
}

void TestPlatform::pathInRoot() {
    // The joined path names the file in that folder, in the system's own
    // spelling (a Windows call takes no '/' after a drive root like "E:").
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string root = QDir::toNativeSeparators(dir.path()).toStdString();
    const std::string path = path_in_root(root, "CMD.CMD");
    QCOMPARE(QString::fromStdString(path),
             QDir::toNativeSeparators(dir.filePath(QStringLiteral("CMD.CMD"))));
    QVERIFY(write_sealed(path.c_str(), "cmd", 3));
    QCOMPARE(read_file(dir.filePath(QStringLiteral("CMD.CMD"))), QByteArray("cmd"));
}

// The file operations a dump finishes with, on names the platform layer
// takes as they are.
void TestPlatform::fileOperations() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray from = QFile::encodeName(dir.filePath("a.partial"));
    const QByteArray to = QFile::encodeName(dir.filePath("a.z64"));
    QCOMPARE(file_kind(from.constData()), FileKind::Missing);
    QCOMPARE(file_size(from.constData()), int64_t(-1));
    QCOMPARE(file_kind(QFile::encodeName(dir.path()).constData()), FileKind::Directory);
    QVERIFY(write_file(QString::fromLocal8Bit(from), pattern(5000)));
    QVERIFY(write_file(QString::fromLocal8Bit(to), "older"));
    QCOMPARE(file_kind(from.constData()), FileKind::Regular);
    QCOMPARE(file_size(from.constData()), int64_t(5000));
    QVERIFY(truncate_file(from.constData(), 4096));
    QCOMPARE(file_size(from.constData()), int64_t(4096));

    std::string why;
    QVERIFY(replace_file(from.constData(), to.constData(), &why));
    QCOMPARE(file_kind(from.constData()), FileKind::Missing);
    QCOMPARE(read_file(QString::fromLocal8Bit(to)), pattern(5000).left(4096));
    // A source that is gone: the system's words, the target untouched.
    QVERIFY(!replace_file(from.constData(), to.constData(), &why));
    QVERIFY(!why.empty());
    QCOMPARE(file_size(to.constData()), int64_t(4096));
}

void TestPlatform::sameVolume() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    QVERIFY(write_file(dir.filePath("f"), "x"));
    QVERIFY(same_volume(folder, folder + "/f"));
    QVERIFY(same_volume(folder + "/f", folder));
    // What cannot be looked at is on no volume.
    QVERIFY(!same_volume(folder, folder + "/missing"));
    QVERIFY(!same_volume(folder + "/missing", folder + "/missing"));
}

void TestPlatform::volumeIdentity() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("sub"));
    const std::optional<uint64_t> id =
        volume_identity(QDir::toNativeSeparators(dir.path()).toStdString());
    QVERIFY(id.has_value());
    QCOMPARE(volume_identity(QDir::toNativeSeparators(dir.filePath("sub")).toStdString()), id);
}

// The mailbox of a volume: written only while the root is that volume, and
// made anew only beside the guard file, never in a folder without it.
void TestPlatform::writeSealedOnVolume() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string root = QDir::toNativeSeparators(dir.path()).toStdString();
    const std::optional<uint64_t> id = volume_identity(root);
    QVERIFY(id.has_value());
    const QString mailbox = dir.filePath("CMD.CMD");
    const QString guard = dir.filePath("VARDELIN.DMP");
    const auto write = [&](uint64_t volume, const QByteArray &data) {
        return write_sealed_on_volume(root, volume, "CMD.CMD", "VARDELIN.DMP", data.constData(),
                                      size_t(data.size()));
    };

    QVERIFY(!write(*id, "abc"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());

    QVERIFY(write_file(guard, QByteArray()));
    QVERIFY(write(*id, "abc"));
    QCOMPARE(read_file(mailbox), QByteArray("abc"));
    // Another volume's identity: the file is neither written nor truncated.
    QVERIFY(!write(*id + 1, "xyz"));
    QCOMPARE(read_file(mailbox), QByteArray("abc"));
    // The mailbox itself is the device's: it is written without the guard.
    QVERIFY(QFile::remove(guard));
    QVERIFY(write(*id, "de"));
    QCOMPARE(read_file(mailbox), QByteArray("de"));
    // A folder of the guard's name is no guard.
    QVERIFY(QFile::remove(mailbox));
    QVERIFY(QDir(dir.path()).mkdir("VARDELIN.DMP"));
    QVERIFY(!write(*id, "abc"));
    QVERIFY(!QFileInfo::exists(mailbox));
}

void TestPlatform::openOnVolume() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::optional<uint64_t> id =
        volume_identity(QDir::toNativeSeparators(dir.path()).toStdString());
    QVERIFY(id.has_value());
    const QByteArray data = pattern(4096);
    const QString path = dir.filePath("DUMP.ROM");
    QVERIFY(write_file(path, data));
    struct Aligned {
        alignas(4096) uint8_t bytes[4096];
    };
    auto buffer = std::make_unique<Aligned>();

    UnbufferedReader reader;
    QVERIFY(reader.open_on_volume(path.toUtf8().constData(), *id));
    QCOMPARE(reader.read(buffer->bytes, 4096, 0), int64_t(4096));
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer->bytes), 4096), data);
    QVERIFY(!reader.open_on_volume(path.toUtf8().constData(), *id + 1));
    QVERIFY(!reader.is_open());
    QVERIFY(!reader.open_on_volume(dir.filePath("NOPE").toUtf8().constData(), *id));
}

// One holder per device: a second lock (here in the same process) is refused
// and names the holder's process where the system tells it; another device is
// free; a lock let go, or whose object ends, can be taken again. A device file
// that is missing, a folder, or on another volume gives no lock at all.
void TestPlatform::deviceLock() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string device = QFile::encodeName(dir.filePath("VARDELIN.DMP")).toStdString();
    const std::string other_device = QFile::encodeName(dir.filePath("OTHER.DMP")).toStdString();
    QVERIFY(write_file(QString::fromStdString(device), "status"));
    QVERIFY(write_file(QString::fromStdString(other_device), "status"));
    const std::optional<uint64_t> volume =
        volume_identity(QFile::encodeName(dir.path()).toStdString());
    QVERIFY(volume.has_value());
    const int64_t pid = QCoreApplication::applicationPid();

    DeviceLock first;
    QVERIFY(!first.held());
    QCOMPARE(first.take(device, *volume), DeviceLock::Result::Taken);
    QVERIFY(first.held());
    DeviceLock second;
    QCOMPARE(second.take(device, *volume), DeviceLock::Result::Busy);
    QVERIFY(!second.held());
    // Windows keeps the holder's ID beside the lock; Linux has the kernel's
    // own table of locks.
    QVERIFY(second.holder() == pid || second.holder() == 0);
    {
        DeviceLock other;
        QCOMPARE(other.take(other_device, *volume), DeviceLock::Result::Taken);
    }

    first.release();
    QVERIFY(!first.held());
    QCOMPARE(second.take(device, *volume), DeviceLock::Result::Taken);
    QCOMPARE(first.take(device, *volume), DeviceLock::Result::Busy);
    {
        DeviceLock scoped;
        QCOMPARE(scoped.take(other_device, *volume), DeviceLock::Result::Taken);
    }
    DeviceLock again;
    QCOMPARE(again.take(other_device, *volume), DeviceLock::Result::Taken);

    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const std::string missing = QFile::encodeName(dir.filePath("MISSING.DMP")).toStdString();
    for (const auto &[path, on_volume] : {std::pair<std::string, uint64_t>{missing, *volume},
                                          {folder, *volume},
                                          {device, *volume + 1}}) {
        DeviceLock refused;
        QCOMPARE(refused.take(path, on_volume), DeviceLock::Result::Unavailable);
        QVERIFY(!refused.held());
        QVERIFY(!refused.error_text().empty());
    }
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
