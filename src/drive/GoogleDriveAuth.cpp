// Sign-in, tokens and configuration of the Drive client.
#include "drive/GoogleDriveService.h"

#include "drive/DriveHttp.h"
#include "drive/KeychainService.h"
#include "drive/LocalOAuthServer.h"
#include "folders/SandboxBookmarkService.h"
#include "model/AppLogger.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"

#include <algorithm>
#include <atomic>

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <sys/random.h>

#include <mutex>

namespace {

QString settingOr(const char* key, const char* fallback) {
    const std::optional<QString> v = UserDefaults::standard().string(QString::fromLatin1(key));
    return v && !v->trimmed().isEmpty() ? v->trimmed() : QString::fromLatin1(fallback);
}

std::mutex openerMutex;
std::function<bool(const QUrl&)> browserOpener;

bool openBrowser(const QUrl& url) {
    std::function<bool(const QUrl&)> opener;
    {
        std::lock_guard lock(openerMutex);
        opener = browserOpener;
    }
    return opener ? opener(url) : QDesktopServices::openUrl(url);
}

QString base64url(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> secureRandom(int n) {
    QByteArray out(n, '\0');
    qsizetype filled = 0;
    while (filled < n) {
        const ssize_t got = getrandom(out.data() + filled, size_t(n - filled), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        filled += got;
    }
    return out;
}

// application/x-www-form-urlencoded, every value percent-encoded.
QByteArray form(const QList<QPair<QString, QString>>& fields) {
    QByteArray out;
    for (const auto& f : fields) {
        if (!out.isEmpty()) out += '&';
        out += QUrl::toPercentEncoding(f.first) + '=' + QUrl::toPercentEncoding(f.second);
    }
    return out;
}

DriveHttp::Request formRequest(const QUrl& url, const QByteArray& body) {
    DriveHttp::Request r;
    r.method = "POST";
    r.url = url;
    r.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    r.body = body;
    return r;
}

// The running sign-in (main thread).
struct SignIn {
    QPointer<LocalOAuthServer> server;
    GoogleDriveService::Completion<QString> completion;
    QString verifier;
    QString redirectURI;
    quint64 generation = 0;
    GoogleDriveService::BrowserFallback fallback;
    std::function<void()> closeFallback;  // takes the shown address away
    LocalOAuthServer::BrowserAnswer answerBrowser;  // the browser waiting for the outcome
};
SignIn& signIn() {
    static SignIn s;
    return s;
}

// Ends the running sign-in with its completion (once), taking a shown address away first.
void finishSignIn(std::optional<QString> token, std::optional<DriveError> error) {
    SignIn& s = signIn();
    if (auto close = std::move(s.closeFallback)) {
        s.closeFallback = nullptr;
        close();
    }
    // The browser hears the outcome the app shows: success only with the tokens in hand.
    if (auto answer = std::move(s.answerBrowser)) {
        s.answerBrowser = nullptr;
        answer(error ? std::optional<QString>(error->description()) : std::nullopt);
    }
    if (auto c = std::move(s.completion)) {
        s.completion = nullptr;
        c(token, error);
    }
}

// The sign-in cannot be kept: the keychain's reason, with what to do, follows when known.
QString keychainUnavailable(const QString& why) {
    const QString text = QStringLiteral("시스템 키체인을 사용할 수 없습니다");
    return why.isEmpty() ? text : text + QStringLiteral(": ") + why;
}

void exchangeCode(const QString& code, quint64 generation);

bool installRefresher() {
    DriveHttp::setRefresher([](std::function<void(std::optional<QString>)> done) {
        GoogleDriveService::refreshAccessToken(
            [done](std::optional<QString> token, std::optional<DriveError>) { done(token); });
    });
    return true;
}
const bool refresherInstalled = installRefresher();

}  // namespace

GoogleDriveService::Endpoints GoogleDriveService::endpoints() {
    (void)refresherInstalled;
    Endpoints e;
    e.authorization = QUrl(settingOr("googleOAuthAuthURL", "https://accounts.google.com/o/oauth2/v2/auth"));
    e.token = QUrl(settingOr("googleOAuthTokenURL", "https://oauth2.googleapis.com/token"));
    e.revocation = e.token.resolved(QUrl(QStringLiteral("/revoke")));
    e.api = QUrl(settingOr("googleDriveAPIURL", "https://www.googleapis.com"));
    e.web = QUrl(settingOr("googleDriveWebURL", "https://drive.google.com"));
    return e;
}

bool GoogleDriveService::isAcceptableEndpoint(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    if (url.scheme() != QLatin1String("http")) return false;
    if (url.host() == QLatin1String("localhost")) return true;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

QString GoogleDriveService::oauthClientID() {
    if (auto fromKeychain = KeychainService::read(QString::fromLatin1(KeychainService::clientIDItem)))
        if (!fromKeychain->isEmpty()) return *fromKeychain;
    return UserDefaults::standard().string(QStringLiteral("googleOAuthClientID")).value_or(QString()).trimmed();
}

QString GoogleDriveService::oauthClientSecret() {
    return KeychainService::read(QString::fromLatin1(KeychainService::clientSecretItem)).value_or(QString());
}

void GoogleDriveService::setBrowserOpenerForTesting(std::function<bool(const QUrl&)> opener) {
    std::lock_guard lock(openerMutex);
    browserOpener = std::move(opener);
}

std::optional<GoogleDriveService::Pkce> GoogleDriveService::makePkce() {
    const auto verifierBytes = secureRandom(32);
    const auto stateBytes = secureRandom(16);
    if (!verifierBytes || !stateBytes) return std::nullopt;
    Pkce p;
    p.verifier = base64url(*verifierBytes);
    p.challenge = base64url(QCryptographicHash::hash(p.verifier.toUtf8(), QCryptographicHash::Sha256));
    p.state = base64url(*stateBytes);
    return p;
}

QUrl GoogleDriveService::authorizationURL(const Pkce& pkce, const QString& clientID, const QString& redirectURI) {
    QUrl url = endpoints().authorization;
    const QByteArray query = form({{QStringLiteral("client_id"), clientID},
                                   {QStringLiteral("redirect_uri"), redirectURI},
                                   {QStringLiteral("response_type"), QStringLiteral("code")},
                                   {QStringLiteral("scope"), QString::fromLatin1(driveFileScope)},
                                   {QStringLiteral("access_type"), QStringLiteral("offline")},
                                   {QStringLiteral("prompt"), QStringLiteral("consent")},
                                   {QStringLiteral("code_challenge"), pkce.challenge},
                                   {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                                   {QStringLiteral("state"), pkce.state}});
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

void GoogleDriveService::setBrowserFallback(BrowserFallback fallback) { signIn().fallback = std::move(fallback); }

namespace {
std::atomic<int> signInFirstPort{8085};
std::atomic<int> signInPortCount{20};
}  // namespace

void GoogleDriveService::setSignInPortsForTesting(quint16 first, int count) {
    signInFirstPort = first;
    signInPortCount = std::max(count, 1);
}

void GoogleDriveService::cancelOAuthLogin() {
    SignIn& s = signIn();
    ++s.generation;
    if (s.server) {
        s.server->stop();
        s.server->deleteLater();
    }
    s.server = nullptr;
    finishSignIn(std::nullopt, DriveError::cancelled());
}

void GoogleDriveService::startOAuthLogin(Completion<QString> completion) {
    cancelOAuthLogin();
    const QString clientID = oauthClientID();
    if (clientID.isEmpty()) {
        completion(std::nullopt, DriveError::api(QStringLiteral("Google OAuth Client ID가 설정되지 않았습니다.")));
        return;
    }
    const Endpoints e = endpoints();
    if (!isAcceptableEndpoint(e.authorization) || !isAcceptableEndpoint(e.token)) {
        completion(std::nullopt, DriveError::api(QStringLiteral("잘못된 token URL")));
        return;
    }
    const std::optional<Pkce> pkce = makePkce();
    if (!pkce) {
        completion(std::nullopt, DriveError::api(QStringLiteral("보안 난수를 만들 수 없습니다")));
        return;
    }
    SignIn& s = signIn();
    const quint64 generation = ++s.generation;
    s.completion = std::move(completion);
    s.verifier = pkce->verifier;
    auto* server = new LocalOAuthServer(pkce->state, [generation](std::optional<QString> code, std::optional<DriveError> error) {
        SignIn& s = signIn();
        if (s.generation != generation) return;
        if (s.server) s.answerBrowser = s.server->takeBrowserAnswer();
        if (s.server) s.server->deleteLater();
        s.server = nullptr;
        if (error || !code) {
            finishSignIn(std::nullopt, error.value_or(DriveError::api(QStringLiteral("인증 코드를 받지 못했습니다"))));
            return;
        }
        exchangeCode(*code, generation);
    });
    s.server = server;
    if (!server->start(signInFirstPort, signInPortCount)) return;  // the completion has run
    s.redirectURI = QStringLiteral("http://127.0.0.1:%1%2").arg(server->boundPort()).arg(QLatin1String(LocalOAuthServer::callbackPath));
    // Only once the listener is up, so the redirect cannot arrive before it.
    const QUrl address = authorizationURL(*pkce, clientID, s.redirectURI);
    if (openBrowser(address)) return;
    // No browser: the person opens the address by hand while the listener waits, or is told.
    AppLogger::log(LogCategory::info, QStringLiteral("Sign-in: no browser could be opened"));
    if (s.fallback) {
        s.closeFallback = s.fallback(address);
        return;
    }
    ++s.generation;
    server->stop();
    server->deleteLater();
    s.server = nullptr;
    finishSignIn(std::nullopt, DriveError::api(QStringLiteral("브라우저를 열 수 없어 로그인하지 못했습니다")));
}

namespace {

void completeSignIn(quint64 generation, std::optional<QString> token, std::optional<DriveError> error) {
    MainQueue::async([generation, token, error] {
        if (signIn().generation != generation) return;
        finishSignIn(token, error);
    });
}

void exchangeCode(const QString& code, quint64 generation) {
    SignIn& s = signIn();
    QList<QPair<QString, QString>> fields = {{QStringLiteral("code"), code},
                                             {QStringLiteral("client_id"), GoogleDriveService::oauthClientID()},
                                             {QStringLiteral("redirect_uri"), s.redirectURI},
                                             {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                             {QStringLiteral("code_verifier"), s.verifier}};
    const QString secret = GoogleDriveService::oauthClientSecret();
    if (!secret.isEmpty()) fields.append({QStringLiteral("client_secret"), secret});
    DriveHttp::send(formRequest(GoogleDriveService::endpoints().token, form(fields)), nullptr,
                    [generation](DriveHttp::Reply reply) {
        if (!reply.isHTTP()) {
            completeSignIn(generation, std::nullopt, DriveError::network(reply.networkError, reply.errorString));
            return;
        }
        if (reply.body.isEmpty()) {
            completeSignIn(generation, std::nullopt, DriveError::api(QStringLiteral("토큰 교환: 응답 없음"), reply.status));
            return;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
        if (!doc.isObject()) {
            completeSignIn(generation, std::nullopt, DriveError::api(QStringLiteral("토큰 교환: JSON 파싱 실패"), reply.status));
            return;
        }
        const QJsonObject o = doc.object();
        if (o.value(QLatin1String("error")).isString()) {
            completeSignIn(generation, std::nullopt,
                           DriveError::api(QStringLiteral("Google 오류: ") + o.value(QLatin1String("error")).toString() +
                                               QLatin1Char('\n') + o.value(QLatin1String("error_description")).toString(),
                                           reply.status));
            return;
        }
        const QString access = o.value(QLatin1String("access_token")).toString();
        if (!reply.is2xx() || access.isEmpty()) {
            completeSignIn(generation, std::nullopt, DriveError::api(QStringLiteral("토큰 교환: access_token 없음"), reply.status));
            return;
        }
        QString why;
        bool stored = KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), access, &why);
        const QString refresh = o.value(QLatin1String("refresh_token")).toString();
        if (stored && !refresh.isEmpty())
            stored = KeychainService::save(QString::fromLatin1(KeychainService::refreshTokenItem), refresh, &why);
        if (!stored) {
            // Never kept anywhere else: without a keychain there is no sign-in.
            completeSignIn(generation, std::nullopt, DriveError::api(keychainUnavailable(why)));
            return;
        }
        completeSignIn(generation, access, std::nullopt);
    });
}

}  // namespace

DriveTask GoogleDriveService::refreshAccessToken(Completion<QString> completion) {
    auto task = std::make_shared<DriveTask::State>();
    const std::optional<QString> refresh = KeychainService::readWithMigration(
        QString::fromLatin1(KeychainService::refreshTokenItem), QString::fromLatin1(KeychainService::legacyRefreshTokenKey));
    const QString clientID = oauthClientID();
    const QUrl tokenURL = endpoints().token;
    if (!refresh || refresh->isEmpty() || clientID.isEmpty() || !isAcceptableEndpoint(tokenURL)) {
        DriveHttp::finish(task);
        completion(std::nullopt, std::nullopt);
        return DriveTask(task);
    }
    QList<QPair<QString, QString>> fields = {{QStringLiteral("refresh_token"), *refresh},
                                             {QStringLiteral("client_id"), clientID},
                                             {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}};
    const QString secret = oauthClientSecret();
    if (!secret.isEmpty()) fields.append({QStringLiteral("client_secret"), secret});
    task->onCancel = [task, completion] {
        DriveHttp::abortRequests(task);
        if (DriveHttp::finish(task)) completion(std::nullopt, DriveError::cancelled());
    };
    DriveHttp::send(formRequest(tokenURL, form(fields)), task, [task, completion](DriveHttp::Reply reply) {
        if (!DriveHttp::finish(task)) return;
        if (!reply.isHTTP()) {
            completion(std::nullopt, DriveError::network(reply.networkError, reply.errorString));
            return;
        }
        const QJsonObject o = QJsonDocument::fromJson(reply.body).object();
        const QString access = o.value(QLatin1String("access_token")).toString();
        if (!reply.is2xx() || access.isEmpty()) {
            completion(std::nullopt, DriveError::api(QStringLiteral("토큰 갱신 실패"), reply.status));
            return;
        }
        QString why;
        if (!KeychainService::save(QString::fromLatin1(KeychainService::accessTokenItem), access, &why)) {
            completion(std::nullopt, DriveError::api(keychainUnavailable(why)));
            return;
        }
        completion(access, std::nullopt);
    });
    return DriveTask(task);
}

void GoogleDriveService::logout() {
    const QString accessItem = QString::fromLatin1(KeychainService::accessTokenItem);
    const QString refreshItem = QString::fromLatin1(KeychainService::refreshTokenItem);
    std::optional<QString> token =
        KeychainService::readWithMigration(refreshItem, QString::fromLatin1(KeychainService::legacyRefreshTokenKey));
    if (!token || token->isEmpty())
        token = KeychainService::readWithMigration(accessItem, QString::fromLatin1(KeychainService::legacyAccessTokenKey));
    const QUrl revocation = endpoints().revocation;
    if (token && !token->isEmpty() && isAcceptableEndpoint(revocation)) {
        DriveHttp::send(formRequest(revocation, form({{QStringLiteral("token"), *token}})), nullptr,
                        [](DriveHttp::Reply reply) {
            AppLogger::log(LogCategory::info, reply.is2xx() ? QStringLiteral("Google OAuth 토큰 revoke 성공")
                                                            : QStringLiteral("Google OAuth 토큰 revoke 실패 (로컬 삭제는 완료)"));
        });
    }
    KeychainService::remove(accessItem);
    KeychainService::remove(refreshItem);
    SandboxBookmarkService::removeBookmark(QStringLiteral("googleDriveFolder"));
}
