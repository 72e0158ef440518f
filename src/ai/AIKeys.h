#pragma once

#include "ai/AIEngine.h"

#include <QString>

#include <optional>

class UserDefaults;

// The API keys of the cloud vision services. They live only in the keychain (service
// "com.korvanel.app", accounts "claude_api_key" and "gemini_api_key"); a key an older version
// kept in the user defaults ("ClaudeVisionAPIKey", "GeminiAPIKey") is moved there on first read
// and the default removed once the keychain holds it. Keys are never logged or shown. Found keys
// and missing ones are remembered for the process, so a check costs one keychain read. Any thread.
namespace AIKeys {

inline constexpr const char* keychainService = "com.korvanel.app";
inline constexpr const char* claudeAccount = "claude_api_key";
inline constexpr const char* geminiAccount = "gemini_api_key";

// The key used by `engine`; nothing when none is stored (or the keychain cannot be read).
std::optional<QString> keyFor(AIEngine engine);
// Stores the key for the engine's service; false (with the keychain's reason) when it could not.
bool saveKeyFor(AIEngine engine, const QString& key, QString* error = nullptr);

// The defaults the legacy keys are read from (standard() unless set; tests).
void setDefaultsForTesting(UserDefaults* defaults);
void forgetCachedKeysForTesting();

}  // namespace AIKeys

namespace ClaudeVisionService {
bool hasAPIKey();
}

namespace GeminiService {
std::optional<QString> getAPIKey();
}
