#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

class UserDefaults;

// The one-click profiles of the performance tab ("speed", "balanced", "quality"): what each writes
// for this machine's installed memory.
namespace PerformanceProfiles {

struct Values {
    QString previewMaxResolution;
    double previewCacheSize = 0;
    double thumbnailCacheMaxGB = 0;
    double defaultThumbnailSize = 100;
};

// Nothing for an unknown key.
std::optional<Values> valuesFor(const QString& key, quint64 physicalMemoryBytes);

// Writes the four keys and posts "SettingsChanged" once; false (nothing written or posted) for an
// unknown key.
bool apply(UserDefaults& defaults, const QString& key, quint64 physicalMemoryBytes);

// The performance tab's reset: "1000", 50, 150, 0. Posts nothing.
void resetDefaults(UserDefaults& defaults);

// Title of a profile card ("속도 우선", "균형 (추천)", "화질 우선").
QString title(const QString& key);

}  // namespace PerformanceProfiles
