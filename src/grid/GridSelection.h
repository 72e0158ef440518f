#pragma once

#include "model/PhotoItem.h"

#include <QList>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

// Selection rules of the grid's mouse and keyboard, free of widgets.
namespace GridSelection {

struct State {
    QSet<QUuid> selection;
    std::optional<QUuid> focus;
    std::optional<int> anchor;  // position the next Shift click extends from
    friend bool operator==(const State&, const State&) = default;
};

// A click on item `index` of `list`: plain selects it alone, Ctrl toggles it, Shift selects the
// range from the anchor (Ctrl+Shift adds the range). The parent-folder row never joins a range.
State click(const QList<PhotoItem>& list, const State& current, int index, bool ctrl, bool shift);

// Marquee: the base selection plus every id whose cell meets the band. `cellsIn` reports the
// items whose cells meet a rectangle; folder rows and the parent row are never caught.
QSet<QUuid> marquee(const QList<PhotoItem>& list, const QSet<QUuid>& base, const QRect& band,
                    const std::function<void(const QRect&, const std::function<void(int)>&)>& cellsIn);

// What Delete does with a selection.
struct DeletePlan {
    enum class Kind { nothing, removeFromList, trash } kind = Kind::nothing;
    QSet<QUuid> ids;
};
// "deleteOriginalFile" false removes the entries from the list; true moves them to the Trash.
// Folders go only when no photo is selected with them; the parent row never goes.
DeletePlan deletePlan(const QList<PhotoItem>& list, const QSet<QUuid>& selection, bool deleteOriginalFile);

// The files a drag carries: the selection when it holds the pressed entry, else the entry alone;
// per entry its primary file then a distinct RAW; folders as themselves; never the parent row.
QStringList dragFiles(const QList<PhotoItem>& list, const QSet<QUuid>& dragged);
QSet<QUuid> draggedIDs(const QSet<QUuid>& selection, const QUuid& pressed);

// Where a reorder drop goes: before the target when the pointer is in its left half.
bool insertBefore(double pointerX, double cellWidth);

} // namespace GridSelection
