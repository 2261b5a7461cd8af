#include "startup.h"

#include "device.h"
#include "gui.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <string>

void install_translation(QTranslator &translator) {
    // The file lies beside every installed copy, so its presence alone says
    // nothing about the person running the program.
    // The texts are English or Chinese, whatever else the system speaks.
    if (!chinese_wanted()) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        return;
    }
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    install_translation(translator, translation_path());
}

void install_qt_translation(QTranslator &translator) {
    if (chinese_wanted() &&
        translator.load(QStringLiteral("qtbase_zh_CN"), qt_translation_folder()))
        QCoreApplication::installTranslator(&translator);
}

void install_translation(QTranslator &translator, const QString &path) {
    if (QFile::exists(path)) {
        (void)translator.load(path);
        QCoreApplication::installTranslator(&translator);
    }
}

void finish_job_on_quit(QCoreApplication &app, Gui &window) {
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &window,
                     [&window]() { window.finish_running_job(); });
}

void print_firmware_lines(Gui &window) {
    QObject::connect(&window, &Gui::firmware, &window, [](const QString &name) {
        const QByteArray bytes = name.toLatin1();
        const std::string line =
            firmware_line(std::string(bytes.constData(), size_t(bytes.size()))) + '\n';
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    });
}
