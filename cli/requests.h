// The job requests the command line asks for. An option left out leaves the
// request's own default, the one the window's jobs get too.
#pragma once

#include "job_requests.h"

namespace cli {

struct Options;

InfoRequest info_request(const Options &opt);
// A FILE that is a folder asks for a dump named in it.
DumpRequest dump_request(const Options &opt);
// patched: FILE with --patch applied in memory, to program in its place.
FlashRequest flash_request(const Options &opt, const QByteArray &patched = QByteArray());
CompareRequest compare_request(const Options &opt);

} // namespace cli
