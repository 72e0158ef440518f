#include "selection/RatingOperations.h"

#include <Qt>

#include "model/AppLogger.h"
#include "selection/SelectionEventRecorder.h"
#include "store/PhotoStore.h"
#include "store/TextCompare.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace RatingOperations {

namespace {

bool isMarkable(const PhotoItem& p) {
    return !p.isFolder && !p.isParentFolder;
}

using TextCompare::baseName;

// Verified position of a markable entry.
std::optional<int> markablePosition(const PhotoStore& store, const QUuid& id) {
    const std::optional<int> p = store.idx(id);
    if (!p || !isMarkable(store.photos->at(*p))) return std::nullopt;
    return p;
}

// Leaves out of `ids` the photos another program moved or deleted while they are still listed
// (the folder watcher saw their files leave and none is back): a key pressed before the watcher's
// reload never marks a file that is gone. The user is told, and the folder is read again now, so
// the focus moves on to a photo that is there. True when any was left out.
bool dropGone(PhotoStore& store, QSet<QUuid>& ids) {
    const FolderLoading* folders = store.services().folderLoading;
    if (!folders) return false;
    QStringList names;
    for (auto it = ids.begin(); it != ids.end();) {
        const std::optional<int> p = store.idx(*it);
        if (p && folders->filesGone(store.photos->at(*p))) {
            names << QFileInfo(store.photos->at(*p).displayURL()).fileName();
            it = ids.erase(it);
        } else {
            ++it;
        }
    }
    if (names.isEmpty()) return false;
    names.sort();
    const QString which = names.size() == 1 ? names.first()
                                            : QStringLiteral("%1 외 %2장").arg(names.first()).arg(names.size() - 1);
    store.showToastMessage(which + QStringLiteral(" — 다른 프로그램이 옮기거나 지운 파일이라 표시하지 않았습니다"));
    const std::optional<QString> folder = store.folderURL.get();
    if (folder && !store.isRecursiveMode) {
        QPointer<PhotoStore> guard(&store);
        store.folderReloadWork.schedule(0, [guard, open = *folder] {
            if (guard && guard->folderURL.get() == open && !guard->isRecursiveMode) guard->loadFolder(open, true);
        });
    }
    return true;
}

bool isGone(PhotoStore& store, const QUuid& id) {
    QSet<QUuid> one{id};
    return dropGone(store, one);
}

void requestSave(PhotoStore& store) {
    if (store.services().saveRatings) store.services().saveRatings();
}

void recordEvent(const PhotoItem& photo, SelectionEventKind kind, const QString& payload) {
    SelectionEventRecorder* ledger = SelectionEventRecorder::shared();
    if (!ledger) return;
    const QString folder = photo.jpgURL.left(std::max<qsizetype>(0, photo.jpgURL.lastIndexOf(QLatin1Char('/'))));
    ledger->record(photo.id.toString(QUuid::WithoutBraces).toUpper(), photo.jpgURL, folder, std::nullopt, kind,
                   payload, std::nullopt, QDateTime::currentDateTime());
}

void recordBulkEvent(PhotoStore& store, const QSet<QUuid>& ids, SelectionEventKind kind,
                     const std::optional<QString>& payload) {
    for (const QUuid& id : ids) {
        const auto p = markablePosition(store, id);
        if (!p) continue;
        const PhotoItem& photo = store.photos->at(*p);
        QString text = payload.value_or(QString());
        if (!payload) {
            const bool flag = kind == SelectionEventKind::gSelect ? photo.isGSelected : photo.isSpacePicked;
            text = flag ? QStringLiteral("true") : QStringLiteral("false");
        }
        recordEvent(photo, kind, text);
    }
}

QList<PhotoItem> visiblePhotos(PhotoStore& store) {
    QList<PhotoItem> out = store.filteredPhotos();
    out.removeIf([](const PhotoItem& p) { return !isMarkable(p); });
    return out;
}

// Shared shape of the bulk rating and label changes. `current` reads the value of a photo,
// `write` stores one.
template <typename T, typename Read, typename Write>
void applyToSelection(PhotoStore& store, const QString& action, T requested, T cleared, Read current, Write write,
                      SelectionEventKind kind, const std::function<QString(T)>& payload) {
    QSet<QUuid> selection = store.selectedPhotoIDs;
    if (dropGone(store, selection) && selection.isEmpty()) return;
    store.pushUndo(action, selection);

    T value = cleared;
    for (const QUuid& id : selection) {
        const std::optional<int> p = store.idx(id);
        if (!p) {
            value = requested;
            break;
        }
        const PhotoItem& photo = store.photos->at(*p);
        if (!isMarkable(photo)) continue;
        if (current(photo) != requested) {
            value = requested;
            break;
        }
    }

    const SelectionAnchor anchor = captureSelectionAnchorIndex(store);
    store._suppressDidSet = true;
    store.photos.mutate([&](QList<PhotoItem>& list) {
        for (const QUuid& id : selection) {
            const auto p = store.photoIndex().constFind(id);
            if (p == store.photoIndex().constEnd() || *p < 0 || *p >= list.size()) continue;
            PhotoItem& photo = list[*p];
            if (photo.id != id || !isMarkable(photo)) continue;
            write(photo, value);
        }
    });
    store._suppressDidSet = false;
    store.invalidateFilterCache();
    requestSave(store);
    advanceSelectionAfterMutation(store, anchor);
    recordBulkEvent(store, selection, kind, payload(value));
}

} // namespace

SelectionAnchor captureSelectionAnchorIndex(PhotoStore& store) {
    SelectionAnchor anchor;
    anchor.visible = visiblePhotos(store);
    std::optional<QUuid> focus = store.selectedPhotoID;
    if (!focus && !store.selectedPhotoIDs->isEmpty()) focus = *store.selectedPhotoIDs->cbegin();
    if (!focus) return anchor;
    for (int i = 0; i < anchor.visible.size(); ++i)
        if (anchor.visible.at(i).id == *focus) anchor.at = i;
    return anchor;
}

void advanceSelectionAfterMutation(PhotoStore& store, const SelectionAnchor& anchor) {
    const QList<PhotoItem> visible = visiblePhotos(store);
    QSet<QUuid> visibleIDs;
    for (const PhotoItem& p : visible) visibleIDs.insert(p.id);

    QSet<QUuid> selection = store.selectedPhotoIDs;
    const qsizetype before = selection.size();
    selection.removeIf([&](const QUuid& id) { return !visibleIDs.contains(id); });
    if (selection.size() != before) store.selectedPhotoIDs = selection;
    if (const std::optional<QUuid> focus = store.selectedPhotoID.get(); focus && !visibleIDs.contains(*focus))
        store.selectedPhotoID = std::nullopt;
    if (!store.selectedPhotoIDs->isEmpty()) return;

    if (anchor.at >= 0 && !visible.isEmpty()) {
        // The photo now standing where the focus stood (the last one when the list got shorter).
        const QUuid id = visible.at(std::min<qsizetype>(anchor.at, visible.size() - 1)).id;
        store.selectedPhotoIDs = QSet<QUuid>{id};
        store.selectedPhotoID = id;
        store.scrollTrigger = store.scrollTrigger + 1;
        return;
    }
    store.resetFiltersIfEmpty();
}

void setRating(PhotoStore& store, int rating, QUuid id) {
    const auto p = markablePosition(store, id);
    if (!p || isGone(store, id)) return;
    rating = std::clamp(rating, 0, 5);
    const PhotoItem before = store.photos->at(*p);
    // The line names the key's rating; the same rating again clears it.
    const int value = before.rating == rating ? 0 : rating;
    AppLogger::log(LogCategory::rating, QStringLiteral("setRating: %1 → %2 (was %3)")
                                            .arg(baseName(before.displayURL()))
                                            .arg(rating)
                                            .arg(before.rating));
    store.pushUndo(QStringLiteral("별점 변경"), {id});
    const SelectionAnchor anchor = captureSelectionAnchorIndex(store);
    store.updatePhoto(id, [&](PhotoItem& photo) { photo.rating = value; });
    store.invalidateFilterCache();
    requestSave(store);
    advanceSelectionAfterMutation(store, anchor);
    if (const auto q = store.idx(id)) recordEvent(store.photos->at(*q), SelectionEventKind::rated, QString::number(value));
}

void setColorLabel(PhotoStore& store, ColorLabel label, QUuid id) {
    const auto p = markablePosition(store, id);
    if (!p || isGone(store, id)) return;
    // Its own undo record, so a single label change can be taken back like any other mark.
    store.pushUndo(QStringLiteral("컬러라벨 변경"), {id});
    const SelectionAnchor anchor = captureSelectionAnchorIndex(store);
    const ColorLabel value = store.photos->at(*p).colorLabel == label ? ColorLabel::none : label;
    store.updatePhoto(id, [&](PhotoItem& photo) { photo.colorLabel = value; });
    store.invalidateFilterCache();
    requestSave(store);
    advanceSelectionAfterMutation(store, anchor);
    if (const auto q = store.idx(id)) recordEvent(store.photos->at(*q), SelectionEventKind::colorLabel, rawValue(value));
}

void toggleSpacePick(PhotoStore& store, QUuid id) {
    if (!markablePosition(store, id) || isGone(store, id)) return;
    store.pushUndo(QStringLiteral("SP 토글"), {id});
    store.updatePhoto(id, [](PhotoItem& photo) { photo.isSpacePicked = !photo.isSpacePicked; });
    store.invalidateFilterCache();
    requestSave(store);
    if (const auto q = store.idx(id)) {
        const PhotoItem& photo = store.photos->at(*q);
        recordEvent(photo, SelectionEventKind::spacePick,
                    photo.isSpacePicked ? QStringLiteral("true") : QStringLiteral("false"));
    }
}

namespace {

// The fields of `m` that would change `photo`: each one only where it differs, and with `keep`
// only where the photo has none of that mark yet.
Mark changesOf(const PhotoItem& photo, const Mark& m, Existing existing) {
    const bool keep = existing == Existing::keep;
    Mark out;
    if (m.rating && std::clamp(*m.rating, 0, 5) != photo.rating && !(keep && photo.rating > 0))
        out.rating = std::clamp(*m.rating, 0, 5);
    if (m.label && *m.label != photo.colorLabel && !(keep && photo.colorLabel != ColorLabel::none)) out.label = m.label;
    if (m.pick && *m.pick != photo.isSpacePicked && !(keep && photo.isSpacePicked)) out.pick = m.pick;
    if (m.gSelect && *m.gSelect != photo.isGSelected && !(keep && photo.isGSelected)) out.gSelect = m.gSelect;
    return out;
}

bool isEmpty(const Mark& m) { return !m.rating && !m.label && !m.pick && !m.gSelect; }

} // namespace

QSet<QUuid> marksReplaced(const PhotoStore& store, const QHash<QUuid, Mark>& marks) {
    QSet<QUuid> out;
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        const auto p = markablePosition(store, it.key());
        if (!p) continue;
        const PhotoItem& photo = store.photos->at(*p);
        // What replacing would change beyond what keeping changes.
        const Mark all = changesOf(photo, *it, Existing::replace);
        const Mark filled = changesOf(photo, *it, Existing::keep);
        if (bool(all.rating) != bool(filled.rating) || bool(all.label) != bool(filled.label) ||
            bool(all.pick) != bool(filled.pick) || bool(all.gSelect) != bool(filled.gSelect))
            out.insert(it.key());
    }
    return out;
}

QSet<QUuid> applyMarks(PhotoStore& store, const QString& action, const QHash<QUuid, Mark>& marks, Existing existing) {
    const FolderLoading* folders = store.services().folderLoading;
    QHash<QUuid, Mark> changes;
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        const auto p = markablePosition(store, it.key());
        if (!p) continue;
        const PhotoItem& photo = store.photos->at(*p);
        // A file another program took away gets no marks: they would go to a sidecar of nothing.
        if (folders && folders->filesGone(photo)) continue;
        const Mark change = changesOf(photo, *it, existing);
        if (!isEmpty(change)) changes.insert(it.key(), change);
    }
    QSet<QUuid> changing;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) changing.insert(it.key());
    if (changing.isEmpty()) return changing;
    store.pushUndo(action, changing);
    const SelectionAnchor anchor = captureSelectionAnchorIndex(store);
    store._suppressDidSet = true;
    store.photos.mutate([&](QList<PhotoItem>& list) {
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            const auto p = store.photoIndex().constFind(it.key());
            if (p == store.photoIndex().constEnd() || *p < 0 || *p >= list.size() || list[*p].id != it.key()) continue;
            PhotoItem& photo = list[*p];
            if (it->rating) photo.rating = *it->rating;
            if (it->label) photo.colorLabel = *it->label;
            if (it->pick) photo.isSpacePicked = *it->pick;
            if (it->gSelect) photo.isGSelected = *it->gSelect;
        }
    });
    store._suppressDidSet = false;
    store.invalidateFilterCache();
    requestSave(store);
    advanceSelectionAfterMutation(store, anchor);
    return changing;
}

QString keptMarksNote(int kept) {
    if (kept <= 0) return {};
    return QStringLiteral(" — 이미 표시한 %1장은 그대로 두었습니다").arg(kept);
}

OwnMarksMet ownMarksMet(const PhotoStore& store, const QHash<QUuid, Mark>& marks) {
    OwnMarksMet met;
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        const auto p = markablePosition(store, it.key());
        if (!p) continue;
        const PhotoItem& photo = store.photos->at(*p);
        const bool own = photo.rating > 0 || photo.colorLabel != ColorLabel::none || photo.isSpacePicked || photo.isGSelected;
        if (!own) continue;
        if (isEmpty(changesOf(photo, *it, Existing::keep))) ++met.whole;
        else ++met.filled;
    }
    return met;
}

QString ownMarksNote(const OwnMarksMet& met) {
    if (met.filled == 0 && met.whole == 0) return {};
    if (met.filled == 0) return keptMarksNote(met.whole);
    if (met.whole == 0) return QStringLiteral(" — 이미 표시한 %1장은 표시를 지키고 빈 항목만 채웠습니다").arg(met.filled);
    return QStringLiteral(" — 이미 표시한 사진 중 %1장은 그대로 두고, %2장은 빈 항목만 채웠습니다").arg(met.whole).arg(met.filled);
}

int starMatchedPhotos(PhotoStore& store, const QSet<QUuid>& ids) {
    QHash<QUuid, Mark> stars;
    for (const QUuid& id : ids) stars.insert(id, Mark{1, std::nullopt});
    // A client chose these, not the photographer: nothing for the taste ledger.
    return int(applyMarks(store, QStringLiteral("매칭 별점"), stars).size());
}

void setRatingForSelected(PhotoStore& store, int rating) {
    applyToSelection<int>(
        store, QStringLiteral("일괄 별점 변경"), std::clamp(rating, 0, 5), 0,
        [](const PhotoItem& p) { return p.rating; }, [](PhotoItem& p, int v) { p.rating = v; },
        SelectionEventKind::rated, [](int v) { return QString::number(v); });
}

void setColorLabelForSelected(PhotoStore& store, ColorLabel label) {
    applyToSelection<ColorLabel>(
        store, QStringLiteral("일괄 컬러라벨 변경"), label, ColorLabel::none,
        [](const PhotoItem& p) { return p.colorLabel; }, [](PhotoItem& p, ColorLabel v) { p.colorLabel = v; },
        SelectionEventKind::colorLabel, [](ColorLabel v) { return rawValue(v); });
}

void toggleSpacePickForSelected(PhotoStore& store) {
    QSet<QUuid> selection = store.selectedPhotoIDs;
    if (dropGone(store, selection) && selection.isEmpty()) return;
    store.pushUndo(QStringLiteral("일괄 SP 토글"), selection);
    store._suppressDidSet = true;
    store.photos.mutate([&](QList<PhotoItem>& list) {
        for (const QUuid& id : selection) {
            const auto p = store.photoIndex().constFind(id);
            if (p == store.photoIndex().constEnd() || *p < 0 || *p >= list.size()) continue;
            PhotoItem& photo = list[*p];
            if (photo.id != id || !isMarkable(photo)) continue;
            photo.isSpacePicked = !photo.isSpacePicked;
        }
    });
    store._suppressDidSet = false;
    store.invalidateFilterCache();
    requestSave(store);
    recordBulkEvent(store, selection, SelectionEventKind::spacePick, std::nullopt);
}

void toggleGSelect(PhotoStore& store, const QSet<QUuid>& ids) {
    QSet<QUuid> marked;
    for (const QUuid& id : ids)
        if (markablePosition(store, id)) marked.insert(id);
    if (marked.isEmpty()) return;
    store.pushUndo(QStringLiteral("G셀렉"), marked);
    store._suppressDidSet = true;
    store.photos.mutate([&](QList<PhotoItem>& list) {
        for (const QUuid& id : marked) {
            const auto p = store.photoIndex().constFind(id);
            if (p == store.photoIndex().constEnd() || *p < 0 || *p >= list.size()) continue;
            PhotoItem& photo = list[*p];
            if (photo.id != id) continue;
            photo.isGSelected = !photo.isGSelected;
        }
    });
    store._suppressDidSet = false;
    store.invalidateFilterCache();
    requestSave(store);
}

bool applyCullingKey(PhotoStore& store, int key, bool focusOnly) {
    const auto focus = store.selectedPhotoID.get();
    const bool many = !focusOnly && store.selectedPhotoIDs->size() >= 2;
    if (key == Qt::Key_Space) {
        std::optional<int> rating;
        if (focus)
            if (const auto i = store.idx(*focus)) rating = store.photos->at(*i).rating;
        if (many)
            setRatingForSelected(store, rating == 5 ? 0 : 5);
        else if (rating)
            setRating(store, *rating == 5 ? 0 : 5, *focus);
        return true;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_5) {
        if (many)
            setRatingForSelected(store, key - Qt::Key_0);
        else if (focus)
            setRating(store, key - Qt::Key_0, *focus);
        return true;
    }
    if (key >= Qt::Key_6 && key <= Qt::Key_9) {
        static const ColorLabel labels[] = {ColorLabel::red, ColorLabel::yellow, ColorLabel::green, ColorLabel::blue};
        const ColorLabel label = labels[key - Qt::Key_6];
        if (many)
            setColorLabelForSelected(store, label);
        else if (focus)
            setColorLabel(store, label, *focus);
        return true;
    }
    return false;
}

} // namespace RatingOperations
