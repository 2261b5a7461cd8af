// The main window's size and position, kept in the settings from one run to
// the next.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>

class QSettings;
class QWidget;

// Whether a window at frame can be reached on screens (their available
// areas): its top edge, where the title bar is, must show on one of them
// wide enough to grab it, and the window must fit on that screen.
bool geometry_fits(const QRect &frame, const QList<QRect> &screens);

// Puts window where the settings say it was; false, and the window left at
// its default, when nothing is kept or what is kept no longer fits any
// screen (a monitor unplugged, a smaller resolution).
bool restore_window_geometry(QWidget *window, QSettings &settings);
void save_window_geometry(const QWidget *window, QSettings &settings);
