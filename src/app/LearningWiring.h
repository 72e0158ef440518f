#pragma once

class MainWindow;
class PhotoStore;

// The selection-learning sheets (bursts, taste training, smart select, face comparison) and the
// store's smart-select detector. Main thread, once per window.
namespace LearningWiring {
void install(PhotoStore& store, MainWindow& window);
}
