#pragma once

#include <QString>

#include <optional>

class UserDefaults;

// The application's credentials in the system keychain (service "com.korvanel.app", account =
// item name), with reads remembered for the run so the G key and the toolbar never wait on the
// keyring twice. Only "not stored" is remembered as absent: a keyring that failed (locked, no
// Secret Service) is asked again next time. A save that fails remembers nothing. Secrets are
// never logged. Any thread.
//
//   auto token = KeychainService::readWithMigration(KeychainService::accessTokenItem,
//                                                   KeychainService::legacyAccessTokenKey);
namespace KeychainService {

inline constexpr const char* service = "com.korvanel.app";
inline constexpr const char* accessTokenItem = "gdrive_access_token";
inline constexpr const char* refreshTokenItem = "gdrive_refresh_token";
inline constexpr const char* clientIDItem = "gdrive_client_id";
inline constexpr const char* clientSecretItem = "gdrive_client_secret";
inline constexpr const char* legacyAccessTokenKey = "GoogleDriveAccessToken";
inline constexpr const char* legacyRefreshTokenKey = "GoogleDriveRefreshToken";

// The stored value ("" stays ""), or nothing when absent or unreadable.
std::optional<QString> read(const QString& key);
// True when the keychain stored it; else `why` (when given) says why, in Korean.
bool save(const QString& key, const QString& value, QString* why = nullptr);
// True when removed or not there; else `why` as for save.
bool remove(const QString& key, QString* why = nullptr);
// Moves a legacy user-default string into the item when the item is absent; the default goes
// only once the keychain holds the value.
void migrateFromUserDefaults(const QString& userDefaultsKey, const QString& keychainKey);
// read, and when absent the migration and one more read.
std::optional<QString> readWithMigration(const QString& key, const QString& userDefaultsKey);

// Tests: a fresh memory.
void forgetCacheForTesting();

}  // namespace KeychainService
