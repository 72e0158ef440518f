#include "store/FileMoveQueue.h"

#include "store/PhotoStore.h"

#include <QObject>
#include <QPointer>

#include <deque>

namespace FileMoveQueue {

namespace {

using Start = std::function<void(std::function<void()>)>;

// The queue of one store, living as the store's child so that it goes with it.
class Jobs : public QObject {
public:
    explicit Jobs(QObject* owner) : QObject(owner) { setObjectName(QStringLiteral("korvanel.fileMoveQueue")); }

    void enqueue(Start start) {
        waiting_.push_back(std::move(start));
        if (!running_) next();
    }
    bool busy() const { return running_; }

private:
    void next() {
        if (waiting_.empty()) {
            running_ = false;
            return;
        }
        running_ = true;
        Start start = std::move(waiting_.front());
        waiting_.pop_front();
        QPointer<Jobs> self(this);
        auto ended = std::make_shared<bool>(false);
        start([self, ended] {
            if (!self || *ended) return;
            *ended = true;
            self->next();
        });
    }

    std::deque<Start> waiting_;
    bool running_ = false;
};

Jobs& jobsOf(PhotoStore& store) {
    for (QObject* child : store.children())
        if (auto* jobs = dynamic_cast<Jobs*>(child)) return *jobs;
    return *new Jobs(&store);
}

}  // namespace

void enqueue(PhotoStore& store, std::function<void(std::function<void()>)> start) { jobsOf(store).enqueue(std::move(start)); }

}  // namespace FileMoveQueue
