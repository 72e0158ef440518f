#pragma once

#include <QImage>

#include <memory>
#include <optional>
#include <vector>

class OnnxModel;
struct Tensor;

// Identity embeddings of cropped faces from the face-recognition model "AdaFaceR18" (see
// resources/models/README.md): up to 512 values of unit length. Thread-safe.
namespace AdaFaceService {

// The model's file is present (nothing is loaded).
bool isAvailable();
std::shared_ptr<OnnxModel> loadModel();

// The embedding of one face crop of any size (stretched to 112 x 112); nothing when the model
// is missing or any step fails.
std::optional<std::vector<float>> embedding(const QImage& faceCrop);

// The first min(count, 512) values of an output, L2-normalised (zeros stay zeros).
std::vector<float> extractAndNormalize(const Tensor& output);

}  // namespace AdaFaceService
