#include "platform/ProcessMemory.h"

#include "platform/WorkQueue.h"

#include <malloc.h>

#include <atomic>

namespace ProcessMemory {

namespace {
// Blocks from this size up are mapped on their own: a photo's full-size pixels go back to the
// system when freed (but for the one picture's worth the JPEG decoder keeps for its next full-size
// decode). Smaller ones (thumbnails, screen-sized previews, a file's bytes) are served
// from the heaps, where a freed block is used again without new page faults (mapping every preview
// afresh costs a held arrow key a visible share of its decodes on a busy machine); their free
// pages go back with giveBackFreedPages().
constexpr int kMappedFromBytes = 8 * 1024 * 1024;
constexpr double kTrimInterval = 1.0;
std::atomic<bool> g_trimPending{false};
}  // namespace

void configure() {
    // Fixing the threshold also stops the library from raising it after each large free.
    mallopt(M_MMAP_THRESHOLD, kMappedFromBytes);
}

void giveBackFreedPages() {
    if (g_trimPending.exchange(true)) return;
    MainQueue::asyncAfter(kTrimInterval, [] {
        ConcurrentQueue::global(Qos::utility).async([] {
            g_trimPending.store(false);
            malloc_trim(0);
        });
    });
}

}  // namespace ProcessMemory
