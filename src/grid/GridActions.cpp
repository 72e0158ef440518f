#include "grid/GridActions.h"

#include "grid/GridFileDrops.h"
#include "store/PhotoStore.h"

GridActions& GridActions::shared() {
    static GridActions actions = [] {
        GridActions a;
        a.importFiles = &GridFileDrops::importFiles;
        return a;
    }();
    return actions;
}

void GridActions::carryOut(PhotoStore& store, const GridSelection::DeletePlan& plan) const {
    using Kind = GridSelection::DeletePlan::Kind;
    if (plan.kind == Kind::trash) {
        if (requestDeleteOriginal) {
            requestDeleteOriginal(store, plan.ids);
        } else {
            store.pendingDeleteIDs = plan.ids;
            store.showDeleteOriginalConfirm = true;
        }
    } else if (plan.kind == Kind::removeFromList) {
        if (removeFromList) {
            removeFromList(store, plan.ids);
        } else {
            store.photosToRemove = plan.ids;
            store.showDeleteConfirm = true;
        }
    }
}
