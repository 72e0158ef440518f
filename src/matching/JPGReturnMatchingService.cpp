#include "matching/JPGReturnMatchingService.h"

#include "matching/FolderListing.h"

namespace JPGReturnMatchingService {

QStringList scanJPGs(const QString& folder) {
    return FolderListing::imageFiles(folder);
}

MatchResult match(const QStringList& returnedJPGs, const QList<PhotoItem>& photos, int fuzzyThreshold,
                  CancelFlag cancel) {
    MatchResult result;
    NameIndex index(photos);
    QSet<int> used;
    for (const QString& url : returnedJPGs) {
        if (isCancelled(cancel)) break;
        const NameIndex::Query q = index.prepare(MatchText::fileKey(url));
        std::optional<int> found;
        MatchType type = MatchType::exact;
        if ((found = index.exact(q, used))) {
            type = MatchType::exact;
        } else if ((found = index.containment(q, used))) {
            type = MatchType::fuzzy;
        } else if ((found = index.firstPhotoWithNumbers(q, used))) {
            type = MatchType::numberPattern;
        } else if ((found = index.nearest(q, used, fuzzyThreshold))) {
            type = MatchType::fuzzy;
        }
        if (found) {
            used.insert(*found);
            result.matched.append({url, *found, type});
        } else {
            result.unmatched.append(url);
        }
    }
    return result;
}

}  // namespace JPGReturnMatchingService
