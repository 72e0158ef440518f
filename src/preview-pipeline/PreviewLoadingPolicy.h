#pragma once

#include <QString>

#include <optional>

struct PhotoItem;
class UserDefaults;

// Which file a photo's preview is decoded from, and the key its decoded stages are cached under.
namespace PreviewLoadingPolicy {

// The item's path with a source tag and a resolution tag appended as path extensions:
//   "<item>.src-self-<ext>"  the source is the item itself ("none" for a missing extension)
//   "<item>.src-raw-<ext>"   the source is a RAW file
//   "<item>.src-<ext>"       any other source ("file" for a missing extension)
// followed by ".orig" for a resolution below 1, else ".r<resolution>". No source given means the
// item itself. Extensions are lower-cased.
QString cacheKey(const QString& itemURL, int resolution, const std::optional<QString>& sourceURL = {});

// The file to decode: the RAW of a RAW entry, the RAW of a JPG+RAW pair when "preferRAWOverJPG"
// is set, else the entry's primary file.
QString previewSourceURL(const PhotoItem& item);
QString previewSourceURL(const PhotoItem& item, bool preferRAWOverJPG);

// "previewMaxResolution" read as the key resolution and long edge of cached previews:
// "original", an empty or non-numeric text, or a number below 1 give resolution 0 and the
// optimal long edge; a whole number n >= 1 gives n and n.
struct PreviewSize {
    int keyResolution = 0;
    int longEdge = 0;
};
PreviewSize previewSizeFromSetting(const std::optional<QString>& setting, int optimalLongEdge);

}  // namespace PreviewLoadingPolicy
