// The cartridge information report, shared by the window and the CLI.
#pragma once

#include <QString>

#include <functional>

struct ReportSink {
    std::function<void(const QString &)> line; // one log block
    std::function<void()> separator;           // the log's rule
};

// Finds the device, reads the cartridge header and emits the report's blocks.
// Texts are translated in the "Gui" context.
void run_info_report(const ReportSink &sink);
