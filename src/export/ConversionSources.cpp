// Where a conversion's pixels come from: embedded previews found in the file's bytes, the file's
// orientation, and the decoders of JPEG bytes and RAW data.
#include "export/ConversionSources.h"

#include "export/RAWConversionService.h"
#include "model/ExifService.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/ImageOrientation.h"
#include "thumbnails/JpegSegments.h"
#include "thumbnails/LibRawDecoder.h"

#include <QFile>
#include <QMap>

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr qsizetype kScanWindow = 16000000;
constexpr qsizetype kStreamLimit = 10000000;
constexpr qsizetype kSmallestStream = 4096;

bool acceptableShape(QSize s) {
    if (s.width() <= 0 || s.height() <= 0)
        return false;
    const int longSide = std::max(s.width(), s.height());
    const int shortSide = std::max(std::min(s.width(), s.height()), 1);
    return double(longSide) / shortSide <= 4.0;
}

int intValue(const QVariant& v) {
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : 0;
}

}  // namespace

namespace ConversionSources {

QColorSpace iccColorSpace(const uchar* data, qsizetype length) {
    // APP2 "ICC_PROFILE\0" chunks before the first scan, joined in their sequence order.
    QMap<int, QByteArray> chunks;
    qsizetype i = 2;
    if (length < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return {};
    while (i + 4 <= length && data[i] == 0xFF) {
        const uchar marker = data[i + 1];
        if (marker == 0xDA || marker == 0xD9)
            break;
        const int len = (data[i + 2] << 8) | data[i + 3];
        if (len < 2 || i + 2 + len > length)
            break;
        const uchar* body = data + i + 4;
        const int bodyLength = len - 2;
        if (marker == 0xE2 && bodyLength > 14 && std::memcmp(body, "ICC_PROFILE\0", 12) == 0)
            chunks.insert(body[12], QByteArray(reinterpret_cast<const char*>(body + 14), bodyLength - 14));
        i += 2 + len;
    }
    if (chunks.isEmpty())
        return {};
    QByteArray profile;
    for (const QByteArray& c : chunks)
        profile += c;
    return QColorSpace::fromIccProfile(profile);
}

QImage decodeJPEG(const uchar* data, qsizetype length, int minLongSide) {
    const auto header = HWJPEGDecoder::readHeader(data, length);
    if (!header || header->colorspace == TJCS_CMYK || header->colorspace == TJCS_YCCK)
        return {};
    const int w = header->size.width(), ht = header->size.height();
    // The coarsest DCT scale that still reaches the size needed: most of a reduction then costs
    // nothing, and the Lanczos step that follows stays small.
    int sw = w, sh = ht;
    if (minLongSide > 0) {
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        for (int i = 0; i < count; ++i) {
            const tjscalingfactor f = factors[i];
            if (f.num > f.denom)
                continue;
            const int cw = TJSCALED(w, f), ch = TJSCALED(ht, f);
            if (std::max(cw, ch) >= minLongSide && qint64(cw) * ch < qint64(sw) * sh) {
                sw = cw;
                sh = ch;
            }
        }
    }
    if (qint64(sw) * sh > 400LL * 1000 * 1000)
        return {};
    QImage out(sw, sh, QImage::Format_RGB888);
    if (out.isNull())
        return {};
    if (HWJPEGDecoder::decodeInto(data, length, *header, QSize(sw, sh), out.bits(), out.bytesPerLine(), TJPF_RGB,
                                  TJFLAG_ACCURATEDCT) == HWJPEGDecoder::Decoded::failed)
        return {};
    const QColorSpace cs = iccColorSpace(data, length);
    out.setColorSpace(cs.isValid() ? cs : QColorSpace(QColorSpace::SRgb));
    return out;
}

QList<Candidate> candidates(const uchar* data, qsizetype length) {
    QList<Candidate> out;
    // Previews a TIFF-based RAW lists in its IFDs, wherever they lie in the file.
    if (const auto layout = JpegSegments::readTiffLayout(data, length, length)) {
        for (const JpegSegments::TiffImage& image : layout->images) {
            if (!image.isJpeg() || image.data->start < 0 || image.data->end() > length)
                continue;
            const auto range = JpegSegments::completeRange(data, length, image.data->start, kStreamLimit);
            if (!range || range->length <= kSmallestStream)
                continue;
            const auto size = JpegSegments::frameSize(data + range->start, range->length);
            if (size && acceptableShape(*size))
                out.append({range->start, range->length, *size});
        }
    }
    for (const Candidate& c : RAWConversionService::scanEmbeddedJPEGs(data, length)) {
        const bool known = std::any_of(out.begin(), out.end(), [&](const Candidate& o) { return o.start == c.start; });
        if (!known)
            out.append(c);
    }
    return out;
}

FileFacts fileFacts(const QString& path, const uchar* data, qsizetype length) {
    FileFacts facts;
    if (data) {
        if (const auto layout = JpegSegments::readTiffLayout(data, length, length)) {
            facts.orientation = layout->orientation;
            facts.pixelSize = layout->pixelSize;
            facts.read = true;
            return facts;
        }
    }
    const std::optional<QVariantMap> props = ExifService::readProperties(path);
    if (!props)
        return facts;
    facts.read = true;
    QVariant o = props->value(QStringLiteral("Orientation"));
    if (!o.isValid())
        o = props->value(QStringLiteral("{TIFF}")).toMap().value(QStringLiteral("Orientation"));
    facts.orientation = o.isValid() ? intValue(o) : 1;
    facts.pixelSize = QSize(intValue(props->value(QStringLiteral("PixelWidth"))),
                            intValue(props->value(QStringLiteral("PixelHeight"))));
    return facts;
}

QImage librawThumbnail(const QString& path) {
    const auto raw = LibRawDecoder::open(path);
    return raw ? raw->thumbnail(0) : QImage();
}

}  // namespace ConversionSources

// ---- the service's preview operations -----------------------------------------------------------

QList<RAWConversionService::EmbeddedJPEG> RAWConversionService::scanEmbeddedJPEGs(const uchar* data, qsizetype length) {
    QList<EmbeddedJPEG> out;
    if (!data)
        return out;
    const qsizetype n = std::min(length, kScanWindow);
    qsizetype i = 0;
    while (i < n - 2) {
        const void* hit = std::memchr(data + i, 0xFF, size_t(n - 2 - i));
        if (!hit)
            break;
        i = static_cast<const uchar*>(hit) - data;
        if (data[i + 1] != 0xD8) {
            ++i;
            continue;
        }
        // The stream's own end marker: a preview carrying an EXIF thumbnail is kept whole.
        const auto range = JpegSegments::completeRange(data, length, i, kStreamLimit);
        if (!range || range->length <= kSmallestStream) {
            ++i;  // short streams are EXIF-sized thumbnails; their bytes are still searched
            continue;
        }
        const auto size = JpegSegments::frameSize(data + range->start, range->length);
        if (size && acceptableShape(*size))
            out.append({range->start, range->length, *size});
        i = range->end();
    }
    return out;
}

QList<RAWConversionService::EmbeddedJPEG> RAWConversionService::largestEmbeddedJPEGsFirst(const uchar* data,
                                                                                          qsizetype length) {
    QList<EmbeddedJPEG> list = ConversionSources::candidates(data, length);
    // Among equal areas the one found first.
    std::stable_sort(list.begin(), list.end(), [](const EmbeddedJPEG& a, const EmbeddedJPEG& b) {
        return qint64(a.size.width()) * a.size.height() > qint64(b.size.width()) * b.size.height();
    });
    return list;
}

QImage RAWConversionService::extractDeepEmbeddedJPEG(const QString& url, int minLongSide) {
    QFile file(url);
    if (!file.open(QIODevice::ReadOnly))
        return ConversionSources::librawThumbnail(url);
    const uchar* data = file.map(0, file.size());
    qsizetype length = qsizetype(file.size());
    QByteArray read;
    if (!data) {
        read = file.read(kScanWindow + kStreamLimit);
        data = reinterpret_cast<const uchar*>(read.constData());
        length = read.size();
    }
    for (const EmbeddedJPEG& c : largestEmbeddedJPEGsFirst(data, length)) {
        QImage image = ConversionSources::decodeJPEG(data + c.start, c.length, minLongSide);
        if (!image.isNull())
            return image;
    }
    return ConversionSources::librawThumbnail(url);
}

QImage RAWConversionService::applyParentOrientation(const QImage& image, int orientation, QSize filePixelSize,
                                                    QSize embeddedSize) {
    if (orientation < 2 || orientation > 8)
        return image;
    const bool rotated = ImageOrientation::swapsAxes(orientation);
    const bool previewLandscape = embeddedSize.height() < embeddedSize.width();
    if (filePixelSize.width() > 0 && filePixelSize.height() > 0) {
        const bool orientedLandscape = rotated ? filePixelSize.width() < filePixelSize.height()
                                               : filePixelSize.height() < filePixelSize.width();
        return orientedLandscape == previewLandscape ? image : ImageOrientation::applyExif(image, orientation);
    }
    return rotated && previewLandscape ? ImageOrientation::applyExif(image, orientation) : image;
}

QImage RAWConversionService::applyParentOrientationIfNeeded(const QImage& image, const QString& url, QSize embeddedSize) {
    const ConversionSources::FileFacts facts = ConversionSources::fileFacts(url, nullptr, 0);
    if (!facts.read)
        return image;
    return applyParentOrientation(image, facts.orientation, facts.pixelSize, embeddedSize);
}
