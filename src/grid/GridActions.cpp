#include "grid/GridActions.h"

#include "grid/GridFileDrops.h"

GridActions& GridActions::shared() {
    static GridActions actions = [] {
        GridActions a;
        a.importFiles = &GridFileDrops::importFiles;
        return a;
    }();
    return actions;
}
