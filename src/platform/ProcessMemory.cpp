#include "platform/ProcessMemory.h"

#include "platform/WorkQueue.h"

#include <malloc.h>

#include <atomic>

namespace ProcessMemory {

namespace {
// Blocks from this size up are mapped on their own: thumbnails stay in the heaps, previews and
// full-size images do not.
constexpr int kMappedFromBytes = 256 * 1024;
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
