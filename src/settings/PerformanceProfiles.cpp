#include "settings/PerformanceProfiles.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"

namespace PerformanceProfiles {

namespace {
constexpr quint64 GiB = 1ull << 30;
}

std::optional<Values> valuesFor(const QString& key, quint64 mem) {
    const int tier = mem < 16 * GiB ? 0 : mem < 24 * GiB ? 1 : 2;
    struct Row {
        const char* resolution;
        double cacheSize;
        double cacheGB;
    };
    static const Row speed[] = {{"300", 80, 1.5}, {"600", 80, 2.0}, {"1200", 80, 3.0}};
    static const Row balanced[] = {{"500", 50, 2.0}, {"1000", 60, 3.0}, {"1800", 60, 4.0}};
    static const Row quality[] = {{"800", 35, 2.0}, {"1600", 40, 3.0}, {"3000", 40, 5.0}};
    const Row* rows = key == QLatin1String("speed")      ? speed
                      : key == QLatin1String("balanced") ? balanced
                      : key == QLatin1String("quality")  ? quality
                                                         : nullptr;
    if (!rows) return std::nullopt;
    const Row& r = rows[tier];
    return Values{QString::fromLatin1(r.resolution), r.cacheSize, r.cacheGB, 100};
}

bool apply(UserDefaults& defaults, const QString& key, quint64 mem) {
    const std::optional<Values> v = valuesFor(key, mem);
    if (!v) return false;
    defaults.setString(QStringLiteral("previewMaxResolution"), v->previewMaxResolution);
    defaults.setDouble(QStringLiteral("previewCacheSize"), v->previewCacheSize);
    defaults.setDouble(QStringLiteral("thumbnailCacheMaxGB"), v->thumbnailCacheMaxGB);
    defaults.setDouble(QStringLiteral("defaultThumbnailSize"), v->defaultThumbnailSize);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(SettingsKeys::settingsChanged));
    return true;
}

void resetDefaults(UserDefaults& defaults) {
    defaults.setString(QStringLiteral("previewMaxResolution"), QStringLiteral("1000"));
    defaults.setDouble(QStringLiteral("previewCacheSize"), 50);
    defaults.setDouble(QStringLiteral("defaultThumbnailSize"), 150);
    defaults.setDouble(QStringLiteral("thumbnailCacheMaxGB"), SettingsKeys::thumbnailCacheMaxGBDefault);
}

QString title(const QString& key) {
    if (key == QLatin1String("speed")) return QStringLiteral("속도 우선");
    if (key == QLatin1String("balanced")) return QStringLiteral("균형 (추천)");
    if (key == QLatin1String("quality")) return QStringLiteral("화질 우선");
    return QString();
}

}  // namespace PerformanceProfiles
