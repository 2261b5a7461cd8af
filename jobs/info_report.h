// The cartridge information report, shared by the window and the CLI.
#pragma once

#include "cart_info.h"
#include "device.h"

#include <QString>

class Catalogue;
class DeviceCallClock;

#include <functional>

struct ReportSink {
    std::function<void(const QString &)> line; // one log block
    std::function<void()> separator;           // the log's rule
    // Each candidate's firmware name, as JobSink's firmware.
    std::function<void(const QString &)> firmware;
    // Marked by the report's device link, as JobSink's clock.
    DeviceCallClock *clock = nullptr;
};

// What the report tells of the device it used, besides its lines.
struct InfoDevice {
    QString name, drive; // as JobResult's device_name and device_drive; empty when none was found
    bool gone = false;   // the drive went away before the report ended
    // What discovery found and how the choice among them went.
    std::vector<FoundDevice> found;
    DevicePick pick = DevicePick::Picked;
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

// Finds the device (the one whose drive or label is device, or the only one
// when device is empty), reads the cartridge header and emits the report's
// blocks.
// Texts are translated in the "Gui" context. When the header's code is in the
// catalogue (the built-in one unless given), one more line names its entries.
// When found is given, it receives the header's fields (title, serial, ...)
// whenever a header was recognised.
// When used is given, it receives what the report tells of its device.
InfoOutcome run_info_report(const ReportSink &sink, const Catalogue *catalogue = nullptr,
                            CartInfo *found = nullptr, QString *cause = nullptr,
                            const QString &device = QString(), InfoDevice *used = nullptr);
