#pragma once

#include "translation.h"

#include <QString>

class Gui;
class QCoreApplication;
class QTranslator;

// Loads the translation beside the executable into translator and installs
// it when the user wants Chinese (chinese_wanted()) and the file exists. A
// file that does not load still leaves the (empty) translator installed,
// which changes nothing. The default QLocale becomes that of the texts
// (Chinese or English), so that dates follow them.
void install_translation(QTranslator &translator);
void install_translation(QTranslator &translator, const QString &path);

// Qt's own texts (the file dialogs' buttons and labels) in Chinese when the
// program's are: qtbase_zh_CN from qt_translation_folder(), when present.
void install_qt_translation(QTranslator &translator);

// A job still running when the application quits (its window closed) is
// stopped at a chunk boundary and waited for, so its file is closed whole.
void finish_job_on_quit(QCoreApplication &app, Gui &window);

// Each interface discovery reads during the window's jobs is printed to
// standard output as "FW:<name>", its control characters written out.
void print_firmware_lines(Gui &window);
