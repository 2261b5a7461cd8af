// Waiting for a job's worker: Ctrl-C passed on as a request to stop, and a
// job given up when the device stops answering. The commands reach it only
// through these functions, so the waiting can be replaced as one piece.
#pragma once

class DumpThread;
class FlashThread;
class InfoThread;

namespace cli {

class Output;

// Runs one worker to its end, printing as the window would, and returns
// error(err)'s value (0 or 1), or -1 if the job never reported. canceled
// tells whether Ctrl-C asked the job to stop. poll_phase_max as Progress.
int run_job(DumpThread &worker, Output &out, int poll_phase_max, bool &canceled);
int run_job(FlashThread &worker, Output &out, int poll_phase_max, bool &canceled);

// Starts the Info report's worker and waits for it; it cannot stop part-way,
// so there is nothing to pass Ctrl-C on to.
void run_info_report(InfoThread &worker);

} // namespace cli
