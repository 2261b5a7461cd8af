/*
 * Lists the connected interfaces, and turns a job that could not settle on one into a usage error.
 * Both paths describe a device through the same two helpers, one building a line of text and the
 * other a JSON object. run_devices searches for itself, while refuse_interface_choice uses the
 * list the job gathered, so it reports what that job saw.
 */
#include "devices.h"

#include "device.h"
#include "device_claim.h"
#include "exit_status.h"
#include "job_result.h"
#include "options.h"
#include "output.h"
#include "visible_text.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace cli {

namespace {

QString drive_of(const FoundDevice &d) {
    return drive_name(d.root);
}

// Label and firmware come from whatever drive carries them: the log shows
// their control characters written out, the JSON object keeps them as read.
QString raw(const std::string &text) {
    // Latin-1 gives every byte a character, so no label fails to decode; c_str() ends the text at
    // the first NUL.
    return QString::fromLatin1(text.c_str());
}

QString device_line(const FoundDevice &d) {
    // One arg() call fills all three places in a single pass, so a label containing "%3" is not
    // taken for a placeholder.
    return QStringLiteral("%1  %2  %3")
        .arg(visible_text(drive_of(d)), visible_text(raw(d.label)), visible_text(raw(d.firmware)));
}

QJsonArray devices_json(const std::vector<FoundDevice> &devices) {
    QJsonArray list;
    for (const FoundDevice &d : devices)
        list.append(QJsonObject{
            {"drive", drive_of(d)}, {"label", raw(d.label)}, {"firmware", raw(d.firmware)}});
    return list;
}

} // namespace

int run_devices(const Options & /*opt*/, const Catalogue & /*catalogue*/, Output &out,
                QJsonObject &result) {
    const std::vector<FoundDevice> devices = find_devices("N64");
    for (const FoundDevice &d : devices)
        out.line(device_line(d));
    // Inserted before the empty check, so a failed search still carries "devices", as an empty
    // array.
    result.insert("devices", devices_json(devices));
    if (devices.empty()) {
        out.line(QCoreApplication::translate("Gui", "Can not found device."));
        result.insert("outcome", "failure");
        return EXIT_FAILED;
    }
    result.insert("outcome", "success");
    return EXIT_OK;
}

int refuse_interface_choice(const Options &opt, const JobResult &job, QJsonObject &result) {
    QString why;
    switch (job.interface_pick) {
    case DevicePick::Picked:
    case DevicePick::NoneFound:
        // No exit status is negative, so -1 cannot be mistaken for one.
        return -1;
    case DevicePick::Several:
        why = opt.device.isEmpty()
                  ? QCoreApplication::translate(
                        "Cli", "several devices are connected; choose one with --device")
                  : QCoreApplication::translate(
                        "Cli", "several devices carry the label '%1'; choose one by its drive")
                        .arg(visible_text(opt.device));
        break;
    case DevicePick::NoSuchName:
        why = QCoreApplication::translate("Cli", "no device is '%1'").arg(visible_text(opt.device));
        break;
    }
    // The prefix and the device list are for standard error alone; the result object gets the bare
    // reason and the devices as an array.
    QString text = QStringLiteral("molvane-cli: ") + why + QLatin1Char(':');
    for (const FoundDevice &d : job.interfaces)
        text += QStringLiteral("\n  ") + device_line(d);
    print_error(text);
    result.insert("outcome", "bad input");
    result.insert("error", why);
    result.insert("devices", devices_json(job.interfaces));
    return EXIT_USAGE;
}

} // namespace cli
