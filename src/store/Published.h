#pragma once

#include <functional>
#include <utility>

// The groups in which the store announces its changes; views listen to the groups they draw.
enum class StoreArea : unsigned {
    list = 1u << 0,       // photos, version, folder, list-wide data
    selection = 1u << 1,  // focus, selection, scroll requests
    filters = 1u << 2,    // filter fields, search text, saved filter sets
    settings = 1u << 3,   // view and performance settings
    progress = 1u << 4,   // background jobs
    sheets = 1u << 5,     // sheets, dialogs, overlays, toast, start screen
};

// Receives the writes of published fields. A write runs the field's change hook (if any) and then
// announces the field's area; announcements made while hooks run are sent once, when the
// outermost write is done.
class StoreChangeSink {
public:
    virtual void fieldWritten(StoreArea area, const std::function<void()>& hook) = 0;

protected:
    ~StoreChangeSink() = default;
};

// A published field: reading is free, every assignment (also of an equal value) runs the change
// hook and announces the change. In-place edits go through mutate(), which counts as one write.
template <typename T>
class Published {
public:
    Published(StoreChangeSink* sink, StoreArea area, T initial = T{})
        : value_(std::move(initial)), sink_(sink), area_(area) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }
    operator const T&() const { return value_; }
    const T* operator->() const { return &value_; }

    Published& operator=(const T& value) {
        value_ = value;
        written();
        return *this;
    }
    Published& operator=(T&& value) {
        value_ = std::move(value);
        written();
        return *this;
    }
    template <typename F>
    void mutate(F&& edit) {
        std::forward<F>(edit)(value_);
        written();
    }

    // Stores a value without hook or announcement (start-up reads of stored settings).
    void setQuietly(T value) { value_ = std::move(value); }
    void setHook(std::function<void()> hook) { hook_ = std::move(hook); }

private:
    void written() { sink_->fieldWritten(area_, hook_); }

    T value_;
    StoreChangeSink* sink_;
    StoreArea area_;
    std::function<void()> hook_;
};
