#include "settings_place.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

bool use_portable_settings(const QString &folder) {
    if (!QFileInfo(QDir(folder).filePath(QLatin1String(PORTABLE_MARKER))).isFile())
        return false;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // The system scope too: QSettings falls back to it on reads, and a
    // portable copy must not pick up the machine's settings either.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, folder);
    return true;
}

bool use_portable_settings() {
    return use_portable_settings(QCoreApplication::applicationDirPath());
}
