#include "grid/GridActions.h"

GridActions& GridActions::shared() {
    static GridActions actions;
    return actions;
}
