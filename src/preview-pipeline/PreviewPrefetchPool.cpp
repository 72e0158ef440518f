#include "preview-pipeline/PreviewPrefetchPool.h"

#include <algorithm>

PreviewPrefetchPool::PreviewPrefetchPool(int width, std::function<void(int)> onRunningChanged)
    : onRunningChanged_(std::move(onRunningChanged)) {
    const int n = std::max(1, width);
    workers_.reserve(n);
    for (int i = 0; i < n; ++i) workers_.emplace_back([this] { work(); });
}

PreviewPrefetchPool::~PreviewPrefetchPool() {
    {
        std::lock_guard l(mutex_);
        stop_ = true;
        queue_.clear();
        for (const auto& c : running_) c->store(true);
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

int PreviewPrefetchPool::widthFor(int cores) { return std::max(1, cores - 2); }

void PreviewPrefetchPool::submit(QList<Task> tasks) {
    {
        std::lock_guard l(mutex_);
        queue_.clear();
        QHash<QString, bool> named;
        for (const Task& t : tasks) named.insert(t.key, true);
        for (auto it = running_.begin(); it != running_.end(); ++it) it.value()->store(!named.contains(it.key()));
        for (Task& t : tasks) {
            if (running_.contains(t.key)) continue;
            queue_.push_back(Item{t.key, std::move(t.run), std::make_shared<std::atomic<bool>>(false)});
        }
    }
    wake_.notify_all();
}

void PreviewPrefetchPool::cancelAll() {
    std::lock_guard l(mutex_);
    queue_.clear();
    for (const auto& c : running_) c->store(true);
    done_.notify_all();
}

void PreviewPrefetchPool::hold() {
    std::lock_guard l(mutex_);
    ++holds_;
}

void PreviewPrefetchPool::release() {
    {
        std::lock_guard l(mutex_);
        holds_ = std::max(0, holds_ - 1);
    }
    wake_.notify_all();
}

void PreviewPrefetchPool::setPaused(bool paused) {
    {
        std::lock_guard l(mutex_);
        if (paused_ == paused) return;
        paused_ = paused;
        done_.notify_all();
    }
    wake_.notify_all();
}

bool PreviewPrefetchPool::waitFor(const QString& key) {
    std::unique_lock l(mutex_);
    if (!running_.contains(key)) return false;
    done_.wait(l, [&] { return !running_.contains(key); });
    return true;
}

bool PreviewPrefetchPool::isRunning(const QString& key) const {
    std::lock_guard l(mutex_);
    return running_.contains(key);
}

void PreviewPrefetchPool::waitForIdle() {
    std::unique_lock l(mutex_);
    // A hold would keep the queue waiting for ever; it is only ever short.
    done_.wait(l, [&] { return running_.isEmpty() && unreported_ == 0 && (queue_.empty() || stop_ || paused_); });
}

void PreviewPrefetchPool::notifyRunning() {
    // One report at a time, each of the count as it is then: two workers that end together can
    // not deliver their counts in the wrong order and leave a stale one behind (which kept the
    // neighbours' disk copies waiting for a quiet moment that never came).
    {
        std::lock_guard r(reportMutex_);
        int count = 0;
        {
            std::lock_guard l(mutex_);
            count = int(running_.size());
        }
        if (onRunningChanged_) onRunningChanged_(count);
    }
    {
        std::lock_guard l(mutex_);
        --unreported_;
    }
    done_.notify_all();
}

void PreviewPrefetchPool::work() {
    for (;;) {
        std::unique_lock l(mutex_);
        wake_.wait(l, [&] { return stop_ || (holds_ == 0 && !paused_ && !queue_.empty()); });
        if (stop_) return;
        Item item = std::move(queue_.front());
        queue_.pop_front();
        running_.insert(item.key, item.cancelled);
        ++unreported_;
        l.unlock();
        notifyRunning();

        const auto cancelled = item.cancelled;
        item.run([cancelled] { return cancelled->load(); });

        l.lock();
        running_.remove(item.key);
        ++unreported_;
        done_.notify_all();
        l.unlock();
        notifyRunning();
    }
}
