#include "app/ActionWiring.h"

#include "app/MainWindow.h"
#include "store/PhotoStore.h"

namespace ActionWiring {

KeyHooks install(PhotoStore& store, MainWindow& window) {
    Q_UNUSED(store);
    KeyHooks keys;
    keys.showFullscreen = [&window] { window.setShowFullscreen(true); };
    keys.hideFullscreen = [&window] { window.setShowFullscreen(false); };
    return keys;
}

}  // namespace ActionWiring
