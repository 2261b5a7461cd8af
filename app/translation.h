// Where the Chinese translation lives, and whether to use it, for the window
// and the CLI alike.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

// translation_path_in(applicationDirPath()): the window and the CLI find the
// translation whatever the working directory.
QString translation_path();

// Whether the user gets the Chinese texts. MOLVANE_LANG chooses explicitly:
// a value starting with "zh" means Chinese, any other non-empty value
// ("en") English. Without it the system's UI language decides.
bool chinese_wanted(const QByteArray &molvane_lang, QLocale::Language system_language);
// The same with the environment's MOLVANE_LANG and QLocale::system().
bool chinese_wanted();
// pellmoor_chs.qm beside the executable in app_dir (the Windows folder, the
// build tree) when it is there; else in ../share/molvane/translations, where a
// Linux install puts it (bin/ holds executables only); else the path beside
// the executable, which then names a missing file.
QString translation_path_in(const QString &app_dir);

// The folder that holds Qt's own translations (qtbase_zh_CN.qm): a
// "translations" folder beside the executable in app_dir when it holds one
// (the Windows zip ships it there), else the one Qt was built with (Linux
// takes the distribution's).
QString qt_translation_folder_in(const QString &app_dir);
QString qt_translation_folder();
