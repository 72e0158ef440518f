#include "thumbnails/ThumbnailLoader.h"

#include <QCoreApplication>

#include "model/AppLogger.h"
#include "model/FileMatchingService.h"
#include "model/RotationService.h"
#include "model/SystemSpec.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "thumbnails/BrokenFiles.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"

#include <QFileInfo>

#include <algorithm>
#include <future>

namespace {

// Set on the loader's own pool threads: their background work is ordered by the pool itself.
thread_local bool t_onLoaderPool = false;
// Set on the background lane's threads, which run at the background priority.
thread_local bool t_onLaneThread = false;

// A file that was not there, or another one, when the path was read now stands there (deleted
// and copied anew meanwhile): what the reading found says nothing about it.
bool putInPlaceSince(const QString& path, const std::optional<FileIdentity>& readAs) {
    const std::optional<FileIdentity> now = FileIdentity::of(path);
    return now && now != readAs;
}

bool verboseLog() {
    return UserDefaults::standard().boolValue(QStringLiteral("korvanelVerboseNavigationLog"));
}

}  // namespace

ThumbnailLoader& ThumbnailLoader::shared() {
    static ThumbnailLoader* instance = [] {
        auto* loader = new ThumbnailLoader(ThumbnailCache::shared(), DiskThumbnailCache::shared());
        // The loader lives on, but what its decoders touch (image plug-ins, the caches' statics)
        // goes once main() returns: its work ends with the application object.
        if (QCoreApplication::instance())
            qAddPostRoutine([] {
                ThumbnailLoader& self = shared();
                self.clearBackground();
                self.cancelAll();
                self.waitForIdle();
            });
        return loader;
    }();
    return *instance;
}

ThumbnailLoader::ThumbnailLoader(ThumbnailCache& memory, DiskThumbnailCache& disk)
    : memory_(memory),
      disk_(disk),
      queue_(std::make_unique<ConcurrentQueue>(QStringLiteral("thumbnail-loader"), 4,
                                               Qos::userInitiated)),
      laneQueue_(std::make_unique<ConcurrentQueue>(QStringLiteral("thumbnail-loader.passes"),
                                                   std::max(1, SystemSpec::shared().coreCount), Qos::background)),
      writeQueue_(std::make_unique<ConcurrentQueue>(QStringLiteral("thumbnail-loader.disk-writes"),
                                                    2, Qos::utility)) {}

ThumbnailLoader::~ThumbnailLoader() {
    cancelAll();
    clearBackground();
    queue_->waitForIdle();
    laneQueue_->waitForIdle();
    writeQueue_->waitForIdle();
}

void ThumbnailLoader::waitForIdle() {
    // A request that waited for another reading of its file is queued again when that one ends,
    // possibly from a disk write: until neither queue has work left.
    for (;;) {
        queue_->waitForIdle();
        laneQueue_->waitForIdle();
        writeQueue_->waitForIdle();
        std::lock_guard v(viewsLock_);
        if (viewRequests_ == 0) return;
    }
}

quint64 ThumbnailLoader::generation() const {
    std::lock_guard g(genLock_);
    return generation_;
}

int ThumbnailLoader::pendingCountForTesting() const {
    std::lock_guard l(lock_);
    return int(pendingCallbacks_.size());
}

// ---- background lane -------------------------------------------------------------------------

void ThumbnailLoader::inBackground(std::function<void()> job, bool ahead) {
    if (!job) return;
    {
        std::lock_guard l(laneLock_);
        if (ahead) laneJobs_.push_front(std::move(job));
        else laneJobs_.push_back(std::move(job));
    }
    pumpBackground();
}

void ThumbnailLoader::setBackgroundWidth(int n) {
    {
        std::lock_guard l(laneLock_);
        laneWidth_ = std::max(1, n);
    }
    pumpBackground();
}

void ThumbnailLoader::clearBackground() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard l(laneLock_);
        dropped.swap(laneJobs_);
    }
}

QImage ThumbnailLoader::generateInBackground(const QString& path) {
    // Answered when the job runs, or with nothing when it is dropped unrun.
    struct Answer {
        std::promise<QImage> promise;
        bool given = false;
        ~Answer() {
            if (!given) promise.set_value(QImage());
        }
    };
    auto answer = std::make_shared<Answer>();
    std::future<QImage> result = answer->promise.get_future();
    inBackground(
        [this, path, answer] {
            answer->promise.set_value(generateThumbnailSync(path));
            answer->given = true;
        },
        true);
    answer.reset();
    return result.get();
}

void ThumbnailLoader::pumpBackground() {
    std::vector<std::function<void()>> starting;
    {
        std::lock_guard l(laneLock_);
        // One thread of the pool is kept for the views whenever it has more than one: a cell that
        // comes on screen never waits for background work, however long that takes. Throttled to
        // one thread (a photographer navigating), the background waits.
        const int reserved = normalConcurrency_.load() >= 2 ? 1 : 0;
        const int width = std::min(laneWidth_, currentConcurrency_.load() - reserved);
        while (laneRunning_ < width && !laneJobs_.empty()) {
            starting.push_back(std::move(laneJobs_.front()));
            laneJobs_.pop_front();
            ++laneRunning_;
        }
    }
    std::weak_ptr<int> alive = alive_;
    // On threads of their own at the background priority: the views' requests, the keys' decodes
    // and other programs go first on every core. One job per task, so that the lane chooses again
    // after each.
    for (auto& job : starting)
        laneQueue_->async([this, alive, job = std::move(job)] {
            if (alive.expired()) return;
            t_onLoaderPool = true;
            t_onLaneThread = true;
            job();
            {
                std::lock_guard l(laneLock_);
                --laneRunning_;
            }
            pumpBackground();
        });
}

int ThumbnailLoader::thumbnailSize() const {
    if (throttled_.load() || normalConcurrency_.load() == 1) return 90;
    if (isNetworkMode_.load() || isExternalHDD_.load()) return 100;
    return 140;
}

void ThumbnailLoader::forgetChangedFiles(const QStringList& paths) {
    // A picture in memory whose disk copy is not written yet (or was refused) has nothing on disk
    // to be checked against: it is made again rather than kept unchecked. So is one being made now:
    // it may be of the file as it was before, and would land after this look.
    for (const QString& path : paths) {
        const DiskThumbnailCache::Held held = disk_.checkThumb(path);
        bool reading = false;
        {
            std::lock_guard l(lock_);
            reading = extracting_.contains(path);
        }
        if (held == DiskThumbnailCache::Held::dropped || reading ||
            (held == DiskThumbnailCache::Held::nothing && memory_.contains(path)))
            memory_.remove(path);
    }
}

// ---- wanted set and cancellation -------------------------------------------------------------

void ThumbnailLoader::bumpGeneration() {
    std::lock_guard g(genLock_);
    ++generation_;
}

void ThumbnailLoader::setActiveURLs(const QSet<QString>& paths) {
    std::lock_guard g(genLock_);
    activeURLs_ = paths;
}

bool ThumbnailLoader::isWanted(const QString& path) const {
    std::lock_guard g(genLock_);
    return activeURLs_.contains(path);
}

bool ThumbnailLoader::shouldDeliver(const QString& path, quint64 gen) const {
    std::lock_guard g(genLock_);
    if (!activeURLs_.isEmpty()) return activeURLs_.contains(path);
    return gen == generation_;
}

void ThumbnailLoader::cancelPending() {
    ++cancelEpoch_;
    {
        std::lock_guard l(lock_);
        pendingCallbacks_.clear();
    }
    std::lock_guard g(genLock_);
    ++generation_;
}

void ThumbnailLoader::cancelPending(const QSet<QString>& keeping) {
    {
        std::lock_guard g(genLock_);
        ++generation_;
        activeURLs_ = keeping;
    }
    std::lock_guard l(lock_);
    for (auto it = pendingCallbacks_.begin(); it != pendingCallbacks_.end();) {
        if (keeping.contains(it.key())) ++it;
        else it = pendingCallbacks_.erase(it);
    }
}

void ThumbnailLoader::cancelAll() {
    ++cancelEpoch_;
    std::lock_guard l(lock_);
    pendingCallbacks_.clear();
}


void ThumbnailLoader::applyConcurrency() {
    {
        std::lock_guard c(concurrencyLock_);
        const int n = throttled_.load() ? 1 : std::max(1, normalConcurrency_.load() - previewDecodes_.load());
        currentConcurrency_.store(n);
        queue_->setMaxConcurrency(n);
    }
    pumpBackground();
}

void ThumbnailLoader::throttle() {
    throttled_.store(true);
    applyConcurrency();
}

void ThumbnailLoader::unthrottle() {
    throttled_.store(false);
    applyConcurrency();
}

void ThumbnailLoader::setPreviewDecodes(int running) {
    if (previewDecodes_.exchange(std::max(0, running)) == std::max(0, running)) return;
    applyConcurrency();
}

int ThumbnailLoader::concurrencyFor(StorageType type, int cores) {
    switch (type) {
    case StorageType::externalHDD: return 2;
    case StorageType::sdCard: return 1;
    case StorageType::network: return 2;
    case StorageType::localSSD:
    case StorageType::externalSSD: break;
    }
    return std::max(1, cores);
}

void ThumbnailLoader::applyStorageType(StorageType type) {
    isNetworkMode_.store(type == StorageType::network);
    isExternalHDD_.store(type == StorageType::externalHDD || type == StorageType::sdCard);
    normalConcurrency_.store(concurrencyFor(type, SystemSpec::shared().coreCount));
    applyConcurrency();
}

void ThumbnailLoader::optimizeForPath(const QString& folder) {
    const StorageType type = detectStorageType(folder);
    applyStorageType(type);
    const int n = normalConcurrency_.load();
    QString line;
    switch (type) {
    case StorageType::localSSD: line = QStringLiteral("Local SSD: concurrency=%1").arg(n); break;
    case StorageType::externalSSD: line = QStringLiteral("External SSD: concurrency=%1").arg(n); break;
    case StorageType::network:
        line = QStringLiteral("NAS/Network: concurrency=2 (UI headroom), thumbSize=100 for %1").arg(folder);
        break;
    default:
        line = QStringLiteral("%1: concurrency=%2, thumbSize=100 for %3")
                   .arg(storageTypeName(type)).arg(n).arg(folder);
        break;
    }
    AppLogger::log(LogCategory::performance, line);
}

// ---- loading ---------------------------------------------------------------------------------

bool ThumbnailLoader::load(const QString& path, Completion completion) {
    if (QImage img = memory_.get(path); !img.isNull()) {
        if (verboseLog())
            AppLogger::log(LogCategory::cache,
                           QStringLiteral("thumbnail cache HIT: ") + QFileInfo(path).fileName());
        if (completion) completion(img);
        return true;
    }
    const ThumbnailCache::Mark mark = memory_.mark();
    // Refused, it was read as the photo was turned or replaced: then it is read anew.
    if (QImage img = disk_.getByPath(path); !img.isNull() && memory_.set(path, img, mark)) {
        if (completion) completion(img);
        return true;
    }
    std::unique_lock l(lock_);
    quint64 gen = 0;
    {
        std::lock_guard g(genLock_);
        if (!activeURLs_.isEmpty() && !activeURLs_.contains(path)) return false;
        gen = generation_;
    }
    if (QImage img = memory_.get(path); !img.isNull()) {
        l.unlock();
        if (completion) completion(img);
        return true;
    }
    auto it = pendingCallbacks_.find(path);
    if (it != pendingCallbacks_.end()) {
        // Join the owed extraction, unless that one was queued under an older generation and will
        // drop its result: then a fresh extraction takes over (the old one finds itself replaced).
        if (it->generation == gen || !activeURLs_.isEmpty()) {
            if (completion) it->completions.append(std::move(completion));
            if (!it->readByLane || it->graceAsked) return true;
            // One reading per file while the pass keeps pace; a reading a busy machine holds back
            // is not waited for longer than a moment.
            it->graceAsked = true;
            const quint64 joinedGen = it->generation, joinedOp = it->opId;
            l.unlock();
            readBesideLaneLater(path, joinedGen, joinedOp);
            return true;
        }
    }
    Pending p;
    p.opId = ++nextOpId_;
    p.generation = gen;
    if (completion) p.completions.append(std::move(completion));
    // The pass still reads the file, its own request taken away (a cancellation, a newer
    // generation): this one waits for that reading only a moment too.
    p.graceAsked = laneReadings_.contains(path);
    const bool besideLane = p.graceAsked;
    const quint64 opId = p.opId;
    pendingCallbacks_.insert(path, std::move(p));
    l.unlock();
    queueExtraction(path, gen, opId);
    if (besideLane) readBesideLaneLater(path, gen, opId);
    return true;
}

void ThumbnailLoader::queueExtraction(const QString& path, quint64 gen, quint64 opId) {
    const quint64 epoch = cancelEpoch_.load();
    std::weak_ptr<int> alive = alive_;
    {
        std::lock_guard v(viewsLock_);
        ++viewRequests_;
    }
    queue_->async([this, alive, path, gen, opId, epoch] {
        if (alive.expired()) return;
        t_onLoaderPool = true;
        runExtraction(path, gen, opId, epoch);
        {
            std::lock_guard v(viewsLock_);
            --viewRequests_;
        }
        viewsIdle_.notify_all();
    });
}

bool ThumbnailLoader::claimReading(const QString& path, quint64 opId) {
    std::lock_guard l(lock_);
    const auto it = pendingCallbacks_.find(path);
    const bool ours = it != pendingCallbacks_.end() && it->opId == opId;
    // Beside a reading at background priority the view reads too, rather than wait for it.
    if (!extracting_.contains(path) || (ours && (it->readByLane || it->readsBesideLane))) {
        ++extracting_[path];
        return true;
    }
    if (ours) it->waitsForReading = true;
    return false;
}

void ThumbnailLoader::readBesideLaneLater(const QString& path, quint64 gen, quint64 opId) {
    std::weak_ptr<int> alive = alive_;
    MainQueue::asyncAfter(laneGrace_.load(), [this, alive, path, gen, opId] {
        if (alive.expired()) return;
        {
            std::lock_guard g(lock_);
            const auto p = pendingCallbacks_.find(path);
            // Delivered or cancelled meanwhile.
            if (p == pendingCallbacks_.end() || p->opId != opId) return;
            p->readsBesideLane = true;
            // A view's request not waiting now reads beside the lane when it comes to it, or has
            // been queued again once the reading it waited for ended.
            if (!p->readByLane && !p->waitsForReading) return;
            p->waitsForReading = false;
        }
        queueExtraction(path, gen, opId);
    });
}

void ThumbnailLoader::waitForViews() {
    if (t_onLoaderPool) return;
    std::unique_lock v(viewsLock_);
    viewsIdle_.wait(v, [&] { return viewRequests_ == 0; });
}

QVector<ThumbnailLoader::Completion> ThumbnailLoader::takeCompletions(const QString& path,
                                                                      quint64 opId) {
    std::lock_guard l(lock_);
    auto it = pendingCallbacks_.find(path);
    if (it == pendingCallbacks_.end() || it->opId != opId) return {};
    QVector<Completion> list = std::move(it->completions);
    pendingCallbacks_.erase(it);
    return list;
}

void ThumbnailLoader::handOver(const QString& path, quint64 gen, quint64 opId, quint64 mark,
                               const QImage& image) {
    const bool wanted = shouldDeliver(path, gen);
    QVector<Completion> list;
    bool again = false;
    {
        std::lock_guard l(lock_);
        const auto it = pendingCallbacks_.find(path);
        if (it == pendingCallbacks_.end() || it->opId != opId) return;
        // Checked while the request is held: one that joins after the change is not handed the
        // old picture either.
        if (wanted && !it->completions.isEmpty() && (image.isNull() || !memory_.stillCurrent(path, mark))) {
            // A view's request now, read by the views' pool.
            it->readByLane = false;
            it->waitsForReading = false;
            again = true;
        } else {
            list = std::move(it->completions);
            pendingCallbacks_.erase(it);
        }
    }
    if (again) queueAgain(path, gen, opId);
    else if (wanted && !image.isNull()) deliver(std::move(list), image);
}

void ThumbnailLoader::queueAgain(const QString& path, quint64 gen, quint64 opId) {
    // A thread the pass lowered would hand its priority on to a pool thread it starts.
    if (t_onLaneThread) {
        std::weak_ptr<int> alive = alive_;
        MainQueue::async([this, alive, path, gen, opId] {
            if (!alive.expired()) queueExtraction(path, gen, opId);
        });
        return;
    }
    queueExtraction(path, gen, opId);
}

void ThumbnailLoader::deliver(QVector<Completion> completions, const QImage& image) {
    if (completions.isEmpty()) return;
    std::weak_ptr<int> alive = alive_;
    MainQueue::async([alive, completions = std::move(completions), image] {
        if (alive.expired()) return;
        for (const Completion& c : completions)
            if (c) c(image);
    });
}

void ThumbnailLoader::setExtractorForTesting(Extractor extractor) {
    std::lock_guard l(extractorLock_);
    extractor_ = std::move(extractor);
}

QImage ThumbnailLoader::extractFor(const QString& path, bool slow, int S, bool* unchecked) {
    *unchecked = false;
    Extractor custom;
    {
        std::lock_guard l(extractorLock_);
        custom = extractor_;
    }
    if (custom) return custom(path, slow, S);
    if (!slow) return extractThumbnail(path, S, false, unchecked);
    QImage img = extractThumbnailFast(path, S, unchecked);
    if (!img.isNull()) return img;
    // A full RAW decode is never tried on slow storage.
    if (FileMatchingService::isRAWFile(path)) return {};
    return extractThumbnail(path, S, isNetworkMode_.load());
}

// The embedded thumbnail first, else the normal extraction, whatever the storage.
QImage ThumbnailLoader::extractAnyStorage(const QString& path, int S, bool* unchecked) {
    *unchecked = false;
    Extractor custom;
    {
        std::lock_guard l(extractorLock_);
        custom = extractor_;
    }
    if (custom) return custom(path, false, S);
    QImage img = extractThumbnailFast(path, S, unchecked);
    if (img.isNull()) img = extractThumbnail(path, S, isNetworkMode_.load());
    return img;
}

QImage ThumbnailLoader::made(const ThumbnailVersion& version, QImage extracted) {
    // The turn the version was read with, so that the picture and its key agree.
    if (extracted.isNull() || version.turn % 360 == 0) return extracted;
    return RotationService::rotateImage(extracted, version.turn);
}

void ThumbnailLoader::runExtraction(const QString& path, quint64 gen, quint64 opId, quint64 epoch) {
    auto cancelled = [&] { return cancelEpoch_.load() != epoch; };
    if (cancelled()) return;
    if (!shouldDeliver(path, gen)) {
        takeCompletions(path, opId);
        return;
    }
    // Made meanwhile (by an extraction this one was queued behind, or the background).
    auto madeMeanwhile = [&] {
        const ThumbnailCache::Mark seen = memory_.mark();
        QImage img = memory_.get(path);
        if (img.isNull()) return false;
        handOver(path, gen, opId, seen, img);
        return true;
    };
    if (madeMeanwhile()) return;
    // One reading of a file at a time: while another producer reads it, this request waits for it
    // and comes back here when it ends. Claimed before the caches are looked at, so that whatever
    // ended before is found there.
    if (!claimReading(path, opId)) return;
    if (madeMeanwhile()) {
        endReading(path);
        return;
    }
    const bool slow = isSlowDisk();
    // Taken before the file is read: what this extraction makes is of this version, and a change
    // that comes meanwhile makes the caches refuse it.
    const ThumbnailCache::Mark mark = memory_.mark();
    const ThumbnailVersion version = ThumbnailVersion::current(path);
    QImage cached = slow ? disk_.getByPath(path) : disk_.get(path, version);
    if (!cached.isNull()) {
        if (verboseLog())
            AppLogger::log(LogCategory::cache,
                           QStringLiteral("disk cache HIT: ") + QFileInfo(path).fileName());
        memory_.set(path, cached, mark);
        endReading(path);
        handOver(path, gen, opId, mark, cached);
        return;
    }
    if (cancelled()) {
        endReading(path);
        return;
    }
    // A file that failed before is not read again until it changes.
    if (BrokenFiles::shared().stillBroken(path)) {
        endReading(path);
        takeCompletions(path, opId);
        return;
    }
    const int S = thumbnailSize();
    bool unchecked = false;
    const std::optional<FileIdentity> readAs = FileIdentity::of(path);
    const QImage img = made(version, extractFor(path, slow, S, &unchecked));
    // Checked before the file is marked unreadable: the file there now is not the one that failed.
    if (img.isNull() && !cancelled() && putInPlaceSince(path, readAs)) {
        // The requests waiting here are for the file there now: it is read in turn.
        endReading(path);
        queueExtraction(path, gen, opId);
        return;
    }
    // On slow storage a RAW file without an embedded preview is skipped on purpose, not broken.
    if (img.isNull() && !cancelled() && !(slow && FileMatchingService::isRAWFile(path)))
        BrokenFiles::shared().markBroken(path, readAs);
    if (!img.isNull() && unchecked) {
        // Shown now; the disk keeps only what the check settles on.
        memory_.set(path, img, mark);
        endReading(path);
        queueCheck(path, version, S, mark);
    } else if (!img.isNull()) {
        memory_.set(path, img, mark);
        // The file counts as being made until its disk write lands: memory may let it go before,
        // and the folder's pass would then read it again. (Slow storage writes in batches, seconds
        // later.)
        if (slow) {
            queueDiskWrite({path, version, img});
            endReading(path);
        } else {
            std::weak_ptr<int> alive = alive_;
            writeQueue_->async([this, alive, path, version, img] {
                if (alive.expired()) return;
                disk_.set(path, version, img);
                endReading(path);
            });
        }
    } else {
        endReading(path);
    }
    if (cancelled() || img.isNull()) {
        takeCompletions(path, opId);
        return;
    }
    handOver(path, gen, opId, mark, img);
}

QImage ThumbnailLoader::generateThumbnailSync(const QString& path, bool keepInMemory) {
    if (memory_.contains(path)) return {};
    const ThumbnailCache::Mark mark = memory_.mark();
    if (keepInMemory) {
        if (QImage img = disk_.getByPath(path); !img.isNull()) {
            memory_.set(path, img, mark);
            return {};
        }
    } else if (disk_.hasCurrentThumb(path)) {
        return {};
    }
    if (BrokenFiles::shared().stillBroken(path)) return {};
    // What is on screen first.
    waitForViews();
    // One extraction per file: a view that asks meanwhile joins this one, and a file another
    // extraction is making is left to it.
    quint64 opId = 0, gen = 0;
    {
        std::lock_guard l(lock_);
        if (pendingCallbacks_.contains(path) || extracting_.contains(path)) return {};
        gen = generation();
        Pending p;
        p.opId = opId = ++nextOpId_;
        p.generation = gen;
        p.readByLane = t_onLaneThread;
        pendingCallbacks_.insert(path, std::move(p));
        ++extracting_[path];
        if (t_onLaneThread) laneReadings_.insert(path);
    }
    auto viewWaits = [&] {
        std::lock_guard l(lock_);
        const auto it = pendingCallbacks_.constFind(path);
        return it != pendingCallbacks_.constEnd() && it->opId == opId && !it->completions.isEmpty();
    };
    // Another producer may have made it while this one waited for the views.
    if (memory_.contains(path) || disk_.hasCurrentThumb(path)) {
        if (keepInMemory && !memory_.contains(path))
            if (QImage img = disk_.getByPath(path); !img.isNull()) memory_.set(path, img, mark);
        endReading(path);
        const ThumbnailCache::Mark seen = memory_.mark();
        QImage img;
        if (viewWaits() && shouldDeliver(path, gen)) {
            img = memory_.get(path);
            if (img.isNull() && !(img = disk_.getByPath(path)).isNull()) memory_.set(path, img, seen);
        }
        // A view that joined meanwhile, or whose picture went, is served by a reading of its own.
        handOver(path, gen, opId, seen, img);
        return {};
    }
    // Taken before the file is read, as for a view's request.
    const ThumbnailCache::Mark readMark = memory_.mark();
    const ThumbnailVersion version = ThumbnailVersion::current(path);
    const int S = thumbnailSize();
    bool unchecked = false;
    const std::optional<FileIdentity> readAs = FileIdentity::of(path);
    const QImage img = made(version, extractAnyStorage(path, S, &unchecked));
    if (img.isNull() && putInPlaceSince(path, readAs)) {
        // A view that joined this reading waits for the file there now: its request is made again.
        bool joined = false;
        {
            std::lock_guard l(lock_);
            if (const auto it = pendingCallbacks_.find(path); it != pendingCallbacks_.end() && it->opId == opId) {
                joined = !it->completions.isEmpty();
                if (!joined) pendingCallbacks_.erase(it);
            }
        }
        endReading(path);
        if (joined) queueAgain(path, gen, opId);
        return {};
    }
    if (img.isNull()) {
        BrokenFiles::shared().markBroken(path, readAs);
    } else if (unchecked) {
        if (keepInMemory || viewWaits() || isWanted(path)) memory_.set(path, img, readMark);
        queueCheck(path, version, S, readMark);
    } else {
        // Stored before the file is let go of, so that no other producer makes it again meanwhile.
        if (keepInMemory || viewWaits() || isWanted(path)) memory_.set(path, img, readMark);
        disk_.set(path, version, img);
    }
    endReading(path);
    if (img.isNull()) takeCompletions(path, opId);
    else handOver(path, gen, opId, readMark, img);
    return img;
}

void ThumbnailLoader::queueCheck(const QString& path, const ThumbnailVersion& version, int S,
                                 ThumbnailCache::Mark mark) {
    {
        std::lock_guard l(lock_);
        if (checking_.contains(path)) return;
        checking_.insert(path);
    }
    // A check dropped unrun (another folder opened) takes the thumbnail it would have settled out
    // of memory: shown again, the photo is checked again.
    struct Settled {
        Settled(ThumbnailLoader* l, std::weak_ptr<int> a, QString p) : loader(l), alive(std::move(a)), path(std::move(p)) {}
        Settled(const Settled&) = delete;
        ThumbnailLoader* loader;
        std::weak_ptr<int> alive;
        QString path;
        bool done = false;
        ~Settled() {
            if (done || alive.expired()) return;
            {
                std::lock_guard l(loader->lock_);
                loader->checking_.remove(path);
            }
            loader->memory_.remove(path);
        }
    };
    auto settled = std::make_shared<Settled>(this, alive_, path);
    inBackground([this, settled, version, S, mark] {
        const QString& path = settled->path;
        const ExifThumbnailCheck check = checkExifThumbnail(path, S);
        const QImage img = made(version, check.image);
        if (!img.isNull()) disk_.set(path, version, img);
        {
            std::lock_guard l(lock_);
            checking_.remove(path);
        }
        settled->done = true;
        // Whatever showed the thumbnail meanwhile is not put back over the picture.
        if (check.replaced && !img.isNull()) memory_.supersede(path, img, mark);
    });
}

void ThumbnailLoader::endReading(const QString& path) {
    std::optional<std::pair<quint64, quint64>> waiting;  // generation and id of the waiting request
    {
        std::lock_guard l(lock_);
        // The lane reads a file only where nothing else does, and ends its reading on its thread.
        if (t_onLaneThread) laneReadings_.remove(path);
        if (const auto it = extracting_.find(path); it != extracting_.end() && --*it <= 0) {
            extracting_.erase(it);
            // The reading a view's request waited for has ended: it looks again.
            if (const auto p = pendingCallbacks_.find(path); p != pendingCallbacks_.end() && p->waitsForReading) {
                p->waitsForReading = false;
                waiting.emplace(p->generation, p->opId);
            }
        }
    }
    if (waiting) queueAgain(path, waiting->first, waiting->second);
}

// ---- batched disk writes on slow storage ---------------------------------------------------

void ThumbnailLoader::queueDiskWrite(DiskWrite write) {
    {
        std::lock_guard w(diskCacheWriteLock_);
        pendingDiskCacheWrites_.append(std::move(write));
    }
    flushDiskCacheIfNeeded();
}

void ThumbnailLoader::flushDiskCacheIfNeeded() {
    std::unique_lock w(diskCacheWriteLock_);
    std::weak_ptr<int> alive = alive_;
    if (pendingDiskCacheWrites_.size() >= 10) {
        QVector<DiskWrite> batch;
        batch.swap(pendingDiskCacheWrites_);
        w.unlock();
        writeQueue_->async([this, alive, batch] {
            if (!alive.expired()) writeBatch(batch);
        });
        return;
    }
    if (diskCacheFlushScheduled_) return;
    diskCacheFlushScheduled_ = true;
    w.unlock();
    MainQueue::asyncAfter(2.0, [this, alive] {
        if (alive.expired()) return;
        writeQueue_->async([this, alive] {
            if (alive.expired()) return;
            QVector<DiskWrite> batch;
            {
                std::lock_guard w2(diskCacheWriteLock_);
                batch.swap(pendingDiskCacheWrites_);
                diskCacheFlushScheduled_ = false;
            }
            writeBatch(batch);
        });
    });
}

void ThumbnailLoader::writeBatch(const QVector<DiskWrite>& batch) {
    for (const DiskWrite& w : batch) disk_.set(w.path, w.version, w.image);
}
