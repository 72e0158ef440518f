#pragma once

#include <QList>
#include <QString>

#include <optional>

class UserDefaults;

// The cloud vision models a classification run can use, stored by raw value under
// "aiClassifyEngine" ("claudeHaiku" when absent).
enum class AIEngine { claudeHaiku, claudeSonnet, geminiFlash, geminiPro };

QString rawValue(AIEngine engine);
std::optional<AIEngine> aiEngineFromRaw(const QString& raw);
const QList<AIEngine>& allAIEngines();

namespace AISettings {

inline constexpr const char* engineKey = "aiClassifyEngine";

// The stored engine's raw value as it is ("claudeHaiku" when absent) and the engine it names
// (Claude Haiku for an unknown name).
QString engineName(const UserDefaults& defaults);
AIEngine engine(const UserDefaults& defaults);

bool isGemini(AIEngine engine);
QString displayName(AIEngine engine);

// Endpoints and model names are settings with the services' public defaults:
//   "aiClaudeEndpoint"  https://api.anthropic.com/v1/messages
//   "aiGeminiEndpoint"  https://generativelanguage.googleapis.com/v1beta/models  (+ "/<model>:generateContent")
//   "aiModel_<engine>"  claude-3-5-haiku-latest, claude-sonnet-4-0, gemini-2.0-flash, gemini-2.5-pro
QString claudeEndpoint(const UserDefaults& defaults);
QString geminiEndpoint(const UserDefaults& defaults);
QString modelName(AIEngine engine, const UserDefaults& defaults);

// Photos sent at the same time.
int chunkSize(AIEngine engine);

// US dollars per million tokens, from the providers' published price lists for these models.
//   claudeHaiku  0.80 in / 4.00 out      claudeSonnet 3.00 / 15.00
//   geminiFlash  0.10 in / 0.40 out      geminiPro    1.25 / 10.00
struct Price {
    double inputPerMillion = 0;
    double outputPerMillion = 0;
};
Price price(AIEngine engine);

}  // namespace AISettings
