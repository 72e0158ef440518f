#include "selection/RatingsRestore.h"

#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "selection/MarksCarry.h"
#include "selection/RatingsSaver.h"
#include "selection/StoredMarks.h"
#include "selection/XMPService.h"
#include "store/PhotoStore.h"
#include "store/TextCompare.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>

#include <algorithm>
#include <memory>

namespace {

using TextCompare::baseName;

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

std::optional<ColorLabel> storedLabel(const QString& text) {
    if (const auto label = fromRaw<ColorLabel>(text)) return label;
    if (text == QStringLiteral("주황")) return ColorLabel::red;
    return std::nullopt;
}

// Applies one entry's stored marks: a rating of 1 and above (at most 5), a true pick, a label
// text naming a colour ("없음" clears). Nothing stored never clears a mark.
void applyMarks(PhotoItem& photo, const SelectionBackupFile::Marks& marks, const QString& base) {
    if (const auto r = marks.ratings.constFind(base); r != marks.ratings.constEnd() && *r >= 1)
        photo.rating = std::min(*r, 5);
    if (marks.spPicks.value(base, false)) photo.isSpacePicked = true;
    if (const auto l = marks.colorLabels.constFind(base); l != marks.colorLabels.constEnd())
        if (const auto label = storedLabel(*l)) photo.colorLabel = *label;
}

struct Item {
    QUuid id;
    QString url;
    int rating = 0;
    ColorLabel label = ColorLabel::none;
    bool pick = false;
    std::optional<QDateTime> folderSavedAt;  // the folder's last save, when the stores are dated
};

struct Found {
    int rating = 0;
    std::optional<ColorLabel> label;
};

} // namespace

RatingsRestore::RatingsRestore(PhotoStore& store, RatingsSaver* saver, QObject* parent)
    : QObject(parent), store_(&store), saver_(saver) {}

RatingsRestore::~RatingsRestore() {
    queue_.waitForIdle();
}

void RatingsRestore::applySavedRatings() {
    restore(std::nullopt, true);
}

void RatingsRestore::applySavedRatings(const QSet<QUuid>& ids) {
    restore(ids, false);
}

void RatingsRestore::restore(const std::optional<QSet<QUuid>>& only, bool replace) {
    if (!store_) return;
    PhotoStore& store = *store_;
    // A save still writing (the one a load starts with, of the list it replaces) may hold the
    // newest marks of this very folder: restore once it has written them, these entries only.
    if (saver_ && !saver_->isIdle()) {
        QSet<QUuid> ids;
        if (only) ids = *only;
        else
            for (const PhotoItem& p : store.photos.get()) ids.insert(p.id);
        ++passes_;
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(saver_, &RatingsSaver::saveFinished, this, [this, connection, ids, replace] {
            if (saver_ && !saver_->isIdle()) return;
            disconnect(*connection);
            --passes_;
            restore(ids, replace);
        });
        return;
    }
    const quint64 arrivals = MarksCarry::arrivalSequence();
    const StoredMarks::Defaults defaults = StoredMarks::readDefaults(store.defaults());

    // Stage 1: every entry takes the marks of its own folder, read once per folder.
    QHash<QString, StoredMarks::Folder> folders;
    const auto marksOf = [&](const QString& folder) -> const StoredMarks::Folder& {
        auto it = folders.find(folder);
        if (it == folders.end()) it = folders.insert(folder, StoredMarks::forFolder(defaults, folder));
        return *it;
    };
    QSet<QUuid> ids;
    QList<Item> items;
    QHash<QString, QSet<QString>> listed;  // folder -> base names given their stored marks
    store._suppressDidSet = true;
    store.photos.mutate([&](QList<PhotoItem>& list) {
        for (PhotoItem& photo : list) {
            if (only && !only->contains(photo.id)) continue;
            ids.insert(photo.id);
            if (photo.isFolder || photo.isParentFolder) continue;  // folder rows carry no marks
            const StoredMarks::Folder& folder = marksOf(folderOf(photo.jpgURL));
            applyMarks(photo, folder.marks, baseName(photo.displayURL()));
            listed[folderOf(photo.jpgURL)].insert(baseName(photo.displayURL()));
            items.append(Item{photo.id, photo.jpgURL, photo.rating, photo.colorLabel, photo.isSpacePicked,
                              folder.savedAt});
        }
    });
    store._suppressDidSet = false;
    store.invalidateFilterCache();
    // Photos carried into these folders now show the marks they came with.
    for (auto it = listed.cbegin(); it != listed.cend(); ++it) MarksCarry::settleArrivals(it.key(), it.value(), arrivals);
    bool storesDisagree = false;
    for (const StoredMarks::Folder& folder : std::as_const(folders)) storesDisagree = storesDisagree || folder.disagree;

    // Entries still unrated may yet take a rating from their sidecar.
    QSet<QUuid> pending;
    for (const Item& item : std::as_const(items))
        if (item.rating == 0) pending.insert(item.id);
    if (saver_) {
        saver_->noteRestored(ids, replace);
        saver_->noteSidecarsPending(pending);
    }
    if (items.isEmpty()) {
        if (storesDisagree && saver_) saver_->saveRatings();
        return;
    }

    // Stage 2, in the background: the sidecar of every entry, the image's own rating for entries
    // still unrated.
    QPointer<RatingsRestore> self(this);
    ++passes_;
    queue_.async([self, items, pending, storesDisagree] {
        QHash<QUuid, Found> found;
        bool disagree = storesDisagree;
        for (const Item& item : items) {
            const auto sidecar = ExifService::readSidecarMarks(item.url);
            const std::optional<int> star = sidecar ? sidecar->starRating() : std::nullopt;
            // A sidecar the folder's last save is newer than holds nothing the stores lack.
            bool stale = false;
            if (sidecar && item.folderSavedAt) {
                const QDateTime modified = QFileInfo(XMPService::sidecarURL(item.url)).lastModified().toUTC();
                stale = modified < *item.folderSavedAt;
            }
            int rating = item.rating;
            ColorLabel label = item.label;
            if (item.rating == 0 && star && !stale) {
                Found f{*star, std::nullopt};
                if (sidecar->label) f.label = XMPService::colorLabelFromText(*sidecar->label);
                found.insert(item.id, f);
                rating = *star;
                if (f.label && label == ColorLabel::none) label = *f.label;
                // Rated elsewhere after this folder was saved: the stores take it on too.
                if (item.folderSavedAt) disagree = true;
                continue;
            }
            if (item.rating == 0 && !star) {
                if (const auto exif = ExifService::extractExif(item.url); exif && exif->rating && *exif->rating >= 1) {
                    found.insert(item.id, Found{std::min(*exif->rating, 5), std::nullopt});
                    continue;  // the image's own rating needs no sidecar
                }
            }
            if (!StoredMarks::sidecarHolds(sidecar, rating, label, item.pick)) disagree = true;
        }
        MainQueue::async([self, found, pending, disagree] {
            if (!self) return;
            --self->passes_;
            if (!self->store_) return;
            PhotoStore& store = *self->store_;
            // Stage 3: one pass over the list, whatever the number of entries found.
            if (!found.isEmpty()) {
                store._suppressDidSet = true;
                store.photos.mutate([&](QList<PhotoItem>& list) {
                    for (auto it = found.cbegin(); it != found.cend(); ++it) {
                        const auto at = store.photoIndex().constFind(it.key());
                        if (at == store.photoIndex().constEnd() || *at < 0 || *at >= list.size()) continue;
                        PhotoItem& photo = list[*at];
                        if (photo.id != it.key() || photo.rating != 0) continue;  // the user rated it meanwhile
                        photo.rating = it->rating;
                        if (it->label && photo.colorLabel == ColorLabel::none) photo.colorLabel = *it->label;
                    }
                });
                store._suppressDidSet = false;
                store.invalidateFilterCache();
                store.resetFiltersIfEmpty();
                AppLogger::log(LogCategory::info, QStringLiteral("XMP/EXIF Rating 적용: %1장").arg(found.size()));
            }
            if (self->saver_) {
                self->saver_->noteSidecarsRead(pending);
                if (disagree) self->saver_->saveRatings();
            }
            emit self->backgroundPassFinished(static_cast<int>(found.size()));
        });
    });
}

void RatingsRestore::waitForIdle() {
    QDeadlineTimer deadline(60000);
    do {
        if (saver_) saver_->waitForIdle();  // a restore may wait for a save
        queue_.waitForIdle();
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    } while (passes_ > 0 && !deadline.hasExpired());
}
