// molvane-cli: the window's jobs without a window, for scripts and machines
// without a display. It drives the same DumpThread, FlashThread and Info
// report as the window and prints the lines the window's log would show.
#include "catalogue.h"
#include "device.h"
#include "device_claim.h"
#include "device_file.h"
#include "dump_thread.h"
#include "flash_thread.h"
#include "image_digests.h"
#include "info_report.h"
#include "info_thread.h"
#include "native_path.h"
#include "rom_verify.h"
#include "terminal.h"
#include "translation.h"
#include "visible_text.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_VERIFY_FAILED = 3; // the dump was written, but its file checks failed

const char *const USAGE = "usage: molvane-cli [--json] [--dat DAT]... info\n"
                          "       molvane-cli [--json] [--dat DAT]... dump FILE [--no-verify] "
                          "[--full]\n"
                          "       molvane-cli [--json] flash FILE [--no-check]\n"
                          "       molvane-cli [--json] [--dat DAT]... verify FILE\n"
                          "       molvane-cli --help | --version\n";

const char *const HELP =
    "\n"
    "  info          show the device and the cartridge's title, serial, date and size\n"
    "  dump FILE     copy the cartridge's ROM into FILE, then verify the file\n"
    "  flash FILE    write the ROM image FILE (80 37 or 37 80 order) into a flash cartridge\n"
    "  verify FILE   check a ROM file: byte order, boot code, header checksum, hashes\n"
    "\n"
    "  --no-check    with flash: do not read every chunk back and compare it (the default\n"
    "                does; --check asks for it explicitly)\n"
    "  --no-verify   with dump: skip the checks of the dumped file\n"
    "  --full        with dump: always read 64 MiB of a cartridge the game table does not know\n"
    "  --dat DAT     also look dumps up in DAT (clrmamepro text or Logiqx XML); repeatable\n"
    "  --json        print one JSON object with the outcome, every line and the timings\n"
    "\n"
    "Dumps are identified by SHA-1 in the built-in catalogue of known dumps (data: No-Intro /\n"
    "libretro-database, CC BY-SA 4.0) and in every --dat. A cartridge the game table does not\n"
    "know but whose code the catalogue lists is read to its catalogued size; when those bytes\n"
    "are no catalogued dump the dump reads on to 64 MiB.\n"
    "\n"
    "The device is found among the removable volumes (or those listed in MOLVANE_VOLUMES,\n"
    "\"LABEL=PATH;...\"; in a path \\; is a ';' and \\\\ a backslash). Exit status: 0 success,\n"
    "1 job failed or cancelled, 2 usage error or bad input, 3 a dump whose file checks failed\n"
    "(not a ROM image, too short, or a header checksum that contradicts the contents).\n"
    "Ctrl-C (or a hang-up) stops a dump or flash after the chunk in progress; a second Ctrl-C,\n"
    "or a device that has not answered for 20 s (MOLVANE_DEVICE_TIMEOUT_MS), abandons the job\n"
    "at once.\n";

const char *const RULE = "----------------------------------------";

// How often the waiting thread looks for a Ctrl-C while the worker runs: well
// inside a chunk, so the request still lands on the next chunk boundary.
constexpr unsigned long INTERRUPT_POLL_MS = 50;

struct Options {
    QString command;
    QString file;
    bool json = false;
    bool check = false;
    bool no_check = false;
    bool no_verify = false;
    bool full = false;
    QStringList dats;
};

// One line on standard error, in the user's language.
void print_error(const QString &text) {
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

// Standard output carries the log (or, with --json, only the final object);
// the device layer's firmware lines go to standard error in JSON mode.
class Output {
public:
    explicit Output(bool json) : json_(json) {
        if (json_)
            stdout_diversion_.divert_to_stderr();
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
        flush();
    }
    void rule() {
        if (!json_) {
            std::puts(RULE);
            flush();
        }
        lines_.append(QStringLiteral("<hr>"));
    }
    void finish(const QJsonObject &result) {
        if (!json_)
            return;
        stdout_diversion_.restore();
        QJsonObject out = result;
        out.insert(QStringLiteral("lines"), QJsonArray::fromStringList(lines_));
        std::fputs(QJsonDocument(out).toJson(QJsonDocument::Indented).constData(), stdout);
        flush();
    }

private:
    // Standard output may be a pipe whose reader has gone (`| head`): the
    // writes fail from then on, which is said once, and the job goes on, as
    // a flash stopped half-way would leave a half-programmed cartridge.
    void flush() {
        if (std::fflush(stdout) == 0 || stdout_lost_)
            return;
        stdout_lost_ = true;
        print_error(QCoreApplication::translate(
            "Cli", "molvane-cli: standard output is closed; the job goes on, its lines are lost"));
    }

    bool json_;
    bool stdout_lost_ = false;
    StdoutDiversion stdout_diversion_;
    QStringList lines_;
};

// A progress bar on a terminal that can redraw a line; a line per 10 % otherwise.
class Progress {
public:
    // poll_phase_max: the maximum of a phase that counts status polls rather
    // than bytes (a flash's chip erase), or 0 when the job has none.
    explicit Progress(int poll_phase_max)
        : redraw_(console_can_redraw()), poll_phase_max_(poll_phase_max) {
        clock_.start();
    }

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
        if (redraw_) {
            // Redraw when the percentage moves or a fifth of a second passed.
            const int percent = int(fraction * 100);
            if (percent == last_percent_ && clock_.elapsed() - last_draw_ms_ < 200)
                return;
            last_percent_ = percent;
            last_draw_ms_ = clock_.elapsed();
            QString rate;
            // Byte progress (dump and program) gets a rate and time left; the
            // erase counts polls and gets neither.
            if (max != poll_phase_max_ && elapsed > 0 && value > first_value_) {
                const double bytes_per_ms = double(value - first_value_) / double(elapsed);
                const qint64 left_ms = qint64(double(max - value) / bytes_per_ms);
                rate = QStringLiteral("  %1 MB/s  %2:%3 left")
                           .arg(bytes_per_ms / 1000.0, 0, 'f', 1)
                           .arg(left_ms / 60000)
                           .arg((left_ms / 1000) % 60, 2, 10, QLatin1Char('0'));
            }
            // A line that wraps can no longer be redrawn: on a narrow terminal
            // the rate goes first, then the bar gets shorter.
            const int room = console_columns() - 1;
            if (BAR_WIDTH + BAR_DECORATION + rate.size() > room)
                rate.clear();
            const int width = std::max(MIN_BAR_WIDTH, std::min(BAR_WIDTH, room - BAR_DECORATION));
            const int filled = int(fraction * width);
            QByteArray bar(filled, '#');
            bar.append(QByteArray(width - filled, '-'));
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
        if (redraw_ && dirty_)
            std::fputs("\n", stderr);
        dirty_ = false;
    }

private:
    static constexpr int BAR_WIDTH = 30;
    static constexpr int MIN_BAR_WIDTH = 10;
    static constexpr int BAR_DECORATION = 7; // "[", "] " and "100%"

    bool redraw_;
    int poll_phase_max_;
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

// A second Ctrl-C, or a device call that never comes back: the worker is
// stuck in a call that will not return, so the process ends without waiting
// for it. What the job wrote so far (a dump's ".partial" file) stays.
[[noreturn]] void abandon_job() {
    std::fflush(stdout);
    std::fputs(stderr_is_terminal() ? "\n" : "", stderr);
    print_error(QCoreApplication::translate(
        "Cli", "molvane-cli: the device did not answer; the job was abandoned"));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILED);
}

// Waits for worker to end. A Ctrl-C is passed on as a request to stop (stop),
// also while the worker reports nothing (waiting for a busy chip), and again
// on every round, so one that came before the job cleared its flag still
// stops it. A second Ctrl-C, or a device call that has not come back within
// the bound, gives the job up.
template <typename Stop> void supervise(QThread &worker, Stop stop) {
    const int timeout_ms = device_timeout_ms();
    while (!worker.wait(INTERRUPT_POLL_MS)) {
        if (interrupt_requested())
            stop();
        if (interrupt_count() >= 2 || device_call_waiting_ms() > timeout_ms)
            abandon_job();
    }
}

// Runs one worker to its end, printing as the window would, and returns
// error(err)'s value (0 or 1), or -1 if the job never reported. canceled
// tells whether Ctrl-C asked the job to stop.
template <typename Worker>
int run_job(Worker &worker, Output &out, int poll_phase_max, bool &canceled) {
    Progress progress(poll_phase_max);
    int result = -1;
    // The worker's signals are handled right on its thread: nothing else
    // prints while a job runs, and a dump's 512 progress signals then cost
    // no thread wake-ups. The main thread only waits for the job to end.
    QObject::connect(&worker, &Worker::show, [&](const QString &text) {
        progress.done();
        out.line(text);
    });
    QObject::connect(&worker, &Worker::set_progress, [&](int ile, int max) {
        // Right before the worker looks at its flag again, so Ctrl-C lands on
        // the next chunk boundary.
        if (interrupt_requested())
            worker.canceled();
        progress.update(ile, max);
    });
    QObject::connect(&worker, &Worker::error, [&](int err) { result = err; });

    worker.start(QThread::NormalPriority);
    // The interrupt handler only records Ctrl-C; passing it on is done here.
    supervise(worker, [&worker]() { worker.canceled(); });
    uninstall_interrupt_handler();
    canceled = interrupt_requested();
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

bool is_known_option(const QString &arg) {
    static const QStringList known = {"--json", "--check", "--no-check", "--no-verify", "--full",
                                      "--dat",  "--help",  "-h",         "--version"};
    return known.contains(arg) || arg.startsWith(QLatin1String("--dat="));
}

// "-" alone is an argument (a file name), anything else with a dash an option.
bool is_unknown_option(const QString &arg) {
    return arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-") && !is_known_option(arg);
}

// Fills opt from the command line, or returns false with the exit code to end
// with: help and version print and end with 0, a usage error with 2.
// Whichever of --help and --version comes first answers; end is where the
// options stop being ones the program knows.
void print_help_or_version(const QStringList &args, int end) {
    const auto first = [&](const QStringList &spellings) {
        int at = end;
        for (const QString &s : spellings) {
            const int i = args.indexOf(s);
            if (i != -1 && i < at)
                at = i;
        }
        return at;
    };
    if (first({"--help", "-h"}) < first({"--version"})) {
        // The project's own text, not the parser's generated one.
        std::fputs(USAGE, stdout);
        std::fputs(HELP, stdout);
    } else {
        std::printf("molvane-cli %s\n", MOLVANE_VERSION);
    }
}

// The command and its file from the positional arguments, and whether the
// options go with it: the usage error, or an empty text.
QString take_command(QStringList positional, Options &opt) {
    if (positional.isEmpty())
        return QStringLiteral("no command given");
    opt.command = positional.takeFirst();
    const bool wants_file =
        opt.command == "dump" || opt.command == "flash" || opt.command == "verify";
    if (opt.command != "info" && !wants_file)
        return QStringLiteral("unknown command '%1'").arg(opt.command);
    if (wants_file) {
        if (positional.size() != 1)
            return QStringLiteral("'%1' takes one FILE").arg(opt.command);
        opt.file = positional.takeFirst();
    } else if (!positional.isEmpty()) {
        return QStringLiteral("'info' takes no argument");
    }
    if (opt.check && opt.command != "flash")
        return QStringLiteral("--check goes with flash");
    if (opt.no_check && opt.command != "flash")
        return QStringLiteral("--no-check goes with flash");
    if (opt.check && opt.no_check)
        return QStringLiteral("--check and --no-check contradict each other");
    if (opt.no_verify && opt.command != "dump")
        return QStringLiteral("--no-verify goes with dump");
    if (opt.full && opt.command != "dump")
        return QStringLiteral("--full goes with dump");
    if (!opt.dats.isEmpty() && opt.command == "flash")
        return QStringLiteral("--dat goes with info, dump and verify");
    return QString();
}

bool parse(const QStringList &args, Options &opt, int &exit_code) {
    // Only the exact spellings above are options (the parser alone would also
    // take "--h", "-hh" or a "--" that ends the options), and they count left
    // to right: --help before an unknown option still answers.
    int end = 1;
    while (end < args.size() && !is_unknown_option(args[end]))
        ++end;

    QCommandLineParser parser;
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption check(QStringLiteral("check"));
    const QCommandLineOption no_check(QStringLiteral("no-check"));
    const QCommandLineOption no_verify(QStringLiteral("no-verify"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption full(QStringLiteral("full"));
    const QCommandLineOption dat(QStringLiteral("dat"), QString(), QStringLiteral("DAT"));
    parser.addOptions({json, check, no_check, no_verify, full, dat, help, version});
    if (!parser.parse(args.mid(0, end)))
        return exit_code = usage_error(parser.errorText()), false;

    if (parser.isSet(help) || parser.isSet(version)) {
        print_help_or_version(args, end);
        exit_code = EXIT_OK;
        return false;
    }
    if (end < args.size())
        return exit_code = usage_error(QStringLiteral("unknown option '%1'").arg(args[end])), false;

    opt.json = parser.isSet(json);
    opt.check = parser.isSet(check);
    opt.no_check = parser.isSet(no_check);
    opt.no_verify = parser.isSet(no_verify);
    opt.full = parser.isSet(full);
    opt.dats = parser.values(dat);
    const QString problem = take_command(parser.positionalArguments(), opt);
    if (!problem.isEmpty())
        return exit_code = usage_error(problem), false;
    return true;
}

// Scripts elsewhere always see the English texts; Chinese only where
// MOLVANE_LANG, or without it the user's locale, asks for it, as in the window.
void install_cli_translation(QTranslator &translator) {
    if (chinese_wanted() && translator.load(translation_path()))
        QCoreApplication::installTranslator(&translator);
}

QString outcome_name(int result, bool canceled) {
    if (result == 1)
        return QStringLiteral("success");
    return canceled ? QStringLiteral("canceled") : QStringLiteral("failure");
}

// The commands. Each prints through out, fills in the result object's own
// fields and returns the exit status.

int run_info(const Catalogue &catalogue, Output &out, QJsonObject &result) {
    // On a thread of its own, as the jobs, so that a device that leaves a
    // read unanswered is given up after the same bound. Its lines are
    // printed right on that thread; this one only waits. The report cannot
    // stop part-way, so Ctrl-C keeps ending the process at once.
    InfoThread worker;
    worker.set_catalogue(&catalogue);
    QObject::connect(&worker, &InfoThread::line, [&](const QString &text) { out.line(text); });
    QObject::connect(&worker, &InfoThread::separator, [&]() { out.rule(); });
    worker.start(QThread::NormalPriority);
    supervise(worker, []() {});
    const InfoOutcome outcome = worker.outcome();
    // No device, or a cartridge whose header cannot be read as one (not
    // seated, dirty contacts): nothing a script can go on with.
    const bool ok = outcome == InfoOutcome::Identified || outcome == InfoOutcome::NotInTable;
    result.insert("outcome", ok ? "success" : "failure");
    return ok ? EXIT_OK : EXIT_FAILED;
}

QJsonObject catalogue_json(const CatalogueMatch &match, qint64 over) {
    QJsonObject c;
    c.insert("matched", match.found());
    if (!match.found())
        return c;
    c.insert("name", match.entry.name);
    c.insert("serial", match.entry.serial);
    c.insert("size", double(match.entry.size));
    c.insert("hash", match.kind == MatchKind::Sha1 ? "sha1" : "crc32+size");
    c.insert("order", match.order == ByteOrder::V64 ? "v64" : "z64");
    c.insert("source", match.entry.source);
    if (over > 0)
        c.insert("first_part", double(over));
    return c;
}

void show_catalogue(const CatalogueMatch &match, qint64 over, Output &out, QJsonObject &result) {
    out.line(catalogue_line(match, over));
    result.insert("catalogue", catalogue_json(match, over));
}

int run_verify(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result) {
    const VerifyReport report = verify_rom_file(opt.file);
    for (const QString &l : report.lines())
        out.line(l);
    if (report.readable && report.order != ByteOrder::Unknown) {
        qint64 over = 0;
        const CatalogueMatch match = identify_rom_file(opt.file, catalogue, over);
        show_catalogue(match, over, out, result);
    }
    result.insert("outcome", report.ok() ? "success" : "failure");
    result.insert("size", double(report.size));
    result.insert("verification", verification_json(report));
    return report.ok() ? EXIT_OK : EXIT_FAILED;
}

// Why a report is not ok(): its own error, or the checksum that contradicts
// the contents.
QString verification_failure(const VerifyReport &r) {
    if (!r.error.isEmpty())
        return r.error;
    if (r.checksum_checked && !r.checksum_matches)
        return QCoreApplication::translate("Cli",
                                           "the header checksum does not match the contents");
    return QCoreApplication::translate("Cli", "the file is not a ROM image");
}

// What dump and flash share after the job: timings, outcome and file size.
int finish_job(const Options &opt, int job_result, bool canceled, const QElapsedTimer &job_clock,
               QJsonObject &result) {
    result.insert("job_ms", double(job_clock.elapsed()));
    result.insert("outcome", outcome_name(job_result, canceled));
    const int64_t size = file_size(native_path(opt.file).constData());
    if (size >= 0)
        result.insert("size", double(size));
    return job_result == 1 ? EXIT_OK : EXIT_FAILED;
}

int run_dump(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result) {
    QElapsedTimer job_clock;
    job_clock.start();
    bool canceled = false;
    DumpThread worker;
    worker.set_file_path(opt.file);
    worker.set_catalogue(&catalogue);
    // The checks run on the chunks as they stream, so they cost no time
    // after the last one.
    worker.set_full_digests(!opt.no_verify);
    worker.set_catalogued_size_first(!opt.full);
    const int job_result = run_job(worker, out, 0, canceled);
    int exit_code = finish_job(opt, job_result, canceled, job_clock, result);
    const ImageDigester *digests = worker.digests();
    if (job_result != 1 || digests == nullptr)
        return exit_code;
    if (!opt.no_verify) {
        const VerifyReport report = verify_digested(*digests, worker.file_order());
        for (const QString &l : report.lines())
            out.line(l);
        result.insert("verification", verification_json(report));
        // The file was written, but it is no good as a ROM image (a cartridge
        // badly seated, dirty contacts): a script must not take it for a dump.
        if (!report.ok()) {
            const QString why = verification_failure(report);
            print_error(QCoreApplication::translate(
                            "Cli", "molvane-cli: the dumped file failed its checks: %1")
                            .arg(visible_text(why)));
            result.insert("outcome", "verification failed");
            result.insert("reason", why);
            exit_code = EXIT_VERIFY_FAILED;
        }
    }
    qint64 over = 0;
    const CatalogueMatch match = identify(catalogue, *digests, over);
    show_catalogue(match, over, out, result);
    return exit_code;
}

int run_flash(const Options &opt, Output &out, QJsonObject &result) {
    QElapsedTimer job_clock;
    job_clock.start();
    bool canceled = false;
    // Programming that goes wrong goes unnoticed without the read-back, so it
    // is on unless asked off; the window keeps its own "-check" switch.
    check_mode = opt.no_check ? 0 : 1;
    FlashThread worker;
    worker.set_file_path(opt.file);
    const int job_result = run_job(worker, out, CHIP_ERASE_PROGRESS_MAX, canceled);
    return finish_job(opt, job_result, canceled, job_clock, result);
}

// The built-in catalogue and every --dat; a DAT that cannot be read is bad
// input, said on standard error (and in the JSON object).
bool load_catalogue(const Options &opt, Catalogue &catalogue, QJsonObject &result) {
    catalogue.add_all(Catalogue::builtin());
    for (const QString &dat : opt.dats) {
        QString why;
        if (!catalogue.load_dat(dat, why)) {
            // The DAT's name and bytes are the user's: shown with their
            // controls written out (the JSON object keeps them as they are).
            print_error(QCoreApplication::translate("Cli", "molvane-cli: bad DAT: %1")
                            .arg(visible_text(why)));
            if (opt.json) {
                result.insert("outcome", "bad input");
                result.insert("error", why);
                result.insert("exit_status", EXIT_USAGE);
                Output(true).finish(result);
            }
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    // The command line as the process got it: file names keep their bytes
    // even where they are not UTF-8.
    const std::vector<const char *> raw_args(argv, argv + argc);
    // A reader of standard output that goes away must not end a job half-way.
    ignore_broken_pipe();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Dummy Project");
    QCoreApplication::setApplicationName("Dummy name");

    Options opt;
    int exit_code = EXIT_OK;
    if (!parse(command_line_arguments(int(raw_args.size()), raw_args.data()), opt, exit_code))
        return exit_code;

    QTranslator translator;
    install_cli_translation(translator);

    QElapsedTimer clock;
    clock.start();
    QJsonObject result;
    result.insert("job", opt.command);
    if (!opt.file.isEmpty()) {
        const QString absolute = QFileInfo(opt.file).absoluteFilePath();
        const QString readable = readable_path(absolute);
        result.insert("file", readable);
        // A name that is not UTF-8 keeps its exact bytes beside the readable form.
        if (readable != absolute)
            result.insert("file_hex", QString::fromLatin1(native_path(absolute).toHex()));
    }

    if (opt.command == "verify" || opt.command == "flash") {
        // By the name's own bytes: Qt would turn a name that is not UTF-8
        // into another one. A pipe, a device, a socket or a folder is
        // refused, without waiting for a pipe's writer.
        QFile image;
        QString why;
        if (!open_image_file(image, opt.file, &why)) {
            print_error(QCoreApplication::translate("Cli", "molvane-cli: cannot read '%1': %2")
                            .arg(visible_text(opt.file), why));
            if (opt.json) {
                result.insert("outcome", "bad input");
                result.insert("error", why);
                result.insert("exit_status", EXIT_USAGE);
                Output(true).finish(result);
            }
            return EXIT_USAGE;
        }
    }

    Catalogue catalogue;
    if (!load_catalogue(opt, catalogue, result))
        return EXIT_USAGE;

    // From here on Ctrl-C asks a job to stop instead of ending the process;
    // run_job puts the previous handling back once the job is over.
    if (opt.command == "dump" || opt.command == "flash")
        install_interrupt_handler();

    Output out(opt.json);
    if (opt.command == "info")
        exit_code = run_info(catalogue, out, result);
    else if (opt.command == "verify")
        exit_code = run_verify(opt, catalogue, out, result);
    else if (opt.command == "dump")
        exit_code = run_dump(opt, catalogue, out, result);
    else
        exit_code = run_flash(opt, out, result);
    result.insert("exit_status", exit_code);
    result.insert("total_ms", double(clock.elapsed()));
    out.finish(result);
    return exit_code;
}
