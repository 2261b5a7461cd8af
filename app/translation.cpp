#include "translation.h"

#include <QCoreApplication>

QString translation_path() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pellmoor_chs.qm");
}

bool chinese_wanted(const QByteArray &molvane_lang, QLocale::Language system_language) {
    const QByteArray lang = molvane_lang.trimmed().toLower();
    if (!lang.isEmpty())
        return lang.startsWith("zh");
    return system_language == QLocale::Chinese;
}

bool chinese_wanted() {
    return chinese_wanted(qgetenv("MOLVANE_LANG"), QLocale::system().language());
}
