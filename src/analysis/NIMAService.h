#pragma once

#include "model/PhotoItem.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class OnnxModel;

// One aesthetic score per photo from two image-assessment models of the NIMA kind, "NIMAAesthetic"
// and "NIMATechnical" (see resources/models/README.md): each predicts the probabilities of the
// scores 1 to 10, and a photo's value is 0.6 x the aesthetic mean + 0.4 x the technical mean (the
// aesthetic mean alone without the technical model). Without the aesthetic model nothing is
// scored. Thread-safe.
namespace NIMAService {

// The aesthetic model's file is present (nothing is loaded).
bool isAvailable();
std::shared_ptr<OnnxModel> loadModel();
std::shared_ptr<OnnxModel> loadTechnicalModel();

// Mean of the predicted distribution; nothing when the model is missing or gives no output.
std::optional<double> score(const QImage& image);
std::optional<double> technicalScore(const QImage& image);
// Σ (i + 1) x values[i] over the first ten values.
double meanScore(const std::vector<float>& values);

// Scores the photos on every core (folder rows skipped). `cancelCheck` is asked per photo;
// `progress` gets how many photos have been visited and how many will be, on the worker that
// visited the last one (MainQueue::progressOnMain takes the counts to the main thread). Blocks.
QHash<QUuid, double> scoreBatch(const QList<PhotoItem>& photos, const std::function<bool()>& cancelCheck,
                                const std::function<void(int, int)>& progress);

}  // namespace NIMAService
