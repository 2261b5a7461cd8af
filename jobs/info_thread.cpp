#include "info_thread.h"

#include "info_report.h"

InfoThread::InfoThread(QObject *parent) : QThread(parent) {}

InfoThread::~InfoThread() = default;

void InfoThread::run() {
    ReportSink sink;
    sink.line = [this](const QString &text) { emit line(text); };
    sink.separator = [this]() { emit separator(); };
    CartInfo found;
    outcome_ = run_info_report(sink, catalogue_, &found);
    cartridge_ = found;
}
