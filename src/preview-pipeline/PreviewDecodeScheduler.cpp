#include "preview-pipeline/PreviewDecodeScheduler.h"

#include <algorithm>

PreviewDecodeScheduler::PreviewDecodeScheduler(const QString& name, Qos qos) : queue_(name, qos) {}

PreviewDecodeScheduler::~PreviewDecodeScheduler() {
    cancelAll();
    queue_.waitForIdle();
}

void PreviewDecodeScheduler::schedule(Task task) {
    auto holder = std::make_shared<std::weak_ptr<WorkItem>>();
    WorkItem::Ptr item = WorkItem::create([this, task = std::move(task), holder] {
        const auto self = holder->lock();
        task([self] { return !self || self->isCancelled(); });
        std::lock_guard g(lock_);
        live_.erase(std::remove(live_.begin(), live_.end(), self), live_.end());
    });
    *holder = item;
    {
        std::lock_guard g(lock_);
        for (const auto& earlier : live_) earlier->cancel();
        // Cancelled items that never start are dropped here; the running one removes itself.
        live_.erase(std::remove_if(live_.begin(), live_.end(),
                                   [](const WorkItem::Ptr& p) { return !p->hasRun(); }),
                    live_.end());
        live_.push_back(item);
        generation_.next();
    }
    queue_.async(item);
}

void PreviewDecodeScheduler::cancelAll() {
    std::lock_guard g(lock_);
    for (const auto& item : live_) item->cancel();
    live_.erase(std::remove_if(live_.begin(), live_.end(),
                               [](const WorkItem::Ptr& p) { return !p->hasRun(); }),
                live_.end());
}

void PreviewDecodeScheduler::waitForIdle() { queue_.waitForIdle(); }
