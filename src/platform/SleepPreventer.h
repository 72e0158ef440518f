#pragma once

#include <QString>

#include <memory>

// Keeps the machine from idle sleep while a long copy runs: a logind "sleep:idle" inhibitor lock
// taken over the system bus and held until release() or destruction. Without a system bus or
// logind the object holds nothing and every call is a no-op. Any thread.
class SleepPreventer {
public:
    explicit SleepPreventer(const QString& reason);
    ~SleepPreventer();
    SleepPreventer(const SleepPreventer&) = delete;
    SleepPreventer& operator=(const SleepPreventer&) = delete;

    // Ends the inhibition; later calls do nothing.
    void release();
    // True while an inhibitor lock is held.
    bool isHolding() const;
    const QString& reason() const { return reason_; }

private:
    QString reason_;
    int fd_ = -1;
};
