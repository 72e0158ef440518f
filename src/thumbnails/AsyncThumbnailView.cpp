#include "thumbnails/AsyncThumbnailView.h"

#include "model/RotationService.h"
#include "platform/FittedSize.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/InitialPreviewGenerator.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QPainter>
#include <QPointer>

#include <mutex>

// The file the latest load was started for; read by background loads.
struct AsyncThumbnailView::LoadState {
    mutable std::mutex lock;
    std::optional<QString> loadedURL;

    void set(std::optional<QString> url) {
        std::lock_guard<std::mutex> guard(lock);
        loadedURL = std::move(url);
    }
    bool is(const QString& url) const {
        std::lock_guard<std::mutex> guard(lock);
        return loadedURL && *loadedURL == url;
    }
};

namespace {

std::mutex& sourcesLock() {
    static std::mutex lock;
    return lock;
}
std::optional<AsyncThumbnailView::Sources>& testSources() {
    static std::optional<AsyncThumbnailView::Sources> sources;
    return sources;
}

AsyncThumbnailView::Sources sources() {
    std::lock_guard<std::mutex> guard(sourcesLock());
    if (testSources()) return *testSources();
    static const AsyncThumbnailView::Sources live = AsyncThumbnailView::Sources::live();
    return live;
}

// Damping of load starts while many views appear at once.
struct AppearWindow {
    std::mutex lock;
    double start = 0;
    int count = 0;
    bool admit(double now) {
        std::lock_guard<std::mutex> guard(lock);
        if (now - start > AsyncThumbnailView::appearWindow) {
            start = now;
            count = 1;
            return true;
        }
        return ++count < AsyncThumbnailView::loadsPerWindow + 1;
    }
    bool calm(double now) {
        std::lock_guard<std::mutex> guard(lock);
        return now - start >= AsyncThumbnailView::appearWindow || count <= AsyncThumbnailView::loadsPerWindow;
    }
    void reset() {
        std::lock_guard<std::mutex> guard(lock);
        start = 0;
        count = 0;
    }
};

AppearWindow& sharedAppearWindow() {
    static AppearWindow window;
    return window;
}

ConcurrentQueue& thumbQueue() {
    static ConcurrentQueue* queue =
        new ConcurrentQueue(QStringLiteral("com.korvanel.thumb.fast"), AsyncThumbnailView::readsAtOnce, Qos::userInteractive);
    return *queue;
}

}  // namespace

AsyncThumbnailView::Sources AsyncThumbnailView::Sources::live() {
    Sources s;
    s.memoryGet = [](const QString& path) { return ThumbnailCache::shared().get(path); };
    s.memoryMark = [] { return ThumbnailCache::shared().mark(); };
    s.memorySet = [](const QString& path, const QImage& image, quint64 mark) {
        ThumbnailCache::shared().set(path, image, mark);
    };
    s.diskByPath = [](const QString& path) { return DiskThumbnailCache::shared().getByPath(path); };
    s.storedPreview = &InitialPreviewGenerator::liveStoredThumbnail;
    s.rotationOverride = [](const QString& path) { return ThumbnailLoader::rotationOverride(path); };
    s.load = [](const QString& path, std::function<void(const QImage&)> completion) {
        ThumbnailLoader::shared().load(path, std::move(completion));
    };
    s.navigationBusy = [] { return PhotoStore::navigationBusy.load(); };
    return s;
}

void AsyncThumbnailView::setSourcesForTesting(std::optional<Sources> replacement) {
    std::lock_guard<std::mutex> guard(sourcesLock());
    testSources() = std::move(replacement);
}

void AsyncThumbnailView::resetAppearWindowForTesting() {
    sharedAppearWindow().reset();
}

void AsyncThumbnailView::waitForBackgroundLoads() {
    thumbQueue().waitForIdle();
}

AsyncThumbnailView::AsyncThumbnailView(const QString& url, QWidget* parent)
    : QWidget(parent), url_(url), state_(std::make_shared<LoadState>()) {
    rotationToken_ = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(rotationInvalidateNotification), Delivery::MainThread,
        [this](const Notification& n) {
            if (n.object.toString() != url_ || url_.isEmpty()) return;
            image_ = QImage();
            state_->set(std::nullopt);
            update();
            loadThumbnail();
        },
        this);
}

AsyncThumbnailView::~AsyncThumbnailView() {
    NotificationCenter::defaultCenter().removeObserver(rotationToken_);
    state_->set(std::nullopt);
}

void AsyncThumbnailView::setUrl(const QString& url) {
    if (url == url_) return;
    url_ = url;
    if (!state_->is(url)) {
        image_ = QImage();
        update();
        loadThumbnail();
    }
}

void AsyncThumbnailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!image_.isNull() && state_->is(url_)) return;
    loadThumbnail();
}

void AsyncThumbnailView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (image_.isNull()) {
        QColor gray(Qt::gray);
        gray.setAlphaF(0.15);
        painter.fillRect(rect(), gray);
    } else {
        const QSize fitted = fillsFrame_ ? image_.size().scaled(size(), Qt::KeepAspectRatioByExpanding)
                                         : fittedSize(image_.size(), size());
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image_);
    }
    if (overlay_) overlay_(painter, rect());
}

void AsyncThumbnailView::setFillsFrame(bool fill) {
    fillsFrame_ = fill;
    update();
}

void AsyncThumbnailView::setOverlay(std::function<void(QPainter&, const QRect&)> overlay) {
    overlay_ = std::move(overlay);
    update();
}

void AsyncThumbnailView::showImage(const QImage& image) {
    image_ = image;
    update();
}

void AsyncThumbnailView::bumpRetryCount() {
    ++retryCount_;
    if (image_.isNull()) loadThumbnail();
}

void AsyncThumbnailView::loadThumbnail() {
    if (url_.isEmpty()) return;
    const QString url = url_;
    state_->set(url);
    retryCount_ = 0;
    const Sources src = sources();

    const QImage cached = src.memoryGet(url);
    if (!cached.isNull()) {
        showImage(cached);
        return;
    }
    const quint64 mark = src.memoryMark();
    const QImage disk = src.diskByPath(url);
    if (!disk.isNull()) {
        src.memorySet(url, disk, mark);
        showImage(disk);
        return;
    }
    if (src.navigationBusy() || !sharedAppearWindow().admit(Clock::current().now())) {
        defer(url);
        return;
    }
    startBackgroundLoad(url);
}

void AsyncThumbnailView::defer(const QString& url) {
    QPointer<AsyncThumbnailView> self(this);
    MainQueue::asyncAfter(deferDelay, this, [self, url] {
        if (!self || !self->state_->is(url) || !self->image_.isNull()) return;
        if (!sources().navigationBusy() && sharedAppearWindow().calm(Clock::current().now()))
            self->loadThumbnail();
        else
            self->bumpRetryCount();
    });
}

void AsyncThumbnailView::startBackgroundLoad(const QString& url) {
    QPointer<AsyncThumbnailView> self(this);
    std::shared_ptr<LoadState> state = state_;
    const Sources src = sources();

    // Shows an image on the main thread when the view still wants this file.
    auto deliver = [self, state, url](const QImage& image, bool retryWhenEmpty) {
        MainQueue::async([self, state, url, image, retryWhenEmpty] {
            if (!self || !state->is(url)) return;
            if (!image.isNull() && image.width() > 2) {
                self->showImage(image);
            } else if (retryWhenEmpty && self->retryCount_ <= 2) {
                const double delay = (self->retryCount_ + 1) * 0.1;
                MainQueue::asyncAfter(delay, self.data(), [self] {
                    if (self) self->bumpRetryCount();
                });
            }
        });
    };

    thumbQueue().async([state, url, src, deliver] {
        if (!state->is(url)) return;
        const quint64 mark = src.memoryMark();
        const int degrees = src.rotationOverride(url);
        QImage preview = src.storedPreview(url, embeddedPreviewSize);
        if (!preview.isNull() && preview.width() >= minEmbeddedWidth) {
            if (degrees % 360 != 0) preview = RotationService::rotateImage(preview, degrees);
            src.memorySet(url, preview, mark);
            deliver(preview, false);
            src.load(url, [deliver](const QImage& image) { deliver(image, false); });
            return;
        }
        src.load(url, [deliver](const QImage& image) { deliver(image, true); });
    });
}
