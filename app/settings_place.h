// Where the window and the CLI keep their settings: the system's usual place,
// or, for a portable copy, the folder of the executable.
#pragma once

#include <QString>

// The file whose presence beside the executable makes the copy portable. Its
// contents are not read; the Windows zip ships it, the installer does not.
inline constexpr char PORTABLE_MARKER[] = "portable.ini";

// When folder holds PORTABLE_MARKER, every QSettings() made from now on
// reads and writes an INI file under folder (ORGANIZATION/APPLICATION.ini,
// the names the application object has then) and never the registry or the
// user's profile; returns whether it does. Without the marker nothing
// changes. Process-wide, like QSettings' own defaults: call it once at
// start-up, after the application object exists.
bool use_portable_settings(const QString &folder);
// The same for the folder of the running executable.
bool use_portable_settings();
