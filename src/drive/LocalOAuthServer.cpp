#include "drive/LocalOAuthServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

constexpr qsizetype maxRequestBytes = 8192;

QByteArray page(const char* colour, const QList<QByteArray>& body) {
    QByteArray out = QByteArray("<html><body style=\"font-family:system-ui;text-align:center;padding:60px;"
                                "background:#1a1a2e;color:") + colour + ";\">";
    for (const QByteArray& line : body) out += "\n" + line;
    out += "\n</body></html>";
    return out;
}

bool sameSecret(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

LocalOAuthServer::LocalOAuthServer(QString expectedState, Completion completion, QObject* parent)
    : QObject(parent), expectedState_(std::move(expectedState)), completion_(std::move(completion)) {}

LocalOAuthServer::~LocalOAuthServer() { stop(); }

QByteArray LocalOAuthServer::successPage() {
    return page("white", {QByteArray("<h1>✅ Korvanel 로그인 성공!</h1>"), QByteArray("<p>이 창을 닫고 Korvanel으로 돌아가세요.</p>"),
                          QByteArray("<script>setTimeout(function(){window.close()},2000);</script>")});
}

QByteArray LocalOAuthServer::stateErrorPage() {
    return page("#ff6b6b", {QByteArray("<h1>⚠️ 로그인 취소됨</h1>"),
                            QByteArray("<p>이 응답은 Korvanel이 지금 연 로그인의 것이 아니어서 받지 않았습니다. "
                                       "이 창을 닫고 Korvanel에서 다시 로그인해주세요.</p>")});
}

QString LocalOAuthServer::stateMismatchText() {
    return QStringLiteral("받은 로그인 응답이 Korvanel이 지금 연 로그인의 것이 아니어서 로그인을 취소했습니다 "
                          "(이전에 열어 둔 로그인 창에서 온 응답일 수 있습니다). 열려 있는 로그인 창을 닫고 다시 로그인하세요");
}

QByteArray LocalOAuthServer::failurePage() {
    return page("#ff6b6b", {QByteArray("<h1>⚠️ 로그인 실패</h1>"),
                            QByteArray("<p>Google 로그인이 완료되지 않았습니다. Korvanel에서 다시 시도해주세요.</p>")});
}

QByteArray LocalOAuthServer::failurePage(const QString& reason) {
    return page("#ff6b6b", {QByteArray("<h1>⚠️ 로그인 실패</h1>"), "<p>" + reason.toHtmlEscaped().toUtf8() + "</p>",
                            QByteArray("<p>Korvanel에서 다시 시도해주세요.</p>")});
}

QByteArray LocalOAuthServer::returnPage() {
    return page("white", {QByteArray("<h1>Korvanel으로 돌아가세요</h1>"),
                          QByteArray("<p>로그인 결과는 Korvanel 창에 표시됩니다. 이 창은 닫아도 됩니다.</p>")});
}

QByteArray LocalOAuthServer::response(const QByteArray& statusLine, const QByteArray& body) {
    return "HTTP/1.1 " + statusLine + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

bool LocalOAuthServer::start(int firstPort, int count) {
    // Port 0: any free port the system gives.
    if (firstPort == 0)
        count = 1;
    if (firstPort < 0 || firstPort > 65535) {
        finish(std::nullopt, DriveError::listener(-1, QStringLiteral("Invalid port: %1").arg(firstPort)));
        return false;
    }
    for (int port = firstPort; port < firstPort + count && port <= 65535; ++port) {
        auto* server = new QTcpServer(this);
        if (server->listen(QHostAddress::LocalHost, quint16(port))) {
            server_ = server;
            boundPort_ = server->serverPort();
            connect(server_, &QTcpServer::newConnection, this, &LocalOAuthServer::accept);
            return true;
        }
        delete server;
    }
    finish(std::nullopt, DriveError::listener(-3, QStringLiteral("OAuth 로컬 포트(8085~8104)가 모두 사용중입니다. "
                                                                  "다른 OAuth 창을 닫거나 앱을 재시작해 주세요.")));
    return false;
}

void LocalOAuthServer::stop() {
    if (server_) {
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
    }
}

void LocalOAuthServer::accept() {
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        // The connection outlives the listener: a reply that is still being written when the
        // sign-in ends and the listener goes away must reach the browser.
        socket->setParent(nullptr);
        auto* buffer = new QByteArray;
        auto* idle = new QTimer(socket);
        idle->setObjectName(QStringLiteral("idle"));
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        idle->start(10000);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->read(maxRequestBytes - buffer->size()));
            // The request line and headers are all a redirect carries.
            if (!buffer->contains("\r\n\r\n") && buffer->size() < maxRequestBytes) return;
            socket->setProperty("request", *buffer);
            socket->disconnect(this);
            handle(socket);
        });
    }
}

void LocalOAuthServer::handle(QTcpSocket* socket) {
    const QByteArray request = socket->property("request").toByteArray();
    const QByteArray line = request.left(request.indexOf("\r\n"));
    const QList<QByteArray> parts = line.split(' ');
    const auto reply = [socket](const QByteArray& status, const QByteArray& body) {
        socket->write(response(status, body));
        socket->disconnectFromHost();
    };
    QUrl target;
    if (parts.size() >= 2) target = QUrl(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(parts[1]));
    if (done_ || parts.size() < 3 || parts[0] != "GET" || !target.isValid() ||
        target.path() != QLatin1String(callbackPath)) {
        reply("404 Not Found", QByteArray("<html><body>Not Found</body></html>"));
        return;
    }
    const QUrlQuery query(target);
    const auto value = [&query](const char* name) -> std::optional<QString> {
        if (!query.hasQueryItem(QLatin1String(name))) return std::nullopt;
        return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded);
    };
    const std::optional<QString> state = value("state");
    if (!state || !sameSecret(state->toUtf8(), expectedState_.toUtf8())) {
        reply("200 OK", stateErrorPage());
        finish(std::nullopt, DriveError::listener(-2, stateMismatchText()));
        return;
    }
    const std::optional<QString> code = value("code");
    if (value("error") || !code || code->isEmpty()) {
        reply("200 OK", failurePage());
        finish(std::nullopt, DriveError::api(QStringLiteral("인증 코드를 받지 못했습니다")));
        return;
    }
    // The page waits for the outcome: a code is not yet a sign-in.
    waitingBrowser_ = socket;
    finish(code, std::nullopt);
    if (waitingBrowser_) reply("200 OK", returnPage());
    waitingBrowser_ = nullptr;
}

LocalOAuthServer::BrowserAnswer LocalOAuthServer::takeBrowserAnswer() {
    const QPointer<QTcpSocket> socket = waitingBrowser_;
    waitingBrowser_ = nullptr;
    if (!socket) return {};
    auto answered = std::make_shared<bool>(false);
    auto send = [socket, answered](const QByteArray& body) {
        if (*answered || !socket) return;
        *answered = true;
        socket->write(response("200 OK", body));
        socket->disconnectFromHost();
    };
    // An answer never given sends the browser back to the app rather than leaving it waiting.
    if (auto* idle = socket->findChild<QTimer*>(QStringLiteral("idle"))) {
        idle->disconnect();
        connect(idle, &QTimer::timeout, socket, [send] { send(returnPage()); });
        idle->start(2 * 60 * 1000);
    }
    return [send](const std::optional<QString>& failure) { send(failure ? failurePage(*failure) : successPage()); };
}

void LocalOAuthServer::finish(std::optional<QString> code, std::optional<DriveError> error) {
    if (done_) return;
    done_ = true;
    stop();
    if (completion_) {
        Completion c = std::move(completion_);
        completion_ = nullptr;
        c(std::move(code), std::move(error));
    }
}
