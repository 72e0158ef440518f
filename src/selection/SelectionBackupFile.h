#pragma once

#include "platform/AtomicFile.h"
#include "selection/NewerMark.h"

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

// The small JSON file ".korvanel_selection.json" that travels with a photo folder and keeps its
// ratings, space picks and colour labels by base name. Headless; any thread.
namespace SelectionBackupFile {

inline constexpr const char* fileName = ".korvanel_selection.json";

struct Marks {
    QMap<QString, int> ratings;         // base name -> rating (1...5 when written by us)
    QMap<QString, bool> spPicks;        // base name -> true
    QMap<QString, QString> colorLabels; // base name -> colour label raw value

    bool isEmpty() const { return ratings.isEmpty() && spPicks.isEmpty() && colorLabels.isEmpty(); }
    friend bool operator==(const Marks&, const Marks&) = default;
};

// What each sidecar of the folder held when this application last read or wrote it, by file
// name: a star rating (1...5) and a label text. Only files that held one are listed. A mark a
// sidecar held then and lacks now was taken out by another program.
struct SidecarsSeen {
    QMap<QString, int> ratings;
    QMap<QString, QString> labels;

    bool isEmpty() const { return ratings.isEmpty() && labels.isEmpty(); }
    friend bool operator==(const SidecarsSeen&, const SidecarsSeen&) = default;
};

// When the photographer last changed each mark of a photo (milliseconds since 1970, UTC), by base
// name, where known. A mark taken away keeps its time: another copy tells a mark cleared from a
// photo it never heard of.
struct ChangeTimes {
    QMap<QString, qint64> ratings;
    QMap<QString, qint64> spPicks;
    QMap<QString, qint64> colorLabels;

    bool isEmpty() const { return ratings.isEmpty() && spPicks.isEmpty() && colorLabels.isEmpty(); }
    // One photo's times, and setting them (a time not known leaves the member out).
    NewerMark::Times of(const QString& base) const;
    void set(const QString& base, const NewerMark::Times& times);
    friend bool operator==(const ChangeTimes&, const ChangeTimes&) = default;
};

// The name the note keeps for the sidecar at `path`; nothing for one outside `folderPath` (a
// RAW's sidecar kept elsewhere).
std::optional<QString> nameInFolder(const QString& folderPath, const QString& path);

struct Document {
    Marks marks;
    SidecarsSeen sidecars;
    ChangeTimes changedAt;
    QString folder;                   // empty when missing or not text
    std::optional<QDateTime> savedAt; // nothing when missing or not a time
    // False when something in the file was not understood: a syntax error (a truncated file),
    // an entry or member of another type. What could be read is still in `marks`.
    bool complete = true;
};

QString filePath(const QString& folderPath);

// Compact JSON, keys sorted, "/" written as "\/", non-ASCII as plain UTF-8.
// The sidecar members ("sidecarRatings", "sidecarLabels") and the change times ("ratingsChangedAt",
// "spPicksChangedAt", "colorLabelsChangedAt") are written only when they hold any.
QByteArray encode(const QString& folderPath, const Marks& marks, const QDateTime& savedAt,
                  const SidecarsSeen& sidecars = {}, const ChangeTimes& changedAt = {});

// Read entry by entry: an entry whose value has another type (a rating that is text or 2.5) is
// skipped and logged, and a file cut short keeps the entries before the cut. Nothing when the
// bytes do not start a JSON object. Ratings are clamped to 0...5.
std::optional<Document> parse(const QByteArray& bytes);

// The file of a folder; nothing when it is missing or unreadable.
std::optional<Document> readDocument(const QString& folderPath);
std::optional<Marks> read(const QString& folderPath);

// Before a rewrite: a file that did not parse completely is copied aside as
// ".korvanel_selection.json.bad-<time>" so what it held stays for inspection; one that cannot be
// read at all (a pipe, a device, a folder, over the size cap, no permission) is moved there as it
// is. Returns the kept file's path (empty when nothing needed keeping). `kept` becomes false when
// the file needed keeping and could not be kept: it must then not be replaced.
QString setAsideIfDamaged(const QString& folderPath, bool* kept = nullptr);

// Atomic replace; false on failure. With `outcome`, the caller is told why and says so itself (no
// general notice of a full disk).
bool write(const QString& folderPath, const Marks& marks, const QDateTime& savedAt = QDateTime::currentDateTimeUtc(),
           const SidecarsSeen& sidecars = {}, const ChangeTimes& changedAt = {}, AtomicFile::Result* outcome = nullptr);

} // namespace SelectionBackupFile
