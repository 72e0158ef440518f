#include "platform/DesktopNotifications.h"

#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <atomic>

namespace DesktopNotifications {
namespace {

Sender& sender() {
    static Sender s;
    return s;
}

void sendOverSessionBus(const QString& title, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("Notify"));
    // app name, id to replace, icon, summary, body, actions, hints, timeout (-1: the server's)
    call << QStringLiteral("Korvanel") << uint(0) << QStringLiteral("camera-photo") << title << body << QStringList()
         << QVariantMap() << int(-1);
    bus.send(call);
}

std::atomic<bool> closing{false};

// Connecting to the bus the first time can take a while: never on the window's thread. The
// queue is drained while the application object still exists: a notice sent after it (as the
// process exits) would reach the bus's static state as it is being destroyed.
SerialQueue& queue() {
    static SerialQueue* q = [] {
        auto* made = new SerialQueue(QStringLiteral("korvanel.notices"), Qos::utility);
        if (QCoreApplication::instance())
            qAddPostRoutine([] {
                closing = true;
                queue().waitForIdle();
            });
        return made;
    }();
    return *q;
}

}  // namespace

bool enabled(const UserDefaults& defaults) {
    const QVariant v = defaults.object(QString::fromLatin1(enabledKey));
    return v.isValid() ? v.toBool() : true;
}

bool show(const QString& title, const QString& body) {
    if (!enabled(UserDefaults::standard()))
        return false;
    if (sender())
        return sender()(title, body);
    if (closing || !QCoreApplication::instance())
        return false;
    queue().async([title, body] {
        if (!closing) sendOverSessionBus(title, body);
    });
    return true;
}

void setSenderForTesting(Sender s) {
    sender() = std::move(s);
}

}  // namespace DesktopNotifications
