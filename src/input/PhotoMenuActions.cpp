#include "input/PhotoMenuActions.h"

#include "grid/PhotoContextMenuView.h"
#include "selection/RatingOperations.h"
#include "store/PhotoStore.h"

namespace PhotoMenuActions {

namespace {

const PhotoItem* entry(const PhotoStore& store, const QUuid& id) {
    const auto p = store.photoIndex().constFind(id);
    if (p == store.photoIndex().constEnd() || *p < 0 || *p >= store.photos->size()) return nullptr;
    const PhotoItem& item = store.photos->at(*p);
    return item.id == id ? &item : nullptr;
}

// The whole selection (its folders are not marked): one step for all of them.
bool targetsAreSelection(const PhotoStore& store, const QSet<QUuid>& targets) {
    return targets.size() >= 2 && targets == store.selectedPhotoIDs.get();
}

} // namespace

QSet<QUuid> targetIDs(const PhotoStore& store, const QUuid& clicked) { return PhotoContextMenu::targetIDs(store, clicked); }

QStringList collectFileURLs(const PhotoStore& store, const QSet<QUuid>& targets) {
    QStringList urls;
    for (const QUuid& id : targets) {
        const PhotoItem* p = entry(store, id);
        if (!p || p->isFolder || p->isParentFolder) continue;
        urls << p->jpgURL;
        if (p->rawURL && *p->rawURL != p->jpgURL) urls << *p->rawURL;
    }
    return urls;
}

QString counted(const QString& prefix, int count) {
    return prefix + QStringLiteral(" (") + QString::number(count) + QStringLiteral("장)");
}

void applyRating(PhotoStore& store, const QSet<QUuid>& targets, int rating) {
    if (targetsAreSelection(store, targets)) {
        // The selection operation toggles when every photo already has the value; a menu sets.
        bool allHave = true;
        for (const QUuid& id : targets)
            if (const PhotoItem* p = entry(store, id); p && !p->isFolder && p->rating != rating) allHave = false;
        if (!allHave) RatingOperations::setRatingForSelected(store, rating);
        return;
    }
    for (const QUuid& id : targets) {
        const PhotoItem* p = entry(store, id);
        // The single-photo operation toggles; a menu choice only ever sets.
        if (!p || p->rating == rating) continue;
        RatingOperations::setRating(store, rating, id);
    }
}

void applyColorLabel(PhotoStore& store, const QSet<QUuid>& targets, ColorLabel label) {
    if (targetsAreSelection(store, targets)) {
        // One undo step for the selection; choosing the label every photo carries clears it.
        RatingOperations::setColorLabelForSelected(store, label);
        return;
    }
    for (const QUuid& id : targets) {
        const PhotoItem* p = entry(store, id);
        if (!p) continue;
        if (label == ColorLabel::none) {
            // Clearing: the operation toggles, so hand it the label the photo carries.
            if (p->colorLabel != ColorLabel::none) RatingOperations::setColorLabel(store, p->colorLabel, id);
        } else {
            RatingOperations::setColorLabel(store, label, id);
        }
    }
}

void toggleGSelect(PhotoStore& store, const QSet<QUuid>& targets) {
    RatingOperations::toggleGSelect(store, targets);
}

QString fileNamesText(const PhotoStore& store, const QSet<QUuid>& targets) {
    QStringList names;
    for (const QUuid& id : targets) {
        const PhotoItem* p = entry(store, id);
        if (!p) continue;
        QString path = p->jpgURL;
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
        names << path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    }
    return names.join(QLatin1Char('\n'));
}

QString fileNamesToast(int count) {
    return QStringLiteral("📋 ") + QString::number(count) + QStringLiteral("개 파일명 복사됨");
}

std::optional<QString> safeFolderName(const QString& typed) {
    QString name = typed;
    while (!name.isEmpty() && (name.front() == QLatin1Char(' ') || name.front() == QLatin1Char('\t'))) name.remove(0, 1);
    while (!name.isEmpty() && (name.back() == QLatin1Char(' ') || name.back() == QLatin1Char('\t'))) name.chop(1);
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) return std::nullopt;
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(0)))
        return std::nullopt;
    return name;
}

} // namespace PhotoMenuActions
