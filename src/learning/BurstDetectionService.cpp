#include "learning/BurstDetectionService.h"

#include "folders/FolderLoader.h"
#include "learning/LearningEmbeddings.h"

#include <algorithm>

namespace BurstDetectionService {

QDateTime captureTime(const PhotoItem& photo) {
    return photo.captureTime();
}

QList<QList<PhotoItem>> detect(const QList<PhotoItem>& input, const BurstDetectionConfig& config) {
    struct Shot {
        PhotoItem photo;
        QDateTime time;
    };
    // A folder opened a moment ago may not have its capture times yet, and the groups are cut by
    // them: the files' own times can be all one second after a copy from the card.
    QList<PhotoItem> dated = input;
    FolderLoader::fillCaptureDates(dated);
    QList<Shot> shots;
    for (const PhotoItem& p : dated)
        if (!p.isFolder && !p.isParentFolder) shots.append({p, captureTime(p)});
    std::stable_sort(shots.begin(), shots.end(), [](const Shot& a, const Shot& b) { return a.time < b.time; });
    QList<QList<PhotoItem>> out;
    if (shots.size() < 2) return out;

    QList<PhotoItem> current{shots[0].photo};
    QDateTime previous = shots[0].time;
    std::optional<LearningEmbeddings::Vector> anchor = LearningEmbeddings::indexed(shots[0].photo.jpgURL);
    auto close = [&] {
        if (current.size() >= config.minGroupSize) out.append(current);
    };
    for (int i = 1; i < shots.size(); ++i) {
        const Shot& s = shots[i];
        const double gap = double(previous.msecsTo(s.time)) / 1000.0;
        bool split = gap > config.timeWindowSeconds;
        std::optional<LearningEmbeddings::Vector> embedding;
        bool looked = false;
        if (!split && anchor) {
            embedding = LearningEmbeddings::indexed(s.photo.jpgURL);
            looked = true;
            if (embedding) {
                const float similarity = LearningEmbeddings::dot(*anchor, *embedding).value_or(0.0f);
                split = config.minSimilarity > similarity;
            }
        }
        if (split) {
            close();
            current = {s.photo};
            anchor = looked ? embedding : LearningEmbeddings::indexed(s.photo.jpgURL);
        } else {
            current.append(s.photo);
        }
        previous = s.time;
    }
    close();
    return out;
}

}  // namespace BurstDetectionService
