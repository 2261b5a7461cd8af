// Which of a job's log lines should stand out: the warnings and the failures
// the jobs and the runner say, told by their known texts in the language the
// log is shown in. Only the colour changes; a line's text stays as it is.
#pragma once

#include "job_result.h"

#include <QColor>
#include <QString>

enum class LineTone { Plain, Warning, Failure };

// The tone of one line as a job said it.
LineTone line_tone(const QString &line);

// The tone of a line once its job has ended: the job's cause and its closing
// ">Failure!" are failures, except for a job the user stopped or a compare
// that found the cartridge differs, whose are only warnings; other lines keep
// line_tone().
LineTone line_tone(const QString &line, const JobResult &result);

// The colour of a tone on the log's blue; invalid for Plain (the log's own).
QColor tone_colour(LineTone tone);
