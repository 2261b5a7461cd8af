#include "translation.h"

#include <QCoreApplication>

QString translation_path() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/pellmoor_chs.qm");
}
