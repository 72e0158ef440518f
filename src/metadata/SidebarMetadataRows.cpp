#include "metadata/SidebarMetadataRows.h"

#include "metadata/KeywordText.h"
#include "metadata/MetadataEditing.h"
#include "platform/ByteSize.h"

#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace SidebarMetadataRows {

namespace {

Item row(const QString& label, const QString& value, bool multiline = false) {
    return Item{Item::Kind::row, label, value, multiline};
}

Item divider() {
    return Item{Item::Kind::divider, {}, {}, false};
}

}  // namespace

std::optional<QString> dimensions(const std::optional<ExifData>& exif) {
    if (!exif || !exif->imageWidth || !exif->imageHeight) return std::nullopt;
    return QString::number(*exif->imageWidth) + QStringLiteral(" × ") + QString::number(*exif->imageHeight);
}

QList<Item> build(const PhotoItem& photo, const std::optional<ExifData>& exif, const std::optional<ExifData>& rawExif,
                  const std::optional<XMPService::IPTCMetadata>& iptc) {
    QList<Item> items;
    items << Item{Item::Kind::header, {}, QFileInfo(photo.displayURL()).fileName(), false};
    items << divider();

    const std::optional<ExifData> e = rawExif ? rawExif : exif;
    if (e) {
        if (e->cameraMake && !e->cameraMake->isEmpty()) items << row(QStringLiteral("제조사"), *e->cameraMake);
        if (e->cameraModel) items << row(QStringLiteral("카메라"), *e->cameraModel);
        if (e->lensModel) items << row(QStringLiteral("렌즈"), *e->lensModel);

        if (e->iso || e->shutterSpeed || e->aperture || e->focalLength || e->exposureBias) items << divider();
        if (e->iso) items << row(QStringLiteral("ISO"), QString::number(*e->iso));
        if (e->shutterSpeed) items << row(QStringLiteral("셔터"), *e->shutterSpeed);
        if (e->aperture) items << row(QStringLiteral("조리개"), QString::asprintf("f/%.1f", *e->aperture));
        if (e->focalLength) items << row(QStringLiteral("초점거리"), QString::asprintf("%.0fmm", *e->focalLength));
        if (e->exposureBias && std::fabs(*e->exposureBias) > 0.01)
            items << row(QStringLiteral("노출보정"), QString::asprintf("%+.1f EV", *e->exposureBias));

        if (e->pictureStyle || e->pictureStyleColorSpace || e->bitDepth || e->dpiX) items << divider();
        if (e->pictureStyle && !e->pictureStyle->isEmpty()) items << row(QStringLiteral("픽쳐스타일"), *e->pictureStyle);
        if (e->pictureStyleColorSpace && !e->pictureStyleColorSpace->isEmpty())
            items << row(QStringLiteral("색공간"), *e->pictureStyleColorSpace);
        if (e->bitDepth) items << row(QStringLiteral("비트심도"), QString::number(*e->bitDepth) + QStringLiteral("bit"));
        if (e->dpiX && e->dpiY)
            items << row(QStringLiteral("DPI"), *e->dpiX == *e->dpiY ? QString::number(*e->dpiX)
                                                                     : QString::number(*e->dpiX) + QStringLiteral(" × ") +
                                                                           QString::number(*e->dpiY));

        if (e->latitude && e->longitude) {
            items << divider();
            if (e->placeName && !e->placeName->isEmpty()) items << row(QStringLiteral("위치"), *e->placeName);
            items << row(QStringLiteral("좌표"), QString::asprintf("%.5f, %.5f", *e->latitude, *e->longitude));
        }
        if (e->dateTaken && e->dateTaken->isValid()) {
            items << divider();
            // The camera's own clock as it wrote it; the offset only orders photos.
            items << row(QStringLiteral("촬영일시"), QLocale().toString(*e->dateTaken, QStringLiteral("yyyy.MM.dd HH:mm:ss")));
        }
    }

    items << divider();
    // A folder's name may hold a point ("Trip.2024"): what follows it is no file type.
    items << row(QStringLiteral("파일"), photo.isFolder || photo.isParentFolder ? QStringLiteral("폴더")
                                                                                : QFileInfo(photo.jpgURL).suffix().toUpper());
    if (photo.jpgFileSize >= 1) items << row(QStringLiteral("크기"), ByteSize::textFromMegabytes(photo.jpgFileSize));
    if (photo.hasRAW() && photo.rawFileSize >= 1)
        items << row(QStringLiteral("RAW"), ByteSize::textFromMegabytes(photo.rawFileSize));
    if (const auto px = dimensions(e)) items << row(QStringLiteral("픽셀"), *px);

    if (photo.rating > 0 || photo.colorLabel != ColorLabel::none) {
        items << divider();
        if (photo.rating > 0) items << row(QStringLiteral("별점"), QString(std::min(photo.rating, 5), QChar(0x2605)));
        if (photo.colorLabel != ColorLabel::none) items << row(QStringLiteral("라벨"), rawValue(photo.colorLabel));
    }

    if (iptc && (!iptc->title.isEmpty() || !iptc->description.isEmpty() || !iptc->keywords.isEmpty())) {
        items << divider();
        if (!iptc->title.isEmpty()) items << row(QStringLiteral("제목"), iptc->title);
        if (!iptc->description.isEmpty()) items << row(QStringLiteral("설명"), iptc->description, true);
        if (!iptc->keywords.isEmpty()) items << row(QStringLiteral("키워드"), KeywordText::join(iptc->keywords), true);
        if (!iptc->creator.isEmpty()) items << row(QStringLiteral("작가"), iptc->creator);
        if (!iptc->copyright.isEmpty()) items << row(QStringLiteral("저작권"), iptc->copyright);
    }
    return items;
}

}  // namespace SidebarMetadataRows
