#pragma once

class PhotoStore;
class ProgressStackOverlay;

// Gives the window's progress overlay the file operations' panels for every kind it stacks
// (transfer window, export, file move, image analysis, memory-card backup, client upload) and
// feeds it the state of the jobs that live outside the store.
namespace ProgressPanelWiring {

void install(ProgressStackOverlay& overlay, PhotoStore& store);

}  // namespace ProgressPanelWiring
