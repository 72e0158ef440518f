#pragma once

#include "model/ColorLabel.h"
#include "model/ExifService.h"
#include "selection/SelectionBackupFile.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

class UserDefaults;

// A folder's marks as the two folder-level stores keep them: the members of the user defaults
// "folderRatings", "folderSpacePicks" and "folderColorLabels" (with the folder's save time under
// "folderSavedAt") and the folder's selection file (with its "savedAt"). When both are dated the
// newer one counts, so a save cut short between the two never brings an older value back; an
// undated store falls back to the defaults-first order. Any thread.
namespace StoredMarks {

inline constexpr const char* ratingsKey = "folderRatings";
inline constexpr const char* picksKey = "folderSpacePicks";
inline constexpr const char* labelsKey = "folderColorLabels";
inline constexpr const char* savedAtKey = "folderSavedAt";

// The four per-folder keys, read once for many folders.
struct Defaults {
    std::optional<QVariantMap> ratings;
    std::optional<QVariantMap> picks;
    std::optional<QVariantMap> labels;
    std::optional<QVariantMap> savedAt;
};
Defaults readDefaults(const UserDefaults& defaults);

struct Folder {
    enum class From { nothing, defaults, file };
    // What a restore gives the folder's photos, as stored (a label may be "없음" or "주황").
    SelectionBackupFile::Marks marks;
    From from = From::nothing;
    // When the chosen store was saved; nothing for an undated store.
    std::optional<QDateTime> savedAt;
    // The store not taken holds other marks (or is missing while the other holds some): the
    // next save should write the chosen marks back to it.
    bool disagree = false;
};

Folder forFolder(const Defaults& defaults, const QString& folder);

// Only the marks a save writes: ratings 1 and above, true picks, labels that name a colour.
SelectionBackupFile::Marks normalized(const SelectionBackupFile::Marks& marks);

// A folder's member of one of the per-folder keys, as the defaults keep it.
template <typename V>
QVariantMap toVariantMap(const QMap<QString, V>& map) {
    QVariantMap out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) out.insert(it.key(), QVariant::fromValue(it.value()));
    return out;
}

// The save time text of a folder's defaults entry (ISO 8601, UTC, milliseconds).
QString timeText(const QDateTime& time);

// True when a sidecar (as ExifService::readSidecarMarks read it; nothing: no sidecar) already
// holds these marks as the sidecar writer would put them. Labels other programs use that name
// no colour count as none.
bool sidecarHolds(const std::optional<ExifService::SidecarMarks>& sidecar, int rating, ColorLabel label, bool pick);

} // namespace StoredMarks
