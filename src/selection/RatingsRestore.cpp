#include "selection/RatingsRestore.h"

#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "platform/UserDefaults.h"
#include "selection/RatingsSaver.h"
#include "selection/SelectionBackupFile.h"
#include "selection/XMPService.h"
#include "store/PhotoStore.h"
#include "store/TextCompare.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

namespace {

using TextCompare::baseName;

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// One folder's marks: nothing for a kind the source does not hold.
struct FolderMarks {
    std::optional<QVariantMap> ratings;
    std::optional<QVariantMap> spPicks;
    std::optional<QVariantMap> colorLabels;

    bool isEmpty() const {
        return (!ratings || ratings->isEmpty()) && (!spPicks || spPicks->isEmpty()) &&
               (!colorLabels || colorLabels->isEmpty());
    }
};

std::optional<QVariantMap> member(const std::optional<QVariantMap>& all, const QString& folder) {
    if (!all) return std::nullopt;
    const QVariant v = all->value(folder);
    if (v.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return v.toMap();
}

template <typename V>
QVariantMap toVariantMap(const QMap<QString, V>& map) {
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) out.insert(it.key(), QVariant::fromValue(it.value()));
    return out;
}

void fillFromBackup(FolderMarks& marks, const SelectionBackupFile::Marks& file) {
    if (!file.ratings.isEmpty()) marks.ratings = toVariantMap(file.ratings);
    if (!file.spPicks.isEmpty()) marks.spPicks = toVariantMap(file.spPicks);
    if (!file.colorLabels.isEmpty()) marks.colorLabels = toVariantMap(file.colorLabels);
}

std::optional<ColorLabel> storedLabel(const QString& text) {
    if (const auto label = fromRaw<ColorLabel>(text)) return label;
    if (text == QStringLiteral("주황")) return ColorLabel::red;
    return std::nullopt;
}

// Applies one entry's stored marks; true when something changed.
bool applyMarks(PhotoItem& photo, const FolderMarks& marks, const QString& base) {
    bool changed = false;
    if (marks.ratings) {
        const QVariant r = marks.ratings->value(base);
        bool ok = false;
        const int rating = r.isValid() ? r.toInt(&ok) : 0;
        if (ok && rating >= 1) {
            photo.rating = std::min(rating, 5);
            changed = true;
        }
    }
    if (marks.spPicks) {
        const QVariant p = marks.spPicks->value(base);
        if (p.typeId() == QMetaType::Bool && p.toBool()) {
            photo.isSpacePicked = true;
            changed = true;
        }
    }
    if (marks.colorLabels) {
        const QVariant l = marks.colorLabels->value(base);
        if (l.typeId() == QMetaType::QString) {
            if (const auto label = storedLabel(l.toString())) {
                photo.colorLabel = *label;
                changed = true;
            }
        }
    }
    return changed;
}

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
    if (!store_) return;
    PhotoStore& store = *store_;
    UserDefaults& defaults = store.defaults();
    const QString folder = store.folderURL.get() ? QDir::cleanPath(*store.folderURL.get()) : QString();
    const auto allRatings = defaults.dictionary(QStringLiteral("folderRatings"));
    const auto allPicks = defaults.dictionary(QStringLiteral("folderSpacePicks"));
    const auto allLabels = defaults.dictionary(QStringLiteral("folderColorLabels"));

    FolderMarks own{member(allRatings, folder), member(allPicks, folder), member(allLabels, folder)};
    if (own.isEmpty() && !folder.isEmpty()) {
        if (const auto file = SelectionBackupFile::loadSelectionBackup(store)) fillFromBackup(own, *file);
    }

    QHash<QString, FolderMarks> others;
    for (const PhotoItem& photo : store.photos.get()) {
        if (photo.isFolder || photo.isParentFolder) continue;
        const QString f = folderOf(photo.jpgURL);
        if (f == folder || others.contains(f)) continue;
        FolderMarks marks{member(allRatings, f), member(allPicks, f), member(allLabels, f)};
        if (marks.isEmpty()) {
            marks = FolderMarks{};
            if (const auto file = SelectionBackupFile::read(f)) fillFromBackup(marks, *file);
        }
        others.insert(f, marks);
    }

    QSet<QUuid> ids;
    store._suppressDidSet = true;
    store.photos.mutate([&](QList<PhotoItem>& list) {
        for (PhotoItem& photo : list) {
            ids.insert(photo.id);
            // Folder rows carry no marks.
            if (photo.isFolder || photo.isParentFolder) continue;
            const QString f = folderOf(photo.jpgURL);
            const QString base = baseName(photo.displayURL());
            if (f == folder) applyMarks(photo, own, base);
            else if (const auto it = others.constFind(f); it != others.constEnd()) applyMarks(photo, *it, base);
        }
    });
    store._suppressDidSet = false;
    store.invalidateFilterCache();
    if (saver_) saver_->noteRestored(ids);

    struct Item {
        QUuid id;
        QString url;
        bool labelled;
    };
    QList<Item> unrated;
    for (const PhotoItem& photo : store.photos.get()) {
        if (photo.isFolder || photo.isParentFolder || photo.rating != 0) continue;
        unrated.append(Item{photo.id, photo.jpgURL, photo.colorLabel != ColorLabel::none});
    }
    if (unrated.isEmpty()) return;

    QPointer<RatingsRestore> self(this);
    queue_.async([self, unrated] {
        QHash<QUuid, Found> found;
        for (const Item& item : unrated) {
            if (const auto sidecar = XMPService::readRating(item.url)) {
                Found f{sidecar->rating, std::nullopt};
                if (sidecar->label) f.label = XMPService::colorLabelFromText(*sidecar->label);
                found.insert(item.id, f);
                continue;
            }
            if (const auto exif = ExifService::extractExif(item.url); exif && exif->rating && *exif->rating >= 1)
                found.insert(item.id, Found{std::min(*exif->rating, 5), std::nullopt});
        }
        MainQueue::async([self, found] {
            if (!self || !self->store_) return;
            if (found.isEmpty()) {
                emit self->backgroundPassFinished(0);
                return;
            }
            PhotoStore& store = *self->store_;
            for (auto it = found.cbegin(); it != found.cend(); ++it) {
                store.updatePhoto(it.key(), [&](PhotoItem& photo) {
                    if (photo.rating != 0) return;  // the user rated it meanwhile
                    photo.rating = it->rating;
                    if (it->label && photo.colorLabel == ColorLabel::none) photo.colorLabel = *it->label;
                });
            }
            AppLogger::log(LogCategory::info, QStringLiteral("XMP/EXIF Rating 적용: %1장").arg(found.size()));
            emit self->backgroundPassFinished(static_cast<int>(found.size()));
        });
    });
}

void RatingsRestore::waitForIdle() {
    queue_.waitForIdle();
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}
