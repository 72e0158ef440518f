#include "support/FakeDriveServer.h"

#include "drive/DriveHttp.h"
#include "drive/GoogleDriveService.h"
#include "drive/KeychainService.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <utility>

namespace {

QByteArray reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 308: return "Resume Incomplete";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    default: return "Status";
    }
}

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

QJsonObject fileJson(const FakeDriveServer::File& f) {
    return {{QStringLiteral("id"), f.id}, {QStringLiteral("name"), f.name}, {QStringLiteral("mimeType"), f.mimeType},
            {QStringLiteral("createdTime"), f.createdTime}};
}

}  // namespace

QString FakeDriveServer::Recorded::query(const QString& key) const {
    return QUrlQuery(QUrl(QStringLiteral("http://x") + target)).queryItemValue(key, QUrl::FullyDecoded);
}

FakeDriveServer::FakeDriveServer() : server_(new QTcpServer(this)) {
    server_->listen(QHostAddress::LocalHost, 0);
    connect(server_, &QTcpServer::newConnection, this, &FakeDriveServer::onConnection);
}

FakeDriveServer::~FakeDriveServer() = default;

quint16 FakeDriveServer::port() const { return server_->serverPort(); }
QString FakeDriveServer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

void FakeDriveServer::useForDrive() const {
    Keychain::shared().setBackendForTesting(Keychain::makeInMemoryBackendForTesting());
    KeychainService::forgetCacheForTesting();
    DriveHttp::setBaseDelayMsForTesting(10);
    UserDefaults& d = UserDefaults::standard();
    d.setString(QStringLiteral("googleOAuthClientID"), QStringLiteral("client-123"));
    d.setString(QStringLiteral("googleOAuthAuthURL"), base() + QStringLiteral("/o/oauth2/v2/auth"));
    d.setString(QStringLiteral("googleOAuthTokenURL"), base() + QStringLiteral("/token"));
    d.setString(QStringLiteral("googleDriveAPIURL"), base());
    d.setString(QStringLiteral("googleDriveWebURL"), base());
    // Sign-ins listen on a port of their own: a redirect of another test program running beside
    // this one never reaches them.
    GoogleDriveService::setSignInPortsForTesting(0, 1);
}

std::optional<FakeDriveServer::File> FakeDriveServer::fileNamed(const QString& name) const {
    for (const File& f : files_)
        if (f.name == name) return f;
    return std::nullopt;
}

QString FakeDriveServer::newId(const char* prefix) { return QString::fromLatin1(prefix) + QString::number(nextId_++); }

QString FakeDriveServer::addFile(const QString& name, const QStringList& parents, const QByteArray& data,
                                 const QString& mimeType) {
    File f{newId("f"), name, mimeType, parents, data, QStringLiteral("2026-01-01T00:00:%1Z").arg(nextId_, 2, 10, QLatin1Char('0')), false, {}};
    files_.insert(f.id, f);
    return f.id;
}

QList<FakeDriveServer::Recorded> FakeDriveServer::requestsTo(const QString& pathPart) const {
    QList<Recorded> out;
    for (const Recorded& r : requests_)
        if (r.target.contains(pathPart)) out << r;
    return out;
}

QList<QJsonObject> FakeDriveServer::permissionsOf(const QString& fileId) const {
    QList<QJsonObject> out;
    for (const Recorded& r : requests_)
        if (r.method == "POST" && r.path() == QStringLiteral("/drive/v3/files/") + fileId + QStringLiteral("/permissions"))
            out << QJsonDocument::fromJson(r.body).object();
    return out;
}

QList<FakeDriveServer::File> FakeDriveServer::filesIn(const QString& folderId) const {
    QList<File> out;
    for (const File& f : files_)
        if (f.parents.contains(folderId)) out << f;
    return out;
}

void FakeDriveServer::onConnection() {
    while (server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0) return;
            Recorded r;
            const QList<QByteArray> lines = buffer->left(headerEnd).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r.method = first.value(0);
            r.target = QString::fromLatin1(first.value(1));
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0) r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qint64 length = r.headers.value("content-length").toLongLong();
            const qint64 have = buffer->size() - headerEnd - 4;
            // A scripted drop: the connection breaks part-way through the body.
            for (Fault& f : faults_) {
                if (f.times <= 0 || f.dropAfterBodyBytes < 0 || f.method != r.method || !r.target.contains(f.contains)) continue;
                // A request whose whole body is shorter than the break point (a status query) goes through.
                if (length <= f.dropAfterBodyBytes) continue;
                if (have >= f.dropAfterBodyBytes) {
                    --f.times;
                    r.body = buffer->mid(headerEnd + 4, f.dropAfterBodyBytes);
                    // What arrived before the break counts, as on a real upload session.
                    const QString sid = QUrlQuery(QUrl(QStringLiteral("http://x") + r.target)).queryItemValue(QStringLiteral("upload_id"));
                    if (sessions_.contains(sid)) sessions_[sid].received += r.body;
                    requests_.append(r);
                    socket->abort();
                    return;
                }
                return;  // keep reading until the break point
            }
            if (have < length) return;
            r.body = buffer->mid(headerEnd + 4, length);
            socket->disconnect(this);
            requests_.append(r);
            handle(socket, r);
        });
    }
}

void FakeDriveServer::reply(QTcpSocket* socket, int status, const QByteArray& body,
                            const QList<QPair<QByteArray, QByteArray>>& headers) {
    if (std::exchange(dropNextReply_, false)) {
        socket->abort();  // done, but the answer is lost on the way
        return;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    bool hasType = false;
    for (const auto& h : headers) {
        out += h.first + ": " + h.second + "\r\n";
        hasType = hasType || h.first.toLower() == "content-type";
    }
    if (!hasType && !body.isEmpty()) out += "Content-Type: application/json\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(out);
    socket->disconnectFromHost();
}

void FakeDriveServer::handle(QTcpSocket* socket, const Recorded& r) {
    for (Fault& f : faults_) {
        if (f.times <= 0 || f.dropAfterBodyBytes >= 0 || f.method != r.method || !r.target.contains(f.contains)) continue;
        --f.times;
        if (f.dropReply) {
            dropNextReply_ = true;
            break;
        }
        if (f.status == 0) {
            Recorded copy = r;
            QTimer::singleShot(f.delayMs, socket, [this, socket, copy] { handle(socket, copy); });
            return;
        }
        const int status = f.status;
        const QByteArray body = f.body;
        const auto headers = f.headers;
        QTimer::singleShot(f.delayMs, socket, [this, socket, status, body, headers] { reply(socket, status, body, headers); });
        return;
    }

    const QUrl url(QStringLiteral("http://x") + r.target);
    const QString path = url.path();
    const QUrlQuery query(url);
    const auto q = [&query](const char* k) { return query.queryItemValue(QLatin1String(k), QUrl::FullyDecoded); };

    if (path == QLatin1String("/token")) {
        const QUrlQuery form(QString::fromUtf8(r.body));
        const QString grant = form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded);
        reply(socket, 200, grant == QLatin1String("refresh_token") ? refreshReply : codeReply);
        return;
    }
    if (path == QLatin1String("/revoke")) {
        reply(socket, 200, "{}");
        return;
    }
    const QByteArray auth = r.headers.value("authorization");
    if (!auth.startsWith("Bearer ") || !validTokens.contains(QString::fromUtf8(auth.mid(7)))) {
        reply(socket, 401, R"({"error":{"code":401,"message":"Invalid Credentials"}})");
        return;
    }

    static const QRegularExpression fileRoute(QStringLiteral("^/drive/v3/files/([^/]+)(/permissions)?$"));
    if (path == QLatin1String("/upload/drive/v3/files")) {
        if (q("uploadType") == QLatin1String("resumable") && r.method == "POST") {
            const QJsonObject meta = QJsonDocument::fromJson(r.body).object();
            Session s;
            s.name = meta.value(QLatin1String("name")).toString();
            s.appProperties = meta.value(QLatin1String("appProperties")).toObject();
            for (const QJsonValue& p : meta.value(QLatin1String("parents")).toArray()) s.parents << p.toString();
            s.size = r.headers.value("x-upload-content-length").toLongLong();
            s.mimeType = QString::fromLatin1(r.headers.value("x-upload-content-type"));
            const QString sid = newId("s");
            sessions_.insert(sid, s);
            reply(socket, 200, {}, {{"Location", (base() + QStringLiteral("/upload/drive/v3/files?uploadType=resumable&upload_id=") + sid).toLatin1()}});
            return;
        }
        if (q("uploadType") == QLatin1String("resumable") && r.method == "PUT") {
            const QString sid = q("upload_id");
            if (!sessions_.contains(sid)) {
                reply(socket, 404, "{}");
                return;
            }
            Session& s = sessions_[sid];
            const QByteArray range = r.headers.value("content-range");
            if (range.startsWith("bytes */")) {
                // Status query: no body.
            } else {
                qint64 start = 0;
                if (range.startsWith("bytes ")) start = range.mid(6, range.indexOf('-') - 6).toLongLong();
                // Bytes the session already has are skipped; a gap is refused.
                if (start > s.received.size()) {
                    reply(socket, 400, R"({"error":"range mismatch"})");
                    return;
                }
                s.received += r.body.mid(s.received.size() - start);
            }
            if (s.received.size() >= s.size) {
                if (s.fileId.isEmpty()) {
                    s.fileId = newId("f");
                    files_.insert(s.fileId, File{s.fileId, s.name, s.mimeType, s.parents, s.received, QString(), false, s.appProperties});
                }
                reply(socket, 200, json({{QStringLiteral("id"), s.fileId}, {QStringLiteral("name"), s.name}}));
                return;
            }
            QList<QPair<QByteArray, QByteArray>> headers;
            if (!s.received.isEmpty()) headers.append({"Range", "bytes=0-" + QByteArray::number(s.received.size() - 1)});
            reply(socket, 308, {}, headers);
            return;
        }
        if (q("uploadType") == QLatin1String("multipart")) {
            const QByteArray type = r.headers.value("content-type");
            const QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
            const QList<QByteArray> parts = r.body.split('\n');
            Q_UNUSED(parts);
            const QByteArray delimiter = "--" + boundary;
            QList<QByteArray> sections;
            qsizetype at = r.body.indexOf(delimiter);
            while (at >= 0) {
                const qsizetype next = r.body.indexOf("\r\n" + delimiter, at + delimiter.size());
                if (next < 0) break;
                sections << r.body.mid(at + delimiter.size() + 2, next - at - delimiter.size() - 2);
                at = next + 2;
            }
            if (sections.size() != 2) {
                reply(socket, 400, R"({"error":"bad multipart"})");
                return;
            }
            const auto content = [](const QByteArray& section) { return section.mid(section.indexOf("\r\n\r\n") + 4); };
            const QJsonObject meta = QJsonDocument::fromJson(content(sections[0])).object();
            QStringList parents;
            for (const QJsonValue& p : meta.value(QLatin1String("parents")).toArray()) parents << p.toString();
            const QByteArray partType = sections[1].mid(14, sections[1].indexOf("\r\n") - 14);
            const QString id = addFile(meta.value(QLatin1String("name")).toString(), parents, content(sections[1]),
                                       QString::fromLatin1(partType));
            files_[id].appProperties = meta.value(QLatin1String("appProperties")).toObject();
            reply(socket, 200, json({{QStringLiteral("id"), id}, {QStringLiteral("name"), files_[id].name}}));
            return;
        }
    }
    if (path == QLatin1String("/drive/v3/files") && r.method == "POST") {
        const QJsonObject meta = QJsonDocument::fromJson(r.body).object();
        QStringList parents;
        for (const QJsonValue& p : meta.value(QLatin1String("parents")).toArray()) parents << p.toString();
        const QString id = addFile(meta.value(QLatin1String("name")).toString(), parents, {},
                                   meta.value(QLatin1String("mimeType")).toString());
        files_[id].appProperties = meta.value(QLatin1String("appProperties")).toObject();
        reply(socket, 200, json({{QStringLiteral("id"), id}}));
        return;
    }
    if (path == QLatin1String("/drive/v3/files") && r.method == "GET") {
        const QString text = q("q");
        static const QRegularExpression parentRe(QStringLiteral("'((?:[^'\\\\]|\\\\.)*)' in parents"));
        static const QRegularExpression containsRe(QStringLiteral("name contains '((?:[^'\\\\]|\\\\.)*)'"));
        static const QRegularExpression propertyRe(QStringLiteral("appProperties has \\{ key='([^']*)' and value='([^']*)' \\}"));
        const auto property = propertyRe.match(text);
        const auto parent = parentRe.match(text);
        const auto contains = containsRe.match(text);
        const bool foldersOnly = text.contains(QLatin1String("mimeType='application/vnd.google-apps.folder'"));
        const bool skipTrashed = text.contains(QLatin1String("trashed = false")) || text.contains(QLatin1String("trashed=false"));
        QList<File> matched;
        for (const File& f : files_) {
            if (skipTrashed && f.trashed) continue;
            if (parent.hasMatch() && !f.parents.contains(parent.captured(1))) continue;
            if (contains.hasMatch() && !f.name.contains(contains.captured(1))) continue;
            if (foldersOnly && f.mimeType != QLatin1String("application/vnd.google-apps.folder")) continue;
            if (property.hasMatch() && f.appProperties.value(property.captured(1)).toString() != property.captured(2)) continue;
            matched << f;
        }
        if (q("orderBy") == QLatin1String("createdTime desc"))
            std::sort(matched.begin(), matched.end(), [](const File& a, const File& b) { return a.createdTime > b.createdTime; });
        const int pageSize = q("pageSize").isEmpty() ? 100 : q("pageSize").toInt();
        const int offset = q("pageToken").toInt();
        QJsonArray page;
        for (int i = offset; i < matched.size() && i < offset + pageSize; ++i) page.append(fileJson(matched[i]));
        QJsonObject out{{QStringLiteral("files"), page}};
        if (offset + pageSize < matched.size()) out.insert(QStringLiteral("nextPageToken"), QString::number(offset + pageSize));
        reply(socket, 200, json(out));
        return;
    }
    const auto m = fileRoute.match(path);
    if (m.hasMatch()) {
        const QString id = m.captured(1);
        if (!files_.contains(id)) {
            reply(socket, 404, R"({"error":{"code":404}})");
            return;
        }
        if (!m.captured(2).isEmpty()) {
            reply(socket, 200, R"({"id":"anyoneWithLink"})");
            return;
        }
        if (r.method == "PATCH") {
            const QJsonObject meta = QJsonDocument::fromJson(r.body).object();
            if (meta.contains(QLatin1String("trashed"))) files_[id].trashed = meta.value(QLatin1String("trashed")).toBool();
            reply(socket, 200, json({{QStringLiteral("id"), id}}));
            return;
        }
        if (r.method == "DELETE") {
            files_.remove(id);
            reply(socket, 204, {});
            return;
        }
        if (q("alt") == QLatin1String("media")) {
            reply(socket, 200, files_[id].data, {{"Content-Type", "application/octet-stream"}});
            return;
        }
        reply(socket, 200, json({{QStringLiteral("webViewLink"), webViewBase + id + QStringLiteral("?usp=sharing")}}));
        return;
    }
    reply(socket, 404, R"({"error":"no route"})");
}
