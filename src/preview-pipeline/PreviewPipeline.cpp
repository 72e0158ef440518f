#include "preview-pipeline/PreviewPipeline.h"

#include "model/FileMatchingService.h"
#include "model/PhotoItem.h"
#include "platform/UserDefaults.h"
#include "preview-pipeline/HiResImageCache.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewLoadingPolicy.h"
#include "preview-pipeline/PreviewOrientation.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

PreviewRequest PreviewRequest::forPhoto(const PhotoItem& photo) {
    PreviewRequest r;
    r.itemURL = photo.jpgURL;
    r.sourceURL = PreviewLoadingPolicy::previewSourceURL(photo);
    r.modDate = photo.fileModDate;
    const auto size = PreviewLoadingPolicy::previewSizeFromSetting(
        UserDefaults::standard().string(QStringLiteral("previewMaxResolution")),
        PreviewImageCache::optimalPreviewSize());
    r.keyResolution = size.keyResolution;
    r.longEdge = size.longEdge;
    return r;
}

QString PreviewRequest::cacheKey() const {
    return PreviewLoadingPolicy::cacheKey(itemURL, keyResolution, sourceURL);
}

PreviewPipeline& PreviewPipeline::shared() {
    static PreviewPipeline* instance = new PreviewPipeline(
        PreviewImageCache::shared(), HiResImageCache::shared(), &DiskThumbnailCache::shared(),
        &ThumbnailCache::shared());
    return *instance;
}

PreviewPipeline::PreviewPipeline(PreviewImageCache& cache, HiResImageCache& hiRes,
                                 DiskThumbnailCache* disk, ThumbnailCache* thumbs)
    : cache_(cache),
      hiRes_(hiRes),
      disk_(disk),
      thumbs_(thumbs),
      decode_(std::make_unique<PreviewDecodeScheduler>(QStringLiteral("com.korvanel.preview.decode"),
                                                       Qos::userInitiated)),
      hiResDecode_(std::make_unique<PreviewDecodeScheduler>(QStringLiteral("com.korvanel.hires.decode"),
                                                            Qos::userInitiated)),
      prefetch_(std::make_unique<PreviewDecodeScheduler>(QStringLiteral("com.korvanel.hires.prefetch"),
                                                         Qos::utility)) {}

PreviewPipeline::~PreviewPipeline() {
    cancel();
    waitForIdle();
}

quint64 PreviewPipeline::load(const PreviewRequest& request, QObject* context, Deliver deliver) {
    const quint64 token = generation_.next();
    hiResGeneration_.next();
    const QString key = request.cacheKey();

    if (const QImage full = hiRes_.get(request.sourceURL); !full.isNull()) {
        deliver(PreviewStage::full, full);
        decode_->cancelAll();
        return token;
    }
    if (cache_.memoryContains(key)) {
        if (const QImage screen = cache_.get(key); !screen.isNull()) {
            deliver(PreviewStage::screen, screen);
            decode_->cancelAll();
            return token;
        }
    }
    bool haveFirst = false;
    if (thumbs_) {
        if (const QImage thumb = thumbs_->get(request.itemURL); !thumb.isNull()) {
            deliver(PreviewStage::first, thumb);
            haveFirst = true;
        }
    }

    QPointer<QObject> ctx(context);
    auto post = [this, token, ctx, deliver](PreviewStage stage, const QImage& image) {
        MainQueue::async([this, token, ctx, deliver, stage, image] {
            if (ctx && generation_.isCurrent(token)) deliver(stage, image);
        });
    };
    decode_->schedule([this, request, key, haveFirst, post](const PreviewDecodeScheduler::IsCancelled& cancelled) {
        if (!haveFirst) {
            QImage first = disk_ ? disk_->getByPath(request.itemURL) : QImage();
            if (first.isNull() && FileMatchingService::isJPGFile(request.sourceURL) && !cancelled())
                first = ThumbnailLoader::extractThumbnailFast(request.sourceURL, derivedThumbnailSide);
            if (!first.isNull() && !cancelled()) post(PreviewStage::first, first);
        }
        if (cancelled()) return;
        rememberDimensions(request.sourceURL);
        QImage screen = cache_.get(key);
        if (screen.isNull()) {
            screen = PreviewImageCache::loadOptimized(request.sourceURL, request.longEdge);
            if (!screen.isNull()) cache_.set(key, screen);
        }
        if (!screen.isNull() && !cancelled()) post(PreviewStage::screen, screen);
    });
    return token;
}

void PreviewPipeline::loadFullResolution(const PreviewRequest& request, QObject* context, Deliver deliver) {
    if (const QImage full = hiRes_.get(request.sourceURL); !full.isNull()) {
        deliver(PreviewStage::full, full);
        return;
    }
    const quint64 token = generation_.current();
    const quint64 hiToken = hiResGeneration_.next();
    QPointer<QObject> ctx(context);
    hiResDecode_->schedule([this, request, token, hiToken, ctx, deliver](
                               const PreviewDecodeScheduler::IsCancelled& cancelled) {
        if (!generation_.isCurrent(token) || cancelled()) return;
        const QImage full = PreviewImageCache::loadOptimized(request.sourceURL, 0);
        if (full.isNull()) return;
        hiRes_.insert(request.sourceURL, full);
        storeDerivedThumbnail(request, full);
        if (cancelled()) return;
        MainQueue::async([this, token, hiToken, ctx, deliver, full] {
            if (ctx && generation_.isCurrent(token) && hiResGeneration_.isCurrent(hiToken))
                deliver(PreviewStage::full, full);
        });
    });
}

void PreviewPipeline::prefetch(const QList<PreviewRequest>& neighbours) {
    prefetch_->schedule([this, neighbours](const PreviewDecodeScheduler::IsCancelled& cancelled) {
        for (const PreviewRequest& r : neighbours) {
            if (cancelled()) return;
            const QString key = r.cacheKey();
            if (cache_.memoryContains(key)) continue;
            if (!cache_.get(key).isNull()) continue;  // disk tier, now back in memory
            const QImage img = PreviewImageCache::loadOptimized(r.sourceURL, r.longEdge);
            if (img.isNull()) continue;
            cache_.set(key, img);
            storeDerivedThumbnail(r, img);
        }
    });
}

void PreviewPipeline::rememberDimensions(const QString& sourceURL) {
    auto& dims = ImageDimensionCache::shared();
    if (dims.get(sourceURL)) return;
    if (const auto facts = PreviewOrientation::readFacts(sourceURL))
        dims.set(sourceURL, {facts->pixelSize, facts->orientation});
}

void PreviewPipeline::storeDerivedThumbnail(const PreviewRequest& request, const QImage& image) {
    if (!disk_ || disk_->hasThumb(request.itemURL)) return;
    const QDateTime mod = request.modDate.isValid() ? request.modDate
                                                    : ThumbnailLoader::fileModDate(request.itemURL);
    disk_->set(request.itemURL, mod, HWJPEGDecoder::downsample(image, derivedThumbnailSide));
}

void PreviewPipeline::cancel() {
    generation_.next();
    hiResGeneration_.next();
    decode_->cancelAll();
    hiResDecode_->cancelAll();
    prefetch_->cancelAll();
}

void PreviewPipeline::waitForIdle() {
    decode_->waitForIdle();
    hiResDecode_->waitForIdle();
    prefetch_->waitForIdle();
}

int PreviewPipeline::prefetchDepth(int guardLayer, double settingDepth) {
    const double whole = std::trunc(settingDepth);
    int depth = whole >= 1 ? int(std::min<double>(whole, maxPrefetchDepth)) : defaultPrefetchDepth;
    if (guardLayer >= 3) return 0;
    if (guardLayer == 2) depth = std::min(depth, warningPrefetchDepth);
    return depth;
}

QList<int> PreviewPipeline::neighbourOrder(int focus, int count, int depth, int limit) {
    QList<int> out;
    if (focus < 0 || focus >= count) return out;
    for (int d = 1; d <= depth && out.size() < limit; ++d) {
        if (focus + d < count) out << focus + d;
        if (out.size() < limit && focus - d >= 0) out << focus - d;
    }
    return out;
}
