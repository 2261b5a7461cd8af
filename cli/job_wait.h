// Running one job through the shared runner and printing what it reports:
// Ctrl-C passed on as a request to stop, a second one (or a device that
// stops answering) giving the job up.
#pragma once

#include "job_result.h"

#include <QJsonObject>

#include <functional>

class JobRunner;

namespace cli {

class Output;

// Starts the job (start calls one of runner's start_*), prints its lines,
// rules and progress until it ends, and returns its result. A job given up
// ends the process at once (exit status 1), with the JSON object (result)
// printed first when --json asked for one: its worker is stuck in a call no
// thread can be taken out of.
JobResult run_job(JobRunner &runner, Output &out, QJsonObject &result,
                  const std::function<void()> &start);

} // namespace cli
