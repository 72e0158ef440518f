#include "settings/SettingsKeys.h"

#include "platform/UserDefaults.h"

#include <QVariant>

#include <cmath>

namespace SettingsKeys {

bool boolValue(const UserDefaults& d, const QString& key, bool fallback) {
    return d.contains(key) ? d.boolValue(key) : fallback;
}

double doubleValue(const UserDefaults& d, const QString& key, double fallback) {
    return d.contains(key) ? d.doubleValue(key) : fallback;
}

QString stringValue(const UserDefaults& d, const QString& key, const QString& fallback) {
    return d.string(key).value_or(fallback);
}

QString resolutionLabel(const QString& stored) {
    return stored == QLatin1String("original") ? QStringLiteral("원본") : stored + QStringLiteral("px");
}

long long wholePart(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) return 0;
    return static_cast<long long>(std::trunc(value));
}

}  // namespace SettingsKeys
