#include "startup.h"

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
