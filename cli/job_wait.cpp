#include "job_wait.h"

#include "device.h"
#include "device_claim.h"
#include "dump_thread.h"
#include "exit_status.h"
#include "flash_thread.h"
#include "info_thread.h"
#include "output.h"
#include "progress_line.h"
#include "terminal.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace cli {

namespace {

// How often the waiting thread looks for a Ctrl-C while the worker runs: well
// inside a chunk, so the request still lands on the next chunk boundary.
constexpr unsigned long INTERRUPT_POLL_MS = 50;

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

template <typename Worker>
int run_worker(Worker &worker, Output &out, int poll_phase_max, bool &canceled) {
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

} // namespace

int run_job(DumpThread &worker, Output &out, int poll_phase_max, bool &canceled) {
    return run_worker(worker, out, poll_phase_max, canceled);
}

int run_job(FlashThread &worker, Output &out, int poll_phase_max, bool &canceled) {
    return run_worker(worker, out, poll_phase_max, canceled);
}

void run_info_report(InfoThread &worker) {
    worker.start(QThread::NormalPriority);
    supervise(worker, []() {});
}

} // namespace cli
