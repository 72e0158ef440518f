#include "input/RightClickSelection.h"

#include "store/PhotoStore.h"

#include <QMouseEvent>

namespace RightClickSelection {

void apply(PhotoStore& store, const QUuid& id) {
    if (store.selectedPhotoIDs->contains(id)) return;
    store.selectPhoto(id, false, false);
}

} // namespace RightClickSelection

RightClickSelector::RightClickSelector(QObject* cell, std::function<void()> onRightClick)
    : QObject(cell), onRightClick_(std::move(onRightClick)) {
    cell->installEventFilter(this);
}

bool RightClickSelector::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && onRightClick_) onRightClick_();
    }
    // Never swallowed: the cell still opens its menu.
    return QObject::eventFilter(watched, event);
}
