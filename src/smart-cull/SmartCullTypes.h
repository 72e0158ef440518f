#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

// The kinds of shoot the smart cull knows, with the numbers each one tunes, and the values its
// stages hand on: one analysed photo, the clusters of likeness and the time groups of a run.
enum class CullGenre { general, wedding, sports, event, portrait, landscape, lookbook };

namespace CullGenres {
// In the order the sheet shows them.
QList<CullGenre> all();
QString rawValue(CullGenre genre);
// Seconds of pause that start a new time group.
double timeGap(CullGenre genre);
// Likeness threshold when a time group gives too few distances to sample.
float defaultThreshold(CullGenre genre);
// Where in the sampled distances the automatic threshold lies.
double thresholdPercentile(CullGenre genre);
double qualityWeight(CullGenre genre);
bool checksClosedEyes(CullGenre genre);
// Clothing colours and the person alone take part in the comparison.
bool isClothingAware(CullGenre genre);
// Name of the tile's icon.
QString iconName(CullGenre genre);
}  // namespace CullGenres

// One analysed photo.
struct FeatureVector {
    QUuid photoID;
    QString url;                                     // the primary file
    std::optional<std::vector<float>> featurePrint;  // likeness descriptor (Vision::featurePrint)
    double qualityScore = 0;                         // genre weight x sharpness
    bool isBlurry = false;                           // sharpness below 8
    bool hasClosedEyes = false;
    double sharpness = 0;                            // 0...100
    std::vector<float> colorSignature;               // six values in lookbook shoots, else empty
};

struct PhotoCluster {
    QUuid id = QUuid::createUuid();
    QList<QUuid> photoIDs;            // the first is the seed
    std::optional<QUuid> bestPhotoID; // the A-cut
    float similarity = 1.0f;          // 0...1; 1 for a single photo
};

struct PhotoGroup {
    QUuid id = QUuid::createUuid();
    QString name;                     // "그룹 <n>"
    QList<PhotoCluster> clusters;
    std::optional<std::pair<QDateTime, QDateTime>> timeRange;
};
