#include "learning/FaceComparison.h"

#include "analysis/ImageAnalysisService.h"

#include <algorithm>

namespace FaceComparison {

namespace {

double spanY(const QList<QPointF>& points) {
    double lo = points.first().y(), hi = lo;
    for (const QPointF& p : points) {
        lo = std::min(lo, p.y());
        hi = std::max(hi, p.y());
    }
    return hi - lo;
}

}  // namespace

double estimateSmileScore(const Vision::Face& face) {
    if (!face.landmarks) return 0.3;
    const Vision::FaceLandmarks& lm = *face.landmarks;
    double score = 0.3;
    if (lm.outerLips) {
        const QList<QPointF>& p = lm.outerLips->normalizedPoints;
        if (p.size() < 6) return 0.3;
        double minX = p.first().x(), maxX = minX, minY = p.first().y(), maxY = minY;
        for (const QPointF& q : p) {
            minX = std::min(minX, q.x());
            maxX = std::max(maxX, q.x());
            minY = std::min(minY, q.y());
            maxY = std::max(maxY, q.y());
        }
        // Width in face-box units against the box's own width (1 in those units).
        const double widthRatio = maxX - minX;
        const double opening = maxY - minY;
        const double lift = ((p.first().y() - minY) + (p.last().y() - minY)) / 2;
        if (widthRatio > 0.45) score += 0.2;
        if (opening > 0.05) score += 0.1;
        if (lift > 0.01) score += 0.3;
    }
    if (lm.leftEye && lm.rightEye && lm.leftEye->normalizedPoints.size() >= 4 && lm.rightEye->normalizedPoints.size() >= 4) {
        const double eyes = (spanY(lm.leftEye->normalizedPoints) + spanY(lm.rightEye->normalizedPoints)) / 2;
        if (eyes > 0.04) score += 0.1;
        else if (eyes < 0.015) score -= 0.2;
    }
    return std::clamp(score, 0.0, 1.0);
}

PhotoFaces facesOf(const QString& path) {
    PhotoFaces out;
    out.image = ImageAnalysisService::loadCGImage(path, 1280);
    if (out.image.isNull()) return out;
    // Weak detections (three windows or fewer) are left out, as in the quality analysis.
    const std::optional<QList<Vision::Face>> faces = ImageAnalysisService::loadFaceLandmarks(out.image);
    if (!faces) return out;
    for (const Vision::Face& f : *faces) out.faces.append(DetectedFace{f.boundingBox, estimateSmileScore(f)});
    return out;
}

QImage cropFace(const QImage& image, const QRectF& box) {
    if (image.isNull()) return {};
    const double W = image.width(), H = image.height();
    const double fw = box.width() * W, fh = box.height() * H;
    const double left = std::max(0.0, box.x() * W - 0.3 * fw);
    const double top = std::max(0.0, (1 - box.y() - box.height()) * H - 0.3 * fh);
    const double width = std::min(1.6 * fw, W - left), height = std::min(1.6 * fh, H - top);
    const QRect r{int(left), int(top), int(width), int(height)};
    if (r.width() < 1 || r.height() < 1) return {};
    return image.copy(r);
}

Rows buildRows(QList<QList<DetectedFace>>& facesPerPhoto) {
    Rows rows;
    int R = 0;
    for (QList<DetectedFace>& list : facesPerPhoto) {
        std::stable_sort(list.begin(), list.end(),
                         [](const DetectedFace& a, const DetectedFace& b) { return a.boundingBox.y() > b.boundingBox.y(); });
        R = std::max(R, int(list.size()));
    }
    for (int k = 0; k < R; ++k) {
        QList<int> index;
        QList<double> scores;
        double best = -1;
        int bestColumn = -1;
        for (int c = 0; c < facesPerPhoto.size(); ++c) {
            if (k < facesPerPhoto[c].size()) {
                const double s = facesPerPhoto[c][k].smileScore;
                index.append(k);
                scores.append(s);
                if (s > best) {
                    best = s;
                    bestColumn = c;
                }
            } else {
                index.append(-1);
                scores.append(0);
            }
        }
        rows.faceIndex.append(index);
        rows.smileScores.append(scores);
        rows.bestFaceIndices.append(bestColumn);
    }
    return rows;
}

int overallBestColumn(const QList<QList<double>>& smileScores, int columns) {
    if (columns == 0 || smileScores.isEmpty()) return -1;
    double bestValue = -1;
    int best = -1;
    for (int c = 0; c < columns; ++c) {
        int n = 0;
        double sum = 0;
        for (const QList<double>& row : smileScores)
            if (c < row.size() && row[c] > 0) {
                ++n;
                sum += row[c];
            }
        const double value = (n ? sum / n : 0) + 0.1 * n;
        if (value > bestValue) {
            bestValue = value;
            best = c;
        }
    }
    return bestValue > 0 ? best : -1;
}

}  // namespace FaceComparison
