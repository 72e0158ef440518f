#pragma once

#include "selection/SelectionBackupFile.h"
#include "store/StoreTypes.h"

#include <QList>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

class UserDefaults;

// A photo's marks follow it when its files are moved or copied into another folder: its rating,
// pick and label leave the folder stores of the old place (the user defaults' folder keys and the
// selection file) for those of the new one, so the photo arrives rated. Any thread.
//
// The saver replaces a folder's marks with those of the list on screen, and a photo that arrived
// in that folder after the list was read is not in it yet (or an older photo of its name is).
// Until the list has taken an arrival's marks from the stores, the stored ones are kept.
namespace MarksCarry {

// Every read-modify-write of the folder stores holds this lock (the saver's jobs, the carry).
std::mutex& storesLock();

// One photo's marks as the folder stores keep them.
struct PhotoMarks {
    int rating = 0;     // 0: none
    bool pick = false;
    QString label;      // a colour label's raw value; empty: none
    bool isEmpty() const { return rating < 1 && !pick && label.isEmpty(); }
    friend bool operator==(const PhotoMarks&, const PhotoMarks&) = default;
};

// The photo `fromBase` of `fromFolder` now lives as `toBase` in `toFolder`. `known`: its marks as
// the list showed them; nothing: take them from the stores of `fromFolder`. `moved`: the photo left
// its old place, so its marks leave the stores of `fromFolder` (a copy keeps them there). A moved
// carry without `toBase` only takes the photo's marks out of `fromFolder` (a copy taken back).
//
// A folder carry (`folder`: a whole folder moved or copied, `fromFolder` and `toFolder` being the
// folder itself) takes the settings' records of the folder and of every folder inside it to the
// new place; its selection files travel inside it.
struct Carry {
    QString fromFolder;
    QString fromBase;
    QString toFolder;
    QString toBase;
    std::optional<PhotoMarks> known = {};
    bool moved = false;
    bool folder = false;
};

// The carries of files that changed place (source, destination), once per photo: the files of a
// photo share their folder and marks key (MarksKey), and sidecars ride with the photo they
// belong to. A folder that changed place is a folder carry. Read after the files moved.
QList<Carry> carriesFor(const QList<FileMove>& moves);

// Gives each photo at its new place exactly the marks it had (none included), in the defaults and
// in the folder's selection file, and notes its arrival; a moved photo's marks leave its old
// folder in the same write. Folders whose marks do not change are not written.
void carry(const QList<Carry>& carries, UserDefaults& defaults);

// The marks of one photo in a folder's stores.
PhotoMarks marksIn(const SelectionBackupFile::Marks& marks, const QString& base);
// Gives `base` exactly the marks `m` in `marks` (none included).
void setMarks(SelectionBackupFile::Marks& marks, const QString& base, const PhotoMarks& m);
// The marks a listed photo shows.
PhotoMarks marksOf(const PhotoItem& photo);

// Base names carried into `folder` whose marks no list has taken yet.
QSet<QString> arrivalsIn(const QString& folder);
// Grows with every arrival; read it before reading the stores.
quint64 arrivalSequence();
// The list took these photos of `folder` with the marks the stores held when `sequence` was read:
// arrivals up to that point are settled.
void settleArrivals(const QString& folder, const QSet<QString>& listed, quint64 sequence);

}  // namespace MarksCarry
