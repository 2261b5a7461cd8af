// The cartridge information report, shared by the window and the CLI.
#pragma once

#include "cart_info.h"

#include <QString>

class Catalogue;

#include <functional>

struct ReportSink {
    std::function<void(const QString &)> line; // one log block
    std::function<void()> separator;           // the log's rule
};

// What the report found. Every outcome but NoDevice and DeviceInUse closes with
// the separator.
enum class InfoOutcome {
    NoDevice,      // "Can not found device."
    DeviceInUse,   // another Molvane process holds the device: "The device is in use by ..."
    Identified,    // the header is recognised and its serial is in the game table
    NotInTable,    // a recognised header the table does not know: size unknown
    NotRecognised, // no header in either byte order: "Can not detected cartridge info"
    Unstable,      // two reads of the header differ: the contact is unstable
};

// Finds the device, reads the cartridge header and emits the report's blocks.
// Texts are translated in the "Gui" context. When the header's code is in the
// catalogue (the built-in one unless given), one more line names its entries.
// When found is given, it receives the header's fields (title, serial, ...)
// whenever a header was recognised.
InfoOutcome run_info_report(const ReportSink &sink, const Catalogue *catalogue = nullptr,
                            CartInfo *found = nullptr, QString *cause = nullptr);
