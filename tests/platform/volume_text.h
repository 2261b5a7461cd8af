// Volume lists as text, so a failed comparison shows both lists line by line.
#pragma once

#include "volumes.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <vector>

Q_DECLARE_METATYPE(std::vector<Volume>)

inline QString describe(const std::vector<Volume> &volumes) {
    QStringList lines;
    for (const Volume &v : volumes) {
        lines << QString("%1|%2|%3")
                     .arg(QString::fromStdString(v.root))
                     .arg(v.removable ? "removable" : "fixed")
                     .arg(QString::fromStdString(v.label));
    }
    return lines.join('\n');
}
