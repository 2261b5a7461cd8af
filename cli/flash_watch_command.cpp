/*
 * Flashes a file to the cartridge each time its content changes, until Ctrl-C or a choice of
 * interface that cannot be settled. The watch's changed signal only stores the bytes and raises a
 * flag; the loop in run_flash_watch takes them up, so no job starts inside a signal handler. A
 * round holds the watch, runs the job, tells the watch which hash was flashed, reports and
 * releases. Counts gathered along the way go into the closing summary.
 */
#include "flash_watch_command.h"

#include "devices.h"
#include "exit_status.h"
#include "flash_watch.h"
#include "job_runner.h"
#include "job_wait.h"
#include "options.h"
#include "output.h"
#include "requests.h"
#include "terminal.h"
#include "visible_text.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>

namespace cli {

namespace {

// How often the wait between rounds looks for a Ctrl-C.
constexpr int INTERRUPT_POLL_MS = 50;

QString clock_time(const QDateTime &when) {
    return when.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

// One decimal is kept: 12345 ms becomes "12.3 s".
QString seconds_text(qint64 ms) {
    return QString::number(double(ms) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

// What a round wrote: "1 of 8 sectors erased and written", or for a chip
// erased whole "8 of 8 chunks written".
QString written_text(const FlashFindings &f) {
    // Without a comparison the unit counts are not consulted, here or in the round's JSON object.
    if (!f.compared)
        return QStringLiteral("the whole image written");
    if (f.sector_units)
        return QStringLiteral("%1 of %2 sectors erased and written")
            .arg(f.units_written)
            .arg(f.units_total);
    return QStringLiteral("%1 of %2 chunks written").arg(f.units_written).arg(f.units_total);
}

int round_exit_status(const JobResult &job) {
    // Tested first so that an unstable cartridge keeps its own status, 4; every other unsuccessful
    // outcome becomes 1.
    if (job.outcome == JobOutcome::Unstable)
        return EXIT_UNSTABLE;
    return job.succeeded() ? EXIT_OK : EXIT_FAILED;
}

QJsonObject event_object(const QString &event, const QDateTime &when) {
    QJsonObject o;
    o.insert("event", event);
    // UTC with milliseconds for programs, whereas the printed lines use clock_time's local time of
    // day.
    o.insert("time", when.toUTC().toString(Qt::ISODateWithMs));
    return o;
}

// A round's line ("Round N, time, size: what was written, how long:
// outcome") and its JSON object.
void report_round(Output &out, QJsonObject &round, const JobResult &job, int number,
                  const QByteArray &bytes, const QByteArray &sha1, const QStringList &lines) {
    const QString outcome = outcome_name(job.outcome);
    // The size is rounded down to whole KB, so 1536 bytes show as 1 KB; "size" in the JSON object
    // is exact.
    QString text = QStringLiteral("Round %1, %2, %3 KB: ")
                       .arg(number)
                       .arg(clock_time(job.started))
                       .arg(bytes.size() / 1024);
    if (job.succeeded())
        text += QStringLiteral("%1, %2: success")
                    .arg(written_text(job.flash), seconds_text(job.job_ms));
    else
        text += QStringLiteral("%1 after %2: %3")
                    .arg(outcome, seconds_text(job.job_ms), visible_text(job.cause));
    // A stopped round ends the watch, so only the other failures promise to go on watching.
    if (!job.succeeded() && job.outcome != JobOutcome::Stopped)
        text += QStringLiteral("; watching for the next change");
    out.line(text);

    round.insert("outcome", outcome);
    if (!job.succeeded())
        round.insert("cause", job.cause);
    round.insert("sha1", QString::fromLatin1(sha1.toHex()));
    round.insert("size", double(bytes.size()));
    round.insert("job_ms", double(job.job_ms));
    // "compared" is left out altogether when nothing was compared, so a reader has to test for the
    // key.
    if (job.flash.compared) {
        QJsonObject compared;
        compared.insert("units", job.flash.units_total);
        compared.insert("written", job.flash.units_written);
        compared.insert("unit", job.flash.sector_units ? "sector" : "chunk");
        round.insert("compared", compared);
    }
    round.insert("cartridge_changed", job.flash.cartridge_changed);
    round.insert("lines", QJsonArray::fromStringList(lines));
    out.json_line(round);
}

} // namespace

int run_flash_watch(const Options &opt, Output &out, QJsonObject &result) {
    // Rounds are reported as they end, which needs a stream of objects, one a line, instead of a
    // single object at the end.
    out.use_json_lines();
    const QString shown = visible_text(opt.file);
    FlashWatch watch(opt.file);
    JobRunner runner;

    // The latest bytes offered and not yet flashed.
    bool offered = false;
    QByteArray bytes, sha1;
    int rounds = 0, succeeded = 0, failed = 0, unchanged = 0;
    // This status and the "canceled" below stand when Ctrl-C comes before the first round.
    int exit_code = EXIT_FAILED;
    QString last_outcome = QStringLiteral("canceled");

    QObject::connect(&watch, &FlashWatch::changed, &watch,
                     [&](const QByteArray &b, const QByteArray &d) {
                         // A newer offer replaces one not yet taken: two changes before the loop
                         // looks again make one round, with the later bytes.
                         bytes = b;
                         sha1 = d;
                         offered = true;
                     });
    QObject::connect(&watch, &FlashWatch::unchanged, &watch, [&]() {
        ++unchanged;
        const QDateTime now = QDateTime::currentDateTime();
        out.line(QStringLiteral("%1: %2 was written again with the bytes last flashed; nothing to "
                                "do")
                     .arg(clock_time(now), shown));
        out.json_line(event_object("unchanged", now));
    });
    QObject::connect(&watch, &FlashWatch::unreadable, &watch, [&](const QString &why) {
        const QDateTime now = QDateTime::currentDateTime();
        out.line(QStringLiteral("%1: cannot read %2: %3; waiting for the next change")
                     .arg(clock_time(now), shown, visible_text(why)));
        QJsonObject o = event_object("unreadable", now);
        o.insert("error", why);
        out.json_line(o);
    });

    out.line(QStringLiteral("Watching %1: it is flashed now, and again each time it is rewritten "
                            "and then stays unchanged for a moment. Ctrl-C ends the watch.")
                 .arg(shown));
    // Started only after the handlers are connected, so an offer made during the start is not
    // missed.
    watch.start();
    QEventLoop waiting;
    QTimer interrupt_poll;
    interrupt_poll.setInterval(INTERRUPT_POLL_MS);
    QObject::connect(&interrupt_poll, &QTimer::timeout, &waiting, [&]() {
        // The changed handler does not end the wait itself; this timer notices either the flag or
        // a Ctrl-C, within about 50 ms.
        if (offered || interrupt_requested())
            waiting.quit();
    });
    interrupt_poll.start();
    while (!interrupt_requested()) {
        // An offer may already be there when the loop comes round, and then there is nothing to
        // wait for.
        if (!offered)
            waiting.exec();
        if (!offered)
            continue; // Ctrl-C, looked at above
        // Lowered before the job runs, so a flag found raised after the round can only mean a
        // newer offer.
        offered = false;
        // bytes and sha1 are used again after the job, for set_flashed and the report, so they
        // must stay those of this round until it has been reported.
        watch.hold();
        ++rounds;
        // The job's own messages are collected here instead of being mixed with the watch's; they
        // end up in the round's "lines". A fresh object each round keeps earlier messages out.
        Output round_out(true);
        round_out.keep_quiet();
        QJsonObject round = event_object("round", QDateTime::currentDateTime());
        round.insert("round", rounds);
        FlashRequest request = flash_request(opt, bytes);
        const JobResult job =
            run_job(runner, round_out, round, [&]() { runner.start_flash(request); });
        // Several interfaces and none chosen, or one named that is not
        // there: the same answer every round, so the watch ends with it.
        if (const int refused = refuse_interface_choice(opt, job, round); refused >= 0) {
            exit_code = refused;
            last_outcome = QStringLiteral("bad input");
            break;
        }
        exit_code = round_exit_status(job);
        last_outcome = outcome_name(job.outcome);
        // A round stopped by Ctrl-C counts as failed too.
        if (job.succeeded())
            ++succeeded;
        else
            ++failed;
        // What the cartridge holds is known only after a round that ended
        // well; after any other, the next change is flashed whatever it holds.
        watch.set_flashed(job.succeeded() ? sha1 : QByteArray());

        report_round(out, round, job, rounds, bytes, sha1, round_out.lines());
        if (job.outcome == JobOutcome::Stopped)
            break; // Ctrl-C during the round: it stopped at its safe point
        // Released only after set_flashed, so the watch resumes with this round's hash, or with
        // none after a failure.
        watch.release();
    }
    watch.stop();

    out.line(QStringLiteral("Watch ended: %1 rounds, %2 succeeded, %3 failed; %4 writes left the "
                            "file as it was.")
                 .arg(rounds)
                 .arg(succeeded)
                 .arg(failed)
                 .arg(unchanged));
    result.insert("event", "summary");
    result.insert("rounds", rounds);
    result.insert("succeeded", succeeded);
    result.insert("failed", failed);
    result.insert("unchanged", unchanged);
    result.insert("outcome", last_outcome);
    // The last round decides the status: a failure followed by a success returns 0, though
    // "failed" is 1 in the summary. A Ctrl-C during the wait leaves that status as it is.
    return exit_code;
}

} // namespace cli
