#include "translation.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

const QString QM_FILE = QStringLiteral("pellmoor_chs.qm");

} // namespace

QString translation_path() {
    return translation_path_in(QCoreApplication::applicationDirPath());
}

QString translation_path_in(const QString &app_dir) {
    QString beside = app_dir + QLatin1Char('/') + QM_FILE;
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = app_dir + QStringLiteral("/../share/molvane/translations/") + QM_FILE;
    if (QFileInfo::exists(installed))
        return QFileInfo(installed).absoluteFilePath();
    return beside;
}
