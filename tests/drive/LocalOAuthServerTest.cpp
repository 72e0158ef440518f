#include "drive/LocalOAuthServer.h"

#include "DriveTestSupport.h"

#include <QHostAddress>
#include <QTcpServer>

namespace {

struct Result {
    int calls = 0;
    std::optional<QString> code;
    std::optional<DriveError> error;
};

LocalOAuthServer::Completion record(Result& r) {
    return [&r](std::optional<QString> code, std::optional<DriveError> error) {
        ++r.calls;
        r.code = code;
        r.error = error;
    };
}

// A port nobody listens on now, with the next one free too.
quint16 freePortPair() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 p = probe.serverPort();
        QTcpServer next;
        if (p < 65535 && next.listen(QHostAddress::LocalHost, p + 1)) return p;
    }
    return 0;
}

QByteArray get(const QByteArray& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

TEST(LocalOAuthServerTest, PagesCarryTheirComputedLength) {
    EXPECT_EQ(LocalOAuthServer::successPage().size(), 279);
    EXPECT_EQ(LocalOAuthServer::stateErrorPage().size(), 322);
    const QByteArray reply = LocalOAuthServer::response("200 OK", LocalOAuthServer::successPage());
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 279\r\n"));
}

TEST(LocalOAuthServerTest, BusyPortMovesToTheNextAndTheCodeIsDecoded) {
    const quint16 first = freePortPair();
    ASSERT_NE(first, 0);
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, first));
    Result r;
    LocalOAuthServer server(QStringLiteral("S"), record(r));
    ASSERT_TRUE(server.start(first, 20));
    EXPECT_EQ(server.boundPort(), first + 1);

    // Other paths get 404 and the listener goes on.
    auto wrong = rawRequest(server.boundPort(), get("/favicon.ico"));
    EXPECT_TRUE(waitFor(wrong).startsWith("HTTP/1.1 404"));
    EXPECT_EQ(r.calls, 0);

    auto ok = rawRequest(server.boundPort(), get("/oauth/callback?code=a%2Fb&state=S"));
    const QByteArray page = waitFor(ok);
    // A code is not yet a sign-in: with nobody to tell the outcome, the browser is sent back to the app.
    EXPECT_TRUE(page.contains("Content-Length: " + QByteArray::number(LocalOAuthServer::returnPage().size()))) << page.constData();
    EXPECT_TRUE(page.endsWith(LocalOAuthServer::returnPage()));
    EXPECT_FALSE(page.contains("성공"));
    ASSERT_EQ(r.calls, 1);
    EXPECT_EQ(r.code, QStringLiteral("a/b"));
    EXPECT_FALSE(r.error);
    // The port is closed once the sign-in has its answer.
    auto after = rawRequest(server.boundPort(), get("/favicon.ico"));
    EXPECT_EQ(waitFor(after), "CONNECT FAILED");
}

TEST(LocalOAuthServerTest, RefusedRequestsEndWithTheirError) {
    struct Case {
        const char* name;
        QByteArray target;
        int code;
        QString message;
        QByteArray page;
    };
    const QString mismatch = QStringLiteral("받은 로그인 응답이 Korvanel이 지금 연 로그인의 것이 아니어서 로그인을 취소했습니다 "
                                            "(이전에 열어 둔 로그인 창에서 온 응답일 수 있습니다). 열려 있는 로그인 창을 닫고 다시 로그인하세요");
    const QByteArray refused = "Content-Length: " + QByteArray::number(LocalOAuthServer::stateErrorPage().size()) +
                               "\r\nConnection: close\r\n\r\n" +
                               LocalOAuthServer::stateErrorPage();
    const Case cases[] = {
        {"wrong state", "/oauth/callback?code=x&state=T", -2, mismatch, refused},
        {"missing state", "/oauth/callback?code=x", -2, mismatch, refused},
        // The state must come from the query: one in a fragment or the path does not count.
        {"state elsewhere", "/oauth/callback/state=S?code=x", 0, QString(), "404"},
        {"error redirect", "/oauth/callback?error=access_denied&state=S", 0, QStringLiteral("인증 코드를 받지 못했습니다"),
         "로그인 실패"},
        {"no code", "/oauth/callback?state=S", 0, QStringLiteral("인증 코드를 받지 못했습니다"), "로그인 실패"},
    };
    for (const Case& c : cases) {
        Result r;
        LocalOAuthServer server(QStringLiteral("S"), record(r));
        ASSERT_TRUE(server.start(freePortPair(), 1)) << c.name;
        auto reply = rawRequest(server.boundPort(), get(c.target));
        const QByteArray page = waitFor(reply);
        EXPECT_TRUE(page.contains(c.page)) << c.name << page.constData();
        if (c.message.isEmpty()) {
            EXPECT_EQ(r.calls, 0) << c.name;
            continue;
        }
        ASSERT_EQ(r.calls, 1) << c.name;
        EXPECT_FALSE(r.code) << c.name;
        EXPECT_EQ(r.error->message, c.message) << c.name;
        EXPECT_EQ(r.error->code, c.code) << c.name;
    }
}

TEST(LocalOAuthServerTest, NoFreePortReportsOnceAndAWaitingSignInHasNoTimeLimit) {
    const quint16 port = freePortPair();
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, port));
    Result busy;
    LocalOAuthServer server(QStringLiteral("S"), record(busy));
    EXPECT_FALSE(server.start(port, 1));
    ASSERT_EQ(busy.calls, 1);  // before start() returned
    EXPECT_EQ(busy.error->code, -3);
    EXPECT_EQ(server.boundPort(), 0);

    // A sign-in left open an hour still listens and has reported nothing.
    ManualClock clock;
    ScopedClock scoped(clock);
    Result late;
    LocalOAuthServer waiting(QStringLiteral("S"), record(late));
    ASSERT_TRUE(waiting.start(freePortPair(), 1));
    clock.advanceForTesting(3600);
    EXPECT_EQ(late.calls, 0);
    auto after = rawRequest(waiting.boundPort(), get("/favicon.ico"));
    EXPECT_TRUE(waitFor(after).startsWith("HTTP/1.1 404"));  // still listening
    EXPECT_EQ(late.calls, 0);

    // stop() ends an attempt without a report.
    Result stopped;
    LocalOAuthServer quiet(QStringLiteral("S"), record(stopped));
    ASSERT_TRUE(quiet.start(freePortPair(), 1));
    quiet.stop();
    clock.advanceForTesting(3600);
    EXPECT_EQ(stopped.calls, 0);
}

}  // namespace
