// molvane-cli: the window's jobs without a window, for scripts and machines
// without a display. It drives the same DumpThread, FlashThread and Info
// report as the window and prints the lines the window's log would show.
#include "dump_thread.h"
#include "flash_thread.h"
#include "info_report.h"
#include "rom_verify.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTranslator>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

const char *const USAGE = "usage: molvane-cli [--json] info\n"
                          "       molvane-cli [--json] dump FILE [--no-verify]\n"
                          "       molvane-cli [--json] flash FILE [--check]\n"
                          "       molvane-cli [--json] verify FILE\n"
                          "       molvane-cli --help | --version\n";

const char *const HELP =
    "\n"
    "  info          show the device and the cartridge's title, serial, date and size\n"
    "  dump FILE     copy the cartridge's ROM into FILE, then verify the file\n"
    "  flash FILE    write the ROM image FILE (80 37 or 37 80 order) into a flash cartridge\n"
    "  verify FILE   check a ROM file: byte order, boot code, header checksum, hashes\n"
    "\n"
    "  --check       with flash: read every chunk back and compare it\n"
    "  --no-verify   with dump: skip the checks of the dumped file\n"
    "  --json        print one JSON object with the outcome, every line and the timings\n"
    "\n"
    "The device is found among the removable volumes (or those listed in MOLVANE_VOLUMES,\n"
    "\"LABEL=PATH;...\"). Exit status: 0 success, 1 job failed or cancelled, 2 usage error\n"
    "or bad input. Ctrl-C stops a dump or flash after the chunk in progress.\n";

const char *const RULE = "----------------------------------------";

volatile std::sig_atomic_t interrupted = 0;

// The running worker, reached from the signal handler. canceled() only stores
// into a lock-free atomic, which is safe to do there; it lets a Ctrl-C take
// effect at the very next chunk boundary.
void *cancel_target = nullptr;
void (*cancel_fn)(void *) = nullptr;

extern "C" void on_interrupt(int) {
    interrupted = 1;
    if (cancel_fn != nullptr)
        cancel_fn(cancel_target);
}

struct Options {
    QString command;
    QString file;
    bool json = false;
    bool check = false;
    bool no_verify = false;
};

// Standard output carries the log (or, with --json, only the final object);
// the device layer's firmware lines go to standard error in JSON mode.
class Output {
public:
    explicit Output(bool json) : json_(json) {
        if (json_) {
            std::fflush(stdout);
            saved_stdout_ = dup(STDOUT_FILENO);
            dup2(STDERR_FILENO, STDOUT_FILENO);
        }
    }
    void line(const QString &text) {
        lines_.append(text);
        if (json_)
            return;
        QString shown = text;
        if (shown.endsWith(QLatin1Char('\n')))
            shown.chop(1);
        std::fputs(shown.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void rule() {
        if (!json_) {
            std::puts(RULE);
            std::fflush(stdout);
        }
        lines_.append(QStringLiteral("<hr>"));
    }
    void finish(const QJsonObject &result) {
        if (!json_)
            return;
        std::fflush(stdout);
        dup2(saved_stdout_, STDOUT_FILENO);
        close(saved_stdout_);
        QJsonObject out = result;
        out.insert(QStringLiteral("lines"), QJsonArray::fromStringList(lines_));
        std::fputs(QJsonDocument(out).toJson(QJsonDocument::Indented).constData(), stdout);
        std::fflush(stdout);
    }

private:
    bool json_;
    int saved_stdout_ = -1;
    QStringList lines_;
};

// A progress bar on a terminal; a line per 10 % otherwise.
class Progress {
public:
    Progress() : tty_(isatty(STDERR_FILENO) == 1) { clock_.start(); }

    void update(int value, int max) {
        if (max <= 0)
            return;
        // A job ends with (100, 100) after its last real value: nothing new.
        if (max != max_ && value >= max && last_fraction_ >= 1.0)
            return;
        if (max != max_) { // a new phase (erase, then program)
            max_ = max;
            last_decile_ = -1;
            last_percent_ = -1;
            phase_start_ms_ = clock_.elapsed();
            first_value_ = value;
        }
        const double fraction = std::min(1.0, std::max(0.0, double(value) / max));
        last_fraction_ = fraction;
        const qint64 elapsed = clock_.elapsed() - phase_start_ms_;
        if (tty_) {
            // Redraw when the percentage moves or a fifth of a second passed.
            const int percent = int(fraction * 100);
            if (percent == last_percent_ && clock_.elapsed() - last_draw_ms_ < 200)
                return;
            last_percent_ = percent;
            last_draw_ms_ = clock_.elapsed();
            const int width = 30;
            const int filled = int(fraction * width);
            QByteArray bar(filled, '#');
            bar.append(QByteArray(width - filled, '-'));
            QString rate;
            // Byte progress (dump and program) gets a rate and time left; the
            // erase counts polls and gets neither.
            if (max > 4096 && elapsed > 0 && value > first_value_) {
                const double bytes_per_ms = double(value - first_value_) / double(elapsed);
                const qint64 left_ms = qint64(double(max - value) / bytes_per_ms);
                rate = QStringLiteral("  %1 MB/s  %2:%3 left")
                           .arg(bytes_per_ms / 1000.0, 0, 'f', 1)
                           .arg(left_ms / 60000)
                           .arg((left_ms / 1000) % 60, 2, 10, QLatin1Char('0'));
            }
            std::fprintf(stderr, "\r[%s] %3d%%%s\033[K", bar.constData(), int(fraction * 100),
                         rate.toUtf8().constData());
            std::fflush(stderr);
            dirty_ = true;
        } else {
            const int decile = int(fraction * 10);
            if (decile > last_decile_) {
                last_decile_ = decile;
                std::fprintf(stderr, "progress: %d%%\n", decile * 10);
            }
        }
    }
    void done() {
        if (tty_ && dirty_)
            std::fputs("\n", stderr);
        dirty_ = false;
    }

private:
    bool tty_;
    QElapsedTimer clock_;
    int max_ = -1;
    int last_decile_ = -1;
    int first_value_ = 0;
    qint64 phase_start_ms_ = 0;
    int last_percent_ = -1;
    double last_fraction_ = 0;
    qint64 last_draw_ms_ = 0;
    bool dirty_ = false;
};

QJsonObject verification_json(const VerifyReport &r) {
    QJsonObject v;
    v.insert("ok", r.ok());
    v.insert("size", double(r.size));
    v.insert("byte_order", byte_order_name(r.order));
    if (!r.error.isEmpty())
        v.insert("error", r.error);
    if (r.size >= CHECKSUM_END && r.order != ByteOrder::Unknown) {
        v.insert("boot_code", boot_code_name(r.boot_code));
        v.insert("boot_crc32",
                 QStringLiteral("%1").arg(r.boot_crc32, 8, 16, QLatin1Char('0')).toUpper());
        v.insert("checksum_checked", r.checksum_checked);
        if (r.checksum_checked)
            v.insert("checksum_matches", r.checksum_matches);
    }
    if (!r.md5.isEmpty()) {
        v.insert("crc32", r.crc32);
        v.insert("md5", r.md5);
        v.insert("sha1", r.sha1);
    }
    if (r.repeats_every > 0)
        v.insert("repeats_every", double(r.repeats_every));
    return v;
}

// Runs one worker to its end, printing as the window would, and returns
// error(err)'s value (0 or 1), or -1 if the job never reported.
template <typename Worker> int run_job(Worker &worker, Output &out, bool &canceled) {
    Progress progress;
    int result = -1;
    // The worker's signals are handled right on its thread: nothing else
    // prints while a job runs, and a dump's 512 progress signals then cost
    // no thread wake-ups. The main thread only waits for the job to end.
    QObject::connect(&worker, &Worker::show, [&](const QString &text) {
        progress.done();
        out.line(text);
    });
    QObject::connect(&worker, &Worker::set_progress, [&](int ile, int max) {
        // A Ctrl-C that came before the job cleared its flag is passed on again.
        if (interrupted)
            worker.canceled();
        progress.update(ile, max);
    });
    QObject::connect(&worker, &Worker::error, [&](int err) { result = err; });

    static_assert(std::atomic<int>::is_always_lock_free, "cancel from a signal handler");
    cancel_target = &worker;
    cancel_fn = [](void *w) { static_cast<Worker *>(w)->canceled(); };
    worker.start(QThread::NormalPriority);
    worker.wait();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    cancel_fn = nullptr;
    canceled = interrupted != 0;
    progress.done();

    // The window's closing lines.
    if (result == 0)
        out.line(QCoreApplication::translate("Gui", ">Failure!"));
    else if (result == 1)
        out.line(QCoreApplication::translate("Gui", ">Success!"));
    out.rule();
    return result;
}

int usage_error(const QString &message) {
    std::fprintf(stderr, "molvane-cli: %s\n%s", message.toUtf8().constData(), USAGE);
    return EXIT_USAGE;
}

bool parse(const QStringList &args, Options &opt, int &exit_code) {
    QStringList positional;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            std::fputs(HELP, stdout);
            exit_code = EXIT_OK;
            return false;
        }
        if (a == "--version") {
            std::printf("molvane-cli 1.0\n");
            exit_code = EXIT_OK;
            return false;
        }
        if (a == "--json")
            opt.json = true;
        else if (a == "--check")
            opt.check = true;
        else if (a == "--no-verify")
            opt.no_verify = true;
        else if (a.startsWith('-') && a != "-")
            return exit_code = usage_error(QStringLiteral("unknown option '%1'").arg(a)), false;
        else
            positional << a;
    }
    if (positional.isEmpty())
        return exit_code = usage_error(QStringLiteral("no command given")), false;
    opt.command = positional.takeFirst();
    const bool wants_file =
        opt.command == "dump" || opt.command == "flash" || opt.command == "verify";
    if (opt.command != "info" && !wants_file)
        return exit_code = usage_error(QStringLiteral("unknown command '%1'").arg(opt.command)),
               false;
    if (wants_file) {
        if (positional.size() != 1)
            return exit_code = usage_error(QStringLiteral("'%1' takes one FILE").arg(opt.command)),
                   false;
        opt.file = positional.takeFirst();
    } else if (!positional.isEmpty()) {
        return exit_code = usage_error(QStringLiteral("'info' takes no argument")), false;
    }
    if (opt.check && opt.command != "flash")
        return exit_code = usage_error(QStringLiteral("--check goes with flash")), false;
    if (opt.no_verify && opt.command != "dump")
        return exit_code = usage_error(QStringLiteral("--no-verify goes with dump")), false;
    return true;
}

QString outcome_name(int result, bool canceled) {
    if (result == 1)
        return QStringLiteral("success");
    return canceled ? QStringLiteral("canceled") : QStringLiteral("failure");
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Dummy Project");
    QCoreApplication::setApplicationName("Dummy name");

    Options opt;
    int exit_code = EXIT_OK;
    if (!parse(QCoreApplication::arguments(), opt, exit_code))
        return exit_code;

    // Scripts elsewhere always see the English texts; Chinese only where the
    // user's locale asks for it.
    QTranslator translator;
    if (QLocale::system().language() == QLocale::Chinese &&
        translator.load(QCoreApplication::applicationDirPath() + "/pellmoor_chs.qm"))
        QCoreApplication::installTranslator(&translator);

    QElapsedTimer clock;
    clock.start();
    QJsonObject result;
    result.insert("job", opt.command);
    if (!opt.file.isEmpty())
        result.insert("file", QFileInfo(opt.file).absoluteFilePath());

    if (opt.command == "verify" || opt.command == "flash") {
        QFileInfo info(opt.file);
        if (!info.isFile() || !info.isReadable()) {
            std::fprintf(stderr, "molvane-cli: cannot read '%s'\n", opt.file.toUtf8().constData());
            if (opt.json) {
                result.insert("outcome", "bad input");
                result.insert("exit_status", EXIT_USAGE);
                Output(true).finish(result);
            }
            return EXIT_USAGE;
        }
    }

    // From here on Ctrl-C asks a job to stop instead of killing the process.
    if (opt.command == "dump" || opt.command == "flash") {
        std::signal(SIGINT, on_interrupt);
        std::signal(SIGTERM, on_interrupt);
    }

    Output out(opt.json);
    if (opt.command == "info") {
        bool separator_seen = false;
        ReportSink sink;
        sink.line = [&](const QString &text) { out.line(text); };
        sink.separator = [&]() {
            separator_seen = true;
            out.rule();
        };
        run_info_report(sink);
        // Every report but "no device" closes with the separator.
        exit_code = separator_seen ? EXIT_OK : EXIT_FAILED;
        result.insert("outcome", separator_seen ? "success" : "failure");
    } else if (opt.command == "verify") {
        const VerifyReport report = verify_rom_file(opt.file);
        for (const QString &l : report.lines())
            out.line(l);
        exit_code = report.ok() ? EXIT_OK : EXIT_FAILED;
        result.insert("outcome", report.ok() ? "success" : "failure");
        result.insert("size", double(report.size));
        result.insert("verification", verification_json(report));
    } else {
        bool canceled = false;
        int job_result = -1;
        QElapsedTimer job_clock;
        job_clock.start();
        if (opt.command == "dump") {
            DumpThread worker;
            worker.set_file_path(opt.file);
            job_result = run_job(worker, out, canceled);
        } else {
            check_mode = opt.check ? 1 : 0;
            FlashThread worker;
            worker.set_file_path(opt.file);
            job_result = run_job(worker, out, canceled);
        }
        result.insert("job_ms", double(job_clock.elapsed()));
        exit_code = job_result == 1 ? EXIT_OK : EXIT_FAILED;
        result.insert("outcome", outcome_name(job_result, canceled));
        QFileInfo file(opt.file);
        if (file.exists())
            result.insert("size", double(file.size()));
        if (opt.command == "dump" && job_result == 1 && !opt.no_verify) {
            const VerifyReport report = verify_rom_file(opt.file);
            for (const QString &l : report.lines())
                out.line(l);
            result.insert("verification", verification_json(report));
            // A dump whose header checksum contradicts its contents is not good.
            if (report.checksum_checked && !report.checksum_matches)
                exit_code = EXIT_FAILED;
        }
    }
    result.insert("exit_status", exit_code);
    result.insert("total_ms", double(clock.elapsed()));
    out.finish(result);
    return exit_code;
}
