#include "analysis/ImageAnalysisService.h"

#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "model/SystemSpec.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace ImageAnalysisService {

namespace {

// Runs `work(i)` for i in [0, count) on `threads` threads, each taking the next index.
void parallelFor(int count, int threads, const std::function<void(int)>& work) {
    std::atomic<int> next{0};
    auto loop = [&] {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
    };
    threads = std::clamp(threads, 1, std::max(1, count));
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads - 1));
    for (int t = 1; t < threads; ++t) pool.emplace_back(loop);
    loop();
    for (std::thread& t : pool) t.join();
}

QDateTime captureTime(const PhotoItem& photo) {
    if (photo.exifData && photo.exifData->dateTaken) return *photo.exifData->dateTaken;
    if (!photo.exifData)
        if (const std::optional<ExifData> exif = ExifService::extractExif(photo.jpgURL); exif && exif->dateTaken)
            return *exif->dateTaken;
    return photo.fileModDate;
}

}  // namespace

int batchWidth() {
    static const QList<PerformanceTier> tiers{PerformanceTier::low, PerformanceTier::standard, PerformanceTier::high,
                                           PerformanceTier::extreme};
    return int(tiers.indexOf(SystemSpec::shared().autoTier)) + 1;
}

QHash<QUuid, QualityAnalysis> analyzeBatch(const QList<PhotoItem>& photos, const AnalysisOptions& options,
                                           const std::function<bool()>& cancelCheck,
                                           const std::function<void(int)>& progress, int width) {
    const int total = int(photos.size());
    const int queueWidth = width > 0 ? width : batchWidth();
    AppLogger::log(LogCategory::info, QStringLiteral("🧠 ImageAnalysisService 배치 동시성 캡: %1 (tier=%2, cores=%3)")
                                          .arg(queueWidth)
                                          .arg(rawValue(SystemSpec::shared().autoTier))
                                          .arg(QThread::idealThreadCount()));
    std::mutex lock;
    QHash<QUuid, QualityAnalysis> results;
    std::atomic<int> finished{0};
    std::atomic<bool> cancelled{false};
    parallelFor(total, queueWidth, [&](int i) {
        if (cancelled.load()) return;
        if (cancelCheck && cancelCheck()) {
            cancelled.store(true);
            return;
        }
        // A clip, a folder or another file has no picture to grade: it gets no grade at all.
        const PhotoItem& p = photos[i];
        if (!p.isFolder && !p.isParentFolder && !p.isVideoFile() && !p.isGenericFile()) {
            QualityAnalysis analysis = analyzePhoto(photos[i], options);
            std::lock_guard guard(lock);
            results.insert(photos[i].id, std::move(analysis));
        }
        const int n = finished.fetch_add(1) + 1;
        if ((n % 20 == 0 || n == total) && progress) progress(n);
    });
    std::lock_guard guard(lock);
    return results;
}

std::optional<QVector<int>> computeCompactHistogram(const QString& url) {
    const QImage img = loadCGImage(url, 200);
    if (img.isNull()) return std::nullopt;
    const QImage rgba = img.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (rgba.isNull()) return std::nullopt;
    QVector<int> bins(64, 0);
    const int w = rgba.width();
    // Every second pixel of the packed buffer, row after row, as if the rows had no padding.
    const qint64 pixels = qint64(w) * rgba.height();
    for (qint64 k = 0; k < pixels; k += 2) {
        const uchar* px = rgba.constScanLine(int(k / w)) + (k % w) * 4;
        const int lum = (299 * px[0] + 587 * px[1] + 114 * px[2]) / 4000;
        ++bins[std::min(lum, 63)];
    }
    return bins;
}

bool histogramsSimilar(const QVector<int>& entry, const QVector<int>& anchor) {
    if (entry.isEmpty() || entry.size() != anchor.size()) return false;
    qint64 total = 0, common = 0;
    for (int k = 0; k < entry.size(); ++k) {
        total += entry[k];
        common += std::min(entry[k], anchor[k]);
    }
    if (total < 1) return false;
    return double(common) / double(total) > 0.92;
}

QHash<QUuid, DuplicateMark> groupDuplicates(QList<DuplicateEntry> entries) {
    QHash<QUuid, DuplicateMark> result;
    std::stable_sort(entries.begin(), entries.end(), [](const DuplicateEntry& a, const DuplicateEntry& b) {
        if (a.captured != b.captured) return a.captured < b.captured;
        return a.path < b.path;
    });
    int counter = 0;
    QList<const DuplicateEntry*> group;
    auto close = [&] {
        if (group.size() >= 2) {
            const DuplicateEntry* best = group.first();
            for (const DuplicateEntry* e : group)
                if (e->sharpness > best->sharpness) best = e;
            for (const DuplicateEntry* e : group) result.insert(e->id, DuplicateMark{counter, e == best});
            ++counter;
        }
        group.clear();
    };
    for (const DuplicateEntry& e : entries) {
        if (!group.isEmpty() && !histogramsSimilar(e.hist, group.first()->hist)) close();
        group.append(&e);
    }
    close();
    return result;
}

QHash<QUuid, DuplicateMark> findDuplicateGroups(const QList<PhotoItem>& photos) {
    QList<const PhotoItem*> candidates;
    for (const PhotoItem& p : photos)
        if (!p.isFolder && !p.isParentFolder) candidates.append(&p);
    if (candidates.size() < 2) return {};
    std::mutex lock;
    QList<DuplicateEntry> entries;
    parallelFor(int(candidates.size()), QThread::idealThreadCount(), [&](int i) {
        const PhotoItem& p = *candidates[i];
        std::optional<QVector<int>> hist = computeCompactHistogram(p.jpgURL);
        if (!hist) return;
        DuplicateEntry e{p.id, std::move(*hist), p.quality ? p.quality->sharpnessScore : 0.0, captureTime(p), p.jpgURL};
        std::lock_guard guard(lock);
        entries.append(std::move(e));
    });
    return groupDuplicates(std::move(entries));
}

}  // namespace ImageAnalysisService
