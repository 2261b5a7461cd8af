#include "job_wait.h"

#include "exit_status.h"
#include "job_runner.h"
#include "output.h"
#include "progress_line.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>

namespace cli {

namespace {

// How often the runner looks for a Ctrl-C while the worker runs: well inside
// a chunk, so the request still lands on the next chunk boundary.
constexpr int INTERRUPT_POLL_MS = 50;

// A second Ctrl-C, or a device call that never comes back: the worker is
// stuck in a call that will not return, so the process ends without waiting
// for it. What the job wrote so far (a dump's ".partial" file) stays.
[[noreturn]] void abandon_job(Output &out, QJsonObject &result, const JobResult &job) {
    std::fflush(stdout);
    std::fputs(stderr_is_terminal() ? "\n" : "", stderr);
    print_error(QCoreApplication::translate(
        "Cli", "molvane-cli: the device did not answer; the job was abandoned"));
    std::fflush(stderr);
    result.insert("outcome", outcome_name(job.outcome));
    result.insert("cause", job.cause);
    result.insert("exit_status", EXIT_FAILED);
    out.finish(result);
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILED);
}

} // namespace

JobResult run_job(JobRunner &runner, Output &out, QJsonObject &result,
                  const std::function<void()> &start) {
    Progress progress;
    JobResult ended;
    QEventLoop loop;
    QObject::connect(&runner, &JobRunner::line, &loop, [&](const QString &text) {
        progress.done();
        out.line(text);
    });
    QObject::connect(&runner, &JobRunner::firmware, &loop, [&](const QString &name) {
        progress.done();
        out.firmware(name);
    });
    QObject::connect(&runner, &JobRunner::separator, &loop, [&]() { out.rule(); });
    QObject::connect(&runner, &JobRunner::progress, &loop,
                     [&](const JobProgress &p) { progress.update(p); });
    QObject::connect(&runner, &JobRunner::finished, &loop, [&](JobKind, const JobResult &r) {
        ended = r;
        loop.quit();
    });
    // The interrupt handler only records Ctrl-C; the runner passes it on.
    runner.stop_requested = []() { return interrupt_requested(); };
    runner.give_up_requested = []() { return interrupt_count() >= 2; };
    runner.set_watch_interval(INTERRUPT_POLL_MS);
    start();
    loop.exec();
    progress.done();
    if (ended.outcome == JobOutcome::Abandoned)
        abandon_job(out, result, ended);
    runner.wait_for_workers();
    return ended;
}

} // namespace cli
