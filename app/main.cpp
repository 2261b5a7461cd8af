#include "command_line.h"
#include "gui.h"
#include "settings_place.h"
#include "startup.h"

#include <QApplication>
#include <QIcon>
#include <QTranslator>

int main(int argc, char *argv[]) {
    // Before the application object exists, so Qt's own options are seen too.
    const bool check = parse_command_line(argc, argv);

    QApplication app(argc, argv);
    QApplication::setStyle("fusion");
    QCoreApplication::setOrganizationName("Dummy Project");
    QCoreApplication::setApplicationName("Dummy name");
    use_portable_settings();
#ifndef Q_OS_WIN
    // Windows takes the window icon from the executable's icon resource.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/molvane.png")));
#endif

    QTranslator translator;
    install_translation(translator);
    QTranslator qt_translator;
    install_qt_translation(qt_translator);

    Gui window(nullptr, check);
    finish_job_on_quit(app, window);
    print_firmware_lines(window);
    window.show();
    return app.exec();
}
