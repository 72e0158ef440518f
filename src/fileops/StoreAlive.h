#pragma once

#include <atomic>
#include <memory>

class QObject;

// A flag that turns false when `owner` (the store) is destroyed. Background work of the file
// operations checks it between files instead of touching the store, which lives on the main
// thread. Obtain it on the main thread; read it from any thread. One flag per owner is kept.
std::shared_ptr<const std::atomic<bool>> storeAliveFlag(QObject& owner);
