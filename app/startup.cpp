#include "startup.h"

#include "gui.h"

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>

void install_translation(QTranslator &translator) {
    install_translation(translator, translation_path());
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
