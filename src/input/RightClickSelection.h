#pragma once

#include <QObject>
#include <QUuid>

#include <functional>

class PhotoStore;

namespace RightClickSelection {
// A right click keeps a selection the entry belongs to; otherwise it selects the entry alone,
// as a plain click would.
void apply(PhotoStore& store, const QUuid& id);
} // namespace RightClickSelection

// Watches one cell widget and runs `onRightClick` on right presses (before the cell's own context
// menu opens); every other mouse event is left to the cell.
class RightClickSelector : public QObject {
public:
    RightClickSelector(QObject* cell, std::function<void()> onRightClick);
    void setOnRightClick(std::function<void()> f) { onRightClick_ = std::move(f); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> onRightClick_;
};
