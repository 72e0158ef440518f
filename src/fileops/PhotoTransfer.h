#pragma once

#include "selection/MarksCarry.h"
#include "store/StoreTypes.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class PhotoStore;
class UserDefaults;

// A photo travels as one unit: its own files (a JPEG and the RAW of its pair, or one image or
// video) and the XMP sidecar beside them, all of them or none, and its marks with them. Every
// way of moving or copying photos into a folder (moves to a folder, drops on folders, paste,
// import) places each photo through place(). Any thread, unless noted.
namespace PhotoTransfer {

enum class Mode { move, copy };

// What happens when a name the photo needs is taken at the destination.
enum class Naming {
    refuse,       // the photo stays where it is: a failure
    skip,         // the photo stays where it is: skipped
    numbered,     // every file takes "<base> (n)", the first n free for all of them
    underscored,  // likewise "<base>_n"
    replace,      // what stands in the way goes to the Trash first
};

// A photo of the list, as each of its files finds it.
struct Listed {
    QUuid id;
    QStringList files;              // its JPEG, then its RAW
    MarksCarry::PhotoMarks marks;
    QString markBase;               // the base name its marks are kept under
};
using Lookup = QHash<QString, Listed>;  // clean path -> the photo holding that file

// The list's photos by each of their files; with `only`, the photos holding one of those paths.
// Main thread.
Lookup lookupFrom(const PhotoStore& store, const QStringList& only = {});

struct Unit {
    QStringList files;     // the photo's own files, the given one first
    QStringList sidecars;  // its XMP sidecar(s) beside them
    // A file of the same base name stays behind (it is no part of this photo): the sidecar it
    // shares is copied, not moved.
    bool sidecarStays = false;
    std::optional<Listed> listed;
    int given = 0;  // how many of the given paths this photo stands for
    QStringList all() const { return files + sidecars; }
};

// The photos of `paths`, in the order of their first path: a path of a listed photo brings the
// photo's other file; a path of the same photo later on joins it. A folder or a missing path is
// a unit of its own without sidecars.
QList<Unit> unitsFor(const QStringList& paths, const Lookup& lookup = {});

// Every file a transfer of these photos would place.
QStringList filesOf(const QList<Unit>& units);

struct Placed {
    enum class Result { placed, inPlace, skipped, failed };
    Result result = Result::failed;
    QString error;                      // why it failed
    QList<FileMove> files;              // every file placed (source, destination), sidecars last
    QSet<QString> copied;               // destinations that are copies (all of a copy; a shared sidecar)
    QList<FileMove> setAside;           // what stood in the way: (its path, its path in the Trash)
    QList<MarksCarry::Carry> carries;   // the marks to carry to the new place
    bool ok() const { return result == Result::placed; }
};

// Places one photo in `folder`. Every target is checked before any file is touched; when a file
// cannot be placed, those already placed are taken back and what was set aside is put back, so a
// photo is never split. `reserved` holds names (clean paths) this job placed earlier: they count
// as taken. A photo copied into the folder it lies in takes a free name (unless `naming` refuses);
// moved there, it is in place. The marks are not written here: carry() them once for a whole job.
Placed place(const Unit& unit, const QString& folder, Mode mode, Naming naming, const QSet<QString>& reserved = {});

// "<file name> — <why>" for a photo that could not be placed, as a person reads it.
QString problemOf(const Unit& unit, const Placed& placed);

// Puts a placed photo back where it was (a cancelled transfer).
void takeBack(const Placed& placed);

// Gives the placed photos their marks at their new places.
void carryMarks(const QList<Placed>& placed, UserDefaults& defaults);

}  // namespace PhotoTransfer
