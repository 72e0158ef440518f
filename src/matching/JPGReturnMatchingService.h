#pragma once

#include "matching/NameIndex.h"
#include "model/PhotoItem.h"

#include <QList>
#include <QString>
#include <QStringList>

// JPG copies a client sent back, often renamed, paired with the photos of the list by their
// names: exact base name, containment, the same frame number, or a name a few edits away.
// Pure apart from the folder listing; any thread.
namespace JPGReturnMatchingService {

enum class MatchType { exact, fuzzy, numberPattern };

struct Match {
    QString jpgURL;
    int photoIndex = 0;
    MatchType matchType = MatchType::exact;
    friend bool operator==(const Match&, const Match&) = default;
};

struct MatchResult {
    QList<Match> matched;
    QStringList unmatched;
};

// The JPEG and other image files directly inside `folder` (no RAW, no hidden entries, no
// sub-folders), sorted by name. Empty when the folder cannot be read.
QStringList scanJPGs(const QString& folder);

MatchResult match(const QStringList& returnedJPGs, const QList<PhotoItem>& photos, int fuzzyThreshold,
                  CancelFlag cancel = nullptr);

}  // namespace JPGReturnMatchingService
