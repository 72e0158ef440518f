#include "ai/AIKeys.h"

#include "model/AppLogger.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

#include <QHash>

#include <mutex>

namespace AIKeys {

namespace {

std::mutex mutex;
QHash<QString, std::optional<QString>> cache;  // account -> key (nullopt: known to be missing)
UserDefaults* defaultsOverride = nullptr;

UserDefaults& defaults() { return defaultsOverride ? *defaultsOverride : UserDefaults::standard(); }

const char* accountFor(AIEngine engine) { return AISettings::isGemini(engine) ? geminiAccount : claudeAccount; }
const char* legacyKeyFor(AIEngine engine) {
    return AISettings::isGemini(engine) ? "GeminiAPIKey" : "ClaudeVisionAPIKey";
}

std::optional<QString> readAccount(const QString& account, const QString& legacyKey) {
    {
        std::lock_guard lock(mutex);
        const auto it = cache.constFind(account);
        if (it != cache.constEnd()) return *it;
    }
    Keychain& keychain = Keychain::shared();
    const Keychain::Result r = keychain.readResult(QString::fromLatin1(keychainService), account);
    if (r.status == Keychain::Status::failed) return std::nullopt;  // not remembered: try again later
    std::optional<QString> found = r.status == Keychain::Status::ok && r.secret && !r.secret->isEmpty()
                                       ? r.secret
                                       : std::nullopt;
    if (!found) {
        const std::optional<QString> legacy = defaults().string(legacyKey);
        if (legacy && !legacy->trimmed().isEmpty()) {
            if (keychain.write(QString::fromLatin1(keychainService), account, legacy->trimmed())) {
                defaults().removeObject(legacyKey);
                AppLogger::log(LogCategory::performance,
                               QStringLiteral("Migrated ") + account + QStringLiteral(" from UserDefaults to Keychain"));
                found = legacy->trimmed();
            } else {
                // Still usable this time; the default stays until the keychain takes it.
                return legacy->trimmed();
            }
        }
    }
    std::lock_guard lock(mutex);
    cache.insert(account, found);
    return found;
}

}  // namespace

std::optional<QString> keyFor(AIEngine engine) {
    return readAccount(QString::fromLatin1(accountFor(engine)), QString::fromLatin1(legacyKeyFor(engine)));
}

bool saveKeyFor(AIEngine engine, const QString& key, QString* error) {
    const QString account = QString::fromLatin1(accountFor(engine));
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) {
        if (error) *error = QStringLiteral("empty key");
        return false;
    }
    if (!Keychain::shared().write(QString::fromLatin1(keychainService), account, trimmed, error)) return false;
    std::lock_guard lock(mutex);
    cache.insert(account, trimmed);
    return true;
}

void setDefaultsForTesting(UserDefaults* d) {
    std::lock_guard lock(mutex);
    defaultsOverride = d;
}

void forgetCachedKeysForTesting() {
    std::lock_guard lock(mutex);
    cache.clear();
}

}  // namespace AIKeys

namespace ClaudeVisionService {
bool hasAPIKey() { return AIKeys::keyFor(AIEngine::claudeHaiku).has_value(); }
}  // namespace ClaudeVisionService

namespace GeminiService {
std::optional<QString> getAPIKey() { return AIKeys::keyFor(AIEngine::geminiFlash); }
}  // namespace GeminiService
