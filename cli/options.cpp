/*
 * Turns the process's argument list into an Options: the chosen command row, its file arguments
 * and the value of each option given. Two static tables, one of options and one of commands, feed
 * the usage text, the help, the Qt parser and the checks of what goes together, so a new row
 * reaches them all. The parser entry point cuts the list at the first unknown option, lets Qt
 * split the rest, answers a request for help or version, then runs the setters of the options
 * given and last looks up the command and checks the combination. Problems travel as texts, an
 * empty one meaning none, and end in a single refusal that prints the usage and sets the exit
 * status.
 */
#include "options.h"

#include "collection_command.h"
#include "commands.h"
#include "devices.h"
#include "dump_many.h"
#include "exit_status.h"

#include <QCommandLineParser>

#include <cstdio>

namespace cli {

namespace {

// What --help says after the commands and the options.
const char *const HELP_TRAILER =
    "Dumps are identified by SHA-1 in the built-in catalogue of known dumps (data: No-Intro /\n"
    "libretro-database, CC BY-SA 4.0) and in every --dat. A cartridge the game table does not\n"
    "know but whose code the catalogue lists is read to its catalogued size; when those bytes\n"
    "are no catalogued dump the dump reads on to 64 MiB.\n"
    "\n"
    "The device is found among the removable volumes (or those listed in MOLVANE_VOLUMES,\n"
    "\"LABEL=PATH;...\"; in a path \\; is a ';' and \\\\ a backslash). Exit status: 0 success,\n"
    "1 job failed or cancelled, 2 usage error or bad input, 3 a dump whose file checks failed\n"
    "(not a ROM image, too short, or a header checksum that contradicts the contents), 4 the\n"
    "cartridge read differently twice (an unstable contact: clean the edge connector).\n"
    "Ctrl-C (or a hang-up) stops a dump or flash after the chunk in progress; a second Ctrl-C,\n"
    "or a device that has not answered for 20 s (MOLVANE_DEVICE_TIMEOUT_MS), abandons the job\n"
    "at once.\n";

// The column where the help texts of commands and options start.
constexpr int HELP_TEXT_COLUMN = 16;

// One line per command, in table order, and a last one for the options that answer by themselves.
// Only the first line gets "usage: "; the others get seven blanks, the same width, so the program
// names stand under each other. A row's own line breaks are copied as they are, so its
// continuation lines must bring their indentation from the table.
QString usage_text() {
    QString text;
    const auto add_line = [&text](const QString &usage) {
        text += (text.isEmpty() ? QStringLiteral("usage: ") : QStringLiteral("       ")) +
                QStringLiteral("molvane-cli ") + usage + QLatin1Char('\n');
    };
    for (const CommandRow &c : command_table())
        add_line(c.usage);
    // Joins the first spelling of each row with an answer function, which gives "molvane-cli
    // --help | --version" as the last line.
    QStringList answers;
    for (const OptionRow &o : option_table())
        if (o.answer != nullptr)
            answers << o.spellings.first();
    add_line(answers.join(QStringLiteral(" | ")));
    return text;
}

// "  NAME          text", its further lines under the first; a name too long
// for the column has its text start on the next line.
QString help_entry(const QString &name, const QString &help) {
    // The width must match the padding below, or further lines of a text would not stand under its
    // first one.
    const QString indent(HELP_TEXT_COLUMN, QLatin1Char(' '));
    const QString lead = QStringLiteral("  ") + name;
    QString text = help + QLatin1Char('\n');
    // The replacement also indents after the final line break, where no text follows; chopping one
    // indent off the end removes those blanks so that the next entry starts at the left edge.
    text = text.replace(QLatin1Char('\n'), QLatin1Char('\n') + indent).chopped(indent.size());
    // The comparison is strict so that at least one blank stays between name and text. "
    // --full-erase" is 14 wide, is padded to 15 and gets the blank that makes 16; "  --submission
    // FILE" is 19 wide and has its text start on the next line.
    if (lead.size() < HELP_TEXT_COLUMN)
        return lead.leftJustified(HELP_TEXT_COLUMN - 1) + QLatin1Char(' ') + text;
    return lead + QLatin1Char('\n') + indent + text;
}

// Starts with a line break because it is printed straight after the usage text. Commands are shown
// with their argument names ("patch ROM PATCH OUT"), options with the name of their value if they
// take one.
QString help_text() {
    QString text = QStringLiteral("\n");
    for (const CommandRow &c : command_table())
        text += help_entry((QStringList{c.name} + c.file_names).join(QLatin1Char(' ')), c.help);
    text += QLatin1Char('\n');
    for (const OptionRow &o : option_table()) {
        // A row without a help text is still accepted on the command line, it is just not listed
        // here: --help and --version stand in the usage text instead, and --check is explained by
        // --no-check's entry.
        if (o.help.isEmpty())
            continue;
        const QString name = o.spellings.first() +
                             (o.value_name.isEmpty() ? QString() : QLatin1Char(' ') + o.value_name);
        text += help_entry(name, o.help);
    }
    return text + QLatin1Char('\n') + QLatin1String(HELP_TRAILER);
}

// The answer function of the --help row. It writes to standard output, since here the text is what
// was asked for; a usage error puts the same usage text on standard error.
void print_help() {
    // The project's own text, not the parser's generated one.
    std::fputs(usage_text().toUtf8().constData(), stdout);
    std::fputs(help_text().toUtf8().constData(), stdout);
}

// The answer function of the --version row. MOLVANE_VERSION has to be a string, as it is printed
// with %s.
void print_version() {
    std::printf("molvane-cli %s\n", MOLVANE_VERSION);
}

// Prints the message and the usage text to standard error, which keeps standard output free for
// the JSON object a script may have asked for. Returns the status so that the caller can store it
// as the exit code.
int usage_error(const QString &message) {
    std::fprintf(stderr, "molvane-cli: %s\n%s", message.toUtf8().constData(),
                 usage_text().toUtf8().constData());
    return EXIT_USAGE;
}

// The option arg spells exactly (or "--dat=..." for one that takes a value), or
// nullptr.
const OptionRow *find_option(const QString &arg) {
    // The pointer returned points into the static table, so it stays valid, and subtracting the
    // table's start from it gives the row's index; options_problem relies on that.
    for (const OptionRow &o : option_table()) {
        for (const QString &s : o.spellings) {
            // The '=' must follow the spelling directly, so "--dat=x.dat" matches --dat and
            // "--data=x" does not. "--json=1" matches nothing, because --json takes no value, and
            // is thus reported as an unknown option.
            const bool with_value = !o.value_name.isEmpty() && s.startsWith(QLatin1String("--")) &&
                                    arg.startsWith(s + QLatin1Char('='));
            if (arg == s || with_value)
                return &o;
        }
    }
    return nullptr;
}

// Names match exactly, case included; nullptr means there is no such command.
const CommandRow *find_command(const QString &name) {
    for (const CommandRow &c : command_table())
        if (c.name == name)
            return &c;
    return nullptr;
}

// "-" alone is an argument (a file name), anything else with a dash an option.
bool is_unknown_option(const QString &arg) {
    // Looks at one argument without knowing whether it is meant as the value of the option before
    // it. A value that starts with a dash therefore has to be attached: "--dat=-x.dat" is found as
    // --dat, while a separate "-x.dat" counts as an unknown option.
    return arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-") &&
           find_option(arg) == nullptr;
}

// Qt wants the names without their dashes: "--help" and "-h" become "help" and "h". A non-empty
// value name is what makes the parser demand a value. The description stays empty because Qt's
// generated help is not used.
QCommandLineOption parser_option(const OptionRow &o) {
    QStringList names;
    for (const QString &s : o.spellings)
        names << s.mid(s.startsWith(QLatin1String("--")) ? 2 : 1);
    return QCommandLineOption(names, QString(), o.value_name);
}

// Whether the option may be given with the command. --passes, listed for dump alone, is accepted
// with dump-many too, while --report is not; --poll lists dump-many itself and is decided by the
// last line.
bool goes_with(const OptionRow &o, const CommandRow &command) {
    // Each cartridge of dump-many is a dump: the dump's options apply to it,
    // but the two that name one file for the dump's report or submission.
    if (command.name == QLatin1String("dump-many") && o.commands.contains(QStringLiteral("dump")))
        return o.spellings.first() != QLatin1String("--report") &&
               o.spellings.first() != QLatin1String("--submission");
    // An empty list stands for every command, as with --json.
    return o.commands.isEmpty() || o.commands.contains(command.name);
}

// "flash", "info, dump and verify".
QString spoken_list(const QStringList &names) {
    // One name is returned as it is and no name gives an empty text; this also keeps last() below
    // from being called on an empty list.
    if (names.size() < 2)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
           names.last();
}

// Whether the options given go with the command: the usage error, or an empty
// text. given holds, for each row of option_table(), whether it was given.
QString options_problem(const Options &opt, const std::vector<bool> &given) {
    // The one pair that cannot be given together. Both go with the same
    // commands, so with any other command their "goes with" error is said.
    if (opt.check && opt.no_check &&
        goes_with(*find_option(QStringLiteral("--check")), *opt.command))
        return QStringLiteral("--check and --no-check contradict each other");
    // An --every that would change nothing is refused rather than ignored.
    const std::vector<OptionRow> &options = option_table();
    // find_option returns an address inside the very table that options refers to, so the
    // difference below is the row's index in given. The pointer is used unchecked: the --every row
    // must stay in the table under this spelling.
    const OptionRow *every = find_option(QStringLiteral("--every"));
    // With a command --every does not belong to, this block is skipped so that the loop at the end
    // can say which command it goes with.
    if (given[size_t(every - options.data())] && goes_with(*every, *opt.command)) {
        if (!opt.poll)
            return QStringLiteral("--every goes with --poll");
        // Written as "not inside the range" rather than "below or above it", so that a NaN, for
        // which both comparisons are false, is refused as well. The -1 stored for text that is no
        // number ends up here too.
        if (!(opt.poll_seconds >= 0.1 && opt.poll_seconds <= 60))
            return QStringLiteral("--every takes 0.1 to 60 seconds");
    }
    // The setter's toInt() gives 0 for text that is no number, so "--passes two" is refused here
    // just like "--passes 3". An unset value means the option was not given and passes.
    if (opt.passes && *opt.passes != 1 && *opt.passes != 2)
        return QStringLiteral("--passes takes 1 or 2");
    // Only the lower-case names are taken; "--order Z64" is refused.
    if (!opt.order.isEmpty() && opt.order != QLatin1String("z64") &&
        opt.order != QLatin1String("v64") && opt.order != QLatin1String("n64"))
        return QStringLiteral("--order takes z64, v64 or n64");
    // A watch flashes the bytes it read of FILE; a patch over them each round
    // is not offered.
    if (opt.watch && !opt.patch.isEmpty())
        return QStringLiteral("--watch and --patch cannot be given together");
    if (!opt.report.isEmpty() && opt.no_report)
        return QStringLiteral("--report and --no-report contradict each other");
    // A submission is made of the report's facts.
    if (!opt.submission.isEmpty() && opt.no_report)
        return QStringLiteral("--submission and --no-report contradict each other");
    // Goes by whether an option was given, not by its value in opt, and names the first misfit in
    // table order, for example "--rename goes with collection". Rows with an empty command list
    // always pass goes_with, so spoken_list has at least one name to say here.
    for (size_t i = 0; i < options.size(); ++i) {
        if (given[i] && !goes_with(options[i], *opt.command))
            return QStringLiteral("%1 goes with %2")
                .arg(options[i].spellings.first(), spoken_list(options[i].commands));
    }
    // parse takes an empty text as consent and refuses on anything else.
    return QString();
}

// The command and its file from the positional arguments, and whether the
// options go with it: the usage error, or an empty text.
QString take_command(QStringList positional, const std::vector<bool> &given, Options &opt) {
    // positional is a copy, so taking the command's name off its front leaves exactly the
    // command's own arguments to be counted.
    if (positional.isEmpty())
        return QStringLiteral("no command given");
    const QString name = positional.takeFirst();
    // Stays nullptr for an unknown name, so opt.command may be dereferenced only past the check
    // below. options_problem does so without asking, which is why it is called last.
    opt.command = find_command(name);
    if (opt.command == nullptr)
        return QStringLiteral("unknown command '%1'").arg(name);
    const QStringList &wanted = opt.command->file_names;
    // The number of names in the command's row is the exact number of arguments it takes; too few
    // and too many get the same message.
    if (positional.size() != wanted.size()) {
        if (wanted.isEmpty())
            return QStringLiteral("'%1' takes no argument").arg(name);
        if (wanted.size() == 1)
            return QStringLiteral("'%1' takes one %2").arg(name, wanted.first());
        // For patch this reads "'patch' takes ROM, PATCH and OUT".
        return QStringLiteral("'%1' takes %2").arg(name, spoken_list(wanted));
    }
    opt.files = positional;
    // value(0) yields an empty string when the command takes no argument, as with info, where
    // first() would need an element to exist.
    opt.file = positional.value(0);
    return options_problem(opt, given);
}

// Whichever of --help and --version comes first answers; end is where the
// options stop being ones the program knows. False when neither was given.
bool answer_first(const QStringList &args, int end, const QCommandLineParser &parser,
                  const QList<QCommandLineOption> &parser_options) {
    // Finds the earliest position of each answering option and calls the answer of the smallest.
    // For "molvane-cli --version --help" end is 3, --version is at 1 and --help at 2, so the
    // version is printed and the help is not.
    const std::vector<OptionRow> &options = option_table();
    bool asked = false;
    const OptionRow *first = nullptr;
    // One more than any position a row can get below, since a spelling that is not found counts as
    // end. The first answering row is therefore always taken, and first is not null when asked is
    // true.
    int first_at = end + 1;
    for (size_t i = 0; i < options.size(); ++i) {
        if (options[i].answer == nullptr)
            continue;
        // The parser decides whether an answer was asked for, as the search for the text alone
        // cannot: in "--dumper --help" the second word is the dumper's name.
        asked = asked || parser.isSet(parser_options[int(i)]);
        int at = end;
        for (const QString &s : options[i].spellings) {
            const int found = args.indexOf(s);
            // at starts as end, so a spelling that stands after the first unknown option is not
            // counted.
            if (found != -1 && found < at)
                at = found;
        }
        if (at < first_at) {
            first_at = at;
            first = &options[i];
        }
    }
    if (asked)
        first->answer();
    return asked;
}

} // namespace

// Built on the first call and the same object ever after, so row addresses and indices stay valid;
// parse keeps its parser options and its given flags in step with these indices. A row's first
// spelling is the one shown in help and errors. Setters read values.last(), so the last of a
// repeated option wins, except for --dat, which keeps them all; they may do so because parse calls
// a setter only for an option that was given.
const std::vector<OptionRow> &option_table() {
    // Listed in --help in this order, and the "goes with" errors are checked in it.
    static const std::vector<OptionRow> table = {
        // The default, asked for by name; --no-check's text speaks of it.
        {{"--check"},
         {},
         {"flash"},
         {},
         [](Options &opt, const QStringList &) { opt.check = true; },
         nullptr},
        {{"--no-check"},
         {},
         {"flash"},
         "with flash: do not read every chunk back and compare it (the default\n"
         "does; --check asks for it explicitly)",
         [](Options &opt, const QStringList &) { opt.no_check = true; },
         nullptr},
        {{"--full-erase"},
         {},
         {"flash"},
         "with flash: erase and program every sector the image covers (or the\n"
         "whole chip), instead of reading the cartridge first and writing only\n"
         "the sectors that differ from the image",
         [](Options &opt, const QStringList &) { opt.full_erase = true; },
         nullptr},
        {{"--patch"},
         "PATCH",
         {"flash"},
         "with flash: apply PATCH (IPS or BPS) to FILE in memory and flash the result",
         [](Options &opt, const QStringList &values) { opt.patch = values.last(); },
         nullptr},
        {{"--watch"},
         {},
         {"flash"},
         "with flash: after the flash, keep watching FILE and flash it again each\n"
         "time it is rewritten and then stays unchanged for a moment (a write that\n"
         "leaves its bytes as they were is ignored); one line per round (--json: one\n"
         "object a line); a round that fails says why and the watch goes on, a\n"
         "device gone included; Ctrl-C ends it with a summary, exit status that of\n"
         "the last round",
         [](Options &opt, const QStringList &) { opt.watch = true; },
         nullptr},
        {{"--no-verify"},
         {},
         {"dump"},
         "with dump: skip the checks of the dumped file",
         [](Options &opt, const QStringList &) { opt.no_verify = true; },
         nullptr},
        {{"--passes"},
         "N",
         {"dump"},
         "with dump: read the cartridge N times (1 or 2; 2, the default, proves a dump\n"
         "no catalogue or DAT knows by a second read; a chunk the two reads disagree on\n"
         "is read 31 times and decided bit by bit by majority (repaired, not proven);\n"
         "1 reads once and leaves the dump unproven)",
         [](Options &opt, const QStringList &values) { opt.passes = values.last().toInt(); },
         nullptr},
        {{"--order"},
         "ORDER",
         {"dump"},
         "with dump: write the file in ORDER: z64 (big-endian), v64 (byte-swapped)\n"
         "or n64 (word-swapped); by default the order FILE's extension names, and\n"
         "z64 in a folder",
         [](Options &opt, const QStringList &values) { opt.order = values.last(); },
         nullptr},
        {{"--report"},
         "PATH",
         {"dump"},
         "with dump: write the dump's report (hashes, checks, device, time) to PATH\n"
         "instead of beside the dump as NAME.txt",
         [](Options &opt, const QStringList &values) { opt.report = values.last(); },
         nullptr},
        {{"--no-report"},
         {},
         {"dump"},
         "with dump: write no report",
         [](Options &opt, const QStringList &) { opt.no_report = true; },
         nullptr},
        {{"--dumper"},
         "NAME",
         {"dump"},
         "with dump: name NAME as the dumper in the report and the submission\n"
         "(by default MOLVANE_DUMPER; neither: no dumper is named)",
         [](Options &opt, const QStringList &values) { opt.dumper = values.last(); },
         nullptr},
        {{"--submission"},
         "FILE",
         {"dump"},
         "with dump: also write the dump's submission XML (tool, dumper, date,\n"
         "serial, region, revision, size, CRC-32, MD5, SHA-1, SHA-256) to FILE; a\n"
         "folder takes it as NAME.xml beside the dump's name, replacing no file",
         [](Options &opt, const QStringList &values) { opt.submission = values.last(); },
         nullptr},
        {{"--full"},
         {},
         {"dump"},
         "with dump: always read 64 MiB of a cartridge the game table does not know",
         [](Options &opt, const QStringList &) { opt.full = true; },
         nullptr},
        {{"--dat"},
         "DAT",
         {"info", "dump", "verify", "collection"},
         "also look dumps up in DAT (clrmamepro text or Logiqx XML); repeatable",
         [](Options &opt, const QStringList &values) { opt.dats = values; },
         nullptr},
        {{"--rename"},
         {},
         {"collection"},
         "with collection: give each misnamed file its entry's name (with the\n"
         "extension of its byte order) in its own folder, never replacing a file\n"
         "and never renaming inside an archive",
         [](Options &opt, const QStringList &) { opt.rename = true; },
         nullptr},
        {{"--fixdat"},
         "FILE",
         {"collection"},
         "with collection: write the missing entries to FILE as a Logiqx XML DAT",
         [](Options &opt, const QStringList &values) { opt.fixdat = values.last(); },
         nullptr},
        {{"--poll"},
         {},
         {"dump-many"},
         "with dump-many: take the next cartridge when the header read while idle\n"
         "changes (read-only, every 3 s), instead of on Enter",
         [](Options &opt, const QStringList &) { opt.poll = true; },
         nullptr},
        {{"--every"},
         "SECS",
         {"dump-many"},
         "with dump-many: with --poll, read the header every SECS (0.1 to 60)",
         [](Options &opt, const QStringList &values) {
             // Text that is no number is out of range, not the default.
             bool number = false;
             opt.poll_seconds = values.last().toDouble(&number);
             // -1 lies outside 0.1 to 60, so options_problem turns it into the usage error about
             // the range.
             if (!number)
                 opt.poll_seconds = -1;
         },
         nullptr},
        {{"--json"},
         {},
         {},
         "print one JSON object with the outcome, every line and the timings (on a\n"
         "usage error too: outcome \"bad input\" and the error)",
         [](Options &opt, const QStringList &) { opt.json = true; },
         nullptr},
        {{"--device"},
         "DRIVE",
         {"info", "dump", "flash", "compare"},
         "the device to use, by its drive or its volume label; needed when\n"
         "several are connected (devices lists them)",
         [](Options &opt, const QStringList &values) { opt.device = values.last(); },
         nullptr},
        {{"--help", "-h"}, {}, {}, {}, nullptr, print_help},
        {{"--version"}, {}, {}, {}, nullptr, print_version},
    };
    return table;
}

// The argument names in a row fix how many arguments the command takes and how messages call them.
// FileUse::Read makes main check that the first argument opens before the command runs, and the
// bool makes it install the Ctrl-C handler; the folder commands are marked None, so main does not
// try to open their argument as a file.
const std::vector<CommandRow> &command_table() {
    // Listed in the usage text and in --help in this order.
    static const std::vector<CommandRow> table = {
        {"info",
         FileUse::None,
         {},
         false,
         "show the device and the cartridge's title, serial, date and size",
         "[--json] [--dat DAT]... [--device DRIVE] info",
         run_info},
        {"devices",
         FileUse::None,
         {},
         false,
         "list the devices connected: drive, volume label and firmware (exit\n"
         "status 1 when there is none)",
         "[--json] devices",
         run_devices},
        {"dump",
         FileUse::Written,
         {"FILE"},
         true,
         "copy the cartridge's ROM into FILE, then verify the file; when FILE is a\n"
         "folder, the dump is named in it after the catalogue's or DAT's entry (else\n"
         "\"<title> (<serial>)\"), never replacing a file there",
         "[--json] [--dat DAT]... [--device DRIVE] dump FILE [--no-verify] [--full]\n"
         "                       [--passes N] [--order ORDER] [--report PATH | --no-report]\n"
         "                       [--dumper NAME] [--submission FILE]",
         run_dump},
        {"dump-many",
         FileUse::None,
         {"FOLDER"},
         true,
         "dump one cartridge after another into FOLDER, each named as dump FOLDER\n"
         "names it and with dump's options but --report and --submission: Enter\n"
         "(or, with --poll, a new header) takes the next one; a cartridge already\n"
         "in FOLDER (same SHA-1) is not written again; one line per cartridge,\n"
         "appended to FOLDER/dump-session.csv too, and a summary at the end of\n"
         "input (with --poll: at Ctrl-C alone) or Ctrl-C\n"
         "(exit status 1 when any cartridge failed)",
         "[--json] [--dat DAT]... [--device DRIVE] dump-many FOLDER [--poll]\n"
         "                       [--every SECS] [--no-verify] [--full]\n"
         "                       [--passes N] [--order ORDER] [--no-report]",
         run_dump_many},
        {"flash",
         FileUse::Read,
         {"FILE"},
         true,
         "write the ROM image FILE (any byte order) into a flash cartridge",
         "[--json] [--device DRIVE] flash FILE [--no-check] [--full-erase]\n"
         "                       [--patch PATCH] [--watch]",
         run_flash},
        {"compare",
         FileUse::Read,
         {"FILE"},
         true,
         "read the cartridge and compare it with the ROM image FILE (any byte\n"
         "order), writing nothing; exit status 0 when identical, 1 when not (or\n"
         "when FILE is larger than a flash cartridge's chip), 2 when FILE is no\n"
         "ROM image (empty, too short, in no byte order or over 252 MiB)",
         "[--json] [--device DRIVE] compare FILE",
         run_compare},
        {"verify",
         FileUse::Read,
         {"FILE"},
         false,
         "check a ROM file: byte order, boot code, header checksum, hashes",
         "[--json] [--dat DAT]... verify FILE",
         run_verify},
        {"patch",
         FileUse::Read,
         {"ROM", "PATCH", "OUT"},
         false,
         "apply the IPS or BPS patch PATCH to the ROM image ROM and write the\n"
         "result to OUT in z64 order, its header checksums recomputed when the\n"
         "patch left them wrong",
         "[--json] patch ROM PATCH OUT",
         run_patch},
        {"collection",
         FileUse::None,
         {"FOLDER"},
         false,
         "hash every ROM file in FOLDER and its subfolders (*.z64, *.v64, *.n64,\n"
         "*.rom, *.bin, and those inside *.zip archives; any byte order) and list\n"
         "them as have (a catalogued dump under its entry's name), misnamed (a\n"
         "catalogued dump under another name), unknown (with why: not a ROM,\n"
         "shorter than the catalogued dumps of its game code, an odd size, an\n"
         "archive that cannot be read), and the entries missing: those of the\n"
         "DATs given, else those of the built-in catalogue; exit status 0 however\n"
         "many are missing, 1 when a rename or the fixdat failed, 2 when FOLDER\n"
         "cannot be read",
         "[--json] [--dat DAT]... collection FOLDER [--rename] [--fixdat FILE]",
         run_collection},
    };
    return table;
}

// args must start with the program's name, which is skipped. True means opt is complete,
// opt.command is set and exit_code was left alone. False means the process should end with
// exit_code: EXIT_OK after --help or --version, EXIT_USAGE after a refusal, in which case
// opt.command may still be null.
bool parse(const QStringList &args, Options &opt, int &exit_code) {
    // A script that asked for JSON gets its object on a usage error too, so
    // --json counts wherever it stands, even after what was refused.
    const auto refuse = [&](const QString &message) {
        opt.usage_error = message;
        // The setters may not have run yet, or --json may stand behind the unknown option where
        // the parser never sees it, so the raw arguments are searched as well.
        opt.json = opt.json || args.mid(1).contains(QStringLiteral("--json"));
        exit_code = usage_error(message);
        return false;
    };
    // Only the exact spellings in the table are options (the parser alone
    // would also take "--h", "-hh" or a "--" that ends the options), and they
    // count left to right: --help before an unknown option still answers.
    int end = 1;
    // end becomes the index of the first unknown option, or the size of the list. For "molvane-cli
    // dump a.z64 --bogus --help" it is 3: --help at 4 is not looked at and --bogus is refused.
    // With --help in front of --bogus the help is printed and the exit status is 0.
    while (end < args.size() && !is_unknown_option(args[end]))
        ++end;

    const std::vector<OptionRow> &options = option_table();
    // Filled in table order, so that the same index means the same option in options,
    // parser_options and given.
    QList<QCommandLineOption> parser_options;
    for (const OptionRow &o : options)
        parser_options << parser_option(o);
    QCommandLineParser parser;
    parser.addOptions(parser_options);
    // parse() only reports failure, where QCommandLineParser's process() would print its own
    // message and exit, and the JSON object would be lost. What fails here is, for instance, an
    // option at the end without its value; this is refused even when --help was given too.
    if (!parser.parse(args.mid(0, end)))
        return refuse(parser.errorText());

    // Comes before the unknown option is refused and before a command is required, so "molvane-cli
    // --help" works on its own.
    if (answer_first(args, end, parser, parser_options)) {
        exit_code = EXIT_OK;
        return false;
    }
    if (end < args.size())
        return refuse(QStringLiteral("unknown option '%1'").arg(args[end]));

    std::vector<bool> given;
    // Runs in table order, not in the order typed. That makes no difference, because each setter
    // writes a field of its own; contradictions are judged afterwards, once all of them are in
    // opt.
    for (size_t i = 0; i < options.size(); ++i) {
        const QCommandLineOption &parsed = parser_options[int(i)];
        // Pushed for every row, also those without a setter, or the indices of given would no
        // longer match the table.
        given.push_back(parser.isSet(parsed));
        if (given.back() && options[i].set != nullptr)
            options[i].set(opt, parser.values(parsed));
    }
    // Needs the setters to have run, as it checks the values they stored in opt.
    const QString problem = take_command(parser.positionalArguments(), given, opt);
    if (!problem.isEmpty())
        return refuse(problem);
    return true;
}

} // namespace cli
