#include "browser/ListSorting.h"

#include "platform/ByteSize.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <functional>

namespace ListSorting {

const QList<Column>& allColumns() {
    static const QList<Column> columns{
        {QStringLiteral("name"), QStringLiteral("이름"), 200, 320, 600, false},
        {QStringLiteral("date"), QStringLiteral("수정일"), 100, 140, 200, false},
        {QStringLiteral("size"), QStringLiteral("크기"), 60, 80, 120, false},
        {QStringLiteral("type"), QStringLiteral("종류"), 80, 110, 160, false},
        {QStringLiteral("rating"), QStringLiteral("별점"), 75, 85, 120, false},
        {QStringLiteral("resolution"), QStringLiteral("해상도"), 85, 110, 160, true},
        {QStringLiteral("camera"), QStringLiteral("카메라"), 90, 130, 220, true},
        {QStringLiteral("lens"), QStringLiteral("렌즈"), 90, 130, 220, true},
    };
    return columns;
}

QString signature(const QList<SortKey>& keys) {
    QStringList parts;
    for (const SortKey& k : keys) parts << k.key + QLatin1Char(':') + (k.ascending ? "true" : "false");
    return parts.join(QLatin1Char('|'));
}

namespace {

// Code-point order of the composed form: case-sensitive, not locale-aware.
QString plain(const QString& s) { return s.normalized(QString::NormalizationForm_C); }

QString typeKey(const PhotoItem& p) {
    if (p.isParentFolder) return QStringLiteral("0");
    if (p.isFolder) return QStringLiteral("1");
    return QStringLiteral("2_") + QFileInfo(p.jpgURL).suffix().toLower();
}

std::function<bool(const PhotoItem&, const PhotoItem&)> lessFor(const QString& key) {
    if (key == QLatin1String("name"))
        return [](const PhotoItem& a, const PhotoItem& b) {
            return plain(QFileInfo(a.displayURL()).fileName()) < plain(QFileInfo(b.displayURL()).fileName());
        };
    if (key == QLatin1String("date")) return [](const PhotoItem& a, const PhotoItem& b) { return a.fileModDate < b.fileModDate; };
    if (key == QLatin1String("size"))
        return [](const PhotoItem& a, const PhotoItem& b) {
            return a.jpgFileSize + a.rawFileSize < b.jpgFileSize + b.rawFileSize;
        };
    if (key == QLatin1String("type")) return [](const PhotoItem& a, const PhotoItem& b) { return typeKey(a) < typeKey(b); };
    if (key == QLatin1String("rating")) return [](const PhotoItem& a, const PhotoItem& b) { return a.rating < b.rating; };
    if (key == QLatin1String("resolution"))
        return [](const PhotoItem& a, const PhotoItem& b) { return a.resolutionSortKey() < b.resolutionSortKey(); };
    if (key == QLatin1String("camera"))
        return [](const PhotoItem& a, const PhotoItem& b) { return plain(cameraText(a)) < plain(cameraText(b)); };
    if (key == QLatin1String("lens"))
        return [](const PhotoItem& a, const PhotoItem& b) { return plain(lensText(a)) < plain(lensText(b)); };
    return {};
}

} // namespace

QList<PhotoItem> applySorting(const QList<PhotoItem>& items, const QList<SortKey>& keys) {
    QList<PhotoItem> folders;
    QList<PhotoItem> rest;
    for (const PhotoItem& p : items) (p.isFolder || p.isParentFolder ? folders : rest).append(p);
    if (!keys.isEmpty() && !keys.first().key.isEmpty()) {
        if (const auto less = lessFor(keys.first().key)) {
            std::stable_sort(rest.begin(), rest.end(), less);
            if (!keys.first().ascending) std::reverse(rest.begin(), rest.end());
        }
    }
    return folders + rest;
}

QString formatSize(qint64 bytes) {
    if (bytes <= 0) return QStringLiteral("--");
    return ByteSize::text(bytes);
}

QString prettyKind(const PhotoItem& p) {
    if (p.isParentFolder) return QStringLiteral("상위 폴더");
    if (p.isFolder) return QStringLiteral("폴더");
    const QString ext = QFileInfo(p.jpgURL).suffix().toLower();
    static const QList<QPair<QStringList, QString>> kinds{
        {{"jpg", "jpeg"}, QStringLiteral("JPEG 이미지")}, {{"png"}, QStringLiteral("PNG 이미지")},
        {{"heic"}, QStringLiteral("HEIC 이미지")},        {{"tif", "tiff"}, QStringLiteral("TIFF 이미지")},
        {{"arw"}, QStringLiteral("Sony RAW")},            {{"cr2", "cr3"}, QStringLiteral("Canon RAW")},
        {{"nef"}, QStringLiteral("Nikon RAW")},           {{"raf"}, QStringLiteral("Fuji RAW")},
        {{"orf"}, QStringLiteral("Olympus RAW")},         {{"rw2"}, QStringLiteral("Panasonic RAW")},
        {{"pef"}, QStringLiteral("Pentax RAW")},          {{"dng"}, QStringLiteral("Adobe DNG")},
        {{"mp4"}, QStringLiteral("MP4 비디오")},          {{"mov"}, QStringLiteral("QuickTime 비디오")},
        {{"m4v"}, QStringLiteral("M4V 비디오")},
    };
    for (const auto& [exts, text] : kinds)
        if (exts.contains(ext)) return text;
    return ext.toUpper();
}

QString dateText(const PhotoItem& p) {
    if (p.isFolder) return QStringLiteral("--");
    return p.fileModDate.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString resolutionText(const PhotoItem& p) {
    if (!p.exifData || !p.exifData->imageWidth || !p.exifData->imageHeight) return QString();
    return QString::number(*p.exifData->imageWidth) + QChar(0x00D7) + QString::number(*p.exifData->imageHeight);
}
QString cameraText(const PhotoItem& p) {
    return p.exifData && p.exifData->cameraModel ? *p.exifData->cameraModel : QString();
}
QString lensText(const PhotoItem& p) { return p.exifData && p.exifData->lensModel ? *p.exifData->lensModel : QString(); }

} // namespace ListSorting
