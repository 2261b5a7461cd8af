// A dump's submission XML: the fields a preservation database's cartridge
// submission asks for (the archive's name and region, the dump's date, its
// dumper and tool, the media serial, and the file's size, hashes and byte
// order), in the datafile / game / archive + source (details, serials, file)
// layout that submission generators read. What the program cannot know (the
// languages, the label's serials, the PCB) is left empty, never guessed.
#pragma once

#include "job_result.h"

#include <QByteArray>
#include <QString>

// Whether the dump has what a submission needs: a whole file with its hashes
// and the report's facts.
bool submission_possible(const JobResult &job);

// When the catalogue (or a DAT) already knows the dump, a plain sentence
// saying so and naming its entry; empty otherwise. A submission is for what
// the catalogue does not know, so this goes into the file and before the
// user's eyes.
QString catalogued_note(const JobResult &job);

// The submission XML of the dump (UTF-8).
QByteArray submission_xml(const JobResult &job);

// Where a dump's submission goes in folder: the dump's name with ".xml" in
// place of its extension.
QString submission_name(const QString &dump_file);

// Writes the dump's submission to path, replacing what is there; when path
// is a folder, into it as submission_name(), never replacing a file there
// (" (2)" and on are added instead). Never over the dump itself, nor on the
// device's own drive. Returns why it was not written (empty when it was) and
// sets written to the file's path.
QString write_submission(const JobResult &job, const QString &path, QString &written);
