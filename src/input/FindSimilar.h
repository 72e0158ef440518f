#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

#include <functional>

class PhotoStore;
struct PhotoItem;

// "Find similar photos": asks the image-embedding search for the photo's nearest neighbours off
// the main thread, then selects the matching entries of the open folder together with the photo and
// shows only the selection.
namespace FindSimilar {

// Nearest images to an image file in the index of `folder` (the open folder): (path, score)
// pairs, the image itself excluded, at most k. Empty when the image has no embedding or the index
// holds nothing to compare with. Called off the main thread, so it must be safe from any thread.
using SimilarImageSearch =
    std::function<QList<QPair<QString, float>>(const QString& folder, const QString& imagePath, int k)>;

inline constexpr int resultCount = 50;

// The embeddings area installs its search and its availability here; until then the search
// finds nothing and the menu leaves the command out. Main thread.
void setSearch(SimilarImageSearch search);
void setAvailability(std::function<bool()> available);
bool isAvailable();
// Whether the open folder's index is being made (asked when a search found nothing).
void setIndexing(std::function<bool()> indexing);

// Starts the search for `photo` and returns at once; the store changes later on the main thread.
// A result for a photo that is no longer in the list, or for a search that a newer one replaced,
// changes nothing.
void findSimilar(const PhotoItem& photo, PhotoStore& store);

// The empty result: no index while the aggressive cache is off; one being made; or nothing in it
// to compare with.
QString noIndexToast();
QString indexingToast();
QString nothingToCompareToast();
QString foundToast(int resultCount);

} // namespace FindSimilar
