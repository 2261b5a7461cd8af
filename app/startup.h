#pragma once

#include "translation.h"

#include <QString>

class QTranslator;

// Loads the translation beside the executable into translator and installs it
// when the file exists. A file that does not load still leaves the (empty)
// translator installed, which changes nothing.
void install_translation(QTranslator &translator);
void install_translation(QTranslator &translator, const QString &path);
