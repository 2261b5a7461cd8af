// Every fault the emulator can play, through molvane-cli, as one table: what
// the last log line says, the exit status, and what is left in the
// destination file (a dump) or on the cartridge (a flash). The table is
// printed with a verdict per row at the end.
#include "cli_run.h"
#include "devsim_fixture.h"
#include "rom_image.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace cli_test;

namespace {

constexpr int ROM_SIZE = 4 * 1024 * 1024; // "NLCJ" is a 4 MiB cartridge in the game table
constexpr int FLASH_SIZE = 4 * 1024 * 1024;
constexpr int IMAGE_SIZE = 1024 * 1024;

enum class Dest { Normal, MissingFolder, IsFolder };
enum class Image { Z64, V64, N64, Empty, OddLength, TooLarge, Missing };
enum class Stop { None, Int, Term };

// What a dump must leave behind.
enum class DumpLeft {
    Nothing,       // neither the file nor a .partial
    Whole,         // the file holds the cartridge (v64 order), no .partial
    PartialPrefix, // no file; .partial holds whole chunks, a prefix of the cartridge
    NoFile,        // no file at the destination (what else is there is not looked at)
    WholePartial,  // no file; .partial holds the whole cartridge
};
// What a flash must leave on the cartridge.
enum class CartLeft {
    Untouched,   // still the preloaded contents
    Image,       // begins with the image
    NotImage,    // programmed, but differs from the image
    ImagePrefix, // the first whole chunks are the image's, the rest not yet
};

struct Row {
    QString name;
    bool flash = false;
    QStringList faults; // molvane-devsim options beyond the cartridge
    bool no_device = false;
    Image image = Image::Z64;
    Dest dest = Dest::Normal;
    bool check = false; // --check, else --no-check
    Stop stop = Stop::None;
    qint64 file_size_limit = 0; // RLIMIT_FSIZE for the CLI, 0 for none
    int exit_code = 0;
    QString last_line; // its start; "%1" is the .partial's path; "-" for no line at all
    QString also;      // a line that must be there as well, or empty
    int left = 0;      // DumpLeft or CartLeft
};

struct Outcome {
    QString name;
    int exit_code;
    QString last_line;
    QString left;
    bool expected;
};

QVector<Outcome> &outcomes() {
    static QVector<Outcome> all;
    return all;
}

} // namespace

Q_DECLARE_METATYPE(Row)

class TestFaultMatrix : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }
    void fault_data();
    void fault();
    void cleanupTestCase();

private:
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

void TestFaultMatrix::fault_data() {
    QTest::addColumn<Row>("row");
    const auto dump = [](const QString &name, QStringList faults, int exit_code,
                         const QString &last, DumpLeft left) {
        Row r;
        r.name = name;
        r.faults = std::move(faults);
        r.exit_code = exit_code;
        r.last_line = last;
        r.left = int(left);
        return r;
    };
    const auto flash = [](const QString &name, QStringList faults, int exit_code,
                          const QString &last, CartLeft left) {
        Row r;
        r.name = name;
        r.flash = true;
        r.faults = std::move(faults);
        r.exit_code = exit_code;
        r.last_line = last;
        r.left = int(left);
        return r;
    };
    // Not rows yet, because today's code does not hold them (they come with
    // the fixes in flight): a flash after the drive was unmounted, Stop before
    // the erase, SIGPIPE and SIGHUP, two processes at once, dump exit status 3
    // on a failed verification, FIFO and on-device destinations, names that
    // are not UTF-8, images under 4096 bytes, flash read-back by default,
    // escapes in MOLVANE_VOLUMES.
    // Not rows here: an erase that never finishes (the CLI waits 30 minutes
    // for a chip erase and has no switch to shorten that), a read-only
    // destination (the tests run as root, which permissions do not stop), and
    // SIGINT/SIGTERM during a flash (a 1 MiB flash ends within a second and the
    // emulator has no delay for writes).
    const QString partial_kept = QStringLiteral("The dump did not finish: %1 keeps");
    QVector<Row> rows;

    Row absent = dump("dump, device absent", {}, 1, "Can not open device.", DumpLeft::Nothing);
    absent.no_device = true;
    rows << absent;
    rows << dump("dump, no fault", {}, 0, "Catalogue: not catalogued", DumpLeft::Whole);
    rows << dump("dump, device gone before", {"--fault-vanish-after", "0"}, 1,
                 "Can not open device.", DumpLeft::Nothing);
    // A dump sends four commands, the last one starting the stream: the
    // device goes as the stream begins.
    rows << dump("dump, device gone as the stream starts", {"--fault-vanish-after", "4"}, 1,
                 partial_kept, DumpLeft::PartialPrefix);
    rows << dump("dump, CMD.CMD not creatable", {"--fault-no-cmd"}, 1, partial_kept,
                 DumpLeft::PartialPrefix);
    rows << dump("dump, short window reads", {"--fault-short-read-after", "5"}, 1, partial_kept,
                 DumpLeft::PartialPrefix);
    rows << dump("dump, failing window reads", {"--fault-read-error-after", "5"}, 1, partial_kept,
                 DumpLeft::PartialPrefix);
    // A dump never reads the status window.
    rows << dump("dump, status unreadable", {"--fault-no-status"}, 0, "Catalogue: not catalogued",
                 DumpLeft::Whole);
    Row missing_folder = dump("dump, destination folder missing", {}, 1,
                              "Cause: No such file or directory", DumpLeft::Nothing);
    missing_folder.dest = Dest::MissingFolder;
    rows << missing_folder;
    Row is_folder = dump("dump, destination is a folder", {}, 1, "The whole dump is in",
                         DumpLeft::WholePartial);
    is_folder.dest = Dest::IsFolder;
    rows << is_folder;
    Row full = dump("dump, disk full (1 MiB file size limit)", {}, 1, partial_kept,
                    DumpLeft::PartialPrefix);
    full.file_size_limit = 1024 * 1024;
    rows << full;
    Row dump_int =
        dump("dump, SIGINT", {"--read-delay-ms", "30"}, 1, partial_kept, DumpLeft::PartialPrefix);
    dump_int.stop = Stop::Int;
    rows << dump_int;
    Row dump_term = dump_int;
    dump_term.name = "dump, SIGTERM";
    dump_term.stop = Stop::Term;
    rows << dump_term;

    const QString finished = QStringLiteral("Flash finished. Time: ");
    rows << flash("flash, no fault", {}, 0, finished, CartLeft::Image);
    Row flash_absent =
        flash("flash, device absent", {}, 1, "Can not open device.", CartLeft::Untouched);
    flash_absent.no_device = true;
    rows << flash_absent;
    // A 1 MiB flash sends about 2300 commands, some 285 per chunk.
    rows << flash("flash, device gone during", {"--fault-vanish-after", "1000"}, 1,
                  "Write cartridge error!", CartLeft::ImagePrefix);
    rows << flash("flash, device gone at the last chunk", {"--fault-vanish-after", "2200"}, 1,
                  "Write cartridge error!", CartLeft::ImagePrefix);
    rows << flash("flash, CMD.CMD not creatable", {"--fault-no-cmd"}, 1, "Send command error!",
                  CartLeft::Untouched);
    rows << flash("flash, status unreadable", {"--fault-no-status"}, 1, "Read cartridge error!",
                  CartLeft::Untouched);
    // With --no-check a flash reads no data back, so short reads do not matter.
    rows << flash("flash, short window reads", {"--fault-short-read-after", "2"}, 0, finished,
                  CartLeft::Image);
    // With --check every chunk is read back as it is written: the job stops
    // at the first chunk that cannot be read.
    Row short_checked =
        flash("flash, short window reads, --check", {"--fault-short-read-after", "2"}, 1,
              "Read cartridge error!", CartLeft::ImagePrefix);
    short_checked.check = true;
    rows << short_checked;
    Row failing_checked =
        flash("flash, failing window reads, --check", {"--fault-read-error-after", "2"}, 1,
              "Read cartridge error!", CartLeft::Untouched);
    failing_checked.check = true;
    rows << failing_checked;
    rows << flash("flash, erase fails (DQ5)", {"--fault-erase-fails"}, 1, "Erase cartridge error!",
                  CartLeft::Untouched);
    rows << flash("flash, programming fault, no check",
                  {"--fault-bad-program", QString::number(0x10000000 + 3 * CHUNK + 10)}, 0,
                  finished, CartLeft::NotImage);
    Row checked = flash("flash, programming fault, --check",
                        {"--fault-bad-program", QString::number(0x10000000 + 3 * CHUNK + 10)}, 1,
                        finished, CartLeft::NotImage);
    checked.check = true;
    checked.also = QStringLiteral("Check error: 384 KB");
    rows << checked;
    for (const auto &[name, image] :
         {std::pair<QString, Image>{"v64", Image::V64}, {"n64", Image::N64}}) {
        Row r = flash("flash, " + name + " image", {}, 0, finished, CartLeft::Image);
        r.image = image;
        rows << r;
    }
    Row empty = flash("flash, image empty", {}, 1, "Unknow rom format.", CartLeft::Untouched);
    empty.image = Image::Empty;
    rows << empty;
    Row odd = flash("flash, image of odd length", {}, 0, finished, CartLeft::Image);
    odd.image = Image::OddLength;
    rows << odd;
    // The chip tells its size only from 16 MiB up (its id's density words).
    Row large = flash("flash, image larger than the chip", {"--flash-size", "16M"}, 1,
                      "Cause: the image", CartLeft::Untouched);
    large.image = Image::TooLarge;
    rows << large;
    Row unreadable = flash("flash, image unreadable", {}, 2, "-", CartLeft::Untouched);
    unreadable.image = Image::Missing;
    rows << unreadable;

    for (const Row &r : rows)
        QTest::newRow(qPrintable(r.name)) << r;
}

void TestFaultMatrix::fault() {
    QFETCH(Row, row);
    static int serial = 0;
    const QString tag = QString::number(++serial);
    const QByteArray rom = make_rom(ROM_SIZE, "NLCJ", "FAULT MATRIX", 3);
    const QByteArray preload = make_rom(FLASH_SIZE, "NZSJ", "PRELOAD", 5);
    const QByteArray image = make_rom(IMAGE_SIZE, "NZSJ", "FLASH IMAGE", 11);

    QStringList options;
    if (row.flash) {
        QVERIFY(write_file(path("preload" + tag), preload));
        options << "--flash"
                << "--flash-size" << QString::number(FLASH_SIZE) << "--rom" << path("preload" + tag)
                << "--save" << path("saved" + tag);
    } else {
        QVERIFY(write_file(path("rom" + tag), rom));
        options << "--rom" << path("rom" + tag);
    }
    DEVSIM_MOUNT(m, options + row.faults);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (row.no_device)
        env.insert("MOLVANE_VOLUMES", "OTHER=/nonexistent");

    // What the CLI gets: a destination for a dump, an image for a flash.
    QString target;
    QByteArray flashed; // what a flash should leave at the cartridge's start, big-endian
    if (row.flash) {
        target = path("image" + tag);
        QByteArray bytes;
        switch (row.image) {
        case Image::Z64:
            bytes = image;
            break;
        case Image::V64:
            bytes = to_order(image, RomOrder::ByteSwapped);
            break;
        case Image::N64:
            bytes = to_order(image, RomOrder::LittleEndian);
            break;
        case Image::Empty:
            break;
        case Image::OddLength:
            bytes = image.left(IMAGE_SIZE - 1);
            break;
        case Image::TooLarge:
            bytes = make_rom(16 * 1024 * 1024 + CHUNK, "NZSJ", "TOO LARGE", 2);
            break;
        case Image::Missing:
            target = path("no-such-image" + tag);
            break;
        }
        if (row.image != Image::Missing)
            QVERIFY(write_file(target, bytes));
        flashed = row.image == Image::OddLength ? image.left(IMAGE_SIZE - 1) : image;
    } else {
        switch (row.dest) {
        case Dest::Normal:
            target = path("dump" + tag + ".v64");
            break;
        case Dest::MissingFolder:
            target = path("no-such-folder/dump.v64");
            break;
        case Dest::IsFolder:
            target = path("folder" + tag);
            QVERIFY(QDir().mkpath(target));
            break;
        }
    }

    QStringList args{row.flash ? "flash" : "dump", target};
    // A flash reads every chunk back unless told not to; rows say which.
    if (row.flash)
        args << (row.check ? "--check" : "--no-check");
    QProcess p;
    p.setProcessEnvironment(env);
    if (row.file_size_limit > 0) {
        // A full disk, as far as the CLI can tell: writes past the limit fail
        // (EFBIG) instead of raising SIGXFSZ, which the shell ignores for it.
        p.setProgram("/bin/sh");
        QStringList shell{"-c",
                          QStringLiteral("ulimit -f %1; trap '' XFSZ; exec \"$@\"")
                              .arg(row.file_size_limit / 1024),
                          "sh", QStringLiteral(MOLVANE_CLI_PATH)};
        p.setArguments(shell + args);
    } else {
        p.setProgram(QStringLiteral(MOLVANE_CLI_PATH));
        p.setArguments(args);
    }
    p.start();
    QVERIFY(p.waitForStarted());
    if (row.stop != Stop::None) {
        QByteArray err;
        QElapsedTimer t;
        t.start();
        while (!err.contains("progress: 10%") && t.elapsed() < 30000) {
            p.waitForReadyRead(100);
            err += p.readAllStandardError();
        }
        QVERIFY2(err.contains("progress: 10%"), err.constData());
        ::kill(pid_t(p.processId()), row.stop == Stop::Int ? SIGINT : SIGTERM);
    }
    QVERIFY(p.waitForFinished(180000));
    const int exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());

    // The last line the job said before the outcome and the closing rule.
    QString last;
    for (const QString &line : job_lines(out)) {
        if (line.startsWith(">") || line.startsWith("----"))
            continue;
        last = line;
    }

    QString left;
    bool left_ok = false;
    if (row.flash) {
        QVERIFY(m.unmount());
        const QByteArray cart = read_file(path("saved" + tag));
        const int chunks_same = [&] {
            int n = 0;
            while ((n + 1) * CHUNK <= flashed.size() &&
                   cart.mid(n * CHUNK, CHUNK) == flashed.mid(n * CHUNK, CHUNK))
                ++n;
            return n;
        }();
        if (cart.startsWith(preload) && !cart.startsWith(flashed)) {
            left = "cartridge untouched";
            left_ok = row.left == int(CartLeft::Untouched);
        } else if (cart.startsWith(flashed)) {
            left = "cartridge holds the image";
            left_ok = row.left == int(CartLeft::Image);
        } else {
            left = QStringLiteral("cartridge differs from the image after %1 KB")
                       .arg(chunks_same * CHUNK / 1024);
            left_ok = row.left == int(CartLeft::NotImage) ||
                      (row.left == int(CartLeft::ImagePrefix) && chunks_same > 0);
        }
    } else {
        const bool file = QFileInfo(target).isFile();
        const QByteArray partial = read_file(target + ".partial");
        const bool has_partial = QFileInfo::exists(target + ".partial");
        const QByteArray whole = to_order(rom, RomOrder::ByteSwapped);
        if (file && read_file(target) == whole && !has_partial) {
            left = "file holds the cartridge";
            left_ok = row.left == int(DumpLeft::Whole);
        } else if (!file && has_partial && partial == whole) {
            left = "no file; .partial holds the cartridge";
            left_ok = row.left == int(DumpLeft::WholePartial);
        } else if (!file && has_partial) {
            const bool prefix = partial.size() % CHUNK == 0 && partial.size() < whole.size() &&
                                whole.startsWith(partial);
            left = QStringLiteral("no file; .partial %1 KB%2")
                       .arg(partial.size() / 1024)
                       .arg(prefix ? ", a prefix" : ", NOT a prefix");
            left_ok = (row.left == int(DumpLeft::PartialPrefix) && prefix) ||
                      row.left == int(DumpLeft::NoFile);
        } else if (!file && !has_partial) {
            left = "no file, no .partial";
            left_ok = row.left == int(DumpLeft::Nothing) || row.left == int(DumpLeft::NoFile);
        } else {
            left = file ? "a file that is not the cartridge" : "something else";
        }
    }

    const QString want_last =
        row.last_line.contains("%1") ? row.last_line.arg(target + ".partial") : row.last_line;
    const bool last_ok =
        want_last == QLatin1String("-") ? last.isEmpty() : last.startsWith(want_last);
    const bool also_ok = row.also.isEmpty() || job_lines(out).contains(row.also);
    const bool expected = exit_code == row.exit_code && last_ok && also_ok && left_ok;
    outcomes().append({row.name, exit_code, last, left, expected});
    QVERIFY2(expected, qPrintable(QStringLiteral("exit %1 (want %2), last line '%3' (want '%4'), "
                                                 "%5\n%6")
                                      .arg(exit_code)
                                      .arg(row.exit_code)
                                      .arg(last, want_last, left, out)));
}

void TestFaultMatrix::cleanupTestCase() {
    std::printf("\n%-44s %4s  %-10s  %-48s  %s\n", "row", "exit", "verdict", "what is left",
                "last log line");
    for (const Outcome &o : outcomes())
        std::printf("%-44s %4d  %-10s  %-48s  %s\n", qPrintable(o.name), o.exit_code,
                    o.expected ? "expected" : "UNEXPECTED", qPrintable(o.left),
                    qPrintable(o.last_line));
}

QTEST_GUILESS_MAIN(TestFaultMatrix)
#include "tst_fault_matrix.moc"
