#include "store/PhotoStore.h"

#include "model/AppLogger.h"
#include "model/SystemSpec.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <utility>

#include <algorithm>

// ---- profiles ---------------------------------------------------------------------------------------

QString rawValue(PerformanceProfile profile) {
    switch (profile) {
    case PerformanceProfile::standard: return QStringLiteral("standard");
    case PerformanceProfile::fastCull: return QStringLiteral("fastCull");
    case PerformanceProfile::prewarm: return QStringLiteral("prewarm");
    }
    return {};
}

template <>
std::optional<PerformanceProfile> fromRaw<PerformanceProfile>(const QString& text) {
    for (PerformanceProfile p : allCases<PerformanceProfile>())
        if (rawValue(p) == text) return p;
    return std::nullopt;
}

template <>
const QList<PerformanceProfile>& allCases<PerformanceProfile>() {
    static const QList<PerformanceProfile> cases{PerformanceProfile::standard, PerformanceProfile::fastCull,
                                                 PerformanceProfile::prewarm};
    return cases;
}

namespace {

// A display switch starts true unless a Bool is stored under its key.
bool switchValue(const UserDefaults& d, const char* key) {
    const QVariant v = d.object(QString::fromLatin1(key));
    return v.typeId() == QMetaType::Bool ? v.toBool() : true;
}

QSizeF mainScreenSize() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->geometry().size();
    return {};
}

// A stored ratio strictly inside (0.05, 0.95), else the legacy position against the screen, else
// the fallback.
double splitRatio(const UserDefaults& d, const char* ratioKey, const char* positionKey, double screenExtent,
                  double noScreenExtent, double maxRatio, double minRatio, double fallback) {
    const double r = d.doubleValue(QString::fromLatin1(ratioKey));
    if (r > 0.05 && r < 0.95) return r;
    const double q = d.doubleValue(QString::fromLatin1(positionKey));
    if (q > 0) {
        const double w = screenExtent > 0 ? screenExtent * 0.95 : noScreenExtent;
        return std::max(std::min(q / w, maxRatio), minRatio);
    }
    return fallback;
}

}  // namespace

// ---- start-up values ----------------------------------------------------------------------------------

void PhotoStore::readInitialSettings() {
    const UserDefaults& d = *defaults_;
    const double saved = d.doubleValue(QStringLiteral("savedThumbnailSize"));
    thumbnailSize.setQuietly(saved > 0 ? saved : 100);
    aggressiveCache.setQuietly(d.boolValue(QStringLiteral("aggressiveCachePreload")));
    fastCullingMode.setQuietly(d.boolValue(QStringLiteral("fastCullingMode")));

    PerformanceProfile profile = PerformanceProfile::standard;
    const std::optional<QString> storedText = d.string(QStringLiteral("performanceProfile"));
    const std::optional<PerformanceProfile> stored =
        storedText ? fromRaw<PerformanceProfile>(*storedText) : std::nullopt;
    if (stored)
        profile = *stored;
    else if (d.boolValue(QStringLiteral("aggressiveCachePreload")))
        profile = PerformanceProfile::prewarm;
    else if (d.boolValue(QStringLiteral("fastCullingMode")) || d.boolValue(QStringLiteral("superCullModeActive")))
        profile = PerformanceProfile::fastCull;
    performanceProfile.setQuietly(profile);

    const QSizeF screen = mainScreenSize();
    hSplitRatio.setQuietly(
        splitRatio(d, "savedHSplitRatio", "savedHSplitPosition", screen.width(), 1368, 0.5, 0.15, 0.35));
    vSplitRatio.setQuietly(
        splitRatio(d, "savedVSplitRatio", "savedVSplitPosition", screen.height(), 855, 0.9, 0.2, 0.7));

    showFileTypeBadge.setQuietly(switchValue(d, "showFileTypeBadge"));
    showFolderPreview.setQuietly(switchValue(d, "showFolderPreview"));
    showFileExtension.setQuietly(switchValue(d, "showFileExtension"));
    isDarkMode.setQuietly(switchValue(d, "isDarkMode"));
    previewBgMode.setQuietly(d.string(QStringLiteral("previewBgMode")).value_or(QStringLiteral("default")));
    previewBgCustomHex.setQuietly(d.string(QStringLiteral("previewBgCustomHex")).value_or(QStringLiteral("#333333")));
}

// ---- profiles and split ratios ------------------------------------------------------------------------

void PhotoStore::applyPerformanceProfile() {
    const PerformanceProfile p = performanceProfile;
    if (fastCullingMode != (p == PerformanceProfile::fastCull)) fastCullingMode = (p == PerformanceProfile::fastCull);
    if (aggressiveCache != (p == PerformanceProfile::prewarm)) aggressiveCache = (p == PerformanceProfile::prewarm);
    defaults_->setBool(QStringLiteral("superCullModeActive"), p == PerformanceProfile::fastCull);
    defaults_->setBool(QStringLiteral("autoInitialPreview"), false);
}

void PhotoStore::scheduleSplitSave(const char* key, double value) {
    // One debounce for both ratios; each ratio moved meanwhile is written with its last value, so
    // a quick move of the other divider does not drop this one.
    pendingSplitSaves_.insert(QString::fromLatin1(key), value);
    splitSaveWork.schedule(0.3, [this] {
        const QHash<QString, double> pending = std::exchange(pendingSplitSaves_, {});
        for (auto it = pending.cbegin(); it != pending.cend(); ++it) defaults_->setDouble(it.key(), it.value());
    });
}

// ---- first launch and migrations ------------------------------------------------------------------------

void PhotoStore::autoOptimizeOnFirstLaunch() {
    migrateToV8_6_2DefaultsIfNeeded();
    if (defaults_->boolValue(QStringLiteral("hasOptimized_v6"))) return;
    defaults_->setDouble(QStringLiteral("savedThumbnailSize"), 100.0);
    defaults_->setDouble(QStringLiteral("defaultThumbnailSize"), 100.0);
    thumbnailSize = 100;

    const int tier = services_.performanceTier ? services_.performanceTier()
                                               : int(SystemSpec::shared().autoTier);
    struct Row {
        const char* resolution;
        double cacheSize;
        double cacheGB;
        int previewResolution;
    };
    static const Row kRows[] = {
        {"500", 50, 2.0, 500},       // low
        {"original", 15, 1.5, 0},    // standard
        {"original", 25, 3.0, 0},    // high
        {"original", 30, 4.0, 0},    // extreme
    };
    const Row& row = kRows[std::clamp(tier, 0, 3)];
    defaults_->setString(QStringLiteral("previewMaxResolution"), QString::fromLatin1(row.resolution));
    defaults_->setDouble(QStringLiteral("previewCacheSize"), row.cacheSize);
    defaults_->setDouble(QStringLiteral("thumbnailCacheMaxGB"), row.cacheGB);
    previewResolution = row.previewResolution;
    defaults_->setBool(QStringLiteral("hasOptimized_v6"), true);
}

void PhotoStore::migrateToV8_6_2DefaultsIfNeeded() {
    const QString flag = QStringLiteral("migratedTo_v8_6_2_defaults_rev2");
    if (defaults_->boolValue(flag)) return;
    const QString resolution =
        defaults_->string(QStringLiteral("previewMaxResolution")).value_or(QStringLiteral("original"));
    const double cacheSize = defaults_->doubleValue(QStringLiteral("previewCacheSize"));
    const double cacheGB = defaults_->doubleValue(QStringLiteral("thumbnailCacheMaxGB"));
    if (resolution == QLatin1String("original") || resolution == QLatin1String("500")) {
        defaults_->setString(QStringLiteral("previewMaxResolution"), QStringLiteral("1000"));
        previewResolution = 1000;
    }
    for (double old : {15.0, 20.0, 25.0, 30.0, 50.0, 0.0})
        if (cacheSize == old) {
            defaults_->setDouble(QStringLiteral("previewCacheSize"), 50);
            break;
        }
    for (double old : {0.5, 1.5, 2.0, 3.0, 4.0, 0.0})
        if (cacheGB == old) {
            defaults_->setDouble(QStringLiteral("thumbnailCacheMaxGB"), 0);
            break;
        }
    defaults_->setBool(flag, true);
}

void PhotoStore::migrateLegacySelectionDefaultsIfNeeded() {
    const QStringList keys{QString::fromLatin1(ratingsKey), QStringLiteral("folderSpacePicks"),
                           QStringLiteral("folderColorLabels")};
    QStringList notes;
    for (UserDefaults* legacy : std::as_const(services_.legacyDefaultsDomains)) {
        if (!legacy) continue;
        for (const QString& key : keys) {
            const std::optional<QVariantMap> current = defaults_->dictionary(key);
            if (current && !current->isEmpty()) continue;
            const std::optional<QVariantMap> old = legacy->dictionary(key);
            if (!old || old->isEmpty()) continue;
            defaults_->setDictionary(key, *old);
            notes.append(QFileInfo(legacy->filePath()).completeBaseName() + QLatin1Char(':') + key);
        }
    }
    if (notes.isEmpty()) return;
    defaults_->synchronize();
    AppLogger::log(LogCategory::info,
                   QStringLiteral("Migrated legacy selection defaults: ") + notes.join(QStringLiteral(", ")));
}

// ---- settings window ----------------------------------------------------------------------------------

void PhotoStore::applySettingsFromDefaults() {
    // A default size set in the settings wins over the zoom saved last time, at every start and
    // every settings change.
    const double preferred = defaults_->doubleValue(QStringLiteral("defaultThumbnailSize"));
    if (preferred > 0) thumbnailSize = preferred;
    const QString resolution =
        defaults_->string(QStringLiteral("previewMaxResolution")).value_or(QStringLiteral("original"));
    if (resolution == QLatin1String("original")) {
        previewResolution = 0;
    } else {
        bool ok = false;
        const int value = resolution.toInt(&ok, 10);
        previewResolution = ok ? value : 0;
    }
}

void PhotoStore::setLayoutMode(LayoutMode mode) {
    layoutMode = mode;
    defaults_->setString(QString::fromLatin1(layoutModeKey), rawValue(mode));
}

void PhotoStore::toggleMetadataOverlay() {
    showMetadataOverlay = !showMetadataOverlay;
}

// ---- preview background ---------------------------------------------------------------------------

std::optional<QColor> PhotoStore::colorFromHex(const QString& text) {
    QString s = text.trimmed();
    if (s.startsWith(QLatin1Char('#'))) s.remove(0, 1);
    if (s.size() != 6) return std::nullopt;
    // The integer parse also takes a leading '+', or '-' followed by zeros only.
    quint64 v = 0;
    if (s.at(0) == QLatin1Char('-')) {
        for (qsizetype i = 1; i < s.size(); ++i)
            if (s.at(i) != QLatin1Char('0')) return std::nullopt;
        v = 0;
    } else {
        const QString digits = s.at(0) == QLatin1Char('+') ? s.mid(1) : s;
        if (digits.isEmpty()) return std::nullopt;
        for (QChar ch : digits)
            if (!isxdigit(ch.toLatin1()) || ch.unicode() > 0x7F) return std::nullopt;
        bool ok = false;
        v = digits.toULongLong(&ok, 16);
        if (!ok) return std::nullopt;
    }
    return QColor::fromRgbF(float(((v >> 16) & 0xFF) / 255.0), float(((v >> 8) & 0xFF) / 255.0),
                            float((v & 0xFF) / 255.0), 1.0f);
}

QColor PhotoStore::previewBackgroundColor() const {
    const QString mode = previewBgMode;
    if (mode == QLatin1String("black")) return QColor(Qt::black);
    if (mode == QLatin1String("white")) return QColor(Qt::white);
    if (mode == QLatin1String("darkGray")) return QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);
    if (mode == QLatin1String("mediumGray")) return QColor::fromRgbF(0.4f, 0.4f, 0.4f, 1.0f);
    if (mode == QLatin1String("lightGray")) return QColor::fromRgbF(0.7f, 0.7f, 0.7f, 1.0f);
    if (mode == QLatin1String("custom"))
        if (const std::optional<QColor> c = colorFromHex(previewBgCustomHex)) return *c;
    return QGuiApplication::palette().color(QPalette::Base);
}

QString PhotoStore::dialogStartFolder(const UserDefaults& defaults) {
    const QString last = defaults.string(QString::fromLatin1(lastFolderKey)).value_or(QString());
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
    return QDir::homePath();
}
