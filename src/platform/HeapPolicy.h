#pragma once

// How the process's heap gives memory back. Decoders on many threads (video above all) allocate
// and free frame-sized blocks; with the C library's adaptive threshold those land in per-thread
// arenas and stay resident after they are freed, so the resident size climbs with every clip or
// large picture opened. Blocks of a megabyte and more are mapped on their own instead and go back
// to the system the moment they are freed.
namespace HeapPolicy {

inline constexpr int largeBlockBytes = 1 << 20;

// Once, at start, before the workers run. Safe to call again.
void returnLargeBlocksToSystem();

}  // namespace HeapPolicy
