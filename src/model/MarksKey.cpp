#include "model/MarksKey.h"

#include "model/FileMatchingService.h"

namespace MarksKey {

namespace {

QString folderPart(const QString& path) {
    return path.left(std::max<qsizetype>(0, path.lastIndexOf(QLatin1Char('/'))));
}

QString namePart(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString basePart(const QString& path) {
    const QString name = namePart(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

bool isMedia(const PhotoItem& p) {
    return !p.isFolder && !p.isParentFolder;
}

bool isVideo(const QString& path) {
    return FileMatchingService::isVideoFile(path);
}

}  // namespace

QString of(const QString& displayPath) {
    return isVideo(displayPath) ? namePart(displayPath) : basePart(displayPath);
}

QString ofFile(const QString& displayPath) {
    if (isVideo(displayPath)) return namePart(displayPath);
    return SidecarFiles::ownerOnDisk(displayPath).baseTaken ? namePart(displayPath) : basePart(displayPath);
}

QString of(const PhotoItem& photo) {
    return photo.sharesBaseName ? namePart(photo.displayURL()) : of(photo.displayURL());
}

Photos::Photos(const QList<PhotoItem>& list) {
    for (const PhotoItem& p : list) {
        if (!isMedia(p) || isVideo(p.jpgURL) || p.sharesBaseName) continue;
        bases_.insert(folderPart(p.jpgURL) + QLatin1Char('/') + basePart(p.jpgURL).toLower());
        if (p.rawURL && *p.rawURL != p.jpgURL)
            bases_.insert(folderPart(*p.rawURL) + QLatin1Char('/') + basePart(*p.rawURL).toLower());
    }
}

bool Photos::takeBaseOf(const PhotoItem& entry) const {
    if (!isMedia(entry)) return false;
    if (entry.sharesBaseName) return true;
    return isVideo(entry.jpgURL) &&
           bases_.contains(folderPart(entry.jpgURL) + QLatin1Char('/') + basePart(entry.jpgURL).toLower());
}

SidecarFiles::Owner Photos::owner(const PhotoItem& entry) const {
    SidecarFiles::Owner o{entry.jpgURL, std::nullopt, takeBaseOf(entry)};
    if (entry.rawURL && *entry.rawURL != entry.jpgURL) o.raw = entry.rawURL;
    return o;
}

QString Photos::storedKey(const PhotoItem& entry, const std::function<bool(const QString&)>& holds) const {
    const QString key = of(entry);
    if (takeBaseOf(entry) || holds(key) || isVideo(entry.jpgURL)) return key;
    // A photo that went by its file name beside another of its name, now alone.
    const QString own = namePart(entry.displayURL());
    return holds(own) ? own : key;
}

QString Photos::exchangeName(const PhotoItem& entry) const {
    return takeBaseOf(entry) ? namePart(entry.jpgURL) : basePart(entry.jpgURL);
}

QStringList Photos::exchangeNames(const PhotoItem& entry) const {
    if (takeBaseOf(entry)) return {namePart(entry.jpgURL)};
    if (isVideo(entry.jpgURL)) return {namePart(entry.jpgURL), basePart(entry.jpgURL)};
    return {basePart(entry.jpgURL)};
}

}  // namespace MarksKey
