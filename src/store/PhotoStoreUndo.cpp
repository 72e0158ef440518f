#include "store/PhotoStore.h"

#include "platform/WorkQueue.h"

namespace {

// Notes the marks right after the change in every record of marks that has not had them noted
// yet (the change is made right after its record; a record has them once it is followed by
// another, or undone, whichever comes first).
void noteResults(PhotoStore& store) {
    for (UndoEntry& e : store.undoStack) {
        if (!e.newRatings.isEmpty()) continue;
        for (const QUuid& id : std::as_const(e.photoIDs)) {
            const std::optional<int> p = store.idx(id);
            if (!p) continue;
            const PhotoItem& item = store.photos->at(*p);
            e.newRatings.insert(id, item.rating);
            e.newSP.insert(id, item.isSpacePicked);
            e.newGSelect.insert(id, item.isGSelected);
            e.newColorLabels.insert(id, item.colorLabel);
        }
    }
}

}  // namespace

void PhotoStore::pushUndo(const QString& action, const QSet<QUuid>& photoIDs) {
    // The change before this one is complete by now: keys read in one turn of the window come
    // here one after the other, before any later turn notes the results.
    noteResults(*this);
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
    MainQueue::async(this, [this] { noteResults(*this); });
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
    noteResults(*this);
    if (services_.undo) services_.undo();
}
