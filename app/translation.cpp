#include "translation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>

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

bool chinese_wanted(const QByteArray &molvane_lang, QLocale::Language system_language) {
    // A value of blanks alone trims to empty and counts as unset, while " ZH_TW" becomes "zh_tw"
    // and matches.
    const QByteArray lang = molvane_lang.trimmed().toLower();
    if (!lang.isEmpty())
        return lang.startsWith("zh");
    return system_language == QLocale::Chinese;
}

bool chinese_wanted() {
    // qgetenv returns an empty array for an unset variable, which selects the system language.
    return chinese_wanted(qgetenv("MOLVANE_LANG"), QLocale::system().language());
}

QString qt_translation_folder_in(const QString &app_dir) {
    QString beside = app_dir + QStringLiteral("/translations");
    if (QFileInfo::exists(beside + QStringLiteral("/qtbase_zh_CN.qm")))
        return beside;
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
}

QString qt_translation_folder() {
    return qt_translation_folder_in(QCoreApplication::applicationDirPath());
}
