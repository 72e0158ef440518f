#include "analysis/StoreRuns.h"

#include "platform/UserDefaults.h"
#include "selection/RatingOperations.h"
#include "store/PhotoStore.h"

#include <mutex>

namespace StoreRuns {

namespace {
std::mutex detectorMutex;
SmartSelectDetector detector;
}  // namespace

void setSmartSelectDetector(SmartSelectDetector d) {
    std::lock_guard lock(detectorMutex);
    detector = std::move(d);
}

void previewSmartSelect(PhotoStore& store) {
    SmartSelectDetector d;
    {
        std::lock_guard lock(detectorMutex);
        d = detector;
    }
    if (!d) return;
    const QList<PhotoItem>& list = store.photos();
    auto result = std::make_shared<SmartSelectResult>(d(list, store.smartSelectConfig()));
    for (int i : result->selectedIndices)
        if (i >= 0 && i < list.size()) result->selectedIDs.insert(i, list[i].id);
    store.smartSelectResult = std::shared_ptr<const SmartSelectResult>(std::move(result));
}

void applySmartSelect(PhotoStore& store) {
    const std::shared_ptr<const SmartSelectResult> result = store.smartSelectResult();
    if (!result || result->selectedIndices.isEmpty()) return;
    QHash<QUuid, RatingOperations::Mark> picks;
    for (const QUuid& id : result->selectedIDs) picks.insert(id, RatingOperations::Mark{.pick = true});
    RatingOperations::applyMarks(store, QStringLiteral("스마트 셀렉"), picks);
    store.showToastMessage(QStringLiteral("%1장 베스트샷 셀렉 완료").arg(result->selectedIndices.size()));
}

}  // namespace StoreRuns
