#include "platform/HeapPolicy.h"

#include <malloc.h>

namespace HeapPolicy {

void returnLargeBlocksToSystem() {
    // A fixed threshold also ends the adaptive raising that moved large blocks into the arenas.
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
}

}  // namespace HeapPolicy
