// The cloud classification service against a fake server on 127.0.0.1: request shapes of both
// providers, answers read leniently but safely, chunks, failures, cancel, usage and the keys.
// Fixtures name only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "FakeVisionServer.h"
#include "ai/AIEngine.h"
#include "app/QtPrinters.h"
#include "ai/AIKeys.h"
#include "ai/APIUsageTracker.h"
#include "ai/ClaudeVisionService.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>

#include <atomic>
#include <mutex>

namespace {

class ClaudeVision : public ::testing::Test {
protected:
    void SetUp() override {
        Keychain::shared().setBackendForTesting(Keychain::makeInMemoryBackendForTesting());
        AIKeys::forgetCachedKeysForTesting();
        AIKeys::setDefaultsForTesting(&defaults);
        // The counters as kept in the settings start at nothing.
        for (const char* key : {"aiUsageInput", "aiUsageOutput", "aiUsageRequests", "aiUsageCostUSD"})
            UserDefaults::standard().removeObject(QString::fromLatin1(key));
    }
    void TearDown() override {
        AIKeys::setDefaultsForTesting(nullptr);
        AIKeys::forgetCachedKeysForTesting();
    }
    QList<PhotoItem> photos(int n, QSize size = {1600, 1200}) {
        QList<PhotoItem> out;
        for (int i = 0; i < n; ++i) {
            const QString path = dir.filePath(QStringLiteral("P%1.jpg").arg(i));
            EXPECT_TRUE(Fixtures::writeJpeg(path, {.size = size, .content = Fixtures::Content::gradient, .meta = {}}));
            out.append(PhotoItem{.jpgURL = path});
        }
        return out;
    }
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.json"))};
};

// A keychain whose writes fail, as on a desktop without a keyring.
struct LockedKeychain : Keychain::Backend {
    Keychain::Result read(const QString&, const QString&) override { return {Keychain::Status::notFound, {}, {}}; }
    Keychain::Result write(const QString&, const QString&, const QString&) override {
        return {Keychain::Status::failed, {}, QStringLiteral("no keyring")};
    }
    Keychain::Result remove(const QString&, const QString&) override { return {Keychain::Status::ok, {}, {}}; }
};

}  // namespace

TEST_F(ClaudeVision, RequestsOfBothProvidersCarryTheKeyOnlyInAHeader) {
    defaults.setString("aiModel_geminiPro", "gemini-custom");
    defaults.setString("aiGeminiEndpoint", "https://example.test/v9/models/");
    struct Case {
        AIEngine engine;
        QString url;
        QByteArray keyHeader;
    } cases[] = {
        {AIEngine::claudeHaiku, "https://api.anthropic.com/v1/messages", "x-api-key"},
        {AIEngine::claudeSonnet, "https://api.anthropic.com/v1/messages", "x-api-key"},
        {AIEngine::geminiFlash, "https://example.test/v9/models/gemini-2.0-flash:generateContent", "x-goog-api-key"},
        {AIEngine::geminiPro, "https://example.test/v9/models/gemini-custom:generateContent", "x-goog-api-key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.engine).toStdString());
        const auto r = ClaudeVisionService::buildRequest(c.engine, "sk-SECRET", "JPEGBYTES", "분류해줘", defaults);
        EXPECT_EQ(r.url.toString(), c.url);
        EXPECT_FALSE(r.url.toString().contains("SECRET"));
        QHash<QByteArray, QByteArray> headers;
        for (const auto& [name, value] : r.headers) headers.insert(name, value);
        EXPECT_EQ(headers.value(c.keyHeader), "sk-SECRET");
        EXPECT_EQ(headers.contains("anthropic-version"), !AISettings::isGemini(c.engine));
        EXPECT_TRUE(r.body.contains(QByteArray("JPEGBYTES").toBase64()));
        EXPECT_TRUE(r.body.contains("분류해줘"));
        EXPECT_FALSE(r.body.contains("SECRET"));
    }
}

TEST_F(ClaudeVision, AnswersAreReadLenientlyAndMalformedOnesFail) {
    struct Case {
        QString text;
        std::optional<QString> category;
        int score = 0;
    } cases[] = {
        {classificationJSON("인물", 8), "인물", 8},
        {"다음과 같습니다:\n```json\n" + classificationJSON("풍경", 7) + "\n```", "풍경", 7},
        {R"({"category":"음식 {맛}","score":"6","extra":{"a":1}} 뒤의 글 {x})", "음식 {맛}", 6},
        {R"({"category":"행사"})", "행사", 0},
        {R"({"subcategory":"x","score":3})", std::nullopt},
        {R"({"category":"인물", )", std::nullopt},
        {"분류할 수 없습니다", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto parsed = ClaudeVisionService::parseClassification(c.text);
        ASSERT_EQ(parsed.has_value(), c.category.has_value());
        if (!parsed) continue;
        EXPECT_EQ(parsed->category, *c.category);
        EXPECT_EQ(parsed->score, c.score);
    }
    // Whole replies: usage is read from each provider's form; errors keep the service's reason.
    const auto claude = ClaudeVisionService::parseReply(AIEngine::claudeHaiku, 200, claudeAnswer(classificationJSON("A"), 1000, 50));
    ASSERT_TRUE(claude.classification);
    EXPECT_EQ(claude.inputTokens, 1000);
    EXPECT_EQ(claude.outputTokens, 50);
    EXPECT_TRUE(claude.counted);
    const auto gemini = ClaudeVisionService::parseReply(AIEngine::geminiFlash, 200, geminiAnswer(classificationJSON("B"), 700, 40));
    ASSERT_TRUE(gemini.classification);
    EXPECT_EQ(gemini.classification->category, "B");
    EXPECT_EQ(gemini.inputTokens, 700);
    const auto denied = ClaudeVisionService::parseReply(AIEngine::claudeHaiku, 401, R"({"error":{"message":"invalid x-api-key"}})");
    EXPECT_FALSE(denied.classification);
    EXPECT_FALSE(denied.counted);
    EXPECT_EQ(denied.error, "HTTP 401: invalid x-api-key");
    const auto garbage = ClaudeVisionService::parseReply(AIEngine::claudeHaiku, 200, "<html>");
    EXPECT_FALSE(garbage.classification);
    EXPECT_EQ(garbage.error, "AI 응답을 해석할 수 없습니다");
}

TEST_F(ClaudeVision, PhotosAreSentUprightAndAtMost1024Pixels) {
    const QList<PhotoItem> list = photos(1, {2000, 900});
    const QImage sent = QImage::fromData(ClaudeVisionService::photoJPEG(list[0].jpgURL), "JPEG");
    EXPECT_EQ(sent.size(), QSize(1024, 461));
    EXPECT_TRUE(ClaudeVisionService::photoJPEG(dir.filePath("missing.jpg")).isEmpty());
}

namespace {
// The width of the picture a Gemini request carries.
int sentWidthClaudeVisionService(const FakeRequest& req) {
    const QJsonObject body = QJsonDocument::fromJson(req.body).object();
    const QJsonObject part = body["contents"].toArray()[0].toObject()["parts"].toArray()[0].toObject();
    const QByteArray data = QByteArray::fromBase64(part["inline_data"].toObject()["data"].toString().toLatin1());
    return QImage::fromData(data, "JPEG").width();
}
}  // namespace

TEST_F(ClaudeVision, BatchGoesInChunksOfFiveAndOneBadAnswerFailsOnlyItsPhoto) {
    ASSERT_TRUE(AIKeys::saveKeyFor(AIEngine::geminiFlash, "g-KEY"));
    FakeVisionServer server([&](const FakeRequest& req) {
        // The photo 333 pixels wide gets an answer the model garbled.
        const QString text = sentWidthClaudeVisionService(req) == 333 ? QStringLiteral("{oops") : classificationJSON(QStringLiteral("풍경"));
        return FakeResponse{200, geminiAnswer(text, 1000, 100)};
    });
    defaults.setString("aiClassifyEngine", "geminiFlash");
    defaults.setString("aiGeminiEndpoint", server.url("/v1beta/models"));
    QList<PhotoItem> list = photos(7, {200, 150});
    EXPECT_TRUE(Fixtures::writeJpeg(list[2].jpgURL, {.size = {333, 200}, .content = Fixtures::Content::gradient, .meta = {}}));
    std::mutex m;
    QList<int> progress;
    QStringList classified, failed;
    ClaudeVisionService::BatchCallbacks cb;
    cb.progress = [&](int n) {
        std::lock_guard l(m);
        progress.append(n);
    };
    cb.onClassified = [&](const PhotoItem& p, const AIPhotoClassification& c) {
        std::lock_guard l(m);
        classified.append(QFileInfo(p.jpgURL).fileName() + " " + c.category);
    };
    cb.onError = [&](const PhotoItem& p, const QString& message) {
        std::lock_guard l(m);
        failed.append(QFileInfo(p.jpgURL).fileName() + ": " + message);
    };
    const auto result = ClaudeVisionService::batchClassify(list, std::nullopt, cb, defaults);
    EXPECT_FALSE(result.failure);
    EXPECT_EQ(result.classifications.size(), 6);
    EXPECT_FALSE(result.classifications.contains(list[2].id));
    EXPECT_EQ(progress, (QList<int>{4, 6}));
    EXPECT_EQ(classified.size(), 6);
    EXPECT_EQ(failed, QStringList{"P2.jpg: AI 응답을 해석할 수 없습니다"});
    // Every request: the key in its header only, the default prompt.
    const QList<FakeRequest> sent = server.requests();
    ASSERT_EQ(sent.size(), 7);
    for (const FakeRequest& r : sent) {
        EXPECT_EQ(r.path, "/v1beta/models/gemini-2.0-flash:generateContent");
        EXPECT_EQ(r.headers.value("x-goog-api-key"), "g-KEY");
        EXPECT_TRUE(QString::fromUtf8(r.body).contains(QStringLiteral("9개 항목")));
    }
    // Answered requests count (the garbled one too: the service answered it).
    EXPECT_EQ(UserDefaults::standard().doubleValue(QStringLiteral("aiUsageRequests")), 7);
    EXPECT_EQ(UserDefaults::standard().doubleValue(QStringLiteral("aiUsageInput")), 7000);
    EXPECT_NEAR(APIUsageTracker::shared().estimatedCostUSD(), 7 * (1000 * 0.10 + 100 * 0.40) / 1e6, 1e-12);
}

TEST_F(ClaudeVision, ServerErrorsCancelAndAMissingKey) {
    // No key: the batch as a whole fails and nothing is sent.
    int asked = 0;
    FakeVisionServer server([&](const FakeRequest& req) {
        ++asked;
        if (req.headers.value("x-api-key") != "sk-1") return FakeResponse{401, R"({"error":{"message":"bad key"}})"};
        return FakeResponse{529, R"({"error":{"type":"overloaded_error","message":"Overloaded"}})"};
    });
    defaults.setString("aiClaudeEndpoint", server.url("/v1/messages"));
    QList<PhotoItem> list = photos(8, {120, 90});
    const auto none = ClaudeVisionService::batchClassify(list, std::nullopt, {}, defaults);
    ASSERT_TRUE(none.failure);
    EXPECT_EQ(*none.failure, "AI 분류 API 키가 설정되지 않았습니다");
    EXPECT_EQ(asked, 0);

    ASSERT_TRUE(AIKeys::saveKeyFor(AIEngine::claudeHaiku, "sk-1"));
    QStringList errors;
    std::mutex m;
    ClaudeVisionService::BatchCallbacks cb;
    cb.onError = [&](const PhotoItem&, const QString& message) {
        std::lock_guard l(m);
        errors.append(message);
    };
    int chunks = 0;
    cb.isCancelled = [&] { return chunks > 0; };
    cb.progress = [&](int) { ++chunks; };
    const auto result = ClaudeVisionService::batchClassify(list, std::nullopt, cb, defaults);
    EXPECT_FALSE(result.failure);
    EXPECT_TRUE(result.classifications.isEmpty());
    EXPECT_EQ(asked, 5);  // cancelled after the first chunk
    EXPECT_EQ(errors, QStringList(5, "HTTP 529: Overloaded"));
    EXPECT_EQ(UserDefaults::standard().doubleValue(QStringLiteral("aiUsageRequests")), 0);

    // A closed port is a per-photo network error, never a crash or a hang.
    defaults.setString("aiClaudeEndpoint", "http://127.0.0.1:1/v1/messages");
    errors.clear();
    chunks = 0;
    ClaudeVisionService::batchClassify(list.mid(0, 1), std::nullopt, cb, defaults);
    EXPECT_EQ(errors, QStringList{"서버에 연결할 수 없습니다"});
}

TEST_F(ClaudeVision, KeysLiveInTheKeychainAndLegacyDefaultsMoveThere) {
    // A legacy default moves into the keychain and leaves the defaults once stored.
    defaults.setString("ClaudeVisionAPIKey", " sk-old ");
    EXPECT_TRUE(ClaudeVisionService::hasAPIKey());
    EXPECT_EQ(Keychain::shared().readResult(AIKeys::keychainService, AIKeys::claudeAccount).secret, "sk-old");
    EXPECT_FALSE(defaults.string("ClaudeVisionAPIKey").has_value());
    EXPECT_FALSE(GeminiService::getAPIKey().has_value());

    // Without a keyring the legacy key still works but is not deleted, and nothing new is stored.
    Keychain::shared().setBackendForTesting(std::make_unique<LockedKeychain>());
    AIKeys::forgetCachedKeysForTesting();
    defaults.setString("GeminiAPIKey", "g-old");
    EXPECT_EQ(GeminiService::getAPIKey(), "g-old");
    EXPECT_EQ(defaults.string("GeminiAPIKey"), "g-old");
    QString error;
    EXPECT_FALSE(AIKeys::saveKeyFor(AIEngine::claudeHaiku, "sk-new", &error));
    EXPECT_EQ(error, "no keyring");
    EXPECT_FALSE(ClaudeVisionService::hasAPIKey());
}
