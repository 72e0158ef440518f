#pragma once

// A small HTTP server on 127.0.0.1 standing in for the cloud vision services. It runs its own
// QThread (sockets need a thread with Qt's event dispatcher) and event loop, so blocking clients on any thread (the test's included) get answers.
// Each request is recorded and answered by the handler.

#include <QByteArray>
#include <QEventLoop>
#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <memory>

struct FakeRequest {
    QByteArray method;
    QByteArray path;  // with the query
    QHash<QByteArray, QByteArray> headers;  // lower-case names
    QByteArray body;
};

struct FakeResponse {
    int status = 200;
    QByteArray body;
};

class FakeVisionServer {
public:
    using Handler = std::function<FakeResponse(const FakeRequest&)>;

    explicit FakeVisionServer(Handler handler) : handler_(std::move(handler)) {
        thread_.reset(QThread::create([this] { serve(); }));
        thread_->start();
        std::unique_lock lock(mutex_);
        started_.wait(lock, [this] { return port_ != 0 || failed_; });
    }
    ~FakeVisionServer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        thread_->wait();
    }

    quint16 port() const { return port_; }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }
    QList<FakeRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    void setHandler(Handler h) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(h);
    }

private:
    void serve() {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            std::lock_guard lock(mutex_);
            failed_ = true;
            started_.notify_all();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            port_ = server.serverPort();
        }
        started_.notify_all();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                auto* buffer = new QByteArray;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                    delete buffer;
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    FakeRequest req;
                    const QList<QByteArray> lines = buffer->left(end).split('\n');
                    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                    req.method = first.value(0);
                    req.path = first.value(1);
                    qsizetype length = 0;
                    for (qsizetype i = 1; i < lines.size(); ++i) {
                        const qsizetype colon = lines[i].indexOf(':');
                        if (colon < 0) continue;
                        const QByteArray name = lines[i].left(colon).trimmed().toLower();
                        const QByteArray value = lines[i].mid(colon + 1).trimmed();
                        req.headers.insert(name, value);
                        if (name == "content-length") length = value.toLongLong();
                    }
                    if (buffer->size() < end + 4 + length) return;
                    req.body = buffer->mid(end + 4, length);
                    buffer->clear();
                    Handler handler;
                    {
                        std::lock_guard lock(mutex_);
                        requests_.append(req);
                        handler = handler_;
                    }
                    const FakeResponse res = handler ? handler(req) : FakeResponse{404, {}};
                    QByteArray out = "HTTP/1.1 " + QByteArray::number(res.status) + " X\r\n" +
                                     "Content-Type: application/json\r\nContent-Length: " +
                                     QByteArray::number(res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
                    socket->write(out);
                    socket->disconnectFromHost();
                });
            }
        });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
            std::lock_guard lock(mutex_);
            if (stopping_) loop.quit();
        });
        poll.start(20);
        loop.exec();
    }

    Handler handler_;
    std::unique_ptr<QThread> thread_;
    mutable std::mutex mutex_;
    std::condition_variable started_;
    quint16 port_ = 0;
    bool failed_ = false;
    bool stopping_ = false;
    QList<FakeRequest> requests_;
};

// Answers in the services' formats.
inline QByteArray claudeAnswer(const QString& text, int in = 1200, int out = 80) {
    const QJsonObject o{{QStringLiteral("content"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                                                         {QStringLiteral("text"), text}}}},
                        {QStringLiteral("usage"), QJsonObject{{QStringLiteral("input_tokens"), in},
                                                              {QStringLiteral("output_tokens"), out}}}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

inline QByteArray geminiAnswer(const QString& text, int in = 900, int out = 60) {
    const QJsonObject part{{QStringLiteral("text"), text}};
    const QJsonObject o{
        {QStringLiteral("candidates"),
         QJsonArray{QJsonObject{{QStringLiteral("content"), QJsonObject{{QStringLiteral("parts"), QJsonArray{part}}}}}}},
        {QStringLiteral("usageMetadata"),
         QJsonObject{{QStringLiteral("promptTokenCount"), in}, {QStringLiteral("candidatesTokenCount"), out}}}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

inline QString classificationJSON(const QString& category, int score = 8) {
    return QStringLiteral("{\"category\":\"%1\",\"subcategory\":\"s\",\"mood\":\"m\",\"peopleCount\":\"1\","
                          "\"cameraAwareness\":\"c\",\"usability\":\"상\",\"bestFor\":\"SNS\",\"description\":\"d\","
                          "\"score\":%2}")
        .arg(category)
        .arg(score);
}
