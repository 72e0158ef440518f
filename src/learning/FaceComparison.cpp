#include "learning/FaceComparison.h"

#include "analysis/AdaFaceService.h"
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
    const bool identify = AdaFaceService::isAvailable();
    for (const Vision::Face& f : *faces) {
        DetectedFace face{f.boundingBox, estimateSmileScore(f), {}};
        if (identify) face.identity = AdaFaceService::embedding(cropFace(out.image, f.boundingBox)).value_or(std::vector<float>{});
        out.faces.append(std::move(face));
    }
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

namespace {

double similarity(const std::vector<float>& a, const std::vector<float>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += double(a[i]) * b[i];
    return sum;
}

// slot[k]: the face of `faces` that goes into row k (of R), -1 for none.
QList<int> slotsByIdentity(const QList<DetectedFace>& reference, const QList<DetectedFace>& faces, int R) {
    struct Pair {
        double score;
        int row, face;
    };
    QList<Pair> pairs;
    for (int k = 0; k < reference.size(); ++k)
        for (int j = 0; j < faces.size(); ++j) {
            const double s = similarity(reference[k].identity, faces[j].identity);
            if (s >= minIdentitySimilarity) pairs.append({s, k, j});
        }
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.score > b.score; });
    QList<int> slot(R, -1);
    QList<bool> placed(faces.size(), false);
    for (const Pair& p : pairs)
        if (slot[p.row] < 0 && !placed[p.face]) slot[p.row] = p.face, placed[p.face] = true;
    int free = 0;
    for (int j = 0; j < faces.size(); ++j) {
        if (placed[j]) continue;
        while (free < R && slot[free] >= 0) ++free;
        if (free < R) slot[free] = j;
    }
    return slot;
}

}  // namespace

Rows buildRows(QList<QList<DetectedFace>>& facesPerPhoto) {
    Rows rows;
    int R = 0;
    bool identified = !facesPerPhoto.isEmpty();
    size_t length = 0;
    for (QList<DetectedFace>& list : facesPerPhoto) {
        std::stable_sort(list.begin(), list.end(),
                         [](const DetectedFace& a, const DetectedFace& b) { return a.boundingBox.y() > b.boundingBox.y(); });
        R = std::max(R, int(list.size()));
        for (const DetectedFace& f : list) {
            if (length == 0) length = f.identity.size();
            identified = identified && !f.identity.empty() && f.identity.size() == length;
        }
    }
    rows.byIdentity = identified && R > 0;
    // placement[c][k]: photo c's face in row k.
    QList<QList<int>> placement;
    for (const QList<DetectedFace>& list : facesPerPhoto) {
        if (rows.byIdentity && !placement.isEmpty()) {
            placement.append(slotsByIdentity(facesPerPhoto.first(), list, R));
            continue;
        }
        QList<int> byRank(R, -1);
        for (int k = 0; k < list.size(); ++k) byRank[k] = k;
        placement.append(byRank);
    }
    for (int k = 0; k < R; ++k) {
        QList<int> index;
        QList<double> scores;
        double best = -1;
        int bestColumn = -1;
        for (int c = 0; c < facesPerPhoto.size(); ++c) {
            if (const int j = placement[c][k]; j >= 0) {
                const double s = facesPerPhoto[c][j].smileScore;
                index.append(j);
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
