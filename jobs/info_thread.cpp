#include "info_thread.h"

#include "info_report.h"

namespace {

// How the report ended, as a job's result. last is the report's last line:
// when the report refused, the line that says why.
JobResult info_result(InfoOutcome outcome, const QString &last, const CartInfo &found,
                      const InfoDevice &used) {
    JobResult result;
    result.info = outcome;
    result.cartridge = found;
    result.device_name = used.name;
    result.device_drive = used.drive;
    switch (outcome) {
    case InfoOutcome::Identified:
    case InfoOutcome::NotInTable:
        result.outcome = JobOutcome::Success;
        return result;
    case InfoOutcome::DeviceInUse:
        result.outcome = JobOutcome::DeviceBusy;
        break;
    case InfoOutcome::Unstable:
        result.outcome = JobOutcome::Unstable;
        break;
    case InfoOutcome::NoDevice:
    case InfoOutcome::NotRecognised:
        result.outcome = used.gone ? JobOutcome::DeviceGone : JobOutcome::Failed;
        break;
    }
    // "Can not detected cartridge info" ends with a line break of its own.
    result.cause = last.trimmed();
    return result;
}

} // namespace

InfoThread::InfoThread(QObject *parent) : QThread(parent) {}

InfoThread::~InfoThread() = default;

void InfoThread::run() {
    QString last;
    ReportSink sink;
    sink.line = [this, &last](const QString &text) {
        last = text;
        emit line(text);
    };
    sink.separator = [this]() { emit separator(); };
    sink.firmware = [this](const QString &name) { emit firmware(name); };
    sink.clock = clock_;
    CartInfo found;
    InfoDevice used;
    outcome_ = run_info_report(sink, catalogue_, &found, device_, &used);
    cartridge_ = found;
    result_ = info_result(outcome_, last, found, used);
}
