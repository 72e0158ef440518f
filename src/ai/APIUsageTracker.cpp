#include "ai/APIUsageTracker.h"

#include "platform/UserDefaults.h"

namespace {
const QString inputKey = QStringLiteral("aiUsageInput");
const QString outputKey = QStringLiteral("aiUsageOutput");
const QString requestsKey = QStringLiteral("aiUsageRequests");
const QString costKey = QStringLiteral("aiUsageCostUSD");
}  // namespace

APIUsageTracker& APIUsageTracker::shared() {
    static APIUsageTracker tracker(UserDefaults::standard());
    return tracker;
}

double APIUsageTracker::cost(AIEngine engine, qint64 inputTokens, qint64 outputTokens) {
    const AISettings::Price p = AISettings::price(engine);
    return (double(inputTokens) * p.inputPerMillion + double(outputTokens) * p.outputPerMillion) / 1e6;
}

void APIUsageTracker::record(AIEngine engine, qint64 inputTokens, qint64 outputTokens) {
    std::lock_guard lock(mutex_);
    defaults_.setDouble(inputKey, defaults_.doubleValue(inputKey) + double(std::max<qint64>(0, inputTokens)));
    defaults_.setDouble(outputKey, defaults_.doubleValue(outputKey) + double(std::max<qint64>(0, outputTokens)));
    defaults_.setDouble(requestsKey, defaults_.doubleValue(requestsKey) + 1);
    defaults_.setDouble(costKey, defaults_.doubleValue(costKey) +
                                     cost(engine, std::max<qint64>(0, inputTokens), std::max<qint64>(0, outputTokens)));
}

double APIUsageTracker::estimatedCostUSD() const { return defaults_.doubleValue(costKey); }
