#include "ai/AIEngine.h"

#include "platform/UserDefaults.h"

QString rawValue(AIEngine engine) {
    switch (engine) {
    case AIEngine::claudeHaiku: return QStringLiteral("claudeHaiku");
    case AIEngine::claudeSonnet: return QStringLiteral("claudeSonnet");
    case AIEngine::geminiFlash: return QStringLiteral("geminiFlash");
    case AIEngine::geminiPro: return QStringLiteral("geminiPro");
    }
    return {};
}

const QList<AIEngine>& allAIEngines() {
    static const QList<AIEngine> all{AIEngine::claudeHaiku, AIEngine::claudeSonnet, AIEngine::geminiFlash,
                                     AIEngine::geminiPro};
    return all;
}

std::optional<AIEngine> aiEngineFromRaw(const QString& raw) {
    for (AIEngine e : allAIEngines())
        if (rawValue(e) == raw) return e;
    return std::nullopt;
}

namespace AISettings {

namespace {
QString stringSetting(const UserDefaults& d, const char* key, const QString& fallback) {
    const std::optional<QString> v = d.string(QString::fromLatin1(key));
    return v && !v->trimmed().isEmpty() ? v->trimmed() : fallback;
}
}  // namespace

QString engineName(const UserDefaults& defaults) {
    return defaults.string(QString::fromLatin1(engineKey)).value_or(QStringLiteral("claudeHaiku"));
}

AIEngine engine(const UserDefaults& defaults) {
    return aiEngineFromRaw(engineName(defaults)).value_or(AIEngine::claudeHaiku);
}

bool isGemini(AIEngine engine) { return engine == AIEngine::geminiFlash || engine == AIEngine::geminiPro; }

QString displayName(AIEngine engine) {
    switch (engine) {
    case AIEngine::claudeHaiku: return QStringLiteral("Claude Haiku");
    case AIEngine::claudeSonnet: return QStringLiteral("Claude Sonnet");
    case AIEngine::geminiFlash: return QStringLiteral("Gemini Flash");
    case AIEngine::geminiPro: return QStringLiteral("Gemini Pro");
    }
    return {};
}

QString claudeEndpoint(const UserDefaults& defaults) {
    return stringSetting(defaults, "aiClaudeEndpoint", QStringLiteral("https://api.anthropic.com/v1/messages"));
}

QString geminiEndpoint(const UserDefaults& defaults) {
    return stringSetting(defaults, "aiGeminiEndpoint",
                         QStringLiteral("https://generativelanguage.googleapis.com/v1beta/models"));
}

QString modelName(AIEngine engine, const UserDefaults& defaults) {
    QString fallback;
    switch (engine) {
    case AIEngine::claudeHaiku: fallback = QStringLiteral("claude-3-5-haiku-latest"); break;
    case AIEngine::claudeSonnet: fallback = QStringLiteral("claude-sonnet-4-0"); break;
    case AIEngine::geminiFlash: fallback = QStringLiteral("gemini-2.0-flash"); break;
    case AIEngine::geminiPro: fallback = QStringLiteral("gemini-2.5-pro"); break;
    }
    const QByteArray key = "aiModel_" + rawValue(engine).toLatin1();
    return stringSetting(defaults, key.constData(), fallback);
}

int chunkSize(AIEngine) { return 5; }

Price price(AIEngine engine) {
    switch (engine) {
    case AIEngine::claudeHaiku: return {0.80, 4.00};
    case AIEngine::claudeSonnet: return {3.00, 15.00};
    case AIEngine::geminiFlash: return {0.10, 0.40};
    case AIEngine::geminiPro: return {1.25, 10.00};
    }
    return {};
}

}  // namespace AISettings
