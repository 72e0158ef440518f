#include "analysis/StoreAnalysis.h"

#include "analysis/ImageAnalysisService.h"
#include "analysis/NIMAService.h"
#include "model/AppLogger.h"
#include "platform/ThermalState.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QPointer>

#include <mutex>

namespace StoreAnalysis {

namespace {

std::mutex probeMutex;
std::function<bool()> thermalProbe;

bool thermalCritical() {
    std::function<bool()> probe;
    {
        std::lock_guard lock(probeMutex);
        probe = thermalProbe;
    }
    return probe ? probe() : ThermalState::isCritical();
}

}  // namespace

void setThermalProbeForTesting(std::function<bool()> probe) {
    std::lock_guard lock(probeMutex);
    thermalProbe = std::move(probe);
}

Passes& Passes::of(PhotoStore& store) {
    if (auto* p = store.findChild<Passes*>(QString(), Qt::FindDirectChildrenOnly)) return *p;
    return *new Passes(&store);
}

void Passes::end() {
    --running_;
    emit finished();
}

void stop(PhotoStore& store) {
    store.setAnalysisCancel(true);
    Passes::of(store).cancelRun();
}

void runQualityAnalysis(PhotoStore& store) {
    if (store.photos->isEmpty() || store.isAnalyzing()) return;
    store.isAnalyzing = true;
    store.analyzeProgress = 0.0;
    store.setAnalysisCancel(false);
    const QList<PhotoItem> snapshot = store.photos();
    const int N = int(snapshot.size());
    const AnalysisOptions options = store.analysisOptions();
    QPointer<PhotoStore> weak(&store);
    // Workers never touch the store: they read the run's own flag, which stop() raises together
    // with the store's.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    Passes::of(store).setRunCancel(cancel);
    ConcurrentQueue::global(Qos::userInitiated).async([weak, snapshot, N, options, cancel] {
        auto cancelCheck = [weak, cancel] {
            if (cancel->load()) return true;
            if (thermalCritical()) {
                cancel->store(true);
                MainQueue::async([weak] {
                    if (weak) weak->setAnalysisCancel(true);
                });
                return true;
            }
            return false;
        };
        const auto post = MainQueue::progressOnMain([weak](int done, int total) {
            if (weak) weak->analyzeProgress = double(done) / double(total);
        });
        auto progress = [post, N](int done) { post(done, N); };
        const QHash<QUuid, QualityAnalysis> results =
            ImageAnalysisService::analyzeBatch(snapshot, options, cancelCheck, progress);
        MainQueue::async([weak, results, cancel] {
            if (!weak) return;
            PhotoStore& s = *weak;
            if (!results.isEmpty()) {
                QList<PhotoItem> list = s.photos();
                for (PhotoItem& p : list) {
                    const auto it = results.constFind(p.id);
                    if (it != results.constEnd()) p.quality = *it;
                }
                s._suppressDidSet = true;
                s.photos = std::move(list);
                s._suppressDidSet = false;
                s.invalidateFilterCache();
            }
            s.isAnalyzing = false;
            s.setAnalysisCancel(false);
            Passes::of(s).setRunCancel(nullptr);
            findDuplicates(s);
            if (NIMAService::isAvailable()) runNIMAScoring(s);
        });
    });
}

void findDuplicates(PhotoStore& store) {
    const QList<PhotoItem> snapshot = store.photos();
    QPointer<PhotoStore> weak(&store);
    Passes::of(store).begin();
    ConcurrentQueue::global(Qos::utility).async([weak, snapshot] {
        const QHash<QUuid, ImageAnalysisService::DuplicateMark> groups =
            ImageAnalysisService::findDuplicateGroups(snapshot);
        QSet<QUuid> seen;
        for (const PhotoItem& p : snapshot)
            if (!p.isFolder && !p.isParentFolder) seen.insert(p.id);
        MainQueue::async([weak, groups, seen] {
            if (!weak) return;
            PhotoStore& s = *weak;
            bool changed = false;
            QList<PhotoItem> list = s.photos();
            for (PhotoItem& p : list) {
                if (!seen.contains(p.id)) continue;
                const auto it = groups.constFind(p.id);
                const std::optional<int> group = it != groups.constEnd() ? std::optional<int>(it->groupID) : std::nullopt;
                const bool best = it != groups.constEnd() && it->isBest;
                if (p.duplicateGroupID == group && p.isBestInGroup == best) continue;
                p.duplicateGroupID = group;
                p.isBestInGroup = best;
                changed = true;
            }
            if (changed) {
                const std::optional<QUuid> focus = s.selectedPhotoID();
                s._suppressDidSet = true;
                s.photos = std::move(list);
                s._suppressDidSet = false;
                s.rebuildIndex();
                s.invalidateFilterCache();
                s.selectedPhotoID = focus;
            }
            Passes::of(s).end();
        });
    });
}

void runNIMAScoring(PhotoStore& store) {
    QList<PhotoItem> photos;
    for (const PhotoItem& p : store.photos())
        if (!p.isFolder && !p.isParentFolder) photos.append(p);
    if (photos.isEmpty()) return;
    AppLogger::log(LogCategory::info, QStringLiteral("NIMA: %1장 미적 점수 분석 시작").arg(photos.size()));
    QPointer<PhotoStore> weak(&store);
    Passes::of(store).begin();
    ConcurrentQueue::global(Qos::utility).async([weak, photos] {
        const QHash<QUuid, double> scores = NIMAService::scoreBatch(photos, [] { return false; }, [](int, int) {});
        MainQueue::async([weak, scores] {
            if (!weak) return;
            PhotoStore& s = *weak;
            if (!scores.isEmpty()) {
                // One write of the list for the whole pass.
                QList<PhotoItem> list = s.photos();
                int applied = 0;
                for (PhotoItem& p : list) {
                    const auto it = scores.constFind(p.id);
                    if (it == scores.constEnd() || !p.quality) continue;
                    p.quality.mutate().nimaScore = *it;
                    ++applied;
                }
                if (applied > 0) {
                    s.photos = std::move(list);
                    AppLogger::log(LogCategory::info, QStringLiteral("NIMA: %1장 점수 적용 완료").arg(scores.size()));
                }
            }
            Passes::of(s).end();
        });
    });
}

}  // namespace StoreAnalysis
