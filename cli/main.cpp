// molvane-cli: the window's jobs without a window, for scripts and machines
// without a display. It drives the same DumpThread, FlashThread and Info
// report as the window and prints the lines the window's log would show.
#include "catalogue.h"
#include "commands.h"
#include "exit_status.h"
#include "native_path.h"
#include "options.h"
#include "output.h"
#include "settings_place.h"
#include "terminal.h"
#include "translation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTranslator>

#include <vector>

namespace {

// Scripts elsewhere always see the English texts; Chinese only where
// MOLVANE_LANG, or without it the user's locale, asks for it, as in the window.
void install_cli_translation(QTranslator &translator) {
    if (chinese_wanted() && translator.load(translation_path()))
        QCoreApplication::installTranslator(&translator);
}

} // namespace

int main(int argc, char *argv[]) {
    // The command line as the process got it: file names keep their bytes
    // even where they are not UTF-8.
    const std::vector<const char *> raw_args(argv, argv + argc);
    // A reader of standard output that goes away must not end a job half-way.
    ignore_broken_pipe();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Dummy Project");
    QCoreApplication::setApplicationName("Dummy name");
    use_portable_settings();

    cli::Options opt;
    int exit_code = cli::EXIT_OK;
    if (!cli::parse(command_line_arguments(int(raw_args.size()), raw_args.data()), opt,
                    exit_code)) {
        if (exit_code == cli::EXIT_USAGE)
            cli::finish_usage_error(opt);
        return exit_code;
    }
    const cli::CommandRow &command = *opt.command;

    QTranslator translator;
    install_cli_translation(translator);

    QElapsedTimer clock;
    clock.start();
    QJsonObject result = cli::job_result_start(opt);
    if (command.file == cli::FileUse::Read && !cli::input_file_opens(opt, result))
        return cli::EXIT_USAGE;
    Catalogue catalogue;
    if (!cli::load_catalogue(opt, catalogue, result))
        return cli::EXIT_USAGE;

    // From here on Ctrl-C asks a job to stop instead of ending the process,
    // to the process's end: one that comes after the job has ended changes
    // nothing, so the verdict, the JSON object and the exit status the job
    // earned are still printed and returned, never cut off by the signal.
    if (command.stoppable)
        install_interrupt_handler();

    cli::Output out(opt.json);
    exit_code = command.run(opt, catalogue, out, result);
    result.insert("exit_status", exit_code);
    result.insert("total_ms", double(clock.elapsed()));
    out.finish(result);
    return exit_code;
}
