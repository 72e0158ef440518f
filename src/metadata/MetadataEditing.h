#pragma once

#include "model/PhotoItem.h"
#include "selection/XMPService.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class PhotoStore;

// The rules of the metadata editor that need no window: which photos it edits, what it shows
// before the user types, and how saved values reach the store's entries. Main thread, except
// commonValues (any thread).
namespace MetadataEditing {

// The nine field keys of a save, in form order.
inline const QStringList& fieldKeys() {
    static const QStringList keys{QStringLiteral("title"),      QStringLiteral("description"),
                                  QStringLiteral("creator"),    QStringLiteral("copyright"),
                                  QStringLiteral("keywords"),   QStringLiteral("usageTerms"),
                                  QStringLiteral("instructions"), QStringLiteral("city"),
                                  QStringLiteral("country")};
    return keys;
}
// Switched on when a batch editor opens: title, description, creator, copyright, keywords.
QSet<QString> defaultBatchFields();

struct Mode {
    bool batch = false;
    QList<PhotoItem> photos;  // single: one photo; batch: possibly none
};

// The selected entries that resolve, folders and the parent row left out, in the order the main
// window shows them (selected entries hidden by a filter follow, in list order).
QList<PhotoItem> selectedPhotosInListOrder(PhotoStore& store);

// The editor's photos for the store's request. Batch: selectedPhotosInListOrder; with none and a
// focused photo, single mode on it. Single: the focused photo (a folder row is none), else the one
// selected photo, else an empty batch.
Mode resolveMode(PhotoStore& store);

// What the editor shows for a set of records (one per photo, nothing for a photo that could not
// be read, which counts as all-empty): each field holds the value every photo shares, else "",
// and is listed in `differing`.
struct Prefill {
    XMPService::IPTCMetadata values;
    QSet<QString> differing;
};
Prefill commonValues(const QList<std::optional<XMPService::IPTCMetadata>>& records);

// Fields of a single photo that its file leaves empty take the store entry's values (title,
// description, creator, copyright, city, country).
void fillFromEntry(XMPService::IPTCMetadata& values, const PhotoItem& entry);

// Writes the saved values into the store entries of the photos in `written` (the fields in
// `fields` that the list carries: title, description, creator, copyright, keywords, city,
// country) with one assignment of the list, then one filter-cache invalidation.
void mirror(PhotoStore& store, const QList<QUuid>& written, const XMPService::IPTCMetadata& values,
            const QSet<QString>& fields);

}  // namespace MetadataEditing
