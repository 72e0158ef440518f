#pragma once

#include "matching/NameIndex.h"
#include "model/PhotoItem.h"

#include <QList>
#include <QString>
#include <QStringList>

// A client's list of chosen file names (pasted from a chat or mail, or read from a text file),
// split into names and paired with the photos of the list: exact base name, then containment,
// then the same frame number, then the nearest name within a few edits. Pure; any thread.
namespace FilenameMatchingService {

struct Match {
    QString filename;   // as passed in
    int photoIndex = 0; // position in the photos passed in
    friend bool operator==(const Match&, const Match&) = default;
};

struct MatchResult {
    QList<Match> matched;     // in input order
    QStringList unmatched;    // in input order
};

// Separators ",;|" and line breaks; trims spaces and quotes; a lone piece splits at spaces; one
// known image extension is dropped from each name.
QStringList parseFilenames(const QString& text);

// `fuzzyThreshold` < 1 turns the edit-distance phase off. A cancelled call stops early.
MatchResult match(const QStringList& filenames, const QList<PhotoItem>& photos, int fuzzyThreshold,
                  CancelFlag cancel = nullptr);

}  // namespace FilenameMatchingService
