#include "DriveTestSupport.h"

#include "drive/LocalOAuthServer.h"
#include "folders/SandboxBookmarkService.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {

using Auth = DriveTest;

TEST_F(Auth, PkceValuesAndTheAuthorizationAddress) {
    const auto pkce = GoogleDriveService::makePkce();
    ASSERT_TRUE(pkce);
    const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
    EXPECT_EQ(pkce->verifier.size(), 43);
    EXPECT_EQ(pkce->challenge.size(), 43);
    EXPECT_EQ(pkce->state.size(), 22);
    for (const QString& v : {pkce->verifier, pkce->challenge, pkce->state}) EXPECT_TRUE(alphabet.match(v).hasMatch()) << v.toStdString();
    EXPECT_EQ(pkce->challenge, QString::fromLatin1(QCryptographicHash::hash(pkce->verifier.toUtf8(), QCryptographicHash::Sha256)
                                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
    EXPECT_NE(GoogleDriveService::makePkce()->verifier, pkce->verifier);

    const QUrl url = GoogleDriveService::authorizationURL(*pkce, QStringLiteral("id&x=1"),
                                                          QStringLiteral("http://127.0.0.1:8085/oauth/callback"));
    const QUrlQuery q(url);
    QStringList keys;
    for (const auto& item : q.queryItems()) keys << item.first;
    EXPECT_EQ(keys, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt",
                                 "code_challenge", "code_challenge_method", "state"}));
    // Values are encoded: a client id cannot add parameters.
    EXPECT_EQ(q.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded), QStringLiteral("id&x=1"));
    EXPECT_TRUE(url.toString(QUrl::FullyEncoded).contains(QStringLiteral("redirect_uri=http%3A%2F%2F127.0.0.1%3A8085%2Foauth%2Fcallback")));
    EXPECT_EQ(q.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
}

TEST_F(Auth, SignInStoresBothTokens) {
    Outcome<QString> out;
    GoogleDriveService::startOAuthLogin(out.completion());
    ASSERT_TRUE(out.wait());
    EXPECT_EQ(out.value, QStringLiteral("at-1")) << out.message().toStdString();
    EXPECT_EQ(stored(KeychainService::accessTokenItem), QStringLiteral("at-1"));
    EXPECT_EQ(stored(KeychainService::refreshTokenItem), QStringLiteral("rt-1"));
    ASSERT_EQ(opened.size(), 1);
    // The browser is told the outcome even though the listener is gone by then.
    ASSERT_EQ(redirects.size(), 1u);
    const QByteArray page = waitFor(redirects[0]);
    EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK")) << page.toStdString();
    EXPECT_TRUE(page.endsWith(LocalOAuthServer::successPage())) << page.toStdString();
    // The exchange sends the code decoded, the verifier and the same redirect address.
    const auto token = server.requestsTo(QStringLiteral("/token"));
    ASSERT_EQ(token.size(), 1);
    const QUrlQuery form(QString::fromUtf8(token[0].body));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), QStringLiteral("4/code"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("code_verifier")).size(), 43);
    EXPECT_EQ(form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
              QUrlQuery(opened[0]).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    EXPECT_FALSE(form.hasQueryItem(QStringLiteral("client_secret")));
}

TEST_F(Auth, ExchangeRepliesAndSetup) {
    struct Case {
        const char* name;
        QByteArray reply;
        QString clientID;
        bool keychainFails;
        QString message;
        std::optional<QString> refreshAfter;
    };
    const Case cases[] = {
        {"google error", R"({"error":"x"})", "c", false, "Google 오류: x\n", "old-rt"},
        {"no refresh token keeps the old", R"({"access_token":"at-1"})", "c", false, QString(), "old-rt"},
        {"no access token", R"({"token_type":"Bearer"})", "c", false, "토큰 교환: access_token 없음", "old-rt"},
        {"not json", "<html>", "c", false, "토큰 교환: JSON 파싱 실패", "old-rt"},
        {"no client id", R"({"access_token":"at-1"})", "", false, "Google OAuth Client ID가 설정되지 않았습니다.", "old-rt"},
        {"no keychain", R"({"access_token":"at-1","refresh_token":"rt-1"})", "c", true, "시스템 키체인을 사용할 수 없습니다: no",
         std::nullopt},
    };
    for (const Case& c : cases) {
        Keychain::shared().setBackendForTesting(Keychain::makeInMemoryBackendForTesting());
        KeychainService::forgetCacheForTesting();
        KeychainService::save(QString::fromLatin1(KeychainService::refreshTokenItem), QStringLiteral("old-rt"));
        if (c.keychainFails) {
            struct Refusing final : Keychain::Backend {
                Keychain::Result read(const QString&, const QString&) override { return {Keychain::Status::failed, {}, "no"}; }
                Keychain::Result write(const QString&, const QString&, const QString&) override { return {Keychain::Status::failed, {}, "no"}; }
                Keychain::Result remove(const QString&, const QString&) override { return {Keychain::Status::failed, {}, "no"}; }
            };
            Keychain::shared().setBackendForTesting(std::make_unique<Refusing>());
            KeychainService::forgetCacheForTesting();
        }
        UserDefaults::standard().setString(QStringLiteral("googleOAuthClientID"), c.clientID);
        server.codeReply = c.reply;
        const size_t browsers = redirects.size();
        Outcome<QString> out;
        GoogleDriveService::startOAuthLogin(out.completion());
        ASSERT_TRUE(out.wait()) << c.name;
        EXPECT_EQ(out.message(), c.message) << c.name;
        // The browser page says what the app says: success only with the tokens stored.
        if (redirects.size() > browsers) {
            const QString page = QString::fromUtf8(waitFor(redirects.back()));
            EXPECT_EQ(page.contains(QStringLiteral("로그인 성공")), c.message.isEmpty()) << c.name << page.toStdString();
            if (!c.message.isEmpty()) {
                EXPECT_TRUE(page.contains(QStringLiteral("로그인 실패"))) << c.name;
                EXPECT_TRUE(page.contains(c.message.trimmed().toHtmlEscaped())) << c.name << page.toStdString();
            }
        }
        EXPECT_EQ(out.value.has_value(), c.message.isEmpty()) << c.name;
        EXPECT_EQ(stored(KeychainService::refreshTokenItem), c.refreshAfter) << c.name;
    }
}

TEST_F(Auth, ANewSignInEndsTheWaitingOne) {
    followRedirect = false;
    Outcome<QString> first;
    GoogleDriveService::startOAuthLogin(first.completion());
    followRedirect = true;
    Outcome<QString> second;
    GoogleDriveService::startOAuthLogin(second.completion());
    ASSERT_TRUE(second.wait());
    EXPECT_EQ(second.value, QStringLiteral("at-1"));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(first.message(), QStringLiteral("취소됨"));
    // The first listener is gone: its port answers nothing.
    const QUrl firstRedirect(QUrlQuery(opened[0]).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    auto late = rawRequest(quint16(firstRedirect.port()), "GET /oauth/callback?code=z&state=s HTTP/1.1\r\n\r\n");
    const QByteArray answer = waitFor(late);
    EXPECT_FALSE(answer.contains("200 OK") && first.calls > 1);
    EXPECT_EQ(first.calls, 1);
}

TEST_F(Auth, RefreshKeepsTokensOnFailureAndLogoutForgetsThem) {
    KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), QStringLiteral("at-old"));
    KeychainService::save(QString::fromLatin1(KeychainService::refreshTokenItem), QStringLiteral("rt-1"));

    server.refreshReply = R"({"error":"invalid_grant"})";
    Outcome<QString> failed;
    GoogleDriveService::refreshAccessToken(failed.completion());
    ASSERT_TRUE(failed.wait());
    EXPECT_EQ(failed.message(), QStringLiteral("토큰 갱신 실패"));
    EXPECT_EQ(stored(KeychainService::accessTokenItem), QStringLiteral("at-old"));
    EXPECT_EQ(stored(KeychainService::refreshTokenItem), QStringLiteral("rt-1"));

    server.refreshReply = R"({"access_token":"at-2"})";
    Outcome<QString> ok;
    GoogleDriveService::refreshAccessToken(ok.completion());
    ASSERT_TRUE(ok.wait());
    EXPECT_EQ(ok.value, QStringLiteral("at-2"));
    EXPECT_EQ(stored(KeychainService::accessTokenItem), QStringLiteral("at-2"));
    EXPECT_EQ(stored(KeychainService::refreshTokenItem), QStringLiteral("rt-1"));

    SandboxBookmarkService::saveBookmark(QDir::tempPath(), QStringLiteral("googleDriveFolder"));
    GoogleDriveService::logout();
    EXPECT_FALSE(stored(KeychainService::accessTokenItem));
    EXPECT_FALSE(stored(KeychainService::refreshTokenItem));
    EXPECT_FALSE(SandboxBookmarkService::resolveBookmark(QStringLiteral("googleDriveFolder")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo(QStringLiteral("/revoke")).isEmpty(); }, 5000));
    EXPECT_EQ(QUrlQuery(QString::fromUtf8(server.requestsTo(QStringLiteral("/revoke"))[0].body)).queryItemValue(QStringLiteral("token")),
              QStringLiteral("rt-1"));

    // Without a refresh token: no request, no token, at once.
    Outcome<QString> none;
    GoogleDriveService::refreshAccessToken(none.completion());
    EXPECT_EQ(none.calls, 1);
    EXPECT_FALSE(none.value);
}

}  // namespace
