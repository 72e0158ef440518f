#include "store/PhotoStore.h"

#include "platform/WorkQueue.h"

void PhotoStore::pushUndo(const QString& action, const QSet<QUuid>& photoIDs) {
    UndoEntry entry;
    entry.action = action;
    entry.photoIDs = photoIDs;
    const QList<PhotoItem>& list = photos;
    for (const QUuid& id : photoIDs) {
        const std::optional<int> p = idx(id);
        if (!p) continue;
        const PhotoItem& item = list.at(*p);
        entry.oldRatings.insert(id, item.rating);
        entry.oldSP.insert(id, item.isSpacePicked);
        entry.oldGSelect.insert(id, item.isGSelected);
        entry.oldColorLabels.insert(id, item.colorLabel);
    }
    appendUndo(std::move(entry));
    // The change is made by the caller right after; its result is noted once it has been.
    MainQueue::async(this, [this, step = undoSteps_] {
        for (UndoEntry& e : undoStack) {
            if (e.step != step) continue;
            for (const QUuid& id : std::as_const(e.photoIDs)) {
                const std::optional<int> p = idx(id);
                if (!p) continue;
                const PhotoItem& item = photos->at(*p);
                e.newRatings.insert(id, item.rating);
                e.newSP.insert(id, item.isSpacePicked);
                e.newGSelect.insert(id, item.isGSelected);
                e.newColorLabels.insert(id, item.colorLabel);
            }
        }
    });
}

void PhotoStore::appendUndo(UndoEntry entry) {
    entry.step = ++undoSteps_;
    undoStack.append(std::move(entry));
    if (undoStack.size() > maxUndoSteps) undoStack.remove(0, undoStack.size() - maxUndoSteps);
}

void PhotoStore::appendPasteUndo(PasteUndoRecord record) {
    if (record.items.isEmpty()) return;
    record.step = ++undoSteps_;
    pasteUndoStack.append(std::move(record));
    if (pasteUndoStack.size() > maxPasteUndoSteps)
        pasteUndoStack.remove(0, pasteUndoStack.size() - maxPasteUndoSteps);
}

// The reversal itself lives with the ratings area (CullingUndo), which the application installs.
void PhotoStore::undo() {
    if (services_.undo) services_.undo();
}
