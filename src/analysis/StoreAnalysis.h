#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

class PhotoStore;

// The store's analysis of the open list: the technical pass with its progress and stop, then
// near-duplicate marking and (when the aesthetic model is present) aesthetic scoring. Work runs
// on background queues with snapshots of the list; results are applied on the main thread by
// photo id, so photos added, removed or reordered meanwhile are handled. Main thread.
namespace StoreAnalysis {

// Starts a pass over every photo of the list unless the list is empty or a pass runs.
void runQualityAnalysis(PhotoStore& store);
// Asks the running pass to stop; the photos already done keep their new analysis.
void stop(PhotoStore& store);
// Groups the current photos into near-duplicate groups and marks them; the photos the pass saw
// get their marks replaced (none when they are in no group).
void findDuplicates(PhotoStore& store);
// Scores the current photos with the aesthetic model and stores the scores in one write.
void runNIMAScoring(PhotoStore& store);

// Tells the critical thermal state (default: ThermalState::isCritical). Tests replace it; any thread.
void setThermalProbeForTesting(std::function<bool()> probe);

// Per store: the follow-up passes still under way. Main thread.
class Passes : public QObject {
    Q_OBJECT
public:
    static Passes& of(PhotoStore& store);
    int running() const { return running_; }
    void begin() { ++running_; }
    void end();
    // The stop flag of the running technical pass (null between passes).
    void setRunCancel(std::shared_ptr<std::atomic<bool>> flag) { runCancel_ = std::move(flag); }
    void cancelRun() {
        if (runCancel_) runCancel_->store(true);
    }
signals:
    // A duplicate or scoring pass was applied (or found nothing to apply).
    void finished();

private:
    using QObject::QObject;
    int running_ = 0;
    std::shared_ptr<std::atomic<bool>> runCancel_;
};

}  // namespace StoreAnalysis
