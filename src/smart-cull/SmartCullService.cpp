#include "smart-cull/SmartCullService.h"

#include "store/LastingMessage.h"
#include "model/RunOutcomeText.h"
#include "store/FileMoveQueue.h"
#include "fileops/PhotoMove.h"
#include "fileops/PhotoTransfer.h"
#include "fileops/StoreAlive.h"
#include "model/AppLogger.h"
#include "platform/DesktopNotifications.h"
#include "platform/Vision.h"
#include "platform/WorkQueue.h"
#include "selection/MarksCarry.h"
#include "selection/RatingOperations.h"
#include "smart-cull/SmartCullStages.h"
#include "store/FileMoveNotice.h"
#include "store/PhotoStore.h"
#include "thumbnails/HWJPEGDecoder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <numeric>
#include <utility>

namespace {

constexpr int printSize = 320;
constexpr int qualitySize = 480;
const QString kSortFolder = QStringLiteral("_AI분류");
const QString& kSortLabel = UndoEntry::sortAction;

// A run keeps every core busy for a long while: its threads stand a little behind the window's
// in the scheduler's order, so repaints, keys and the result's arrival never wait for a core.
// The threads are this service's own; the setting stays with them.
bool analysable(const PhotoItem& p) { return !p.isFolder && !p.isParentFolder; }

void yieldToWindow() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 5);
}

}  // namespace

SmartCullService::SmartCullService(QObject* parent) : SmartCullProgress(parent), pool_(std::make_unique<QThreadPool>()) {
    pool_->setMaxThreadCount(QThread::idealThreadCount());
}

SmartCullService::~SmartCullService() {
    cancel();
    // The run's body and its workers hold this object: let them end first.
    waitForIdle();
}

void SmartCullService::waitForIdle() { pool_->waitForDone(); }

SmartCullService& SmartCullService::shared() {
    static SmartCullService* instance = new SmartCullService;
    return *instance;
}

void SmartCullService::setGenre(CullGenre genre) {
    genre_ = genre;
    emit changed();
}

void SmartCullService::clearGroups() {
    groups_.clear();
    resultsFolder_.reset();
    if (!isProcessing_) statusMessage_.clear();
    resultNotesOwnMarks_ = false;
    emit changed();
}

void SmartCullService::dropResultsNotOf(const std::optional<QString>& openFolder) {
    if (groups_.isEmpty() || resultsFolder_ == openFolder) return;
    clearGroups();
}

void SmartCullService::cancel() { cancelled_.store(true); }

void SmartCullService::publish(std::optional<QString> status, std::optional<double> progress) {
    {
        std::lock_guard lock(publishLock_);
        if (status) pendingStatus_ = std::move(status);
        // A run's progress only moves forward; a new run starts again from 0 on the main thread.
        if (progress) pendingProgress_ = std::max(pendingProgress_.value_or(0.0), *progress);
        if (publishQueued_) return;
        publishQueued_ = true;
    }
    MainQueue::async(this, [this] { takePublished(); });
}

void SmartCullService::takePublished() {
    std::optional<QString> status;
    std::optional<double> progress;
    {
        std::lock_guard lock(publishLock_);
        status = std::exchange(pendingStatus_, std::nullopt);
        progress = std::exchange(pendingProgress_, std::nullopt);
        publishQueued_ = false;
    }
    if (!status && !progress) return;
    if (status) statusMessage_ = *status;
    if (progress) progress_ = std::max(progress_, std::min(*progress, 1.0));
    emit changed();
}

void SmartCullService::updateStatus(const QString& message) { publish(message, std::nullopt); }

void SmartCullService::updateProgress(double value) { publish(std::nullopt, value); }

void SmartCullService::finish() {
    MainQueue::async(this, [this] {
        takePublished();
        isProcessing_ = false;
        statusMessage_ = QStringLiteral("취소됨");
        emit changed();
        emit runFinished();
    });
}

void SmartCullService::runSmartCull(const QList<PhotoItem>& photos, PhotoStore& store) {
    if (isProcessing_) return;
    isProcessing_ = true;
    cancelled_.store(false);
    progress_ = 0;
    {
        // Nothing of an earlier run is handed over after this.
        std::lock_guard lock(publishLock_);
        pendingStatus_.reset();
        pendingProgress_.reset();
    }
    groups_.clear();
    resultsFolder_.reset();
    resultNotesOwnMarks_ = false;
    runFolder_ = store.folderURL();
    statusMessage_ = QStringLiteral("분석 준비 중...");
    if (std::none_of(photos.cbegin(), photos.cend(), analysable)) {
        isProcessing_ = false;
        statusMessage_ = QStringLiteral("⚠️ 분석할 사진이 없습니다");
        emit changed();
        emit runFinished();
        return;
    }
    emit changed();
    // The genre of the run is the one chosen when it started.
    const CullGenre genre = genre_;
    QPointer<PhotoStore> weakStore(&store);
    // The list is shared, not copied: thousands of photos are left out of folder rows on the
    // run's own thread.
    pool_->start([this, photos, weakStore, genre] {
        QList<PhotoItem> kept = photos;
        kept.removeIf([](const PhotoItem& p) { return !analysable(p); });
        runBody(kept, weakStore, genre);
    });
}

QList<FeatureVector> SmartCullService::extractFeatureVectors(const QList<PhotoItem>& photos, CullGenre genre) {
    const int n = int(photos.size());
    const bool eyes = CullGenres::checksClosedEyes(genre);
    const bool clothing = CullGenres::isClothingAware(genre);
    std::vector<std::optional<FeatureVector>> found(static_cast<size_t>(n));
    std::mutex counting;
    int done = 0;
    QElapsedTimer clock;
    clock.start();
    std::vector<int> indexes(static_cast<size_t>(n));
    std::iota(indexes.begin(), indexes.end(), 0);
    // The calling thread (the run's, one of the pool's) works through the items too.
    QtConcurrent::blockingMap(pool_.get(), indexes, [&](int i) {
        yieldToWindow();
        if (isCancelled()) return;
        const PhotoItem& photo = photos[i];
        // One decode per photo: the descriptor, the quality measure and the face and clothing
        // checks all look at this 480-pixel picture, so nothing reads the file a second time.
        const QImage image = SmartCullStages::loadImage(photo, qualitySize);
        if (image.isNull()) return;
        std::optional<std::vector<float>> print = Vision::featurePrint(HWJPEGDecoder::downsample(image, printSize));
        if (!print) return;
        FeatureVector v;
        v.photoID = photo.id;
        v.url = photo.jpgURL;
        v.featurePrint = std::move(print);
        // The quality step weighs these once the descriptors are all in.
        v.sharpness = SmartCullStages::quickQualityScore(image);
        if (eyes) v.hasClosedEyes = SmartCullStages::detectClosedEyes(image);
        if (clothing) {
            const std::optional<QImage> mask = SmartCullStages::usablePersonMask(image);
            v.colorSignature = SmartCullStages::clothingColorSignature(image, mask);
            if (mask)
                if (auto person = Vision::featurePrint(SmartCullStages::personRegion(image, *mask)))
                    v.featurePrint = std::move(person);
        }
        found[size_t(i)] = std::move(v);
        std::lock_guard lock(counting);
        const int d = ++done;
        if (d == 1 || d % 50 == 0 || d == n) {
            const double seconds = clock.elapsed() / 1000.0;
            const double speed = seconds > 0 ? d / seconds : 0;
            const double remaining = speed > 0 ? (n - d) / speed : 0;
            updateStatus(QStringLiteral("특징 벡터 추출 중... (%1/%2) · %3장/초 · 약 %4 남음")
                             .arg(d)
                             .arg(n)
                             .arg(QString::asprintf("%.1f", speed), SmartCullStages::remainingText(remaining)));
            updateProgress(double(d) / n * 0.4);
        }
    });
    QList<FeatureVector> vectors;
    for (int i = 0; i < n; ++i)
        if (found[size_t(i)]) vectors.append(std::move(*found[size_t(i)]));
    if (isCancelled()) return vectors;

    // The quality step only weighs what the first pass measured.
    const double weight = CullGenres::qualityWeight(genre);
    const int m = int(vectors.size());
    updateStatus(QStringLiteral("품질 분석 중... (0/%1)").arg(m));
    for (int j = 0; j < m; ++j) {
        if (isCancelled()) break;
        FeatureVector& v = vectors[j];
        v.qualityScore = weight * v.sharpness;
        v.isBlurry = v.sharpness < 8;
        const int d = j + 1;
        if (d % 50 == 0 || d == m) {
            updateStatus(QStringLiteral("품질 분석 중... (%1/%2)").arg(d).arg(m));
            updateProgress(0.4 + double(d) / m * 0.1);
        }
    }
    return vectors;
}

void SmartCullService::runBody(QList<PhotoItem> photos, QPointer<PhotoStore> store, CullGenre genre) {
    yieldToWindow();
    const int n = int(photos.size());
    updateStatus(QStringLiteral("특징 벡터 추출 중... (0/%1)").arg(n));
    const QList<FeatureVector> vectors = extractFeatureVectors(photos, genre);
    if (isCancelled()) return finish();

    updateStatus(QStringLiteral("시간 기반 그룹 분리 중..."));
    const QList<QList<PhotoItem>> timeGroups = SmartCullStages::groupByTime(photos, CullGenres::timeGap(genre));
    updateStatus(QStringLiteral("유사 사진 클러스터링 중..."));
    QList<PhotoGroup> built;
    const int G = int(timeGroups.size());
    for (int i = 0; i < G; ++i) {
        if (isCancelled()) break;
        QSet<QUuid> members;
        for (const PhotoItem& p : timeGroups[i]) members.insert(p.id);
        QList<FeatureVector> groupVectors;
        for (const FeatureVector& v : vectors)
            if (members.contains(v.photoID)) groupVectors.append(v);
        PhotoGroup group;
        group.name = QStringLiteral("그룹 %1").arg(i + 1);
        group.clusters = SmartCullStages::clustersOfTimeGroup(groupVectors, genre);
        group.timeRange = SmartCullStages::timeRange(timeGroups[i]);
        built.append(group);
        updateProgress(0.5 + double(i + 1) / G * 0.2);
    }
    if (isCancelled()) return finish();

    updateStatus(QStringLiteral("A컷 추천 중..."));
    SmartCullStages::chooseACuts(built, vectors);
    updateProgress(0.9);
    int clusters = 0, aCuts = 0;
    for (const PhotoGroup& g : built)
        for (const PhotoCluster& c : g.clusters) {
            ++clusters;
            if (c.bestPhotoID) ++aCuts;
        }
    updateStatus(QStringLiteral("결과 적용 중..."));
    MainQueue::async(this, [this, built, vectors, store, clusters, aCuts] {
        takePublished();
        // The photographer's own marks stay; the recommendations fill the rest, one undo step.
        RatingOperations::OwnMarksMet kept;
        if (PhotoStore* s = store.data()) {
            const auto marks = SmartCullStages::planMarks(built, vectors, [s](const QUuid& id) -> std::optional<int> {
                const std::optional<int> p = s->idx(id);
                if (!p) return std::nullopt;
                return s->photos->at(*p).rating;
            });
            kept = RatingOperations::ownMarksMet(*s, marks);
            RatingOperations::applyMarks(*s, QStringLiteral("스마트 컬링"), marks);
        }
        // The result screen is built on a timer rather than a posted event, so that the window
        // paints the new marks and handles input in between.
        QTimer::singleShot(1, this, [this, built, clusters, aCuts, kept] {
            groups_ = built;
            resultsFolder_ = runFolder_;
            progress_ = 1.0;
            const QString note = RatingOperations::ownMarksNote(kept);
            resultNotesOwnMarks_ = !note.isEmpty();
            statusMessage_ =
                QStringLiteral("완료! %1개 그룹, %2개 클러스터, A컷 %3개").arg(built.size()).arg(clusters).arg(aCuts) + note;
            isProcessing_ = false;
            emit changed();
            emit runFinished();
            DesktopNotifications::show(QStringLiteral("스마트 컬링 완료"), statusMessage_);
        });
    });
}

// ---- sorting into folders -------------------------------------------------------------------

namespace {

// One photo of a cluster: filed with all of its files, its marks following it.
struct SortPhoto {
    QString path;  // its main file, as listed
    QString dir;   // its cluster folder
    // A-cut: a copy named "★_<name>" follows, made from wherever the photo lies afterwards.
    QString starCopy;
};

struct SortOutcome {
    int landed = 0;   // files now in a cluster folder (star copies included)
    int skipped = 0;  // files whose photo had a name already taken there
    int failed = 0;
    QList<FileMove> moves;   // every file moved (sidecars included), for the undo
    QList<FileMove> copies;  // every copy made
    QSet<QUuid> movedIDs;    // listed photos that left the folder
};

SortOutcome runSort(const QString& root, const QStringList& dirs, const QList<SortPhoto>& photos,
                    const PhotoTransfer::Lookup& lookup, bool copy, UserDefaults* defaults,
                    const std::atomic<bool>& alive, const std::function<void(int)>& progress) {
    SortOutcome out;
    QDir().mkpath(root);
    for (const QString& d : dirs) QDir().mkpath(d);
    QList<PhotoTransfer::Placed> placed;
    QList<MarksCarry::Carry> starCarries;
    for (int i = 0; i < photos.size(); ++i) {
        if (!alive.load()) break;
        const SortPhoto& f = photos[i];
        const QList<PhotoTransfer::Unit> units = PhotoTransfer::unitsFor({f.path}, lookup);
        if (units.isEmpty()) continue;
        PhotoTransfer::Unit unit = units.first();
        // A copy leaves the sidecars with the original; its marks reach it through the folder's stores.
        if (copy) unit.sidecars.clear();
        const PhotoTransfer::Placed p = PhotoTransfer::place(
            unit, f.dir, copy ? PhotoTransfer::Mode::copy : PhotoTransfer::Mode::move, PhotoTransfer::Naming::skip);
        QString primary = unit.files.first();
        if (p.ok()) {
            out.landed += int(unit.files.size());
            primary = p.files.first().destURL;
            (copy ? out.copies : out.moves) << p.files;
            if (!copy && unit.listed) out.movedIDs.insert(unit.listed->id);
            placed << p;
        } else if (p.result == PhotoTransfer::Placed::Result::skipped) {
            out.skipped += int(unit.files.size());
        } else {
            out.failed += int(unit.files.size());
            AppLogger::log(LogCategory::file, QStringLiteral("AI sort failed: ") + PhotoTransfer::problemOf(unit, p));
        }
        if (!f.starCopy.isEmpty() && !QFileInfo::exists(f.starCopy)) {
            if (PhotoMove::copyFileNoReplace(primary, f.starCopy)) {
                ++out.landed;
                out.copies << FileMove{primary, f.starCopy};
                // The star copy is the A-cut again: it shows the A-cut's marks.
                for (MarksCarry::Carry c : MarksCarry::carriesFor({FileMove{unit.files.first(), f.starCopy}})) {
                    if (unit.listed) c.known = unit.listed->marks;
                    starCarries << c;
                }
            } else {
                ++out.failed;
            }
        }
        progress(i + 1);
    }
    if (defaults) {
        PhotoTransfer::carryMarks(placed, *defaults);
        MarksCarry::carry(starCarries, *defaults);
    }
    return out;
}

}  // namespace

void SmartCullService::sortIntoFolders(PhotoStore& store, bool copy) {
    const std::optional<QString> folder = store.folderURL();
    if (groups_.isEmpty() || !folder || sorting_ || resultsFolder_ != folder) return;
    const QString root = QDir(*folder).filePath(kSortFolder);
    QStringList dirs;
    QList<SortPhoto> photos;
    QStringList paths;
    int number = 0;
    // Numbered across the whole run, so clusters of different time groups never share a folder.
    for (const PhotoGroup& g : groups_) {
        for (const PhotoCluster& c : g.clusters) {
            if (c.photoIDs.size() < 2) continue;
            const QString dir = QDir(root).filePath(
                QString::asprintf("클러스터_%03d_%d장", ++number, int(c.photoIDs.size())));
            dirs.append(dir);
            for (const QUuid& id : c.photoIDs) {
                const std::optional<int> p = store.idx(id);
                if (!p) continue;
                const PhotoItem& photo = store.photos->at(*p);
                SortPhoto sorted{photo.jpgURL, dir, {}};
                if (c.bestPhotoID && *c.bestPhotoID == id)
                    sorted.starCopy = QDir(dir).filePath(QStringLiteral("★_") + QFileInfo(photo.jpgURL).fileName());
                photos.append(sorted);
                paths.append(photo.jpgURL);
            }
        }
    }
    // The marks of this run go to disk (sidecars included) before their files move.
    store.flushPendingRatings();
    sorting_ = true;
    emit changed();
    QPointer<SmartCullService> self(this);
    FileMoveQueue::enqueue(store, [self, &store, root, dirs, photos, paths, copy](std::function<void()> done) {
        store.fileMoveActive = true;
        store.fileMoveDone = 0;
        store.fileMoveTotal = int(photos.size());
        store.fileMoveLabel = kSortLabel;
        // The list's marks, taken when the files start to move: they go with the photos.
        const PhotoTransfer::Lookup lookup = PhotoTransfer::lookupFrom(store, paths);
        UserDefaults* defaults = &store.defaults();
        const auto alive = storeAliveFlag(store);
        const QPointer<PhotoStore> weak(&store);
        ConcurrentQueue::global(Qos::userInitiated).async([self, weak, alive, root, dirs, photos, lookup, defaults, copy, done] {
            const SortOutcome out = runSort(root, dirs, photos, lookup, copy, defaults, *alive, [weak](int n) {
                MainQueue::async([weak, n] {
                    if (PhotoStore* s = weak.data()) s->fileMoveDone = n;
                });
            });
            MainQueue::async([self, weak, root, out, copy, done] {
                PhotoStore* s = weak.data();
                if (s) {
                    s->fileMoveActive = false;
                    // What is kept by file path (develop records) follows the files.
                    FileMoveNotice::post(out.moves, out.copies);
                    // The photos that left are off the list before anything saves it again.
                    if (!out.movedIDs.isEmpty()) {
                        QList<PhotoItem> list = s->photos();
                        list.removeIf([&](const PhotoItem& p) { return out.movedIDs.contains(p.id); });
                        s->photos = std::move(list);
                    }
                    QString toast = RunOutcomeText::title(QStringLiteral("분류"), out.landed, out.failed, QStringLiteral("개"));
                    if (out.failed == 0) toast = QStringLiteral("%1개 파일 분류 완료").arg(out.landed);
                    if (out.skipped > 0) toast += QStringLiteral(" (%1개 이미 있음)").arg(out.skipped);
                    if (out.failed > 0)
                        LastingMessage::showAbout(*s, root, toast);
                    else
                        s->showToastMessage(toast);
                    AppLogger::log(LogCategory::file, QStringLiteral("AI sort: %1 landed, %2 skipped, %3 failed")
                                                          .arg(out.landed)
                                                          .arg(out.skipped)
                                                          .arg(out.failed));
                    if (out.landed > 0) {
                        s->loadFolder(root, true);
                        // One undo brings the moved files (and their sidecars, and their marks) back.
                        if (!copy && !out.moves.isEmpty()) {
                            UndoEntry entry;
                            entry.action = kSortLabel;
                            entry.fileMoves = out.moves;
                            s->appendUndo(std::move(entry));
                        }
                    }
                }
                done();
                if (SmartCullService* me = self.data()) {
                    me->sorting_ = false;
                    if (out.landed > 0 && me->openFolder_) me->openFolder_(root);
                    emit me->changed();
                    emit me->sortFinished();
                }
            });
        });
    });
}
