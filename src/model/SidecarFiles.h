#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The XMP sidecars of one listed photo, as the programs that share a folder name them:
//   "<base>.xmp"       this application, Lightroom, Bridge, Capture One, exiftool scripts
//   "<base>.XMP"       cameras, Windows tools, FAT/exFAT cards
//   "<file>.xmp"       darktable and digiKam: the photo's whole name with ".xmp" added
//   "<file>.XMP"       the same written in capitals
// For a JPEG+RAW pair both files' names count ("IMG_1.JPG.xmp", "IMG_1.CR2.xmp"). Every such
// file beside the photo is its sidecar; a new one is "<base>.xmp".
//
// A video keeps apart from a photo of its base name (a phone's still and clip, a camera's JPEG
// and MOV): its own sidecar is "<file>.xmp" (where the video markers live too). It reads
// "<base>.xmp" only where its folder's record tells that file is the clip's (older versions wrote
// one for a video alone; see noteClipKeepsBaseName): else that file is a photo's, also once the
// photo is gone. So does a file beside another of its kind and base name in another case or
// extension ("IMG_1.JPG" beside "IMG_1.jpg"), except the one that keeps the base name.
//
// Paths are plain strings; every function may run on any thread.
namespace SidecarFiles {

struct Owner {
    QString file;                // the entry's main file (PhotoItem::jpgURL)
    std::optional<QString> raw;  // the RAW of a pair, when it is another file
    bool baseTaken = false;      // another entry of its folder keeps its base name
};

// The owner of a file as its folder tells it (a video's base name may be a photo's, a photo's
// another photo's): as the open folder's list has it (noteListed), else as the names on disk do.
Owner ownerOnDisk(const QString& file, const std::optional<QString>& raw = std::nullopt);
// The files of the folder listed now (path -> it goes by its own name beside a namesake), in
// place of what was noted before. Any thread.
void noteListed(const QString& folder, const QHash<QString, bool>& sharesBaseName);

// Whether the clip at `clip`, no photo of its base name beside it, keeps "<base>.xmp" as its own
// sidecar (its folder's record says so; RatingsRestore decides). Not noted: it does not. Any
// thread.
void noteClipKeepsBaseName(const QString& clip, bool keeps);
bool clipKeepsBaseName(const QString& clip);
// A clip listed beside a photo of its base name: "<base>.xmp" was that photo's, also once the photo
// is deleted while the folder is open (its marks leave the record then, which would otherwise read
// as a file an older version wrote for the clip alone). Any thread.
void noteClipBesideItsPhoto(const QString& clip);
bool clipWasBesideItsPhoto(const QString& clip);

// A sidecar named after the file's whole name ("IMG_0001.jpg.xmp", extension in any case) is
// beside it: of two photos of one base name, the one that went by its own name left it.
bool hasSidecarOfItsFileName(const QString& file);

// A sidecar named after the file's base name, in any case ("IMG_0001.xmp", "img_0001.XMP"),
// beside it: its path (the first by name); nothing when there is none.
std::optional<QString> sidecarOfBaseName(const QString& file);

// The path ends in ".xmp", in any case.
bool isSidecarName(const QString& path);

// The names in folders, each folder read once when first asked: for looking up the sidecars of
// many photos of a folder without asking the file system about every name. Not thread-safe.
class Listing {
public:
    // The folder of `path` lists its last component, as written.
    bool lists(const QString& path);
    // The name the folder lists for `path`'s last component in any case ("IMG_1.XMP" for
    // "img_1.xmp"), when it lists exactly one such; otherwise nothing.
    std::optional<QString> spelling(const QString& path);

private:
    struct Names {
        QSet<QString> exact;
        QHash<QString, QStringList> folded;  // lower case -> the names as listed
    };
    const Names& names(const QString& folder);
    QHash<QString, Names> folders_;
};

// The names a sidecar of the owner may have (not looked up), preferred first.
QStringList candidates(const Owner& owner);
// The owner's sidecars that exist (regular files), preferred first, each file once: on a file
// system that ignores case "IMG_1.xmp" and "IMG_1.XMP" are one file, given under the name the
// folder lists. With a listing, only names it lists are looked at.
QStringList existing(const Owner& owner, Listing* listing = nullptr);
// Where a new sidecar of the owner goes: "<base>.xmp" for a photo, "<file>.xmp" for a video.
QString newPath(const Owner& owner);
// The sidecars to write: the existing ones, or the new path when there are none.
QStringList targets(const Owner& owner);
// The one sidecar a single value goes into: the preferred existing one, else the new path.
QString primary(const Owner& owner);
// `sidecar` (by name, in any case) is one of the owner's.
bool belongsTo(const QString& sidecar, const Owner& owner);

// The name a sidecar takes when its photo's base name changes from `oldBase` to `newBase`: its
// form and the case of its extensions stay ("IMG_1.JPG.xmp" -> "Wedding_001.JPG.xmp").
QString renamed(const QString& sidecarName, const QString& oldBase, const QString& newBase);
// Where `sidecar` of the photo file `from` goes when the photo becomes `to`: renamed as above,
// beside `to` (a rename in place leaves it in its own folder, as a RAW's kept elsewhere). A clip's
// goes by the clip's whole name ("<file>.xmp"), also one an older version wrote as "<base>.xmp".
// `toOwnName`: the photo at `to` goes by its file name (SidecarFiles::Owner::baseTaken).
QString follow(const QString& sidecar, const QString& from, const QString& to, bool toOwnName = false);

}  // namespace SidecarFiles
