#include "store/NavigationCore.h"

#include <algorithm>

namespace NavigationCore {

QString directionSymbol(qint64 offset) {
    if (offset == -1) return QStringLiteral("\u2190");
    if (offset == 1) return QStringLiteral("\u2192");
    if (offset < 1) return QStringLiteral("\u2191");
    return QStringLiteral("\u2193");
}

std::optional<MoveResult> move(const MoveRequest& request) {
    const QList<PhotoItem>& photos = request.photos;
    const qint64 count = photos.size();
    if (count == 0) return std::nullopt;

    const auto found = request.currentID ? request.filteredIndex.constFind(*request.currentID)
                                         : request.filteredIndex.constEnd();
    if (found == request.filteredIndex.constEnd()) {
        // No usable focus: the first entry gets it, whatever the step asked for.
        MoveResult result;
        result.focusedID = photos.first().id;
        result.selection = {result.focusedID};
        result.targetIndex = 0;
        result.directionSymbol = directionSymbol(request.offset);
        return result;
    }

    const qint64 current = found.value();
    // Saturating add: an absurd offset must not wrap around into the list.
    qint64 target = 0;
    if (__builtin_add_overflow(current, request.offset, &target)) return std::nullopt;
    if (target < 0 || target >= count) return std::nullopt;

    MoveResult result;
    result.targetIndex = int(target);
    result.focusedID = photos.at(result.targetIndex).id;
    result.directionSymbol = directionSymbol(request.offset);

    if (request.shiftKey) {
        const qint64 anchor = request.shiftAnchorIndex ? qint64(*request.shiftAnchorIndex) : current;
        const qint64 lower = std::min(anchor, target);
        const qint64 upper = std::min(std::max(anchor, target), count - 1);
        QSet<QUuid> selection;
        selection.reserve(int(upper - lower + 1));
        for (qint64 i = lower; i <= upper; ++i) selection.insert(photos.at(int(i)).id);
        result.selection = std::move(selection);
        result.shiftAnchorIndex = int(anchor);
    } else if (request.cmdKey) {
        result.selection = request.currentSelection;
        result.selection.insert(result.focusedID);
    } else {
        result.selection = {result.focusedID};
    }
    return result;
}

}  // namespace NavigationCore
