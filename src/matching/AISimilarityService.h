#pragma once

#include "matching/NameIndex.h"
#include "model/PhotoItem.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Photos a client sent back through a messenger (recompressed, renamed, often stripped of their
// metadata) paired with the photos of the list by picture content (a 64-bit average hash of an
// 8 x 8 grey thumbnail) and, where both carry it, by capture time. No learned model.
namespace AISimilarityService {

struct SimilarityMatch {
    int matchedPhotoIndex = 0;
    double similarity = 0;  // above 0, at most 1
};

struct MatchResult {
    QList<SimilarityMatch> matched;
    QStringList unmatched;
};

// What is known of one image: its hash (none when no thumbnail could be read) and capture time.
struct Fingerprint {
    std::optional<quint64> hash;
    std::optional<QDateTime> taken;
};

// The JPEG and other image files directly inside `folder`, as the returned-JPG listing.
QStringList scanImages(const QString& folder);

// Bit j is set when pixel j (row by row) of the 8 x 8 grey thumbnail is above the mean; a uniform
// picture hashes to 0. None when the file gives no picture (videos and unknown kinds included).
std::optional<quint64> computePHash(const QString& url);
// The hash of a picture already in memory (any size; stretched to 8 x 8).
quint64 hashOfImage(const QImage& image);
// EXIF DateTimeOriginal as written (whole seconds, local time; sub-seconds and zone offset are
// not read); none when missing or unreadable.
std::optional<QDateTime> extractEXIFDate(const QString& url);
Fingerprint fingerprint(const QString& url);

// Score of a client picture against a folder picture: hash similarity (1 - differing bits / 64)
// plus 0.15 under 2 s apart or 0.05 under 60 s, capped at 1; 0 when either hash is missing.
struct Score {
    double value = 0;
};
Score score(const Fingerprint& client, const Fingerprint& folder);

// Fingerprints of many files on all cores; `progress(done, total)` from the worker threads.
// Files after a cancel keep empty fingerprints.
using Progress = std::function<void(int done, int total)>;
QList<Fingerprint> fingerprints(const QStringList& urls, const Progress& progress = {}, CancelFlag cancel = nullptr);

// `progress` is called with (i + 1, n) before client photo i is scored; `hashProgress` while the
// pictures are read (folder photos first, then the client's).
MatchResult match(const QStringList& clientPhotos, const QList<PhotoItem>& photos, double similarityThreshold,
                  const Progress& progress = {}, const Progress& hashProgress = {}, CancelFlag cancel = nullptr);

// Scoring only, on fingerprints already made (positions of `folder` index `photos`).
MatchResult matchFingerprints(const QStringList& clientPhotos, const QList<Fingerprint>& client,
                              const QList<QPair<int, Fingerprint>>& folder, double similarityThreshold,
                              const Progress& progress = {}, CancelFlag cancel = nullptr);

}  // namespace AISimilarityService
