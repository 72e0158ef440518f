#pragma once

// How the process's freed memory goes back to the system. The C library keeps freed blocks for
// reuse and, after freeing a large block, serves blocks of up to that size from its heaps, where a
// photo's pixels then stay resident after the photo is gone.
namespace ProcessMemory {

// Large blocks (a photo's full-size pixels) are always mapped on their own, so freeing them returns
// them at once. Call once at start.
void configure();
// Hands the free pages of the C library's heaps back to the system, on a worker, at most once a
// second (calls in between are folded into one). After a cache has let go of many images.
void giveBackFreedPages();

}  // namespace ProcessMemory
