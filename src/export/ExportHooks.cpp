#include "export/ExportHooks.h"

ExportHooks& ExportHooks::shared() {
    static ExportHooks hooks;
    return hooks;
}
