#pragma once

#include "model/PhotoItem.h"
#include "platform/Vision.h"
#include "selection/RatingOperations.h"
#include "smart-cull/SmartCullTypes.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// The steps of a smart-cull run that hold no state: image measures, time groups, likeness
// clusters, the A-cut and the marks a result gives. Pure and thread-safe.
namespace SmartCullStages {

// ---- images --------------------------------------------------------------------------------
// The photo upright, long side at most `maxSize`: its primary file, else its RAW partner's
// preview. Null when neither decodes.
QImage loadImage(const PhotoItem& photo, int maxSize);
// Spread of the absolute Laplacian on a sparse grid (about 10,000 points), 0...100.
double quickQualityScore(const QImage& image);
// Height over width of an eye outline; 1 (open) for fewer than 6 points or no width.
double eyeOpenRatio(const Vision::LandmarkRegion& eye);
// Some face has both eyes under 0.15.
bool hasClosedEyes(const QList<Vision::Face>& faces);
bool detectClosedEyes(const QImage& image);
// The person's mask when one is found and covers any pixel; nothing otherwise.
std::optional<QImage> usablePersonMask(const QImage& image);
// Mean colour (0...1) of the upper and lower body band in the central third of the frame: six
// values. Pixels outside `mask` do not count; without a mask every pixel of the bands counts.
std::vector<float> clothingColorSignature(const QImage& image, const std::optional<QImage>& mask);
// The picture with everything but the masked person black.
QImage personRegion(const QImage& image, const QImage& mask);

// ---- time groups and clusters --------------------------------------------------------------
// Photos by file modification time, cut where a pause is longer than `gap` seconds; equal times keep input
// order.
QList<QList<PhotoItem>> groupByTime(const QList<PhotoItem>& photos, double gap);
// Distance of two photos' descriptors; nothing when either has none or they cannot be compared.
std::optional<float> distance(const FeatureVector& a, const FeatureVector& b);
// The genre's percentile of up to 100 distances between randomly drawn pairs.
float calculateAutoThreshold(const QList<FeatureVector>& vectors, CullGenre genre);
// Greedy clusters, seeds in file-name code-point order, a candidate joining when its mean distance
// to the last (up to) 10 members is under `threshold`.
QList<PhotoCluster> clusterBySimilarity(const QList<FeatureVector>& vectors, float threshold);
// Lookbook: clusters whose seeds look alike become one.
QList<PhotoCluster> mergeSimilarClusters(QList<PhotoCluster> clusters, const QList<FeatureVector>& vectors,
                                         float mergeThreshold);
// Clusters over 30 photos are clustered again at 0.6 x `threshold`, parts still over 30 once more
// at 0.6 x 0.7 x `threshold`; the parts take the place of the cluster they came from.
QList<PhotoCluster> splitLargeClusters(const QList<PhotoCluster>& clusters, const QList<FeatureVector>& vectors,
                                       float threshold);
// All the clustering of one time group: threshold, clusters, the lookbook merge and the split of
// clusters over 30 photos.
QList<PhotoCluster> clustersOfTimeGroup(const QList<FeatureVector>& groupVectors, CullGenre genre);
// The time range of a group: earliest and latest file modification time.
std::optional<std::pair<QDateTime, QDateTime>> timeRange(const QList<PhotoItem>& photos);

// ---- A-cuts and marks ----------------------------------------------------------------------
// The best member by quality, blurry minus 50 and closed eyes minus 40; ties to the earlier.
std::optional<QUuid> chooseACut(const PhotoCluster& cluster, const QHash<QUuid, FeatureVector>& byID);
void chooseACuts(QList<PhotoGroup>& groups, const QList<FeatureVector>& vectors);
// A-cut five stars and green; blurry or closed-eyed members one star and red; other unrated
// members three stars; rated ones keep theirs. `currentRating` gives a listed photo's rating.
QHash<QUuid, RatingOperations::Mark> planMarks(const QList<PhotoGroup>& groups, const QList<FeatureVector>& vectors,
                                               const std::function<std::optional<int>(const QUuid&)>& currentRating);

// ---- texts ---------------------------------------------------------------------------------
// "~10초" up to 100 photos, "~30초" to 500, "~2분" to 2000, "~5분" beyond.
QString estimateText(int count);
// "<m>분 <s>초" from a minute on, else "<s>초".
QString remainingText(double seconds);

}  // namespace SmartCullStages
