// Where the Chinese translation lives, for the window and the CLI alike.
#pragma once

#include <QString>

// applicationDirPath() + "/pellmoor_chs.qm": beside the executable, whatever
// the working directory.
QString translation_path();
