#include "preview-pipeline/PreviewImageCache.h"

#include "model/MemoryGuardService.h"
#include "model/SystemSpec.h"
#include "platform/AppPaths.h"
#include "platform/AtomicFile.h"
#include "platform/DataFile.h"
#include "preview-pipeline/PreviewLoadingPolicy.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/HWJPEGDecoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kOptimalScreenFraction = 0.55;
constexpr int kOptimalMaxLongEdge = 3000;
constexpr double kNoScreenBackingScale = 2.0;
constexpr double kNoScreenWidthPoints = 1440.0;
constexpr qint64 kMinBudget = 256LL * 1024 * 1024;
constexpr qint64 kMaxBudget = 2LL * 1024 * 1024 * 1024;
// Share of the disk budget kept after a trim, so trims do not run on every write.
constexpr double kDiskTrimTarget = 0.8;

std::atomic<int> g_optimalSize{0};
std::atomic<int> g_paneLongEdge{0};

}  // namespace

// ---- rules ----------------------------------------------------------------------------------------

quint64 PreviewImageCache::djb2(const QByteArray& bytes) {
    quint64 h = 5381;
    for (const char c : bytes) h = h * 33 + quint64(static_cast<unsigned char>(c));
    return h;
}

QString PreviewImageCache::diskFileName(const QString& key) {
    const QByteArray url = QUrl::fromLocalFile(key).toEncoded();
    return QString::number(djb2(url)) + QStringLiteral(".jpg");
}

qint64 PreviewImageCache::costOf(const QImage& image) {
    return std::max<qint64>(1, qint64(image.bytesPerLine()) * image.height());
}

qint64 PreviewImageCache::defaultMaxBytes(quint64 physicalMemoryBytes) {
    return std::clamp<qint64>(qint64(physicalMemoryBytes / 16), kMinBudget, kMaxBudget);
}

int PreviewImageCache::defaultMaxEntries(double previewCacheSize, int tierIndex) {
    const double whole = std::trunc(previewCacheSize);
    if (whole >= 1 && whole < 1e6) return int(whole);
    return 2 * std::max(0, tierIndex) + 3;
}

int PreviewImageCache::optimalPreviewSize(double backingScale, double screenWidthPoints) {
    const double edge = backingScale * screenWidthPoints * kOptimalScreenFraction;
    return std::clamp(int(edge), 1, kOptimalMaxLongEdge);
}

int PreviewImageCache::optimalPreviewSize() {
    if (MainQueue::isMainThread() && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const int size = screen ? optimalPreviewSize(screen->devicePixelRatio(), screen->geometry().width())
                                : optimalPreviewSize(kNoScreenBackingScale, kNoScreenWidthPoints);
        g_optimalSize.store(size);
        return size;
    }
    const int known = g_optimalSize.load();
    return known > 0 ? known : optimalPreviewSize(kNoScreenBackingScale, kNoScreenWidthPoints);
}

int PreviewImageCache::screenStageLongEdge() {
    return std::max(optimalPreviewSize(), std::min(g_paneLongEdge.load(), kOptimalMaxLongEdge));
}

void PreviewImageCache::setPaneLongEdge(int devicePixels) { g_paneLongEdge.store(std::max(0, devicePixels)); }

// ---- instance -------------------------------------------------------------------------------------

struct PreviewImageCacheSharedInit {
    static PreviewImageCache* make() {
        const SystemSpec& spec = SystemSpec::shared();
        UserDefaults& defaults = UserDefaults::standard();
        auto* cache = new PreviewImageCache(
            AppPaths::cacheSubdir(QStringLiteral("previews")),
            PreviewImageCache::defaultMaxBytes(spec.physicalMemoryBytes),
            PreviewImageCache::defaultMaxEntries(defaults.doubleValue(QStringLiteral("previewCacheSize")),
                                                 int(spec.autoTier)));
        cache->settingsToken_ = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("SettingsChanged"), Delivery::MainThread,
            [cache](const Notification&) { cache->applySettingsChanged(UserDefaults::standard()); });
        auto& guard = MemoryGuardService::shared();
        guard.registerReleaseHandler(MemoryGuardService::Level::warning, MemoryCaches::previewCache,
                                     [cache] { cache->trimOldest(0.3); });
        guard.registerReleaseHandler(MemoryGuardService::Level::emergency, MemoryCaches::previewCache,
                                     [cache] { cache->clearCache(); });
        return cache;
    }
};

PreviewImageCache& PreviewImageCache::shared() {
    static PreviewImageCache* instance = PreviewImageCacheSharedInit::make();
    return *instance;
}

PreviewImageCache::PreviewImageCache(const QString& diskCacheDir, qint64 maxBytes, int maxEntries)
    : diskDir_(diskCacheDir),
      maxBytes_(std::max<qint64>(0, maxBytes)),
      maxEntries_(std::max(0, maxEntries)),
      evictQueue_(std::make_unique<SerialQueue>(QStringLiteral("previewcache.evict"), Qos::utility)) {
    if (!diskDir_.isEmpty()) AppPaths::makePrivatePath(diskDir_);
}

PreviewImageCache::~PreviewImageCache() {
    if (settingsToken_) NotificationCenter::defaultCenter().removeObserver(settingsToken_);
    evictQueue_->waitForIdle();
}

void PreviewImageCache::applySettingsChanged(const UserDefaults& defaults) {
    const double whole = std::trunc(defaults.doubleValue(QStringLiteral("previewCacheSize")));
    if (whole >= 1 && whole < 1e6) setMaxEntries(int(whole));
}

// ---- memory tier ----------------------------------------------------------------------------------

void PreviewImageCache::insertLocked(const QString& key, const QImage& image, qint64 cost) {
    eraseLocked(key);
    lru_.push_front(Entry{key, image, cost});
    index_.insert(key, lru_.begin());
    currentBytes_ += cost;
    evictLocked();
}

void PreviewImageCache::eraseLocked(const QString& key) {
    deferred_.remove(key);
    const auto it = index_.find(key);
    if (it == index_.end()) return;
    currentBytes_ -= it.value()->cost;
    lru_.erase(it.value());
    index_.erase(it);
}

void PreviewImageCache::evictLocked() {
    while (!lru_.empty() && (int(lru_.size()) > maxEntries_ || currentBytes_ > maxBytes_)) {
        const Entry& oldest = lru_.back();
        currentBytes_ -= oldest.cost;
        index_.remove(oldest.key);
        deferred_.remove(oldest.key);
        lru_.pop_back();
    }
}

QImage PreviewImageCache::get(const QString& key) {
    {
        std::lock_guard g(lock_);
        const auto it = index_.find(key);
        if (it != index_.end()) {
            lru_.splice(lru_.begin(), lru_, it.value());
            return lru_.front().image;
        }
    }
    if (diskDir_.isEmpty()) return {};
    const DataFile::Contents file = DataFile::read(diskFilePath(key), DataFile::Kind::cacheImage);
    if (!file) return {};
    const QByteArray& bytes = file.bytes;
    QImage image = HWJPEGDecoder::decodeScaled(reinterpret_cast<const uchar*>(bytes.constData()),
                                               bytes.size(), 0);
    if (image.isNull()) return {};
    const qint64 cost = costOf(image);
    std::lock_guard g(lock_);
    if (maxBytes_ > 0 && maxEntries_ > 0 && cost <= maxBytes_) insertLocked(key, image, cost);
    return image;
}

void PreviewImageCache::setForTesting(const QString& key, const QImage& image, DiskCopy disk) {
    store(key, image, disk, std::nullopt, nullptr);
}

PreviewImageCache::Mark PreviewImageCache::mark() const {
    std::lock_guard g(lock_);
    return removals_.current();
}

bool PreviewImageCache::set(const QString& key, const QImage& image, Mark madeAfter, DiskCopy disk) {
    bool stored = false;
    store(key, image, disk, madeAfter, &stored);
    return stored;
}

void PreviewImageCache::store(const QString& key, const QImage& image, DiskCopy disk, std::optional<Mark> madeAfter,
                              bool* stored) {
    if (image.isNull()) return;
    const qint64 cost = costOf(image);
    {
        std::lock_guard g(lock_);
        if (madeAfter && !currentLocked(key, *madeAfter)) return;
        if (stored) *stored = true;
        if (maxBytes_ <= 0 || maxEntries_ <= 0) return;
        // One image larger than the whole budget would only push everything else out.
        if (cost <= maxBytes_) insertLocked(key, image, cost);
        if (disk == DiskCopy::whenIdle && !diskDir_.isEmpty()) {
            if (index_.contains(key)) deferred_.insert(key);
            return;
        }
    }
    queueDiskWrite(key, image, madeAfter);
}

bool PreviewImageCache::currentLocked(const QString& key, Mark madeAfter) const {
    if (removals_.refuses(key, madeAfter)) return false;
    // The file's own removal: keys are "<file>.<source>.<resolution>", and a file name may hold dots.
    for (qsizetype dot = key.indexOf(QLatin1Char('.')); dot > 0; dot = key.indexOf(QLatin1Char('.'), dot + 1))
        if (removals_.refuses(key.left(dot), madeAfter)) return false;
    return true;
}

void PreviewImageCache::writeDeferredDiskCopies(std::function<bool()> busy) {
    if (diskDir_.isEmpty()) return;
    evictQueue_->async([this, busy = std::move(busy)] {
        for (;;) {
            if (busy && busy()) return;
            QString key;
            QImage image;
            {
                std::lock_guard g(lock_);
                for (const Entry& e : lru_) {
                    if (deferred_.remove(e.key)) {
                        key = e.key;
                        image = e.image;
                        break;
                    }
                }
            }
            if (key.isEmpty()) return;
            writeDiskCopy(diskFilePath(key), image);
        }
    });
}

int PreviewImageCache::deferredDiskCopiesForTesting() const {
    std::lock_guard g(lock_);
    return int(deferred_.size());
}

void PreviewImageCache::remove(const QString& key) {
    {
        std::lock_guard g(lock_);
        removals_.note(key);
        eraseLocked(key);
    }
    if (diskDir_.isEmpty()) return;
    const QString path = diskFilePath(key);
    QFile::remove(path);
    // A write queued before this call must not bring the file back.
    evictQueue_->async([path] { QFile::remove(path); });
}

void PreviewImageCache::removeFile(const QString& itemURL, const QStringList& sourceURLs) {
    static constexpr int kResolutions[] = {0, 500, 600, 800, 1000, 1200, 1600, 2000, 2400, 3000, 4000};
    QSet<QString> keys;
    {
        std::lock_guard g(lock_);
        // Also the keys of sizes not listed below: a decode of any of them under way is refused.
        removals_.note(itemURL);
        const QString prefix = itemURL + QLatin1Char('.');
        for (auto it = index_.begin(); it != index_.end(); ++it)
            if (it.key().startsWith(prefix)) keys.insert(it.key());
    }
    QStringList sources = sourceURLs;
    sources.prepend(itemURL);
    QList<int> resolutions(std::begin(kResolutions), std::end(kResolutions));
    resolutions << optimalPreviewSize();
    for (const int r : resolutions) {
        keys.insert(itemURL + (r < 1 ? QStringLiteral(".orig") : QStringLiteral(".r") + QString::number(r)));
        for (const QString& source : sources) keys.insert(PreviewLoadingPolicy::cacheKey(itemURL, r, source));
    }
    for (const QString& key : keys) remove(key);
}

void PreviewImageCache::clearMemory() {
    std::lock_guard g(lock_);
    lru_.clear();
    index_.clear();
    deferred_.clear();
    currentBytes_ = 0;
}

void PreviewImageCache::clearCache() {
    clearMemory();
    if (diskDir_.isEmpty()) return;
    const QString dir = diskDir_;
    evictQueue_->async([this, dir] {
        QDir(dir).removeRecursively();
        AppPaths::ensurePrivateDir(dir);
        diskBytesWritten_.store(0);
    });
}

void PreviewImageCache::trimOldest(double ratio) {
    const double r = std::clamp(ratio, minTrimRatio, maxTrimRatio);
    std::lock_guard g(lock_);
    const int n = int(r * double(lru_.size()));
    for (int i = 0; i < n && !lru_.empty(); ++i) {
        currentBytes_ -= lru_.back().cost;
        index_.remove(lru_.back().key);
        deferred_.remove(lru_.back().key);
        lru_.pop_back();
    }
}

void PreviewImageCache::touch(const QStringList& keys) {
    std::lock_guard g(lock_);
    for (auto key = keys.crbegin(); key != keys.crend(); ++key)
        if (const auto it = index_.find(*key); it != index_.end()) lru_.splice(lru_.begin(), lru_, it.value());
}

bool PreviewImageCache::memoryContains(const QString& key) const {
    std::lock_guard g(lock_);
    return index_.contains(key);
}

bool PreviewImageCache::diskFileExists(const QString& key) const {
    return !diskDir_.isEmpty() && QFileInfo::exists(diskFilePath(key));
}

QString PreviewImageCache::diskFilePath(const QString& key) const {
    return diskDir_ + QLatin1Char('/') + diskFileName(key);
}

qint64 PreviewImageCache::maxBytes() const {
    std::lock_guard g(lock_);
    return maxBytes_;
}

int PreviewImageCache::maxEntries() const {
    std::lock_guard g(lock_);
    return maxEntries_;
}

void PreviewImageCache::setMaxEntries(int entries) {
    std::lock_guard g(lock_);
    maxEntries_ = std::max(0, entries);
    evictLocked();
}

qint64 PreviewImageCache::currentBytesForTesting() const {
    std::lock_guard g(lock_);
    return currentBytes_;
}

int PreviewImageCache::countForTesting() const {
    std::lock_guard g(lock_);
    return int(lru_.size());
}

QStringList PreviewImageCache::keysByRecencyForTesting() const {
    std::lock_guard g(lock_);
    QStringList keys;
    for (const Entry& e : lru_) keys << e.key;
    return keys;
}

// ---- disk tier ------------------------------------------------------------------------------------

void PreviewImageCache::queueDiskWrite(const QString& key, const QImage& image, std::optional<Mark> madeAfter) {
    if (diskDir_.isEmpty()) return;
    // Under a burst of stores the queue would hold many decoded images; the disk copy is only a
    // second chance, so skip it rather than hold the memory.
    if (pendingWrites_.fetch_add(1) >= maxPendingDiskWrites) {
        pendingWrites_.fetch_sub(1);
        return;
    }
    const QString path = diskFilePath(key);
    evictQueue_->async([this, key, path, image, madeAfter] {
        // A removal queued its own delete after this write, unless it came meanwhile.
        bool current = true;
        if (madeAfter) {
            std::lock_guard g(lock_);
            current = currentLocked(key, *madeAfter);
        }
        if (current) writeDiskCopy(path, image);
        pendingWrites_.fetch_sub(1);
    });
}

void PreviewImageCache::writeDiskCopy(const QString& path, const QImage& image) {
    if (QFileInfo::exists(path)) return;
    const QByteArray jpeg = DiskThumbnailCache::jpegData(image);
    // Owner-only: previews of private photos. A lost entry is simply decoded again.
    if (!jpeg.isEmpty() && AtomicFile::write(path, jpeg, {.mode = 0600, .userData = false, .durable = false})) {
        if (diskBytesWritten_.fetch_add(jpeg.size()) + jpeg.size() > diskBudgetBytes) trimDiskTier();
    }
}

void PreviewImageCache::trimDiskTier() {
    QDir dir(diskDir_);
    QFileInfoList files;
    // The listing also takes the temporaries of writes a crash cut short, so none is made for them.
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Time)) {
        if (AtomicFile::isTemporaryName(f.fileName(), AtomicFile::Place::own))
            AtomicFile::removeIfStaleTemporary(f.filePath(), f.fileName(), AtomicFile::Place::own);
        else if (f.suffix() == QLatin1String("jpg")) files << f;
    }
    qint64 total = 0;
    for (const QFileInfo& f : files) total += f.size();
    // Newest first: delete from the end.
    while (!files.isEmpty() && total > qint64(diskBudgetBytes * kDiskTrimTarget)) {
        total -= files.last().size();
        QFile::remove(files.last().absoluteFilePath());
        files.removeLast();
    }
    diskBytesWritten_.store(total);
}

void PreviewImageCache::waitForDiskWork() { evictQueue_->waitForIdle(); }
