// The report written beside a dump: everything a collector keeps with the
// file to show what it is and how it was made (the program, the system, the
// device, the cartridge's header, the file's hashes, the checks, the
// catalogue's verdict, the proof, time and rate).
#pragma once

#include "job_result.h"

#include <QString>

// The report's text. It is written in English whatever the program's
// language: collectors exchange these files, and tools read them.
QString dump_report_text(const JobResult &job);

// Where a dump's report goes by default: beside the file, its extension
// (.z64, .v64, .n64, .bin, .rom) replaced by ".txt", else ".txt" added.
QString report_path_beside(const QString &dump_file);

// Why path cannot take a report: it is a folder or a special file, its
// folder is missing, or it is on the device's own drive (device_drive, as
// JobResult names it, when known). Empty when it can.
QString report_refusal(const QString &path, const QString &device_drive = QString());

// Writes the dump's report and records in job.report where it went, or why
// it did not. To an explicit path (chosen by the user) it replaces what is
// there; beside the dump it never replaces a file that is not a report of
// this program's, and takes " (2)" and on instead. Neither may lie on the
// device's own drive (job.device_drive), nor be anything but a regular file.
void write_dump_report(JobResult &job, const QString &explicit_path);
