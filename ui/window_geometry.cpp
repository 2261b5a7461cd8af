#include "window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QString>
#include <QWidget>

#include <algorithm>

namespace {

const QString GEOMETRY_KEY = QStringLiteral("window_geometry");
// Where the window's frame was, beside it: what is checked against the
// screens there are now before the window goes back there.
const QString FRAME_KEY = QStringLiteral("window_frame");

// The title bar's strip at the frame's top, and enough of it to grab it
// and move the window back (a frame may reach a few pixels past a screen's
// edge: its border).
constexpr int TITLE_HEIGHT = 24;
constexpr int GRAB_WIDTH = 100;
constexpr int GRAB_HEIGHT = 12;

} // namespace

bool geometry_fits(const QRect &frame, const QList<QRect> &screens) {
    if (!frame.isValid())
        return false;
    const QRect title_bar(frame.left(), frame.top(), frame.width(), TITLE_HEIGHT);
    for (const QRect &screen : screens) {
        const QRect shown = screen.intersected(title_bar);
        if (shown.width() >= std::min(GRAB_WIDTH, frame.width()) && shown.height() >= GRAB_HEIGHT &&
            frame.width() <= screen.width() && frame.height() <= screen.height())
            return true;
    }
    return false;
}

bool restore_window_geometry(QWidget *window, QSettings &settings) {
    const QByteArray kept = settings.value(GEOMETRY_KEY).toByteArray();
    const QRect frame = settings.value(FRAME_KEY).toRect();
    if (kept.isEmpty())
        return false;
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens << screen->availableGeometry();
    if (!geometry_fits(frame, screens))
        return false;
    return window->restoreGeometry(kept);
}

void save_window_geometry(const QWidget *window, QSettings &settings) {
    settings.setValue(GEOMETRY_KEY, window->saveGeometry());
    // A maximised window's own place is where it goes back when restored.
    const bool maximised = window->isMaximized() || window->isFullScreen();
    settings.setValue(FRAME_KEY, maximised ? window->normalGeometry() : window->frameGeometry());
}
