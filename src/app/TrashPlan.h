#pragma once

#include <QSet>
#include <QUuid>
#include <functional>
#include <optional>

// The steps of moving pending entries to the Trash, worked out before anything runs: trashing
// folders reloads the list, so the photos to trash are chosen first, from the list as it was.
namespace TrashPlan {

enum class EntryKind { missing, folder, parentFolder, photo };

struct Plan {
    bool trashFolders = false;   // deleteFolders(ids) runs once, with every pending id
    QSet<QUuid> folderCallIds;   // the whole pending set when trashFolders
    QSet<QUuid> photoIds;        // photos only: no folders, no parent row, no unknown ids
};

Plan make(const QSet<QUuid>& pending, const std::function<EntryKind(const QUuid&)>& kindOf);

// Runs a plan: folders first, then the photos chosen before the folder reload.
void run(const Plan& plan, const std::function<void(const QSet<QUuid>&)>& deleteFolders,
         const std::function<void(const QSet<QUuid>&)>& deleteOriginalFiles);

// Moving originals to the Trash asks first only when the user stored "skipDeleteConfirm" = false:
// the Trash and Ctrl+Z give every file back, so a fresh install goes on at once.
bool needsConfirmation(std::optional<bool> storedSkipDeleteConfirm);

} // namespace TrashPlan
