// `molvane-cli flash FILE --watch` against the emulator's sector-erase flash
// cartridge: every rewrite that changes one byte is flashed again with one
// sector erased, a write that leaves the bytes as they were is not, and
// Ctrl-C ends the watch with the cartridge holding the last file.
#include "cli_run.h"
#include "devsim_fixture.h"
#include "flash_chip.h"
#include "rom_image.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace cli_test;

namespace {

constexpr int IMAGE_SIZE = 1024 * 1024; // 8 sectors of 128 KiB
constexpr int SECTOR = 128 * 1024;

// The JSON objects the watch printed so far, one a line.
QVector<QJsonObject> json_lines(const QString &file) {
    QVector<QJsonObject> objects;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return objects;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    return objects;
}

int count_event(const QVector<QJsonObject> &objects, const QString &event) {
    return int(std::count_if(objects.begin(), objects.end(), [&](const QJsonObject &o) {
        return o.value("event").toString() == event;
    }));
}

int sector_erases(const QVector<QJsonObject> &commands) {
    return int(std::count_if(commands.begin(), commands.end(), [](const QJsonObject &c) {
        return c.value("name").toString() == QLatin1String("CMD_WRITE_WORD") &&
               c.value("value").toInt() == FLASH_SECTOR_ERASE;
    }));
}

} // namespace

class CliWatchTest : public QObject {
    Q_OBJECT
private slots:
    void rounds_follow_the_file();
};

void CliWatchTest::rounds_follow_the_file() {
    QTemporaryDir dir;
    const QString saved = dir.filePath("saved.z64");
    DEVSIM_MOUNT(m, {"--flash", "--chip-id", "0x227E0001", "--flash-size", "4M", "--save", saved});
    const QString image_path = dir.filePath("build.z64");
    QByteArray image = make_rom(IMAGE_SIZE, "NZWJ", "REBUILT", 7);
    QVERIFY(write_file(image_path, image));

    const QString out_path = dir.filePath("out"), err_path = dir.filePath("err");
    const int out_fd = ::open(QFile::encodeName(out_path).constData(), O_WRONLY | O_CREAT, 0600);
    const int err_fd = ::open(QFile::encodeName(err_path).constData(), O_WRONLY | O_CREAT, 0600);
    const pid_t pid = spawn_cli({"--json", "flash", QFile::encodeName(image_path), "--watch"},
                                environment_with({}), out_fd, err_fd);
    ::close(out_fd);
    ::close(err_fd);
    QVERIFY(pid > 0);
    const auto rounds_done = [&]() { return count_event(json_lines(out_path), "round"); };
    QTRY_COMPARE_WITH_TIMEOUT(rounds_done(), 1, 30000);
    m.clearTrace();

    // A rebuild changes one byte, in another sector each time.
    for (int n = 1; n <= 3; ++n) {
        const int at = (2 * n) * SECTOR + 0x123;
        image[at] = char(image[at] ^ 0x80);
        QVERIFY(write_file(image_path, image));
        QTRY_COMPARE_WITH_TIMEOUT(rounds_done(), n + 1, 30000);
    }
    const int erases = sector_erases(m.commands());
    // The same bytes written again: said, not flashed.
    QVERIFY(write_file(image_path, image));
    QTRY_COMPARE_WITH_TIMEOUT(count_event(json_lines(out_path), "unchanged"), 1, 30000);
    QCOMPARE(::kill(pid, SIGINT), 0);
    const int status = wait_for(pid, 30000);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
             qPrintable(QString::fromUtf8(read_file(err_path))));

    const QVector<QJsonObject> objects = json_lines(out_path);
    QCOMPARE(count_event(objects, "round"), 4);
    for (const QJsonObject &o : objects) {
        if (o.value("event").toString() != QLatin1String("round") || o.value("round").toInt() == 1)
            continue;
        const QJsonObject compared = o.value("compared").toObject();
        QCOMPARE(o.value("outcome").toString(), QStringLiteral("success"));
        QCOMPARE(compared.value("unit").toString(), QStringLiteral("sector"));
        QCOMPARE(compared.value("units").toInt(), IMAGE_SIZE / SECTOR);
        QCOMPARE(compared.value("written").toInt(), 1);
    }
    QCOMPARE(erases, 3); // one sector erase per rebuild, none for the same bytes
    QCOMPARE(sector_erases(m.commands()), erases);
    const QJsonObject summary = objects.last();
    QCOMPARE(summary.value("event").toString(), QStringLiteral("summary"));
    QCOMPARE(summary.value("rounds").toInt(), 4);
    QCOMPARE(summary.value("succeeded").toInt(), 4);
    QCOMPARE(summary.value("unchanged").toInt(), 1);
    QCOMPARE(summary.value("exit_status").toInt(), 0);

    QVERIFY(m.unmount());
    QVERIFY(read_file(saved).startsWith(image));
}

QTEST_GUILESS_MAIN(CliWatchTest)
#include "tst_cli_watch.moc"
