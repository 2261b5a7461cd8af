// molvane-cli's command line. Every option and every command is declared once,
// in option_table() and command_table(); the parse, the usage errors, --help
// and the dispatch in main() all read them from there.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class Catalogue;
class QJsonObject;

namespace cli {

class Output;
struct CommandRow;

// What the command line asks for.
struct Options {
    const CommandRow *command = nullptr;
    QString file;      // the first FILE, the one FileUse speaks of
    QStringList files; // every FILE, in the order the command's row names them
    bool json = false;
    bool check = false;
    bool no_check = false;
    bool full_erase = false; // with flash: write all of the image, compare nothing
    bool no_verify = false;
    bool full = false;
    std::optional<int> passes; // with dump: full reads of the cartridge
    QString order;             // with dump: "z64", "v64" or "n64"; empty: as FILE asks
    QString report;            // with dump: where its report goes; empty: beside it
    bool no_report = false;
    QStringList dats;
    QString patch;       // with flash: the patch to apply to FILE in memory first
    QString device;      // the interface to use, by drive or label; empty: the only one
    bool rename = false; // with collection: give misnamed files their entries' names
    QString fixdat;      // with collection: where the DAT of the missing entries goes
    // Why the command line was refused, once parse() returned a usage error.
    QString usage_error;
};

struct OptionRow {
    // Its exact spellings ("--help", "-h"): nothing else is taken for it. The
    // first is the one --help shows.
    QStringList spellings;
    // What its value is called ("DAT"), or empty for a switch.
    QString value_name;
    // The commands it goes with; empty: every one.
    QStringList commands;
    // Its text in --help, lines split by '\n'; empty: not listed.
    QString help;
    // Takes the option into opt (values: what was given with it, in order).
    void (*set)(Options &opt, const QStringList &values);
    // --help and --version: prints the answer, and nothing else is done.
    void (*answer)();
};

// What becomes of a command's first FILE; any further ones are the command's
// own business.
enum class FileUse {
    None,    // takes no FILE
    Written, // FILE is made by the job
    Read,    // FILE must open before anything else is done
};

// What a command does: fills in the result object's own fields, prints through
// out and returns the exit status.
using CommandRun = int (*)(const Options &opt, const Catalogue &catalogue, Output &out,
                           QJsonObject &result);

struct CommandRow {
    QString name;
    FileUse file;
    // What its FILE arguments are called in --help ("FILE"; "ROM", "PATCH",
    // "OUT"), in the order they are given; empty when it takes none.
    QStringList file_names;
    // Ctrl-C asks the job to stop after its chunk rather than ending the process.
    bool stoppable;
    QString help;
    QString usage; // after "molvane-cli "
    CommandRun run;
};

const std::vector<OptionRow> &option_table();
const std::vector<CommandRow> &command_table();

// Fills opt from the command line (the program's name first), or returns false
// with the exit code to end with: --help and --version print and end with 0,
// a usage error with 2 (said on standard error, and in opt.usage_error; opt.json
// then tells whether --json was given).
bool parse(const QStringList &args, Options &opt, int &exit_code);

} // namespace cli
