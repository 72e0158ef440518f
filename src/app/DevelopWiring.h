#pragma once

struct KeyHooks;

// Puts the develop adjustments into the running application: the key map's adjustment hooks and
// user shortcuts, the grid's badge and the list's reset, the preview's rendering and crop overlay,
// and the records following files that move. Main thread; the shared parts are installed once.
namespace DevelopWiring {
void install(KeyHooks& keys);
}
