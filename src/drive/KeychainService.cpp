#include "drive/KeychainService.h"

#include "model/AppLogger.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

#include <QHash>
#include <QSet>

#include <mutex>

namespace KeychainService {

namespace {

std::mutex cacheLock;
QHash<QString, QString> cache;
QSet<QString> negativeCache;
UserDefaults& defaults() { return UserDefaults::standard(); }

QString serviceName() { return QString::fromLatin1(service); }

}  // namespace

std::optional<QString> read(const QString& key) {
    {
        std::lock_guard lock(cacheLock);
        const auto it = cache.constFind(key);
        if (it != cache.constEnd()) return *it;
        if (negativeCache.contains(key)) return std::nullopt;
    }
    const Keychain::Result r = Keychain::shared().readResult(serviceName(), key);
    std::lock_guard lock(cacheLock);
    if (r.status == Keychain::Status::ok && r.secret) {
        cache.insert(key, *r.secret);
        negativeCache.remove(key);
        return r.secret;
    }
    if (r.status == Keychain::Status::notFound) negativeCache.insert(key);
    return std::nullopt;
}

bool save(const QString& key, const QString& value, QString* why) {
    const bool stored = Keychain::shared().write(serviceName(), key, value, why);
    std::lock_guard lock(cacheLock);
    if (stored) {
        cache.insert(key, value);
        negativeCache.remove(key);
    } else {
        // Whatever the keychain holds now is unknown: ask it next time.
        cache.remove(key);
        negativeCache.remove(key);
    }
    return stored;
}

bool remove(const QString& key, QString* why) {
    const bool removed = Keychain::shared().remove(serviceName(), key, why);
    std::lock_guard lock(cacheLock);
    cache.remove(key);
    if (removed)
        negativeCache.insert(key);
    else
        negativeCache.remove(key);
    return removed;
}

void migrateFromUserDefaults(const QString& userDefaultsKey, const QString& keychainKey) {
    if (read(keychainKey)) return;
    const std::optional<QString> legacy = defaults().string(userDefaultsKey);
    if (!legacy || legacy->isEmpty()) return;
    if (!save(keychainKey, *legacy)) return;
    defaults().removeObject(userDefaultsKey);
    AppLogger::log(LogCategory::performance,
                   QStringLiteral("Migrated ") + keychainKey + QStringLiteral(" from UserDefaults to Keychain"));
}

std::optional<QString> readWithMigration(const QString& key, const QString& userDefaultsKey) {
    if (auto value = read(key)) return value;
    migrateFromUserDefaults(userDefaultsKey, key);
    return read(key);
}

void forgetCacheForTesting() {
    std::lock_guard lock(cacheLock);
    cache.clear();
    negativeCache.clear();
}

}  // namespace KeychainService
