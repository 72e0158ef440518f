#include "grid/GridSelection.h"

#include <algorithm>

namespace GridSelection {

State click(const QList<PhotoItem>& list, const State& current, int index, bool ctrl, bool shift) {
    if (index < 0 || index >= list.size()) return current;
    const PhotoItem& hit = list.at(index);
    State next = current;
    if (shift) {
        // From the anchor the first Shift-click stored, else from the focus, else from itself.
        std::optional<int> from = current.anchor;
        for (int i = 0; !from && current.focus && i < list.size(); ++i)
            if (list.at(i).id == *current.focus) from = i;
        const int anchor = std::clamp(from.value_or(index), 0, int(list.size()) - 1);
        QSet<QUuid> range = ctrl ? current.selection : QSet<QUuid>();
        for (int i = std::min(anchor, index); i <= std::max(anchor, index); ++i)
            if (!list.at(i).isParentFolder) range.insert(list.at(i).id);
        if (hit.isParentFolder) range.insert(hit.id);
        next.selection = range;
        next.focus = hit.id;
        next.anchor = anchor;
        return next;
    }
    // A click without Shift leaves no anchor: the next Shift-click ranges from the focus.
    next.anchor.reset();
    if (ctrl) {
        if (next.selection.contains(hit.id)) {
            next.selection.remove(hit.id);
            if (next.focus == hit.id) {
                // The focus moves to the first remaining selected entry in list order.
                next.focus.reset();
                for (const PhotoItem& p : list)
                    if (next.selection.contains(p.id)) {
                        next.focus = p.id;
                        break;
                    }
            }
        } else {
            next.selection.insert(hit.id);
            next.focus = hit.id;
        }
        return next;
    }
    next.selection = QSet<QUuid>{hit.id};
    next.focus = hit.id;
    return next;
}

QSet<QUuid> marquee(const QList<PhotoItem>& list, const QSet<QUuid>& base, const QRect& band,
                    const std::function<void(const QRect&, const std::function<void(int)>&)>& cellsIn) {
    QSet<QUuid> result = base;
    if (band.isEmpty()) return result;
    cellsIn(band, [&](int i) {
        if (i < 0 || i >= list.size()) return;
        const PhotoItem& p = list.at(i);
        if (!p.isFolder && !p.isParentFolder) result.insert(p.id);
    });
    return result;
}

DeletePlan deletePlan(const QList<PhotoItem>& list, const QSet<QUuid>& selection, bool deleteOriginalFile) {
    DeletePlan plan;
    QSet<QUuid> photos;
    QSet<QUuid> folders;
    for (const PhotoItem& p : list) {
        if (!selection.contains(p.id) || p.isParentFolder) continue;
        (p.isFolder ? folders : photos).insert(p.id);
    }
    // A photo selection never takes selected folders with it.
    plan.ids = photos.isEmpty() ? folders : photos;
    if (plan.ids.isEmpty()) return plan;
    plan.kind = deleteOriginalFile ? DeletePlan::Kind::trash : DeletePlan::Kind::removeFromList;
    return plan;
}

QSet<QUuid> draggedIDs(const QSet<QUuid>& selection, const QUuid& pressed) {
    return selection.contains(pressed) ? selection : QSet<QUuid>{pressed};
}

QStringList dragFiles(const QList<PhotoItem>& list, const QSet<QUuid>& dragged) {
    QStringList files;
    for (const PhotoItem& p : list) {
        if (!dragged.contains(p.id) || p.isParentFolder) continue;
        files.append(p.jpgURL);
        if (!p.isFolder && p.rawURL && *p.rawURL != p.jpgURL) files.append(*p.rawURL);
    }
    return files;
}

bool insertBefore(double pointerX, double cellWidth) { return pointerX < cellWidth * 0.5; }

} // namespace GridSelection
