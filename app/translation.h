// Where the Chinese translation lives, for the window and the CLI alike.
#pragma once

#include <QString>

// translation_path_in(applicationDirPath()): the window and the CLI find the
// translation whatever the working directory.
QString translation_path();

// pellmoor_chs.qm beside the executable in app_dir (the Windows folder, the
// build tree) when it is there; else in ../share/molvane/translations, where a
// Linux install puts it (bin/ holds executables only); else the path beside
// the executable, which then names a missing file.
QString translation_path_in(const QString &app_dir);
