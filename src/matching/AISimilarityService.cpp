#include "matching/AISimilarityService.h"

#include "matching/FolderListing.h"
#include "model/ExifService.h"
#include "model/FileMatchingService.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/ImageOrientation.h"
#include "thumbnails/JpegSegments.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QFile>

#include <QImage>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <bit>
#include <cmath>

namespace AISimilarityService {

QStringList scanImages(const QString& folder) {
    return FolderListing::imageFiles(folder);
}

quint64 hashOfImage(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8)
                            .scaled(8, 8, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int values[64];
    int sum = 0;
    for (int y = 0; y < 8; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < 8; ++x) {
            values[y * 8 + x] = row[x];
            sum += row[x];
        }
    }
    const int mean = sum / 64;
    quint64 hash = 0;
    for (int j = 0; j < 64; ++j)
        if (values[j] > mean) hash |= quint64(1) << j;
    return hash;
}

namespace {

constexpr int hashSource = 32;

// A JPEG's EXIF thumbnail when it reaches the size, else the file decoded at the coarsest DCT
// scale that still does; orientation applied.
QImage jpegPicture(const QString& url) {
    QFile file(url);
    if (!file.open(QIODevice::ReadOnly)) return {};
    thread_local QByteArray buffer;
    const qint64 size = file.size();
    if (size <= 0 || size > (qint64(1) << 31)) return {};
    const qint64 head = std::min<qint64>(size, 128 * 1024);
    buffer.resize(qsizetype(size));
    if (file.read(buffer.data(), head) != head) return {};
    const auto* d = reinterpret_cast<const uchar*>(buffer.constData());
    int orientation = 1;
    if (const auto facts = JpegSegments::readExif(d, head)) {
        orientation = facts->orientation;
        if (facts->thumbnail && JpegSegments::exifThumbnailIsCurrent(d, head, *facts, JpegSegments::frameSize(d, head))) {
            const QImage t = HWJPEGDecoder::decodeScaled(d + facts->thumbnail->start, facts->thumbnail->length, hashSource);
            if (!t.isNull() && std::max(t.width(), t.height()) >= hashSource)
                return ImageOrientation::applyExif(t, orientation);
        }
    }
    if (size > head && file.read(buffer.data() + head, size - head) != size - head) return {};
    QImage img = HWJPEGDecoder::decodeScaled(d, qsizetype(size), hashSource);
    if (img.isNull()) return HWJPEGDecoder::decodeSoftware(url, hashSource);
    return ImageOrientation::applyExif(img, orientation);
}

// The smallest picture the file offers that still reaches 32 pixels: an embedded preview when
// there is one, else a reduced decode.
QImage smallPicture(const QString& url, bool isJpeg) {
    return isJpeg ? jpegPicture(url) : ThumbnailLoader::extractThumbnail(url, hashSource, false);
}

}  // namespace

std::optional<quint64> computePHash(const QString& url) {
    const auto kind = FileMatchingService::kindOfFile(url);
    using Kind = FileMatchingService::FileKind;
    if (kind == Kind::video || kind == Kind::other) return std::nullopt;
    const QImage thumb = smallPicture(url, kind == Kind::jpg);
    if (thumb.isNull() || thumb.width() < 1 || thumb.height() < 1) return std::nullopt;
    return hashOfImage(thumb);
}

std::optional<QDateTime> extractEXIFDate(const QString& url) {
    const auto kind = FileMatchingService::kindOfFile(url);
    using Kind = FileMatchingService::FileKind;
    if (kind == Kind::video || kind == Kind::other) return std::nullopt;
    const std::optional<ExifData> exif = ExifService::extractExif(url);
    if (!exif || !exif->dateTaken || !exif->dateTaken->isValid()) return std::nullopt;
    // The clock as written, to the second, on this machine's zone: a messenger copy keeps the
    // written time but drops the sub-seconds and zone offset beside it, and must not move away.
    const QDateTime written = *exif->dateTaken;
    const QTime t = written.time();
    return QDateTime(written.date(), QTime(t.hour(), t.minute(), t.second()));
}

Fingerprint fingerprint(const QString& url) {
    return {computePHash(url), extractEXIFDate(url)};
}

Score score(const Fingerprint& client, const Fingerprint& folder) {
    Score s;
    if (!client.hash || !folder.hash) return s;
    double bonus = 0;
    if (client.taken && folder.taken) {
        const double d = std::abs(double(client.taken->msecsTo(*folder.taken))) / 1000.0;
        if (d < 2)
            bonus = 0.15;
        else if (d < 60)
            bonus = 0.05;
    }
    const int differing = std::popcount(*client.hash ^ *folder.hash);
    const double hashSimilarity = 1.0 - double(differing) / 64.0;
    s.value = std::min(1.0, hashSimilarity + bonus);
    return s;
}

QList<Fingerprint> fingerprints(const QStringList& urls, const Progress& progress, CancelFlag cancel) {
    std::vector<Fingerprint> out(size_t(urls.size()));
    if (urls.isEmpty()) return {};
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    const int total = int(urls.size());
    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, std::min(QThread::idealThreadCount(), total)));
    for (int t = 0; t < pool.maxThreadCount(); ++t) {
        pool.start([&] {
            while (!isCancelled(cancel)) {
                const int i = next.fetch_add(1);
                if (i >= total) break;
                out[size_t(i)] = fingerprint(urls.at(i));
                const int n = done.fetch_add(1) + 1;
                if (progress) progress(n, total);
            }
        });
    }
    pool.waitForDone();
    return QList<Fingerprint>(out.begin(), out.end());
}

MatchResult matchFingerprints(const QStringList& clientPhotos, const QList<Fingerprint>& client,
                              const QList<QPair<int, Fingerprint>>& folder, double similarityThreshold,
                              const Progress& progress, CancelFlag cancel) {
    MatchResult result;
    QSet<int> used;
    const int n = int(clientPhotos.size());
    for (int i = 0; i < n; ++i) {
        if (isCancelled(cancel)) break;
        if (progress) progress(i + 1, n);
        const Fingerprint& c = client.value(i);
        std::optional<int> best;
        Score bestScore;
        for (const auto& [index, f] : folder) {
            if (used.contains(index)) continue;
            const Score s = score(c, f);
            if (s.value <= 0) continue;
            if (!best || s.value > bestScore.value) {
                best = index;
                bestScore = s;
            }
        }
        if (best && bestScore.value >= similarityThreshold) {
            used.insert(*best);
            result.matched.append({*best, bestScore.value});
        } else {
            result.unmatched.append(clientPhotos.at(i));
        }
    }
    return result;
}

MatchResult match(const QStringList& clientPhotos, const QList<PhotoItem>& photos, double similarityThreshold,
                  const Progress& progress, const Progress& hashProgress, CancelFlag cancel) {
    QStringList urls;
    QList<int> positions;
    for (int i = 0; i < photos.size(); ++i) {
        const PhotoItem& p = photos.at(i);
        if (p.isFolder || p.isParentFolder) continue;
        urls.append(p.jpgURL);
        positions.append(i);
    }
    const int folderCount = int(urls.size());
    urls += clientPhotos;
    const QList<Fingerprint> all = fingerprints(urls, hashProgress, cancel);
    QList<QPair<int, Fingerprint>> folder;
    folder.reserve(folderCount);
    for (int k = 0; k < folderCount; ++k) folder.append({positions.at(k), all.at(k)});
    const QList<Fingerprint> client = all.mid(folderCount);
    return matchFingerprints(clientPhotos, client, folder, similarityThreshold, progress, cancel);
}

}  // namespace AISimilarityService
