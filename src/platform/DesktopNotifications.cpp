#include "platform/DesktopNotifications.h"

#include "platform/UserDefaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace DesktopNotifications {
namespace {

Sender& sender() {
    static Sender s;
    return s;
}

bool sendOverSessionBus(const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    // app name, id to replace, icon, summary, body, actions, hints, timeout (-1: the server's)
    call << QStringLiteral("Korvanel") << uint(0) << QStringLiteral("camera-photo") << title << body << QStringList()
         << QVariantMap() << int(-1);
    // Sent without waiting: a slow or missing notification server never holds up the window.
    return bus.send(call);
}

}  // namespace

bool enabled(const UserDefaults& defaults) {
    const QVariant v = defaults.object(QString::fromLatin1(enabledKey));
    return v.isValid() ? v.toBool() : true;
}

bool show(const QString& title, const QString& body) {
    if (!enabled(UserDefaults::standard()))
        return false;
    return sender() ? sender()(title, body) : sendOverSessionBus(title, body);
}

void setSender(Sender s) {
    sender() = std::move(s);
}

}  // namespace DesktopNotifications
