#include "platform/PhysicalKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>

PhysicalKeys* PhysicalKeys::instance() {
    static PhysicalKeys* keys = nullptr;
    if (!keys && QCoreApplication::instance()) {
        keys = new PhysicalKeys;
        keys->setParent(QCoreApplication::instance());
        // An application filter sees the releases that go to any widget or window of the process,
        // also those no key map looks at.
        QCoreApplication::instance()->installEventFilter(keys);
    }
    return keys;
}

void PhysicalKeys::install() { (void)instance(); }

bool PhysicalKeys::isRepeat(const QKeyEvent& event) {
    if (event.isAutoRepeat()) return true;
    const PhysicalKeys* keys = instance();
    if (!keys || event.type() != QEvent::KeyPress) return false;
    const quint32 place = event.nativeScanCode();
    const quint64 time = event.timestamp();
    if (place == 0 || time == 0) return false;
    const auto released = keys->lastRelease_.constFind(place);
    return released != keys->lastRelease_.constEnd() && *released == time;
}

void PhysicalKeys::noteRelease(const QKeyEvent& event) {
    if (event.nativeScanCode() == 0 || event.timestamp() == 0) return;
    // The same release passes here once for every widget it travels through: idempotent.
    lastRelease_.insert(event.nativeScanCode(), event.timestamp());
}

bool PhysicalKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease) noteRelease(*static_cast<QKeyEvent*>(event));
    return QObject::eventFilter(watched, event);
}
