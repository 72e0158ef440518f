#pragma once

#include <QSet>
#include <QString>
#include <QStringView>

// File classification by extension. The sets hold lower-case extensions without the dot;
// every membership question lower-cases the extension first.
namespace FileMatchingService {

// "jpg", "jpeg".
const QSet<QString>& jpgExtensions();
// The 26 camera RAW extensions.
const QSet<QString>& rawExtensions();
// The 27 extensions of other image formats (png, heic, tif, …).
const QSet<QString>& imageExtensions();
// "mov", "mp4", "avi", "m4v".
const QSet<QString>& videoExtensions();

enum class FileKind {
    jpg,
    raw,
    image,  // another image format
    video,
    other,  // in none of the four sets
};

// The extension of the last path component without the dot, as written ("" when there is none).
QString pathExtension(const QString& path);

// Case-insensitive classification of an extension given without the dot.
FileKind kindOfExtension(QStringView extension);
inline bool isImageExtension(QStringView ext) { return kindOfExtension(ext) == FileKind::image; }
inline bool isVideoExtension(QStringView ext) { return kindOfExtension(ext) == FileKind::video; }
inline bool isKnownExtension(QStringView ext) { return kindOfExtension(ext) != FileKind::other; }

// Classification of a file by the extension of its path.
FileKind kindOfFile(const QString& path);
inline bool isJPGFile(const QString& path) { return kindOfFile(path) == FileKind::jpg; }
inline bool isRAWFile(const QString& path) { return kindOfFile(path) == FileKind::raw; }
inline bool isImageFile(const QString& path) { return kindOfFile(path) == FileKind::image; }
inline bool isVideoFile(const QString& path) { return kindOfFile(path) == FileKind::video; }

// Of several JPEG names of one base name in other cases or extensions (in name order), the one that
// keeps the base name and pairs with the RAW `partner` (a name, or empty): the one spelled like the
// RAW (a camera writes both alike), else the last.
qsizetype jpegKeeper(const QStringList& names, const QString& partner);

}  // namespace FileMatchingService
