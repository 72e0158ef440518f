#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Decodes the neighbours of the focused photo on several workers. Only the newest batch counts:
// submitting one drops whatever earlier batches still have queued, and a photo that a worker is
// already decoding is not queued a second time. The focused photo comes first: while it is held,
// no queued task starts (running ones finish), and its decode can wait for a running task of the
// same photo instead of decoding it twice.
class PreviewPrefetchPool {
public:
    using IsCancelled = std::function<bool()>;
    struct Task {
        QString key;
        std::function<void(const IsCancelled& cancelled)> run;
    };

    // `onRunningChanged` gets the number of running tasks after each change, on a worker thread,
    // one call at a time; the last call tells the count as it is.
    explicit PreviewPrefetchPool(int width, std::function<void(int running)> onRunningChanged = {});
    ~PreviewPrefetchPool();
    PreviewPrefetchPool(const PreviewPrefetchPool&) = delete;
    PreviewPrefetchPool& operator=(const PreviewPrefetchPool&) = delete;

    // Replaces the queue with `tasks`, in their order. Running tasks whose key is not among them
    // see their cancellation; the others go on and count as done for the batch. Any thread.
    void submit(QList<Task> tasks);
    // Drops the queue and cancels the running tasks.
    void cancelAll();
    // Counted: no queued task starts until every hold is released.
    void hold();
    void release();
    // While paused no queued task starts (running ones finish): a zoom waits for the full
    // resolution. Not counted; the last call wins. Any thread.
    void setPaused(bool paused);
    // Blocks until no task of `key` is running; true when one was.
    bool waitFor(const QString& key);
    bool isRunning(const QString& key) const;
    int width() const { return int(workers_.size()); }
    // Waits until the queue is empty (or paused), nothing runs and that has been reported (tests,
    // shutdown).
    void waitForIdle();

    // Workers for a machine: all cores but two, kept for the focused decode and the interface (the
    // thumbnail loader lends its cores while these run). A held arrow key needs several: one
    // screen-sized decode of a 24-megapixel JPEG takes about a tenth of a second.
    static int widthFor(int cores);

private:
    struct Item {
        QString key;
        std::function<void(const IsCancelled&)> run;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };
    void work();
    void notifyRunning();

    mutable std::mutex mutex_;
    std::mutex reportMutex_;  // taken before mutex_, never inside it
    // Changes of the running set whose report has not been made yet.
    int unreported_ = 0;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Item> queue_;
    QHash<QString, std::shared_ptr<std::atomic<bool>>> running_;
    int holds_ = 0;
    bool paused_ = false;
    bool stop_ = false;
    std::function<void(int)> onRunningChanged_;
    std::vector<std::thread> workers_;
};
