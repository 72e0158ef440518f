#pragma once

#include "ai/AIEngine.h"

#include <mutex>

class UserDefaults;

// Token and request counters of the cloud vision services and the spend they add up to, kept in
// the user defaults: "aiUsageInput", "aiUsageOutput", "aiUsageRequests" (Double, cumulative) and
// "aiUsageCostUSD" (Double, each request priced by its engine's table in AISettings::price when
// it is made). Any thread.
class APIUsageTracker {
public:
    static APIUsageTracker& shared();
    explicit APIUsageTracker(UserDefaults& defaults) : defaults_(defaults) {}

    // One request and its tokens.
    void record(AIEngine engine, qint64 inputTokens, qint64 outputTokens);
    double estimatedCostUSD() const;

    static double cost(AIEngine engine, qint64 inputTokens, qint64 outputTokens);

private:
    UserDefaults& defaults_;
    mutable std::mutex mutex_;
};
