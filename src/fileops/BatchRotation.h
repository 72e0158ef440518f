#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class PhotoStore;
class SerialQueue;
class UserDefaults;

// Quarter turns of a batch of list entries. A JPEG is turned losslessly in place, any other file
// through the orientation of its XMP sidecar (RotationService). Every turned file that is not a
// JPEG, and every turned RAW of a pair, also gets a rotation override: a clockwise angle per file
// path in the user default "rotationOverrideCW_v1", which the image loaders apply to what they
// decode; a turned JPEG loses its override. The cached thumbnails and previews of the files are
// then dropped, "com.korvanel.rotation.invalidate" is posted per file (object: its path) and a
// toast gives the counts.
//
// Batches run one after another on the serial queue "com.korvanel.batchRotate", so the
// read-modify-write of the overrides never overlaps. The store is read and written on the main
// thread only: the entries are copied there before the work starts.
namespace BatchRotation {

inline constexpr const char* overridesKey = "rotationOverrideCW_v1";
// Beside each override, the file it was made for (ThumbnailLoader::turnedFileIdentity: its size and
// a fingerprint of its bytes): another file put under the path (moved or copied over it) is shown
// as it is, not with the old turn, and a new turn of it starts from none.
inline constexpr const char* overrideFilesKey = "rotationOverrideFiles_v1";
inline constexpr const char* invalidateNotification = "com.korvanel.rotation.invalidate";
inline constexpr const char* queueLabel = "com.korvanel.batchRotate";

struct Hooks {
    // Drops every cached preview (memory and disk) of one file. Runs on the rotation queue, so it
    // must be thread-safe. Empty: previews are left alone.
    std::function<void(const QString& fileURL)> purgePreviews;
    // Main thread, once the batch is over (after the toast); not called for an angle that is not
    // a quarter turn or when no entry was taken.
    std::function<void(int rotated, int failed)> finished;
};

// Main thread. `degreesCW` must be 90, 180 or 270, anything else does nothing. Folder entries,
// the parent-folder row and unknown ids are passed over. Returns at once.
void batchRotate(PhotoStore& store, const QSet<QUuid>& ids, int degreesCW, const Hooks& hooks = {});

// The stored overrides, path -> clockwise degrees; empty when absent or not a dictionary, and
// values that are not whole numbers are left out. Any thread.
QHash<QString, int> loadRotationOverrides(const UserDefaults& defaults);
QHash<QString, int> loadRotationOverrides();
// Adds `degreesCW` to the override of `path` (modulo 360, kept in 0..359); 0 drops the entry.
void addToOverride(QHash<QString, int>& overrides, const QString& path, int degreesCW);

// The serial queue every batch runs on (tests wait for it).
SerialQueue& rotationQueue();

}  // namespace BatchRotation
