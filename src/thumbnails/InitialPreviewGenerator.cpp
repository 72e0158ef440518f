#include "thumbnails/InitialPreviewGenerator.h"

#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/HWJPEGDecoder.h"
#include "thumbnails/ImageOrientation.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"
#include "thumbnails/ThumbnailSources.h"

#include <QFileInfo>
#include <QThread>

namespace {
constexpr int kNavigationWaits = 20;
constexpr int kNavigationWaitMs = 50;
}  // namespace

int InitialPreviewGenerator::longSide(const QImage& image) {
    return image.isNull() ? 0 : std::max(image.width(), image.height());
}

int InitialPreviewGenerator::yieldMs(int phase) {
    switch (phase) {
    case 1: return 3;
    case 2: return 8;
    case 3: return 12;
    default: return 5;
    }
}

int InitialPreviewGenerator::doneThreshold(int phase) {
    return phase == 1 ? 800 : phase == 2 ? 1500 : 3000;
}

int InitialPreviewGenerator::maxPixel(int phase) {
    return phase == 1 ? 900 : phase == 2 ? 1800 : 4096;
}

QImage InitialPreviewGenerator::liveStoredThumbnail(const QString& path, int maxPixel) {
    ThumbnailSources::Preview preview = ThumbnailSources::tiffPreview(path, maxPixel, 0);
    if (!preview.factsRead) preview = ThumbnailSources::embeddedPreview(path, maxPixel, 0);
    if (preview.image.isNull()) return {};
    QImage image = preview.image;
    if (const std::optional<QImage> upright = ThumbnailLoader::applyOrientation(image, preview.facts.orientation))
        image = *upright;
    return HWJPEGDecoder::downsample(image, maxPixel);
}

InitialPreviewGenerator::Deps InitialPreviewGenerator::Deps::live() {
    Deps d;
    d.diskByPath = [](const QString& path) { return DiskThumbnailCache::shared().getByPath(path); };
    d.diskSet = [](const QString& path, const ThumbnailVersion& version, const QImage& image) {
        ConcurrentQueue::global(Qos::background).async(
            [path, version, image] { DiskThumbnailCache::shared().set(path, version, image); });
    };
    d.memoryGet = [](const QString& path) { return ThumbnailCache::shared().get(path); };
    d.memoryMark = [] { return ThumbnailCache::shared().mark(); };
    d.memorySet = [](const QString& path, const QImage& image, quint64 mark) {
        ThumbnailCache::shared().set(path, image, mark);
    };
    d.storedThumbnail = &InitialPreviewGenerator::liveStoredThumbnail;
    d.version = &ThumbnailVersion::of;
    d.navigationBusy = [] { return PhotoStore::navigationBusy.load(); };
    d.sleepMs = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    return d;
}

InitialPreviewGenerator& InitialPreviewGenerator::shared() {
    static InitialPreviewGenerator* instance = new InitialPreviewGenerator(Deps::live());
    return *instance;
}

InitialPreviewGenerator::InitialPreviewGenerator(Deps deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      queue_(std::make_unique<SerialQueue>(QStringLiteral("preview.initial-generator"), Qos::utility)) {}

InitialPreviewGenerator::~InitialPreviewGenerator() {
    run_->fetch_add(1);
    queue_->waitForIdle();
}

void InitialPreviewGenerator::waitForIdle() {
    queue_->waitForIdle();
}

void InitialPreviewGenerator::publish(quint64 run, std::function<void()> change) {
    MainQueue::async(this, [this, run, change = std::move(change)] {
        if (run_->load() != run) return;
        change();
        emit progressChanged();
    });
}

void InitialPreviewGenerator::start(const QStringList& urls) {
    cancel();
    if (urls.isEmpty()) return;
    const quint64 run = run_->load();
    queue_->async([this, run, urls] { runPhases(run, urls); });
}

void InitialPreviewGenerator::cancel() {
    run_->fetch_add(1);
    isRunning_ = false;
    current_ = 0;
    total_ = 0;
    phase_ = 0;
    emit progressChanged();
}

void InitialPreviewGenerator::runPhases(quint64 run, const QStringList& urls) {
    auto live = [this, run] { return run_->load() == run; };
    for (int phase = 1; phase <= 3; ++phase) {
        if (!live()) return;
        // The disk cache keeps each phase's size; the memory cache scales down what it keeps.
        const int threshold = doneThreshold(phase);
        const int wanted = maxPixel(phase);
        QStringList work;
        for (const QString& url : urls) {
            if (!live()) return;
            const quint64 mark = deps_.memoryMark();
            const QImage disk = deps_.diskByPath(url);
            if (longSide(disk) >= threshold) {
                if (phase == 1) deps_.memorySet(url, disk, mark);
                continue;
            }
            work.append(url);
        }
        if (work.isEmpty()) {
            if (phase == 3)
                publish(run, [this] {
                    isRunning_ = false;
                    phase_ = 0;
                    current_ = 0;
                    total_ = 0;
                });
            continue;
        }
        const int count = int(work.size());
        publish(run, [this, count, phase] {
            total_ = count;
            current_ = 0;
            phase_ = phase;
            isRunning_ = true;
        });
        for (const QString& url : work) {
            if (!live()) return;
            for (int i = 0; i < kNavigationWaits && deps_.navigationBusy(); ++i) deps_.sleepMs(kNavigationWaitMs);
            bool generated = false;
            QImage existing = deps_.diskByPath(url);
            if (existing.isNull()) existing = deps_.memoryGet(url);
            // A file that already holds a thumbnail as large as this phase asks for is done.
            if (longSide(existing) < threshold) {
                // The mark and the version first: the picture is of this file, turned as the user
                // turned it, and refused when it turns again while the picture is made.
                const quint64 mark = deps_.memoryMark();
                const std::optional<ThumbnailVersion> version = deps_.version(url);
                QImage thumbnail = version ? deps_.storedThumbnail(url, wanted) : QImage();
                if (!thumbnail.isNull()) {
                    thumbnail = ImageOrientation::rotateClockwise(thumbnail, version->turn);
                    deps_.memorySet(url, thumbnail, mark);
                    deps_.diskSet(url, *version, thumbnail);
                    generated = true;
                }
            }
            if (generated) deps_.sleepMs(yieldMs(phase));
            publish(run, [this] {
                ++current_;
                if (current_ >= total_ && phase_ == 3) {
                    isRunning_ = false;
                    phase_ = 0;
                }
            });
        }
    }
}
