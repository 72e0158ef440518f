#pragma once

class PhotoStore;
struct KeyHooks;

// Puts the video player into the preview and gives the key map its video keys.
namespace VideoWiring {
void install(KeyHooks& keys, PhotoStore& store);
}
