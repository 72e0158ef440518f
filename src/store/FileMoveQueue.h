#pragma once

#include <functional>

class PhotoStore;

// Imports and moves share the store's file-move progress fields, so they run one after another:
// a job asked for while another runs waits for it. Main thread.
namespace FileMoveQueue {

// Calls `start` now when no import or move runs on `store`, else once the ones before it have
// ended, in the order asked. `start` is handed `done`, which the job calls on the main thread
// when it has ended (after its last store write).
void enqueue(PhotoStore& store, std::function<void(std::function<void()> done)> start);

}  // namespace FileMoveQueue
