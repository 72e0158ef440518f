#pragma once

#include "drive/DriveError.h"
#include "platform/WorkQueue.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

// Receives the browser's redirect at the end of a Google sign-in: listens on 127.0.0.1 on the
// first free port of a range, answers only "GET /oauth/callback?..." (anything else gets 404 and
// the listener goes on), takes code and state from that query alone, checks the state in constant
// time, answers the browser with a small page and reports once on the main thread. It waits as
// long as the browser takes, with no limit of its own. One instance per sign-in attempt; stop()
// ends it without reporting. Main thread.
class LocalOAuthServer : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(std::optional<QString> code, std::optional<DriveError> error)>;

    LocalOAuthServer(QString expectedState, Completion completion, QObject* parent = nullptr);
    ~LocalOAuthServer() override;

    // Listens on the first port of [firstPort, firstPort + count) that binds. On failure the
    // completion runs before this returns (-1 invalid port, -3 no free port) and it returns false.
    bool start(int firstPort = 8085, int count = 20);
    void stop();
    quint16 boundPort() const { return boundPort_; }

    // Once a code came, the browser waits for the end of the sign-in: the completion may take
    // this answer and give it the outcome (nullopt: signed in; else the reason it failed). An
    // answer nobody takes, or one not given within two minutes, sends the browser back to the app
    // (returnPage), which says the result. Empty when no browser waits.
    using BrowserAnswer = std::function<void(const std::optional<QString>& failure)>;
    BrowserAnswer takeBrowserAnswer();

    // The pages the browser gets; Content-Length is computed from them. Success is said only
    // once the tokens are in hand.
    static QByteArray successPage();
    static QByteArray stateErrorPage();
    static QByteArray failurePage();
    static QByteArray failurePage(const QString& reason);
    static QByteArray returnPage();
    static QByteArray response(const QByteArray& statusLine, const QByteArray& page);
    // The error of an answer that does not carry this sign-in's own state: a browser tab left
    // from an earlier sign-in, or an address opened from elsewhere.
    static QString stateMismatchText();

    static inline constexpr const char* callbackPath = "/oauth/callback";

private:
    void accept();
    void handle(QTcpSocket* socket);
    void finish(std::optional<QString> code, std::optional<DriveError> error);

    QString expectedState_;
    Completion completion_;
    QTcpServer* server_ = nullptr;
    QPointer<QTcpSocket> waitingBrowser_;
    quint16 boundPort_ = 0;
    bool done_ = false;
};
