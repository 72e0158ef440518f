#include "viewer-tools/TouchBarProvider.h"

#include "platform/WorkQueue.h"
#include "selection/RatingOperations.h"
#include "store/PhotoStore.h"
#include "thumbnails/ImageOrientation.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailSources.h"

namespace {

std::optional<PhotoItem> focused(const QPointer<PhotoStore>& store) {
    return store ? store->selectedPhoto() : std::nullopt;
}

}  // namespace

TouchBarProvider::Bar TouchBarProvider::makeTouchBar() const {
    return Bar{QLatin1String(customizationIdentifier)};
}

std::optional<TouchBarProvider::Item> TouchBarProvider::makeItem(const QString& identifier) const {
    if (identifier == QLatin1String(photoThumbnail)) return makeThumbnailItem();
    if (identifier == QLatin1String(starRating)) return makeStarRatingItem();
    if (identifier == QLatin1String(navigation)) return makeNavigationItem();
    if (identifier == QLatin1String(spacePick)) return makeSpacePickItem();
    return std::nullopt;
}

TouchBarProvider::Item TouchBarProvider::makeThumbnailItem() const {
    Item item{QLatin1String(photoThumbnail), {}, std::make_shared<Thumbnail>()};
    const std::optional<PhotoItem> photo = focused(store_);
    if (!photo) return item;
    const QImage cached = ThumbnailCache::shared().get(photo->jpgURL);
    if (!cached.isNull()) {
        item.thumbnail->image = cached;
        item.thumbnail->symbol.clear();
        return item;
    }
    // Only the file's own small preview is read (never a full decode), and nothing is cached.
    std::weak_ptr<Thumbnail> target = item.thumbnail;
    const QString path = photo->jpgURL;
    ConcurrentQueue::global(Qos::utility).async([target, path] {
        const ThumbnailSources::Preview preview = ThumbnailSources::embeddedPreview(path, 100, 0);
        if (preview.image.isNull()) return;
        QImage image = ImageOrientation::applyExif(preview.image, preview.facts.orientation);
        if (std::max(image.width(), image.height()) > 100)
            image = image.scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        MainQueue::async([target, image] {
            if (const auto t = target.lock()) {
                t->image = image;
                t->symbol.clear();
            }
        });
    });
    return item;
}

TouchBarProvider::Item TouchBarProvider::makeStarRatingItem() const {
    Item item{QLatin1String(starRating), {}, nullptr};
    const std::optional<PhotoItem> photo = focused(store_);
    const int rating = photo ? photo->rating : 0;
    for (int i = 1; i <= 5; ++i)
        item.buttons << Button{i <= rating ? QStringLiteral("star.fill") : QStringLiteral("star"),
                               QStringLiteral("starRatingTapped:"), i,
                               i <= rating ? QStringLiteral("yellow") : QString()};
    return item;
}

TouchBarProvider::Item TouchBarProvider::makeNavigationItem() const {
    Item item{QLatin1String(navigation), {}, nullptr};
    item.buttons << Button{QStringLiteral("chevron.left"), QStringLiteral("navigatePrevious"), 0, {}}
                 << Button{QStringLiteral("chevron.right"), QStringLiteral("navigateNext"), 0, {}};
    return item;
}

TouchBarProvider::Item TouchBarProvider::makeSpacePickItem() const {
    Item item{QLatin1String(spacePick), {}, nullptr};
    const std::optional<PhotoItem> photo = focused(store_);
    const bool picked = photo && photo->isSpacePicked;
    item.buttons << Button{picked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("checkmark.circle"),
                           QStringLiteral("toggleSpacePick"), 0,
                           picked ? QStringLiteral("red") : QString()};
    return item;
}

void TouchBarProvider::starRatingTapped(int tag) {
    if (!store_) return;
    if (store_->selectedPhotoIDs->size() >= 2) {
        RatingOperations::setRatingForSelected(*store_, tag);
    } else if (const auto id = store_->selectedPhotoID()) {
        RatingOperations::setRating(*store_, tag, *id);
    }
}

void TouchBarProvider::navigatePrevious() {
    if (store_) store_->moveSelection(-1, false, false);
}

void TouchBarProvider::navigateNext() {
    if (store_) store_->moveSelection(1, false, false);
}

void TouchBarProvider::toggleSpacePick() {
    if (!store_) return;
    if (store_->selectedPhotoIDs->size() >= 2) {
        RatingOperations::toggleSpacePickForSelected(*store_);
    } else if (const auto id = store_->selectedPhotoID()) {
        RatingOperations::toggleSpacePick(*store_, *id);
    }
}
