// Windows: a notification is the tray icon's balloon, the progress shows on
// the taskbar button, and the sounds are the system's message sounds.
#include "desktop_services.h"

#include "taskbar.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace {

// How long the balloon's icon stays in the tray after the message.
constexpr int TRAY_ICON_MS = 15000;

} // namespace

void send_desktop_notification(QWidget *window, const QString &summary, const QString &body,
                               bool failed) {
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // One icon for the window's life, shown only while a message is.
    static QSystemTrayIcon *tray = nullptr;
    static QTimer *hide_timer = nullptr;
    if (tray == nullptr) {
        tray = new QSystemTrayIcon(window);
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
        tray->setIcon(icon);
        tray->setToolTip(QStringLiteral("Molvane"));
        hide_timer = new QTimer(tray);
        hide_timer->setSingleShot(true);
        QObject::connect(hide_timer, &QTimer::timeout, tray, &QSystemTrayIcon::hide);
        QObject::connect(tray, &QSystemTrayIcon::messageClicked, window, [window] {
            window->showNormal();
            window->activateWindow();
        });
        QObject::connect(tray, &QObject::destroyed, [] {
            tray = nullptr;
            hide_timer = nullptr;
        });
    }
    tray->show();
    tray->showMessage(summary, body,
                      failed ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information,
                      TRAY_ICON_MS);
    hide_timer->start(TRAY_ICON_MS);
}

void show_outside_progress(QWidget *window, double fraction, bool visible) {
    QWidget *top = window->window();
    set_taskbar_progress(reinterpret_cast<void *>(top->winId()), fraction, visible);
}

void play_end_sound(bool failed) {
    if (!play_job_end_sound(failed))
        QApplication::beep();
}
