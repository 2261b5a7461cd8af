// The interfaces present: listed by `devices`, and which one a job uses.
#pragma once

#include <QJsonObject>

class Catalogue;
struct JobResult;

namespace cli {

class Output;
struct Options;

// Lists every interface present: its drive, label and firmware, one a line
// (with --json, in "devices"). Exit status 0, or 1 when none is present.
int run_devices(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result);

// After a job that found several interfaces and was not told which (or
// was told one that is not there): a usage error, said on standard error
// with the interfaces listed and put in the result object; its exit status.
// -1 for any other job, whose own outcome stands.
int refuse_interface_choice(const Options &opt, const JobResult &job, QJsonObject &result);

} // namespace cli
