#include "app/StartupTask.h"

#include "model/AppLogger.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace StartupTask {

bool checkThumbnailCacheVersion(UserDefaults& defaults, const std::function<void()>& clearDiskCache) {
    const QString key = QString::fromLatin1(thumbCacheVersionKey);
    const QString tag = QString::fromLatin1(thumbCacheVersionTag);
    const std::optional<QString> stored = defaults.string(key);
    if (stored && *stored == tag)
        return false;
    if (clearDiskCache)
        clearDiskCache();
    defaults.setString(key, tag);
    return true;
}

void run(UserDefaults& defaults, const ShellActions& actions) {
    if (actions.machineSummary)
        AppLogger::log(LogCategory::info, actions.machineSummary());
    if (actions.checkForUpdate)
        actions.checkForUpdate(false);
    if (actions.startPerformanceMonitor)
        actions.startPerformanceMonitor();
}

void writeLaunchDefaults(UserDefaults& defaults) {
    defaults.setString(QStringLiteral("AppleShowScrollBars"), QStringLiteral("Always"));
    defaults.setInteger(QStringLiteral("NSInitialToolTipDelay"), 500);
}

bool installToolkitTranslations() {
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Korean, QLocale::SouthKorea), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder)) {
        AppLogger::log(LogCategory::error, QStringLiteral("Qt Korean translations not found in ") + folder);
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace StartupTask
