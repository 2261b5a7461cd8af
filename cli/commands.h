// molvane-cli's commands, and what every one of them does before it runs.
#pragma once

#include <QJsonObject>

class Catalogue;

namespace cli {

class Output;
struct Options;

// Each prints through out, fills in the result object's own fields and returns
// the exit status.
int run_info(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result);
int run_verify(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result);
int run_dump(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result);
int run_flash(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result);
int run_compare(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result);
int run_patch(const Options &opt, const Catalogue &catalogue, Output &out, QJsonObject &result);

// The result object's fields every command has: the job (once the command is
// known) and its file.
QJsonObject job_result_start(const Options &opt);

// A command line parse() refused: with --json, the object that says so.
void finish_usage_error(const Options &opt);

// Whether the command's FILE opens as an image; what is wrong with it is bad
// input, said on standard error (and in the JSON object).
bool input_file_opens(const Options &opt, QJsonObject &result);

// The built-in catalogue and every --dat; a DAT that cannot be read is bad
// input, said on standard error (and in the JSON object).
bool load_catalogue(const Options &opt, Catalogue &catalogue, QJsonObject &result);

} // namespace cli
