#pragma once

// A Google OAuth and Drive v3 stand-in on 127.0.0.1 for the Drive client's tests: tokens,
// folders, multipart and resumable uploads (with ranges), permissions, links, listing with pages,
// download and deletion, plus scripted faults. Runs on the thread that made it (the main thread);
// the client talks to it from its own network thread.
#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QTcpServer;
class QTcpSocket;

class FakeDriveServer : public QObject {
    Q_OBJECT
public:
    struct File {
        QString id;
        QString name;
        QString mimeType;
        QStringList parents;
        QByteArray data;
        QString createdTime;
        bool trashed = false;
        QJsonObject appProperties;
    };
    struct Recorded {
        QByteArray method;
        QString target;  // path and query as sent
        QHash<QByteArray, QByteArray> headers;  // lower-case names
        QByteArray body;
        QString path() const { return QUrl(QStringLiteral("http://x") + target).path(); }
        QString query(const QString& key) const;
    };
    // The next `times` requests whose method matches and whose target contains `contains`.
    struct Fault {
        QByteArray method;
        QString contains;
        int status = 500;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int times = 1;
        qint64 dropAfterBodyBytes = -1;  // closes the connection once this much body arrived (no reply)
        int delayMs = 0;                 // answers this late (status 0: the normal answer)
        bool dropReply = false;          // carries the request out, then closes without an answer
    };

    FakeDriveServer();
    ~FakeDriveServer() override;

    quint16 port() const;
    QString base() const;  // "http://127.0.0.1:<port>"
    // Google as the tests meet it: this server at the endpoint settings, a client id, an empty
    // in-memory keychain and quick retries.
    void useForDrive() const;

    void addFault(Fault fault) { faults_.append(std::move(fault)); }
    QMap<QString, File>& files() { return files_; }
    std::optional<File> fileNamed(const QString& name) const;
    QString addFile(const QString& name, const QStringList& parents, const QByteArray& data,
                    const QString& mimeType = QStringLiteral("application/octet-stream"));
    const QList<Recorded>& requests() const { return requests_; }
    QList<Recorded> requestsTo(const QString& pathPart) const;
    // Bodies of the permission requests made on that file, in order.
    QList<QJsonObject> permissionsOf(const QString& fileId) const;
    // Files whose parents hold `folderId` (trashed ones too).
    QList<File> filesIn(const QString& folderId) const;

    // Tokens the Drive paths accept (others: 401).
    QSet<QString> validTokens{QStringLiteral("at-1"), QStringLiteral("at-2"), QStringLiteral("tok")};
    QByteArray codeReply = R"({"access_token":"at-1","refresh_token":"rt-1","expires_in":3600})";
    QByteArray refreshReply = R"({"access_token":"at-2","expires_in":3600})";
    QString webViewBase = QStringLiteral("https://drive.example/drive/folders/");

private:
    void onConnection();
    void handle(QTcpSocket* socket, const Recorded& request);
    void reply(QTcpSocket* socket, int status, const QByteArray& body,
               const QList<QPair<QByteArray, QByteArray>>& headers = {});
    QString newId(const char* prefix);

    QTcpServer* server_;
    QList<Fault> faults_;
    QMap<QString, File> files_;
    struct Session {
        QString name;
        QStringList parents;
        QString mimeType;
        qint64 size = 0;
        QByteArray received;
        QString fileId;
        QJsonObject appProperties;
    };
    QMap<QString, Session> sessions_;
    QList<Recorded> requests_;
    bool dropNextReply_ = false;
    int nextId_ = 1;
};
