#pragma once

#include "model/PhotoItem.h"
#include "store/StoreTypes.h"

#include <QHash>
#include <QList>
#include <QUuid>
#include <QSet>

#include <functional>

class PhotoStore;

// The burst selection as the store keeps it: the groups (positions in the list the detector was
// given), the positions to keep and the counts.
struct SmartSelectResult {
    QList<QList<int>> groups;
    QSet<int> selectedIndices;
    int totalGroups = 0;
    int totalPhotosInGroups = 0;
    // Each group's top-ranked position.
    QList<int> bestIndices;
    // The photo at every selected position when the result was made: applying marks these photos,
    // wherever the list has moved them since.
    QHash<int, QUuid> selectedIDs;
};

// Store operations that turn the answers of analysis services into changes of the list: the
// burst smart select and the user's face-group names. Main thread.
namespace StoreRuns {

// The burst detector of the selection-learning area (groups by capture time or file number and
// picks the best per group). Until that area installs it, previews find nothing.
using SmartSelectDetector = std::function<SmartSelectResult(const QList<PhotoItem>&, const SmartSelectConfig&)>;
void setSmartSelectDetector(SmartSelectDetector detector);

// Recomputes the store's smartSelectResult over the whole list.
void previewSmartSelect(PhotoStore& store);
// Marks the previewed photos as picks (one undo entry "스마트 셀렉"), saves, and says how many.
// Photos no longer listed are skipped.
void applySmartSelect(PhotoStore& store);

}  // namespace StoreRuns
