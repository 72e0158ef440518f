#pragma once

#include "fileops/ProgressSources.h"
#include "model/PhotoItem.h"
#include "smart-cull/SmartCullTypes.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class PhotoStore;
class QThreadPool;

// One smart-cull run over a shoot: a descriptor and a quick quality for every photo, time groups
// by the genre's pause, likeness clusters inside each, an A-cut per cluster, and the marks that
// follow written into the store as one undo step. The clusters can then be copied or moved into
// folders. Its state is published on the main thread; the work runs on worker threads and can be
// cancelled. The progress stack reads it as the smart-cull job.
class SmartCullService : public SmartCullProgress {
    Q_OBJECT
public:
    explicit SmartCullService(QObject* parent = nullptr);
    ~SmartCullService() override;
    static SmartCullService& shared();

    // ---- published state (main thread) -----------------------------------------------------
    bool isProcessing() const override { return isProcessing_; }
    double progress() const override { return progress_; }
    QString statusMessage() const override { return statusMessage_; }
    const QList<PhotoGroup>& groups() const { return groups_; }
    // The folder the groups were made for (the store's open folder when the run started).
    std::optional<QString> resultsFolder() const { return resultsFolder_; }
    // The folder open when the last run started, whose outcome the status message tells.
    std::optional<QString> runFolder() const { return runFolder_; }
    // True when the last result's status message says that photos marked by hand kept marks.
    bool resultNotesOwnMarks() const { return resultNotesOwnMarks_; }
    // Drops groups made for another folder than `openFolder` (the sheet, when the store's folder
    // changed): their photos are not the ones listed, and a sort would file them under the wrong
    // folder.
    void dropResultsNotOf(const std::optional<QString>& openFolder);
    CullGenre genre() const { return genre_; }
    void setGenre(CullGenre genre);
    // The sheet's reset; the result's status message goes with the groups.
    void clearGroups();

    // ---- operations (main thread) ----------------------------------------------------------
    // Analyses the photos (folder rows are left out) and marks the store's photos when done.
    // Does nothing while a run is active.
    void runSmartCull(const QList<PhotoItem>& photos, PhotoStore& store);
    // Any thread: the run stops at its next check.
    void cancel();
    // Waits until the run's body and its workers have ended; what they posted to the main thread
    // is still to be delivered (tests, shutdown).
    void waitForIdle();
    // Copies (or moves) the clusters of two or more photos of the last result into
    // "_AI분류/클러스터_<nnn>_<k>장" of the open folder, off the main thread; then the store opens
    // "_AI분류" when anything landed there. Nothing when the result is of another folder.
    void sortIntoFolders(PhotoStore& store, bool copy);
    // Shows a folder in the file manager once a sort has filled it.
    void setOpenFolderHook(std::function<void(const QString&)> hook) { openFolder_ = std::move(hook); }
    bool isSorting() const { return sorting_; }

    // Descriptors and quality of the photos; vectors for those that could be read, in photo
    // order. Reports status and progress (0...0.5) and stops early when cancelled. Worker thread.
    QList<FeatureVector> extractFeatureVectors(const QList<PhotoItem>& photos, CullGenre genre);

signals:
    // A run or a sort has ended (also by cancel).
    void runFinished();
    void sortFinished();

private:
    bool isCancelled() const { return cancelled_.load(); }
    void updateStatus(const QString& message);
    void updateProgress(double value);
    void finish();
    // Workers hand status and progress over here; the main thread takes the latest of them in one
    // go, at most one pending hand-over at a time, so a run never floods the window with updates.
    void publish(std::optional<QString> status, std::optional<double> progress);
    void takePublished();
    void runBody(QList<PhotoItem> photos, QPointer<PhotoStore> store, CullGenre genre);

    bool isProcessing_ = false;
    double progress_ = 0;
    QString statusMessage_;
    QList<PhotoGroup> groups_;
    std::optional<QString> resultsFolder_;
    std::optional<QString> runFolder_;
    bool resultNotesOwnMarks_ = false;
    CullGenre genre_ = CullGenre::general;
    bool sorting_ = false;
    std::atomic<bool> cancelled_{false};
    std::mutex publishLock_;
    std::optional<QString> pendingStatus_;
    std::optional<double> pendingProgress_;
    bool publishQueued_ = false;
    std::function<void(const QString&)> openFolder_;
    std::unique_ptr<QThreadPool> pool_;
};
