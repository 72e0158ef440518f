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
// undated store falls back to the defaults-first order. Where either store keeps when a mark was
// changed, that mark is the newer of the two (NewerMark): another copy's file that does not
// mention a photo clears none of its marks. Any thread.
namespace StoredMarks {

inline constexpr const char* ratingsKey = "folderRatings";
inline constexpr const char* picksKey = "folderSpacePicks";
inline constexpr const char* labelsKey = "folderColorLabels";
inline constexpr const char* savedAtKey = "folderSavedAt";
// What the folder's sidecars held when this application last read or wrote them (sidecar file
// name -> star rating / label text), as the selection file keeps it: kept here too, so that a
// folder whose selection file is gone or cannot be written still knows it.
inline constexpr const char* sidecarRatingsKey = "folderSidecarRatings";
inline constexpr const char* sidecarLabelsKey = "folderSidecarLabels";
// When the photographer last changed each mark (base name -> milliseconds since 1970), as the
// selection file keeps it.
inline constexpr const char* ratingsChangedAtKey = "folderRatingsChangedAt";
inline constexpr const char* picksChangedAtKey = "folderSpacePicksChangedAt";
inline constexpr const char* labelsChangedAtKey = "folderColorLabelsChangedAt";

// The four per-folder keys, read once for many folders.
struct Defaults {
    std::optional<QVariantMap> ratings;
    std::optional<QVariantMap> picks;
    std::optional<QVariantMap> labels;
    std::optional<QVariantMap> savedAt;
    std::optional<QVariantMap> sidecarRatings;
    std::optional<QVariantMap> sidecarLabels;
    std::optional<QVariantMap> ratingsChangedAt;
    std::optional<QVariantMap> picksChangedAt;
    std::optional<QVariantMap> labelsChangedAt;
};
Defaults readDefaults(const UserDefaults& defaults);

// When the folder's defaults record was saved; nothing when undated.
std::optional<QDateTime> savedAtInDefaults(const Defaults& defaults, const QString& folder);
// The folder's note of what its sidecars held, as the defaults keep it.
SelectionBackupFile::SidecarsSeen sidecarsInDefaults(const Defaults& defaults, const QString& folder);
// When the folder's marks were changed, as the defaults keep it.
SelectionBackupFile::ChangeTimes changeTimesInDefaults(const Defaults& defaults, const QString& folder);

struct Folder {
    enum class From { nothing, defaults, file };
    // What a restore gives the folder's photos, as stored (a label may be "없음" or "주황").
    SelectionBackupFile::Marks marks;
    From from = From::nothing;
    // When the chosen store was saved; nothing for an undated store.
    std::optional<QDateTime> savedAt;
    // What the folder's sidecars held when this application last read or wrote them: the note
    // kept with the chosen record, else the other one's.
    SelectionBackupFile::SidecarsSeen sidecars;
    // The settings' own note: a save brings it up to date when it lacks what the sidecars hold.
    SelectionBackupFile::SidecarsSeen sidecarsInSettings;
    // When each of `marks` was made, where known.
    SelectionBackupFile::ChangeTimes changedAt;
    // The later of the two stores' save times (the file's at the end of its second): a change made
    // after reading them is dated after it, whatever the clock of the computer that saved them.
    std::optional<qint64> latestSaveMs;
};

Folder forFolder(const Defaults& defaults, const QString& folder);
// The settings' record of the folder alone (`from` is `defaults`, or `nothing` without one).
Folder recordInDefaults(const Defaults& defaults, const QString& folder);

// `marks` (kept with `times`, saved at `savedMs`) takes each mark of `other` that is the newer
// (NewerMark); where neither store dates a mark, `marks` keeps its own. Returns the times of the
// marks that result.
SelectionBackupFile::ChangeTimes takeNewer(SelectionBackupFile::Marks& marks, const SelectionBackupFile::ChangeTimes& times,
                                           std::optional<qint64> savedMs, const SelectionBackupFile::Marks& other,
                                           const SelectionBackupFile::ChangeTimes& otherTimes, std::optional<qint64> otherSavedMs);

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

// The two marks a sidecar carries, as the application understands them: a star rating (1...5,
// else 0: unrated, rejected or out of range) and the colour its label names (else none).
struct SidecarFields {
    int rating = 0;
    ColorLabel label = ColorLabel::none;
    friend bool operator==(const SidecarFields&, const SidecarFields&) = default;
};
// What the sidecar writer puts there for a photo's marks (a pick without a label is "Red").
SidecarFields sidecarFields(int rating, ColorLabel label, bool pick);
// What a sidecar holds (nothing: no sidecar).
SidecarFields sidecarFields(const std::optional<ExifService::SidecarMarks>& sidecar);

// One photo's marks as its folder's record (the chosen one of the settings and the selection
// file) gives them, and when that record was saved.
struct Recorded {
    bool exists = false;  // the folder has a record at all
    std::optional<QDateTime> savedAt;
    int rating = 0;
    ColorLabel label = ColorLabel::none;
    bool pick = false;
    // The record keeps the mark as taken away ("0", "없음"): a sidecar it could not clear yet
    // still holds one.
    bool ratingRemoved = false;
    bool labelRemoved = false;
    // A sidecar held the mark when this application last read or wrote it, and another program
    // has taken it out since: the mark goes, also where the photo's other sidecar still holds it.
    bool ratingDropped = false;
    bool labelDropped = false;
};
// Which of the two marks the photo's sidecars hold otherwise than when this application last
// read or wrote them.
struct Changed {
    bool rating = false;
    bool label = false;
};
// Rating and label are separate marks, each taken from the newer of the record and the sidecar
// among those that hold it: a store without the mark never clears it in the other. When it is
// known what the sidecars held when this application last read or wrote them
// (`changedSinceSeen` given), the sidecar's mark counts as newer exactly when it changed since:
// the record's save time says nothing about when another program wrote a file, and a file's
// time can be kept or set back. Otherwise the sidecar counts as newer when it was modified after
// the record's save; an undated record wins a tie. A mark the record keeps as
// taken away clears the sidecar's older one. A newer sidecar that says "no stars" (0, or a
// rejection) takes the record's rating away: another program took it.
// A sidecar "Red" on a photo the record has picked without a label stands for the pick.
struct Merged {
    int rating = 0;
    ColorLabel label = ColorLabel::none;
    // What the sidecar is taken to hold: a save writes a field only where the photo's marks
    // differ from it. Differs from the shown marks only where the record is newer than the
    // sidecar (a save cut short before the sidecars): the save brings the sidecar in line.
    SidecarFields sidecar;
    // The record lacks or contradicts a mark taken from the sidecar.
    bool recordBehind = false;
    // The newer sidecar took the record's rating away.
    bool ratingTakenAway = false;
    // Another program took the label out of a sidecar.
    bool labelTakenAway = false;
};
Merged merge(const Recorded& record, const std::optional<ExifService::SidecarMarks>& sidecar,
             const std::optional<QDateTime>& sidecarModified, std::optional<Changed> changedSinceSeen = std::nullopt);

// The folder a file's marks are kept for: its path up to the last slash, "/" for a file at the root.
QString folderOf(const QString& path);

} // namespace StoredMarks
