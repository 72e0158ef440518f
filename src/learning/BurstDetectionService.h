#pragma once

#include "model/PhotoItem.h"

#include <QList>

struct BurstDetectionConfig {
    double timeWindowSeconds = 5.0;  // largest gap between neighbouring shots
    float minSimilarity = 0.88f;     // least likeness of a shot to its burst's first shot
    int minGroupSize = 2;
};

// Bursts of a photo list: runs of shots close in capture time whose embeddings stay like the
// burst's first shot. Photos without embeddings are grouped by time alone. No image is read.
namespace BurstDetectionService {

// Capture time: the EXIF date (read with the folder scan or later), else the file's modification time.
QDateTime captureTime(const PhotoItem& photo);

QList<QList<PhotoItem>> detect(const QList<PhotoItem>& photos, const BurstDetectionConfig& config);

}  // namespace BurstDetectionService
