/*
 * Runs the cartridge report on a worker thread and relays its output as signals.
 */
#include "info_thread.h"

#include "info_report.h"

InfoThread::InfoThread(QObject *parent) : QThread(parent) {}

InfoThread::~InfoThread() = default;

void InfoThread::run() {
    ReportSink sink;
    sink.line = [this](const QString &text) { emit line(text); };
    sink.separator = [this]() { emit separator(); };
    CartInfo found;
    run_info_report(sink, nullptr, &found);
    // Stored only after the report returns; until then the member keeps its previous value.
    cartridge_ = found;
}
