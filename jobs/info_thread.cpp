/*
 * Runs the information report inside run_core() and packs what it found into a JobResult. The
 * sink's callbacks and clock are passed straight on to the report, and info_result() then maps the
 * report's outcome to the job's.
 */
#include "info_thread.h"

#include "info_report.h"

namespace {

// How the report ended, as a job's result; cause: the line of a refusal.
JobResult info_result(InfoOutcome outcome, const QString &cause, const CartInfo &found,
                      const InfoDevice &used) {
    JobResult result;
    result.info.outcome = outcome;
    result.info.cartridge = found;
    result.device_name = used.name;
    result.device_drive = used.drive;
    result.interfaces = used.found;
    result.interface_pick = used.pick;
    switch (outcome) {
    case InfoOutcome::Identified:
    case InfoOutcome::NotInTable:
        result.outcome = JobOutcome::Success;
        // Returns before the cause is set, so a success carries none; a cartridge missing from the
        // game table is a success too.
        return result;
    case InfoOutcome::DeviceInUse:
        result.outcome = JobOutcome::DeviceBusy;
        break;
    case InfoOutcome::Unstable:
        result.outcome = JobOutcome::Unstable;
        break;
    case InfoOutcome::NoDevice:
    case InfoOutcome::NotRecognised:
        // A drive that vanishes midway can look like an unreadable header, so gone decides which
        // of the two is reported.
        result.outcome = used.gone ? JobOutcome::DeviceGone : JobOutcome::Failed;
        break;
    }
    result.cause = cause;
    return result;
}

} // namespace

InfoThread::InfoThread(QObject *parent) : JobThread(parent) {}

InfoThread::~InfoThread() = default;

void InfoThread::run() {
    run_core([this](const JobSink &sink, const std::atomic<int> &) {
        // Info has no plan: it looks for the device and reads the header.
        if (sink.step)
            sink.step(JobPoint());
        ReportSink report;
        report.line = sink.line;
        report.separator = sink.separator;
        report.firmware = sink.firmware;
        report.clock = sink.clock;
        CartInfo found;
        QString cause;
        InfoDevice used;
        // The report fills in the device's name, drive and gone flag only as it returns, so used
        // must not be read before this call ends.
        const InfoOutcome outcome =
            run_info_report(report, catalogue_, &found, &cause, request_.device, &used);
        return info_result(outcome, cause, found, used);
    });
}
