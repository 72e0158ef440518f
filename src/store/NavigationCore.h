#pragma once

#include "model/PhotoItem.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// One keyboard step over the visible list. Pure: reads only its request and returns a value.
namespace NavigationCore {

struct MoveRequest {
    QList<PhotoItem> photos;          // display order; folders and the parent entry included
    QHash<QUuid, int> filteredIndex;  // id -> position in `photos`
    std::optional<QUuid> currentID;
    QSet<QUuid> currentSelection;
    std::optional<int> shiftAnchorIndex;
    qint64 offset = 0;
    bool shiftKey = false;
    bool cmdKey = false;
};

struct MoveResult {
    QUuid focusedID;
    QSet<QUuid> selection;
    std::optional<int> shiftAnchorIndex;
    int targetIndex = 0;
    QString directionSymbol;
};

// Arrow naming the direction of a step of `offset` positions.
QString directionSymbol(qint64 offset);

// nullopt means "nothing moves".
std::optional<MoveResult> move(const MoveRequest& request);

}  // namespace NavigationCore
