#pragma once

#include "platform/WorkQueue.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A serial decode queue in which a new request cancels every request before it: queued ones never
// run, and the one running sees its token cancelled (it polls and drops its result).
class PreviewDecodeScheduler {
public:
    // Tells a running task whether a newer request has overtaken it.
    using IsCancelled = std::function<bool()>;
    using Task = std::function<void(const IsCancelled& isCancelled)>;

    explicit PreviewDecodeScheduler(const QString& name = QStringLiteral("com.korvanel.preview.decode"),
                                    Qos qos = Qos::userInitiated);
    ~PreviewDecodeScheduler();
    PreviewDecodeScheduler(const PreviewDecodeScheduler&) = delete;
    PreviewDecodeScheduler& operator=(const PreviewDecodeScheduler&) = delete;

    // Cancels everything scheduled before and queues `task`. Any thread.
    void schedule(Task task);
    void cancelAll();
    // Requests scheduled so far.
    quint64 requestCount() const { return generation_.current(); }
    void waitForIdle();

private:
    SerialQueue queue_;
    std::mutex lock_;
    std::vector<WorkItem::Ptr> live_;  // scheduled and not yet finished
    Generation generation_;
};
