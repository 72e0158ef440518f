#pragma once

#include "model/PhotoItem.h"
#include "model/SidecarFiles.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

// The name a photo's marks are kept under in its folder's stores (the settings' folder records,
// the selection file, the marks carried with moved files): its base name (for a JPEG+RAW pair the
// RAW's), as older files and other readers have it; a video's whole file name ("IMG_0001.MOV"),
// so that a clip never shares the marks of a photo of its base name; the whole file name too of a
// photo that shares its base name with another of its kind (PhotoItem::sharesBaseName). Any thread.
namespace MarksKey {

QString of(const QString& displayPath);
QString of(const PhotoItem& photo);
// The key of a file as its folder on disk tells it (another file may keep its base name); reads
// the folder.
QString ofFile(const QString& displayPath);

// The photos of a list by folder and base name (any case), to tell a video that shares one.
class Photos {
public:
    Photos() = default;
    explicit Photos(const QList<PhotoItem>& list);
    // Another entry keeps the entry's base name: a photo of the video's folder has the video's,
    // or the entry shares its base name with another file of its kind.
    bool takeBaseOf(const PhotoItem& entry) const;
    // Whose sidecars are the entry's (SidecarFiles).
    SidecarFiles::Owner owner(const PhotoItem& entry) const;
    // The key under which the entry's marks stand in a store that `holds` it: its own key; for a
    // photo whose namesake left, the file name it went by beside it. A video's is always its file
    // name: the base name is a photo's, also one deleted since (older versions kept a clip alone
    // under it, which cannot be told from a photo's).
    QString storedKey(const PhotoItem& entry, const std::function<bool(const QString&)>& holds) const;
    // The name of the entry in a selection exchange file: the base name of its main file; for a
    // video whose base name a photo has, its file name.
    QString exchangeName(const PhotoItem& entry) const;
    // The names an exchange file may give the entry, preferred first.
    QStringList exchangeNames(const PhotoItem& entry) const;

private:
    QSet<QString> bases_;  // folder + "/" + lower-case base name of every photo
};

}  // namespace MarksKey
