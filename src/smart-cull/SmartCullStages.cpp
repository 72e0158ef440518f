#include "smart-cull/SmartCullStages.h"

#include "analysis/ImageAnalysisService.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace CullGenres {

namespace {
struct Traits {
    CullGenre genre;
    const char* raw;
    double gap;
    float threshold;
    double percentile;
    double weight;
    bool eyes;
    bool clothing;
    const char* icon;
};
// Same order as the enumeration.
constexpr Traits table[] = {
    {CullGenre::general, "일반", 300, 0.38f, 0.20, 1.0, false, false, "camera"},
    {CullGenre::wedding, "웨딩", 600, 0.55f, 0.30, 0.8, true, false, "heart"},
    {CullGenre::sports, "스포츠", 30, 0.30f, 0.10, 1.5, false, false, "figure.run"},
    {CullGenre::event, "행사/컨퍼런스", 300, 0.40f, 0.25, 0.9, false, false, "person.3"},
    {CullGenre::portrait, "인물", 120, 0.40f, 0.20, 0.7, true, false, "person"},
    {CullGenre::landscape, "풍경", 600, 0.60f, 0.35, 1.2, false, false, "mountain.2"},
    {CullGenre::lookbook, "쇼핑몰/룩북", 90, 0.55f, 0.25, 1.3, true, true, "tshirt"},
};
const Traits& of(CullGenre g) { return table[int(g)]; }
}  // namespace

QList<CullGenre> all() {
    QList<CullGenre> out;
    for (const Traits& t : table) out.append(t.genre);
    return out;
}
QString rawValue(CullGenre g) { return QString::fromUtf8(of(g).raw); }
double timeGap(CullGenre g) { return of(g).gap; }
float defaultThreshold(CullGenre g) { return of(g).threshold; }
double thresholdPercentile(CullGenre g) { return of(g).percentile; }
double qualityWeight(CullGenre g) { return of(g).weight; }
bool checksClosedEyes(CullGenre g) { return of(g).eyes; }
bool isClothingAware(CullGenre g) { return of(g).clothing; }
QString iconName(CullGenre g) { return QString::fromLatin1(of(g).icon); }

}  // namespace CullGenres

namespace SmartCullStages {

namespace {
constexpr int maxClusterSize = 30;
constexpr int referenceWindow = 10;
constexpr int maxSamples = 100;
}  // namespace

QImage loadImage(const PhotoItem& photo, int maxSize) {
    QImage image = ImageAnalysisService::loadCGImage(photo.jpgURL, maxSize);
    if (image.isNull() && photo.rawURL && *photo.rawURL != photo.jpgURL)
        image = ImageAnalysisService::loadCGImage(*photo.rawURL, maxSize);
    return image;
}

double quickQualityScore(const QImage& image) {
    const int w = image.width(), h = image.height();
    if (w < 11 || h < 11) return 0;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull()) return 0;
    const qint64 area = qint64(w) * h;
    const qint64 k = area >= 10000 ? area / 10000 : 1;
    const int step = std::max(1, int(std::sqrt(double(k))));
    double sum = 0, squares = 0;
    qint64 count = 0;
    for (int y = 1; y < h - 1; y += step) {
        const uchar* up = grey.constScanLine(y - 1);
        const uchar* row = grey.constScanLine(y);
        const uchar* down = grey.constScanLine(y + 1);
        for (int x = 1; x < w - 1; x += step) {
            const double a = std::abs(4.0 * row[x] - row[x + 1] - up[x] - down[x] - row[x - 1]);
            sum += a;
            squares += a * a;
            ++count;
        }
    }
    if (count == 0) return 0;
    const double mean = sum / double(count);
    return std::clamp((squares / double(count) - mean * mean) / 10.0, 0.0, 100.0);
}

double eyeOpenRatio(const Vision::LandmarkRegion& eye) {
    const QList<QPointF>& pts = eye.normalizedPoints;
    if (pts.size() < 6) return 1.0;
    double minX = pts[0].x(), maxX = minX, minY = pts[0].y(), maxY = minY;
    for (const QPointF& p : pts) {
        minX = std::min(minX, p.x());
        maxX = std::max(maxX, p.x());
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    return maxX - minX > 0 ? (maxY - minY) / (maxX - minX) : 1.0;
}

bool hasClosedEyes(const QList<Vision::Face>& faces) {
    for (const Vision::Face& f : faces) {
        if (!f.landmarks || !f.landmarks->leftEye || !f.landmarks->rightEye) continue;
        if (eyeOpenRatio(*f.landmarks->leftEye) < 0.15 && eyeOpenRatio(*f.landmarks->rightEye) < 0.15) return true;
    }
    return false;
}

bool detectClosedEyes(const QImage& image) {
    const std::optional<QList<Vision::Face>> faces = Vision::detectFaceLandmarks(image);
    return faces && hasClosedEyes(*faces);
}

std::optional<QImage> usablePersonMask(const QImage& image) {
    std::optional<QImage> mask = Vision::personMask(image);
    if (!mask || mask->isNull()) return std::nullopt;
    const QImage grey = mask->convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            if (row[x] >= 128) return grey;
    }
    return std::nullopt;
}

std::vector<float> clothingColorSignature(const QImage& image, const std::optional<QImage>& mask) {
    const int w = image.width(), h = image.height();
    if (image.isNull()) return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const QImage m = mask ? mask->convertToFormat(QImage::Format_Grayscale8) : QImage();
    const int mw = m.width(), mh = m.height();
    double upper[3] = {0, 0, 0}, lower[3] = {0, 0, 0};
    qint64 upperCount = 0, lowerCount = 0;
    if (w >= 6) {
        const int x0 = w / 2 - w / 6, columns = 2 * (w / 6);
        for (int y = 0; y < h; ++y) {
            const double r = double(y) / h;
            const bool inUpper = r > 0.25 && r < 0.5, inLower = r > 0.5 && r < 0.75;
            if (!inUpper && !inLower) continue;
            const uchar* row = rgb.constScanLine(y);
            const uchar* mrow = m.isNull() ? nullptr : m.constScanLine(int(qint64(y) * mh / h));
            for (int x = x0; x < x0 + columns; ++x) {
                if (mrow && mrow[qint64(x) * mw / w] < 128) continue;
                double* sums = inUpper ? upper : lower;
                for (int c = 0; c < 3; ++c) sums[c] += row[3 * x + c];
                ++(inUpper ? upperCount : lowerCount);
            }
        }
    }
    std::vector<float> out(6, 0.f);
    if (upperCount == 0) return out;
    for (int c = 0; c < 3; ++c) out[size_t(c)] = float(upper[c] / double(upperCount) / 255.0);
    if (lowerCount > 0)
        for (int c = 0; c < 3; ++c) out[size_t(3 + c)] = float(lower[c] / double(lowerCount) / 255.0);
    return out;
}

QImage personRegion(const QImage& image, const QImage& mask) {
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    const QImage m = mask.convertToFormat(QImage::Format_Grayscale8)
                         .scaled(out.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        const uchar* mrow = m.constScanLine(y);
        for (int x = 0; x < out.width(); ++x) {
            const int a = mrow[x];
            row[x] = qRgb(qRed(row[x]) * a / 255, qGreen(row[x]) * a / 255, qBlue(row[x]) * a / 255);
        }
    }
    return out;
}

QList<QList<PhotoItem>> groupByTime(const QList<PhotoItem>& photos, double gap) {
    QList<std::pair<QDateTime, PhotoItem>> dated;
    dated.reserve(photos.size());
    for (const PhotoItem& p : photos) dated.append(std::make_pair(p.fileModDate, p));
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QList<PhotoItem>> groups;
    QDateTime last;
    for (const auto& [time, photo] : dated) {
        if (groups.isEmpty() || double(last.msecsTo(time)) / 1000.0 > gap) groups.append(QList<PhotoItem>());
        groups.last().append(photo);
        last = time;
    }
    return groups;
}

std::optional<float> distance(const FeatureVector& a, const FeatureVector& b) {
    if (!a.featurePrint || !b.featurePrint) return std::nullopt;
    return Vision::featurePrintDistance(*a.featurePrint, *b.featurePrint);
}

float calculateAutoThreshold(const QList<FeatureVector>& vectors, CullGenre genre) {
    const qsizetype n = vectors.size();
    if (n < 2) return CullGenres::defaultThreshold(genre);
    const qint64 samples = std::min<qint64>(qint64(n) * (n - 1) / 2, maxSamples);
    QRandomGenerator& rng = *QRandomGenerator::global();
    std::vector<float> distances;
    for (qint64 s = 0; s < samples; ++s) {
        const qsizetype a = qsizetype(rng.bounded(quint64(n)));
        qsizetype b = qsizetype(rng.bounded(quint64(n)));
        while (b == a) b = qsizetype(rng.bounded(quint64(n)));
        if (const std::optional<float> d = distance(vectors[a], vectors[b])) distances.push_back(*d);
    }
    if (distances.empty()) return CullGenres::defaultThreshold(genre);
    std::sort(distances.begin(), distances.end());
    const size_t k = std::min(distances.size() - 1,
                              size_t(CullGenres::thresholdPercentile(genre) * double(distances.size())));
    return distances[k];
}

QList<PhotoCluster> clusterBySimilarity(const QList<FeatureVector>& vectors, float threshold) {
    QList<PhotoCluster> clusters;
    if (vectors.isEmpty()) return clusters;
    QList<const FeatureVector*> ordered;
    for (const FeatureVector& v : vectors) ordered.append(&v);
    // Plain code-point order of the file names: IMG_10 before IMG_9.
    std::stable_sort(ordered.begin(), ordered.end(), [](const FeatureVector* a, const FeatureVector* b) {
        const QString na = QFileInfo(a->url).fileName(), nb = QFileInfo(b->url).fileName();
        return std::lexicographical_compare(na.cbegin(), na.cend(), nb.cbegin(), nb.cend(),
                                            [](QChar x, QChar y) { return x.unicode() < y.unicode(); });
    });
    QSet<QUuid> assigned;
    for (const FeatureVector* seed : ordered) {
        if (assigned.contains(seed->photoID) || !seed->featurePrint) continue;
        PhotoCluster cluster;
        cluster.photoIDs = {seed->photoID};
        QList<const FeatureVector*> references{seed};
        assigned.insert(seed->photoID);
        int added = 0;
        double closeness = 0;
        for (const FeatureVector* candidate : ordered) {
            if (assigned.contains(candidate->photoID) || !candidate->featurePrint) continue;
            double total = 0;
            bool comparable = true;
            for (const FeatureVector* r : references) {
                const std::optional<float> d = distance(*r, *candidate);
                // A distance that cannot be computed is no match.
                if (!d) {
                    comparable = false;
                    break;
                }
                total += *d;
            }
            if (!comparable) continue;
            double d = total / double(references.size());
            if (!seed->colorSignature.empty() && seed->colorSignature.size() == candidate->colorSignature.size()) {
                double sq = 0;
                for (size_t i = 0; i < seed->colorSignature.size(); ++i) {
                    const double e = double(seed->colorSignature[i]) - candidate->colorSignature[i];
                    sq += e * e;
                }
                d = 0.4 * d + 0.6 * std::sqrt(sq);
            }
            if (d < threshold) {
                cluster.photoIDs.append(candidate->photoID);
                references.append(candidate);
                assigned.insert(candidate->photoID);
                ++added;
                closeness += 1.0 - d / threshold;
                if (references.size() > referenceWindow) references.removeFirst();
            }
        }
        cluster.similarity = added >= 1 ? float(closeness / added) : 1.0f;
        clusters.append(cluster);
    }
    return clusters;
}

QList<PhotoCluster> mergeSimilarClusters(QList<PhotoCluster> clusters, const QList<FeatureVector>& vectors,
                                         float mergeThreshold) {
    if (clusters.size() < 2) return clusters;
    auto representative = [&](const PhotoCluster& c) -> const FeatureVector* {
        for (const FeatureVector& v : vectors)
            if (v.photoID == c.photoIDs.value(0)) return v.featurePrint ? &v : nullptr;
        return nullptr;
    };
    bool merged = true;
    while (merged) {
        merged = false;
        for (qsizetype i = 0; i < clusters.size(); ++i) {
            for (qsizetype j = i + 1; j < clusters.size();) {
                const FeatureVector* a = representative(clusters[i]);
                const FeatureVector* b = representative(clusters[j]);
                const std::optional<float> d = a && b ? distance(*a, *b) : std::nullopt;
                if (d && *d < mergeThreshold) {
                    clusters[i].photoIDs += clusters[j].photoIDs;
                    clusters[i].similarity = (clusters[i].similarity + clusters[j].similarity) * 0.5f;
                    clusters.removeAt(j);
                    merged = true;
                } else {
                    ++j;
                }
            }
        }
    }
    return clusters;
}

QList<PhotoCluster> splitLargeClusters(const QList<PhotoCluster>& clusters, const QList<FeatureVector>& vectors,
                                       float threshold) {
    auto vectorsOf = [&](const PhotoCluster& c) {
        const QSet<QUuid> members(c.photoIDs.cbegin(), c.photoIDs.cend());
        QList<FeatureVector> out;
        for (const FeatureVector& v : vectors)
            if (members.contains(v.photoID)) out.append(v);
        return out;
    };
    QList<PhotoCluster> out;
    for (const PhotoCluster& c : clusters) {
        if (c.photoIDs.size() <= maxClusterSize) {
            out.append(c);
            continue;
        }
        for (const PhotoCluster& part : clusterBySimilarity(vectorsOf(c), threshold * 0.6f)) {
            if (part.photoIDs.size() <= maxClusterSize)
                out.append(part);
            else
                out += clusterBySimilarity(vectorsOf(part), threshold * 0.6f * 0.7f);
        }
    }
    return out;
}

QList<PhotoCluster> clustersOfTimeGroup(const QList<FeatureVector>& groupVectors, CullGenre genre) {
    const float t = calculateAutoThreshold(groupVectors, genre);
    QList<PhotoCluster> clusters = clusterBySimilarity(groupVectors, t);
    if (CullGenres::isClothingAware(genre)) clusters = mergeSimilarClusters(clusters, groupVectors, t * 1.3f);
    return splitLargeClusters(clusters, groupVectors, t);
}

std::optional<std::pair<QDateTime, QDateTime>> timeRange(const QList<PhotoItem>& photos) {
    if (photos.isEmpty()) return std::nullopt;
    QDateTime first = photos.first().fileModDate, last = first;
    for (const PhotoItem& p : photos) {
        const QDateTime t = p.fileModDate;
        first = std::min(first, t);
        last = std::max(last, t);
    }
    return std::make_pair(first, last);
}

std::optional<QUuid> chooseACut(const PhotoCluster& cluster, const QHash<QUuid, FeatureVector>& byID) {
    std::optional<QUuid> best;
    double bestScore = -1;
    for (const QUuid& id : cluster.photoIDs) {
        const auto v = byID.constFind(id);
        if (v == byID.constEnd()) continue;
        double score = v->qualityScore;
        if (v->isBlurry) score -= 50;
        if (v->hasClosedEyes) score -= 40;
        if (score > bestScore) {
            best = id;
            bestScore = score;
        }
    }
    return best;
}

namespace {
QHash<QUuid, FeatureVector> indexByID(const QList<FeatureVector>& vectors) {
    QHash<QUuid, FeatureVector> byID;
    // The first vector of an id counts.
    for (const FeatureVector& v : vectors)
        if (!byID.contains(v.photoID)) byID.insert(v.photoID, v);
    return byID;
}
}  // namespace

void chooseACuts(QList<PhotoGroup>& groups, const QList<FeatureVector>& vectors) {
    const QHash<QUuid, FeatureVector> byID = indexByID(vectors);
    for (PhotoGroup& g : groups)
        for (PhotoCluster& c : g.clusters) c.bestPhotoID = chooseACut(c, byID);
}

QHash<QUuid, RatingOperations::Mark> planMarks(const QList<PhotoGroup>& groups, const QList<FeatureVector>& vectors,
                                               const std::function<std::optional<int>(const QUuid&)>& currentRating) {
    const QHash<QUuid, FeatureVector> byID = indexByID(vectors);
    QHash<QUuid, RatingOperations::Mark> marks;
    for (const PhotoGroup& g : groups) {
        for (const PhotoCluster& c : g.clusters) {
            if (c.bestPhotoID && currentRating(*c.bestPhotoID))
                marks.insert(*c.bestPhotoID, {5, ColorLabel::green});
            for (const QUuid& id : c.photoIDs) {
                if (c.bestPhotoID && id == *c.bestPhotoID) continue;
                const std::optional<int> rating = currentRating(id);
                if (!rating) continue;
                const auto v = byID.constFind(id);
                if (v != byID.constEnd() && (v->isBlurry || v->hasClosedEyes))
                    marks.insert(id, {1, ColorLabel::red});
                else if (*rating == 0)
                    marks.insert(id, {3, std::nullopt});
            }
        }
    }
    return marks;
}

QString estimateText(int count) {
    if (count <= 100) return QStringLiteral("~10초");
    if (count <= 500) return QStringLiteral("~30초");
    if (count <= 2000) return QStringLiteral("~2분");
    return QStringLiteral("~5분");
}

QString remainingText(double seconds) {
    if (!(seconds > 0)) return QStringLiteral("0초");
    if (seconds >= 60)
        return QStringLiteral("%1분 %2초").arg(qint64(seconds / 60)).arg(qint64(std::fmod(seconds, 60.0)));
    return QStringLiteral("%1초").arg(qint64(seconds));
}

}  // namespace SmartCullStages
