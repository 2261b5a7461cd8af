// `molvane-cli flash FILE --watch`: the developer's loop. FILE is flashed,
// then watched; each time it is rewritten and settles it is flashed again
// (compare-first, so a rebuild that changed a little lands in seconds), one
// line (with --json, one object) per round, until Ctrl-C.
#pragma once

#include <QJsonObject>

namespace cli {

class Output;
struct Options;

// Runs the watch to its end and returns the exit status: the last round's
// (0 when it succeeded), 1 when no round ran.
int run_flash_watch(const Options &opt, Output &out, QJsonObject &result);

} // namespace cli
