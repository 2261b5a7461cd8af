// The desktop's own ways of telling about a window's job, one implementation
// per system: a notification, the progress outside the window (the taskbar
// button, a launcher entry) and the sound at a job's end. Each does nothing
// where the desktop offers no such thing.
#pragma once

#include <QString>

class QWidget;

// A notification from the program about window's job.
void send_desktop_notification(QWidget *window, const QString &summary, const QString &body,
                               bool failed);

// fraction (0 to 1) of window's job done; visible false takes it away.
void show_outside_progress(QWidget *window, double fraction, bool visible);

// The sound at the end of a job, the warning sound when it failed.
void play_end_sound(bool failed);
