#include "metadata/MetadataEditing.h"

#include "store/PhotoStore.h"

#include <algorithm>
#include <cmath>

namespace MetadataEditing {

QSet<QString> defaultBatchFields() {
    return {QStringLiteral("title"), QStringLiteral("description"), QStringLiteral("creator"),
            QStringLiteral("copyright"), QStringLiteral("keywords")};
}

QList<PhotoItem> selectedPhotosInListOrder(PhotoStore& store) {
    store.ensureFilteredIndex();
    const QHash<QUuid, int>& visible = store.filteredIndex();
    const qsizetype hidden = visible.size();
    QList<QPair<qsizetype, int>> order;  // (place on screen or after it, position in the list)
    for (const QUuid& id : store.selectedPhotoIDs()) {
        const auto p = store.idx(id);
        if (!p) continue;
        const PhotoItem& item = store.photos().at(*p);
        if (item.isFolder || item.isParentFolder) continue;
        order << qMakePair(visible.contains(id) ? qsizetype(visible.value(id)) : hidden + *p, *p);
    }
    std::sort(order.begin(), order.end());
    QList<PhotoItem> out;
    for (const auto& [place, p] : order) out << store.photos().at(p);
    return out;
}

Mode resolveMode(PhotoStore& store) {
    // A folder row has no metadata to edit: the focus counts only when it is a photo.
    std::optional<PhotoItem> focused = store.selectedPhoto();
    if (focused && (focused->isFolder || focused->isParentFolder)) focused.reset();
    Mode mode;
    mode.batch = true;
    mode.photos = selectedPhotosInListOrder(store);
    if (store.metadataEditorMode() == MetadataEditorMode::batch) {
        if (mode.photos.isEmpty() && focused) return Mode{false, {*focused}};
        return mode;
    }
    if (focused) return Mode{false, {*focused}};
    // The focus on a folder: the one selected photo, else an empty batch that says so.
    if (mode.photos.size() == 1) return Mode{false, mode.photos};
    mode.photos.clear();
    return mode;
}

Prefill commonValues(const QList<std::optional<XMPService::IPTCMetadata>>& records) {
    using M = XMPService::IPTCMetadata;
    Prefill out;
    if (records.isEmpty()) return out;
    const M first = records.first().value_or(M{});
    out.values = first;
    out.values.event.clear();
    const auto check = [&](const char* key, auto member) {
        for (const auto& r : records) {
            if (r.value_or(M{}).*member != first.*member) {
                out.values.*member = {};
                out.differing.insert(QLatin1String(key));
                return;
            }
        }
    };
    check("title", &M::title);
    check("description", &M::description);
    check("creator", &M::creator);
    check("copyright", &M::copyright);
    check("keywords", &M::keywords);
    check("usageTerms", &M::usageTerms);
    check("instructions", &M::instructions);
    check("city", &M::city);
    check("country", &M::country);
    return out;
}

void fillFromEntry(XMPService::IPTCMetadata& values, const PhotoItem& entry) {
    const auto fill = [](QString& field, const QString& fallback) {
        if (field.isEmpty()) field = fallback;
    };
    fill(values.title, entry.iptcTitle);
    fill(values.description, entry.iptcDescription);
    fill(values.creator, entry.iptcCreator);
    fill(values.copyright, entry.iptcCopyright);
    fill(values.city, entry.iptcCity);
    fill(values.country, entry.iptcCountry);
}

void mirror(PhotoStore& store, const QList<QUuid>& written, const XMPService::IPTCMetadata& values,
            const QSet<QString>& fields) {
    if (written.isEmpty()) return;
    QList<PhotoItem> list = store.photos();
    bool changed = false;
    for (const QUuid& id : written) {
        const auto p = store.idx(id);
        if (!p) continue;  // left the list while the save ran
        PhotoItem& item = list[*p];
        const auto set = [&](const char* key, auto& target, const auto& value) {
            if (fields.contains(QLatin1String(key))) target = value;
        };
        set("title", item.iptcTitle, values.title);
        set("description", item.iptcDescription, values.description);
        set("creator", item.iptcCreator, values.creator);
        set("copyright", item.iptcCopyright, values.copyright);
        set("keywords", item.keywords, values.keywords);
        set("city", item.iptcCity, values.city);
        set("country", item.iptcCountry, values.country);
        changed = true;
    }
    if (!changed) return;
    store.photos = std::move(list);
    store.invalidateFilterCache();
}


}  // namespace MetadataEditing
