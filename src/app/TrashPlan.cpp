#include "app/TrashPlan.h"

namespace TrashPlan {

Plan make(const QSet<QUuid>& pending, const std::function<EntryKind(const QUuid&)>& kindOf) {
    Plan plan;
    for (const QUuid& id : pending) {
        switch (kindOf(id)) {
        case EntryKind::folder:
            plan.trashFolders = true;
            break;
        case EntryKind::photo:
            plan.photoIds.insert(id);
            break;
        case EntryKind::parentFolder:
        case EntryKind::missing:
            break;
        }
    }
    if (plan.trashFolders)
        plan.folderCallIds = pending;
    return plan;
}

void run(const Plan& plan, const std::function<void(const QSet<QUuid>&)>& deleteFolders,
         const std::function<void(const QSet<QUuid>&)>& deleteOriginalFiles) {
    if (plan.trashFolders && deleteFolders)
        deleteFolders(plan.folderCallIds);
    if (!plan.photoIds.isEmpty() && deleteOriginalFiles)
        deleteOriginalFiles(plan.photoIds);
}

bool needsConfirmation(std::optional<bool> storedSkipDeleteConfirm) {
    return storedSkipDeleteConfirm && !*storedSkipDeleteConfirm;
}

} // namespace TrashPlan
