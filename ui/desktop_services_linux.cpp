// Linux desktops: notifications through the desktop's notification service,
// progress on the launcher entry of desktops that show one, and the
// display's bell. Both are D-Bus messages on the session bus that nothing
// waits for: without a bus, a service or a listener they are simply lost.
#include "desktop_services.h"

#include "taskbar.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace {

const QString APP_NAME = QStringLiteral("Molvane");
// The icon and the desktop entry the package installs.
const QString APP_ID = QStringLiteral("molvane");

} // namespace

void send_desktop_notification(QWidget *, const QString &summary, const QString &body,
                               bool failed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), APP_ID);
    // Normal, or critical for a failure: a failed flash must not slip by.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(failed ? 2 : 1));
    // The body may be read as markup; a file name in a cause is not markup.
    call << APP_NAME << uint(0) << APP_ID << summary << body.toHtmlEscaped() << QStringList()
         << hints << int(-1);
    bus.call(call, QDBus::NoBlock);
}

void show_outside_progress(QWidget *, double fraction, bool visible) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/com/molvane/launcher"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), qBound(0.0, fraction, 1.0));
    properties.insert(QStringLiteral("progress-visible"), visible);
    update << QStringLiteral("application://molvane.desktop") << properties;
    bus.send(update);
}

void play_end_sound(bool failed) {
    if (!play_job_end_sound(failed))
        QApplication::beep();
}
