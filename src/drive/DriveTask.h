#pragma once

#include <functional>
#include <memory>
#include <mutex>

// The handle of one Drive call. cancel() ends the call: its completion runs once, with the
// error "취소됨", unless it had already run. Copies share the call; an empty handle does nothing.
class DriveTask {
public:
    struct State {
        std::mutex mutex;
        bool finished = false;
        bool cancelRequested = false;
        std::function<void()> onCancel;  // set by the client while a request is in flight
    };

    DriveTask() = default;
    explicit DriveTask(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void cancel() const {
        if (!state_) return;
        std::function<void()> run;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->finished || state_->cancelRequested) return;
            state_->cancelRequested = true;
            run = state_->onCancel;
        }
        if (run) run();
    }
    bool isFinished() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return state_->finished;
    }
    bool isValid() const { return bool(state_); }
    const std::shared_ptr<State>& state() const { return state_; }

private:
    std::shared_ptr<State> state_;
};
