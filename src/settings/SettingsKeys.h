#pragma once

#include <QString>

#include <optional>

class UserDefaults;

// The settings window's keys with the one fallback each shows and uses while it is missing, and
// the two notifications that carry settings changes. Every tab reads through these, so one key
// never shows two values.
namespace SettingsKeys {

inline constexpr const char* settingsChanged = "SettingsChanged";
inline constexpr const char* settingsResetTab = "SettingsResetTab";

bool boolValue(const UserDefaults& d, const QString& key, bool fallback);
double doubleValue(const UserDefaults& d, const QString& key, double fallback);
QString stringValue(const UserDefaults& d, const QString& key, const QString& fallback);

// Fallbacks shared by several tabs.
inline constexpr double thumbnailCacheMaxGBDefault = 0;          // "자동"
inline constexpr const char* previewMaxResolutionDefault = "original";
inline constexpr double previewCacheSizeDefault = 50;
inline constexpr double defaultThumbnailSizeDefault = 150;

// "원본" for "original", else the text with "px".
QString resolutionLabel(const QString& stored);
// Whole part of a stored count, 0 when it is not a finite number in range.
long long wholePart(double value);

}  // namespace SettingsKeys
