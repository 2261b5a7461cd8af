// The interfaces present: listed by `devices`, and which one a job uses.
#pragma once

#include <QJsonObject>

class Catalogue;

namespace cli {

class Output;
struct Options;

// Lists every interface present: its drive, label and firmware, one a line
// (with --json, in "devices"). Exit status 0, or 1 when none is present.
int run_devices(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result);

// Before a job: several interfaces present and no --device, or a --device
// that names none of them, is a usage error, said on standard error with
// the interfaces listed (and in the JSON object). True when the job may go
// on: one interface is picked, or none is present and the job says so.
bool interface_chosen(const Options &opt, QJsonObject &result);

} // namespace cli
