#pragma once

#include "model/PhotoItem.h"
#include "store/StoreTypes.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Bursts of a photo list by capture time or by file number, and in each the best-ranked share by
// a criterion and a cull intensity. Pure: positions in the list given, nothing changed.
namespace SmartSelectService {

using Config = SmartSelectConfig;

struct BurstGroup {
    int groupIndex = 0;
    QList<int> photoIndices;
    int bestIndex = 0;
};

struct Result {
    QList<BurstGroup> groups;
    QSet<int> selectedIndices;
    int totalGroups = 0;
    int totalPhotosInGroups = 0;
};

QString label(Config::SelectionCriteria criteria);
QString label(Config::CullIntensity intensity);
double keptShare(Config::CullIntensity intensity);

Result detectAndSelect(const QList<PhotoItem>& photos, const Config& config);

// Exposed for tests.
QList<QList<int>> detectBurstGroups(const QList<PhotoItem>& photos, const Config& config);
struct FileNumber {
    QString prefix;
    qint64 number = 0;
};
std::optional<FileNumber> extractFileNumber(const QString& baseName);
QList<int> selectTopByIntensity(const QList<int>& burst, const QList<PhotoItem>& photos, const Config& config);

}  // namespace SmartSelectService
