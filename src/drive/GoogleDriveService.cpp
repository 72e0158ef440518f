// The Drive v3 REST calls of the Drive client.
#include "drive/GoogleDriveService.h"

#include "drive/DriveHttp.h"
#include "platform/AppPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

namespace {

using Reply = DriveHttp::Reply;
using Request = DriveHttp::Request;

template <class T>
std::shared_ptr<DriveTask::State> newTask(const GoogleDriveService::Completion<T>& completion) {
    auto task = std::make_shared<DriveTask::State>();
    std::weak_ptr<DriveTask::State> weak = task;
    task->onCancel = [weak, completion] {
        const auto t = weak.lock();
        if (!t) return;
        DriveHttp::abortRequests(t);
        if (DriveHttp::finish(t)) completion(std::nullopt, DriveError::cancelled());
    };
    return task;
}

template <class T>
DriveTask finishNow(const std::shared_ptr<DriveTask::State>& task, const GoogleDriveService::Completion<T>& completion,
                    std::optional<T> value, std::optional<DriveError> error) {
    if (DriveHttp::finish(task)) completion(std::move(value), std::move(error));
    return DriveTask(task);
}

// Reports once; false when the call had already ended (cancelled).
template <class T>
bool report(const std::shared_ptr<DriveTask::State>& task, const GoogleDriveService::Completion<T>& completion,
            std::optional<T> value, std::optional<DriveError> error) {
    if (!DriveHttp::finish(task)) return false;
    completion(std::move(value), std::move(error));
    return true;
}

DriveError networkError(const Reply& r) { return DriveError::network(r.networkError, r.errorString); }

QString bodyText(const QByteArray& body) {
    if (body.isEmpty()) return QStringLiteral("No body");
    return QString::fromUtf8(body);
}

QUrl apiURL(const QString& path, const QList<QPair<QString, QString>>& query = {}) {
    QUrl url = GoogleDriveService::endpoints().api;
    url.setPath(url.path().chopped(url.path().endsWith(QLatin1Char('/')) ? 1 : 0) + path);
    if (!query.isEmpty()) {
        QByteArray q;
        for (const auto& item : query) {
            if (!q.isEmpty()) q += '&';
            q += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
        }
        url.setQuery(QString::fromLatin1(q), QUrl::StrictMode);
    }
    return url;
}

Request authorized(const QString& token, QByteArray method, const QUrl& url) {
    Request r;
    r.method = std::move(method);
    r.url = url;
    r.headers = {{"Authorization", DriveHttp::bearer(token)}};
    return r;
}

QByteArray json(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// A request with a JSON body, built anew for each token.
std::function<Request(const QString&)> jsonRequest(QByteArray method, QUrl url, QByteArray body) {
    return [method = std::move(method), url = std::move(url), body = std::move(body)](const QString& token) {
        Request r = authorized(token, method, url);
        r.headers.append(QPair<QByteArray, QByteArray>{"Content-Type", "application/json"});
        r.body = body;
        return r;
    };
}

std::optional<GoogleDriveService::UploadResult> parseUpload(const QByteArray& body, const QString& fileName) {
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    if (!o.value(QLatin1String("id")).isString()) return std::nullopt;
    return GoogleDriveService::UploadResult{o.value(QLatin1String("id")).toString(),
                                            o.value(QLatin1String("name")).isString()
                                                ? o.value(QLatin1String("name")).toString()
                                                : fileName};
}

// The upload's final reply: exactly 200 with an id.
void finishUpload(const std::shared_ptr<DriveTask::State>& task,
                  const GoogleDriveService::Completion<GoogleDriveService::UploadResult>& completion, const Reply& r,
                  const QString& fileName) {
    if (!r.isHTTP()) {
        report<GoogleDriveService::UploadResult>(task, completion, std::nullopt, networkError(r));
    } else if (r.status == 200) {
        const auto result = parseUpload(r.body, fileName);
        report(task, completion, result,
               result ? std::nullopt : std::optional(DriveError::api(QStringLiteral("응답 파싱 실패"), r.status)));
    } else {
        report<GoogleDriveService::UploadResult>(
            task, completion, std::nullopt,
            DriveError::api(QStringLiteral("API 오류 (%1): ").arg(r.status) + bodyText(r.body), r.status));
    }
}

// The appProperties key of the id a create carries, so that a create whose answer was lost can be
// found instead of being made twice.
const QString kRequestKey = QStringLiteral("korvanelRequestID");

QString newRequestID() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QJsonObject requestMark(const QString& requestID) { return {{kRequestKey, requestID}}; }

QByteArray metadata(const QString& fileName, const QString& folderId, const QString& requestID) {
    QJsonObject o{{QStringLiteral("name"), fileName}, {QStringLiteral("appProperties"), requestMark(requestID)}};
    if (!folderId.isEmpty()) o.insert(QStringLiteral("parents"), QJsonArray{folderId});
    return json(o);
}

// Looks for what the create marked with `requestID` made (its id and name as the create's answer).
DriveHttp::Recovery findCreated(const QString& requestID) {
    return [requestID](const QString& token, const std::shared_ptr<DriveTask::State>& task,
                       std::function<void(std::optional<Reply>)> answer) {
        const QString q = QStringLiteral("appProperties has { key='%1' and value='%2' } and trashed = false").arg(kRequestKey, requestID);
        const QUrl url = apiURL(QStringLiteral("/drive/v3/files"), {{QStringLiteral("q"), q},
                                                                    {QStringLiteral("fields"), QStringLiteral("files(id,name)")},
                                                                    {QStringLiteral("pageSize"), QStringLiteral("10")}});
        DriveHttp::send(authorized(token, "GET", url), task, [answer](Reply r) {
            if (!r.is2xx()) {
                answer(r);
                return;
            }
            const QJsonValue files = QJsonDocument::fromJson(r.body).object().value(QLatin1String("files"));
            if (!files.isArray()) {
                r.status = 0;  // an unreadable listing proves nothing either way
                r.errorString = QStringLiteral("Drive의 파일 목록을 읽을 수 없습니다");
                answer(r);
                return;
            }
            if (files.toArray().isEmpty()) {
                answer(std::nullopt);
                return;
            }
            r.status = 200;
            r.body = json(files.toArray().first().toObject());
            answer(r);
        });
    };
}

struct Resumable {
    std::shared_ptr<DriveTask::State> task;
    GoogleDriveService::Completion<GoogleDriveService::UploadResult> completion;
    QUrl session;
    QString path;
    QString fileName;
    QByteArray mimeType;
    QString token;
    qint64 size = 0;
    int failures = 0;
};

bool cancelled(const std::shared_ptr<DriveTask::State>& task) {
    std::lock_guard lock(task->mutex);
    return task->cancelRequested || task->finished;
}

void sendFrom(const std::shared_ptr<Resumable>& up, qint64 offset);

// After a broken transfer: asks how much arrived, then goes on from there.
void askRange(const std::shared_ptr<Resumable>& up, const Reply& broken) {
    if (++up->failures >= DriveHttp::maxTries) {
        finishUpload(up->task, up->completion, broken, up->fileName);
        return;
    }
    DriveHttp::postAfter(DriveHttp::backoffMs(up->failures, broken), [up] {
        if (cancelled(up->task)) return;
        Request r = authorized(up->token, "PUT", up->session);
        r.headers.append(QPair<QByteArray, QByteArray>{"Content-Range", "bytes */" + QByteArray::number(up->size)});
        r.headers.append(QPair<QByteArray, QByteArray>{"Content-Length", "0"});
        DriveHttp::send(r, up->task, [up](Reply reply) {
            if (reply.aborted) return;
            if (reply.status == 308) {
                // "bytes=0-<last received>"; no Range: nothing arrived.
                const QByteArray range = reply.header("range");
                const qsizetype dash = range.lastIndexOf('-');
                bool ok = false;
                const qint64 last = dash >= 0 ? range.mid(dash + 1).toLongLong(&ok) : -1;
                sendFrom(up, ok ? last + 1 : 0);
            } else if (reply.status == 200 || reply.status == 201) {
                finishUpload(up->task, up->completion, reply, up->fileName);
            } else if (DriveHttp::isRetryable(reply)) {
                askRange(up, reply);
            } else {
                finishUpload(up->task, up->completion, reply, up->fileName);
            }
        });
    });
}

void sendFrom(const std::shared_ptr<Resumable>& up, qint64 offset) {
    if (cancelled(up->task)) return;
    Request r = authorized(up->token, "PUT", up->session);
    r.headers.append(QPair<QByteArray, QByteArray>{"Content-Type", up->mimeType});
    if (offset > 0)
        r.headers.append(QPair<QByteArray, QByteArray>{"Content-Range", "bytes " + QByteArray::number(offset) + '-' + QByteArray::number(up->size - 1) +
                                               '/' + QByteArray::number(up->size)});
    r.bodyFile = up->path;
    r.bodyOffset = offset;
    r.bodyLength = up->size - offset;
    r.timeoutMs = 120000;
    DriveHttp::send(r, up->task, [up](Reply reply) {
        if (reply.aborted) return;
        if (reply.status == 200 || (reply.isHTTP() && !DriveHttp::isRetryable(reply) && reply.status != 308)) {
            finishUpload(up->task, up->completion, reply, up->fileName);
            return;
        }
        askRange(up, reply);
    });
}

}  // namespace

QString GoogleDriveService::quoted(const QString& value) {
    QString v = value;
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

bool GoogleDriveService::isValidId(const QString& id) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(id).hasMatch();
}

QString GoogleDriveService::mimeTypeForExtension(const QString& extension) {
    static const QList<QPair<QStringList, QString>> table = {
        {{"jpg", "jpeg"}, "image/jpeg"}, {{"png"}, "image/png"}, {{"tiff", "tif"}, "image/tiff"},
        {{"heic", "heif"}, "image/heic"}, {{"webp"}, "image/webp"}, {{"avif"}, "image/avif"},
        {{"jxl"}, "image/jxl"}, {{"jp2", "j2k", "jpx"}, "image/jp2"}, {{"gif"}, "image/gif"},
        {{"bmp"}, "image/bmp"}, {{"psd"}, "image/vnd.adobe.photoshop"}, {{"tga"}, "image/x-tga"},
        {{"exr"}, "image/x-exr"}, {{"ico"}, "image/x-icon"}, {{"hdr"}, "image/vnd.radiance"},
        {{"cr2"}, "image/x-canon-cr2"}, {{"cr3"}, "image/x-canon-cr3"}, {{"nef"}, "image/x-nikon-nef"},
        {{"arw"}, "image/x-sony-arw"}, {{"raf"}, "image/x-fuji-raf"}, {{"dng"}, "image/x-adobe-dng"},
        {{"orf"}, "image/x-olympus-orf"}, {{"rw2"}, "image/x-panasonic-rw2"}, {{"mov"}, "video/quicktime"},
        {{"mp4", "m4v"}, "video/mp4"}, {{"avi"}, "video/x-msvideo"},
    };
    const QString ext = extension.toLower();
    for (const auto& row : table)
        if (row.first.contains(ext)) return row.second;
    return QStringLiteral("application/octet-stream");
}

DriveTask GoogleDriveService::uploadFile(const QString& filePath, const QString& folderId, const QString& accessToken,
                                         Completion<UploadResult> completion) {
    auto task = newTask(completion);
    const QFileInfo info(filePath);
    const QString fileName = info.fileName();
    if (!info.isFile() || !info.isReadable())
        return finishNow<UploadResult>(task, completion, std::nullopt,
                                       DriveError::api(QStringLiteral("파일을 읽을 수 없습니다: ") + fileName));
    if (!folderId.isEmpty() && !isValidId(folderId))
        return finishNow<UploadResult>(task, completion, std::nullopt, DriveError::api(QStringLiteral("잘못된 Drive ID")));
    if (!isAcceptableEndpoint(endpoints().api))
        return finishNow<UploadResult>(task, completion, std::nullopt, DriveError::api(QStringLiteral("잘못된 API URL")));
    const QByteArray mime = mimeTypeForExtension(info.suffix()).toUtf8();
    const QString requestID = newRequestID();
    const QByteArray meta = metadata(fileName, folderId, requestID);
    const qint64 size = info.size();

    if (size >= resumableThreshold) {
        auto up = std::make_shared<Resumable>();
        up->task = task;
        up->completion = completion;
        up->path = info.absoluteFilePath();
        up->fileName = fileName;
        up->mimeType = mime;
        up->size = size;
        const QUrl start = apiURL(QStringLiteral("/upload/drive/v3/files"),
                                  {{QStringLiteral("uploadType"), QStringLiteral("resumable")},
                                   {QStringLiteral("fields"), QStringLiteral("id,name")}});
        DriveHttp::call(
            [start, meta, mime, size](const QString& token) {
                Request r = authorized(token, "POST", start);
                r.headers.append(QPair<QByteArray, QByteArray>{"Content-Type", "application/json; charset=UTF-8"});
                r.headers.append(QPair<QByteArray, QByteArray>{"X-Upload-Content-Length", QByteArray::number(size)});
                r.headers.append(QPair<QByteArray, QByteArray>{"X-Upload-Content-Type", mime});
                r.body = meta;
                return r;
            },
            accessToken, task, [up, accessToken](std::optional<Reply> reply) {
                if (!reply) return;
                if (!reply->isHTTP()) {
                    report<UploadResult>(up->task, up->completion, std::nullopt, networkError(*reply));
                    return;
                }
                const QByteArray location = reply->header("location");
                if (reply->status != 200 || location.isEmpty()) {
                    report<UploadResult>(up->task, up->completion, std::nullopt,
                                         DriveError::api(QStringLiteral("Resumable 세션 시작 실패 (HTTP %1)").arg(reply->status),
                                                         reply->status));
                    return;
                }
                const QUrl session = QUrl::fromEncoded(location, QUrl::StrictMode);
                if (!isAcceptableEndpoint(session)) {
                    report<UploadResult>(up->task, up->completion, std::nullopt,
                                         DriveError::api(QStringLiteral("Invalid upload URL")));
                    return;
                }
                up->session = session;
                up->token = accessToken;
                sendFrom(up, 0);
            });
        return DriveTask(task);
    }

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return finishNow<UploadResult>(task, completion, std::nullopt,
                                       DriveError::api(QStringLiteral("파일을 읽을 수 없습니다: ") + fileName));
    const QByteArray boundary = "korvanel_" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    QByteArray body;
    body += "--" + boundary + "\r\n";
    body += "Content-Type: application/json; charset=UTF-8\r\n\r\n";
    body += meta;
    body += "\r\n--" + boundary + "\r\n";
    body += "Content-Type: " + mime + "\r\n\r\n";
    body += file.readAll();
    body += "\r\n--" + boundary + "--\r\n";
    const QUrl url = apiURL(QStringLiteral("/upload/drive/v3/files"),
                            {{QStringLiteral("uploadType"), QStringLiteral("multipart")},
                             {QStringLiteral("fields"), QStringLiteral("id,name")}});
    DriveHttp::call(
        [url, body, boundary](const QString& token) {
            Request r = authorized(token, "POST", url);
            r.headers.append(QPair<QByteArray, QByteArray>{"Content-Type", "multipart/related; boundary=" + boundary});
            r.body = body;
            r.timeoutMs = 120000;
            r.sendOnce = true;
            return r;
        },
        accessToken, task, [task, completion, fileName](std::optional<Reply> reply) {
            if (reply) finishUpload(task, completion, *reply, fileName);
        },
        findCreated(requestID));
    return DriveTask(task);
}

DriveTask GoogleDriveService::createFolder(const QString& name, const QString& accessToken, Completion<QString> completion,
                                           const QString& parentId) {
    auto task = newTask(completion);
    if (!isAcceptableEndpoint(endpoints().api))
        return finishNow<QString>(task, completion, std::nullopt, DriveError::api(QStringLiteral("잘못된 API URL")));
    if (!parentId.isEmpty() && !isValidId(parentId))
        return finishNow<QString>(task, completion, std::nullopt, DriveError::api(QStringLiteral("잘못된 Drive ID")));
    const QUrl url = apiURL(QStringLiteral("/drive/v3/files"), {{QStringLiteral("fields"), QStringLiteral("id")}});
    const QString requestID = newRequestID();
    QJsonObject meta{{QStringLiteral("name"), name},
                     {QStringLiteral("mimeType"), QStringLiteral("application/vnd.google-apps.folder")},
                     {QStringLiteral("appProperties"), requestMark(requestID)}};
    if (!parentId.isEmpty()) meta.insert(QStringLiteral("parents"), QJsonArray{parentId});
    const QByteArray body = json(meta);
    DriveHttp::call(
        [request = jsonRequest("POST", url, body)](const QString& token) {
            Request r = request(token);
            r.sendOnce = true;
            return r;
        },
        accessToken, task, [task, completion](std::optional<Reply> reply) {
            if (!reply) return;
            if (!reply->isHTTP()) {
                report<QString>(task, completion, std::nullopt, networkError(*reply));
                return;
            }
            const QJsonObject o = QJsonDocument::fromJson(reply->body).object();
            const QString id = o.value(QLatin1String("id")).toString();
            if (reply->is2xx() && isValidId(id)) {
                report<QString>(task, completion, id, std::nullopt);
                return;
            }
            report<QString>(task, completion, std::nullopt,
                            DriveError::api(QStringLiteral("폴더 생성 실패: ") + QString::fromUtf8(reply->body).left(200),
                                            reply->status));
        },
        findCreated(requestID));
    return DriveTask(task);
}

DriveTask GoogleDriveService::createShareLink(const QString& fileId, const QString& accessToken, const QString& role,
                                              Completion<QString> completion) {
    auto task = newTask(completion);
    if (!isValidId(fileId))
        return finishNow<QString>(task, completion, std::nullopt, DriveError::api(QStringLiteral("잘못된 Drive ID")));
    if (!isAcceptableEndpoint(endpoints().api))
        return finishNow<QString>(task, completion, std::nullopt, DriveError::api(QStringLiteral("잘못된 permissions URL")));
    const QUrl permissions = apiURL(QStringLiteral("/drive/v3/files/") + fileId + QStringLiteral("/permissions"));
    const QUrl file = apiURL(QStringLiteral("/drive/v3/files/") + fileId,
                             {{QStringLiteral("fields"), QStringLiteral("webViewLink,webContentLink")}});
    const QUrl web = endpoints().web;
    const QByteArray body = json({{QStringLiteral("role"), role}, {QStringLiteral("type"), QStringLiteral("anyone")}});
    DriveHttp::call(
        jsonRequest("POST", permissions, body),
        accessToken, task, [task, completion, file, web, fileId, accessToken](std::optional<Reply> reply) {
            if (!reply) return;
            if (!reply->isHTTP()) {
                report<QString>(task, completion, std::nullopt, networkError(*reply));
                return;
            }
            if (!reply->is2xx()) {
                report<QString>(task, completion, std::nullopt,
                                DriveError::api(QStringLiteral("공유 권한 설정 실패 (%1)").arg(reply->status), reply->status));
                return;
            }
            DriveHttp::call([file](const QString& token) { return authorized(token, "GET", file); }, accessToken, task,
                            [task, completion, web, fileId](std::optional<Reply> link) {
                                if (!link) return;
                                if (!link->isHTTP()) {
                                    report<QString>(task, completion, std::nullopt, networkError(*link));
                                    return;
                                }
                                // The permission is set: a reply without a link still has the file's
                                // viewer address, which works for anyone with it.
                                const QJsonObject o = QJsonDocument::fromJson(link->body).object();
                                QString url = o.value(QLatin1String("webViewLink")).toString();
                                if (url.isEmpty()) url = o.value(QLatin1String("webContentLink")).toString();
                                if (url.isEmpty())
                                    url = web.toString(QUrl::StripTrailingSlash) + QStringLiteral("/file/d/") + fileId +
                                          QStringLiteral("/view?usp=sharing");
                                report<QString>(task, completion, url, std::nullopt);
                            });
        });
    return DriveTask(task);
}

namespace {

// files.list over every page, up to `limit` entries (0: all).
struct Listing {
    std::shared_ptr<DriveTask::State> task;
    std::function<void(std::optional<QJsonArray>, std::optional<DriveError>)> done;
    QString query;
    QString fields;
    QString orderBy;
    QString token;
    int limit = 0;
    QJsonArray files;
};

void nextPage(const std::shared_ptr<Listing>& l, const QString& pageToken) {
    QList<QPair<QString, QString>> q = {{QStringLiteral("q"), l->query},
                                        {QStringLiteral("fields"), QStringLiteral("nextPageToken,") + l->fields}};
    if (!l->orderBy.isEmpty()) q.append({QStringLiteral("orderBy"), l->orderBy});
    const int room = l->limit > 0 ? l->limit - int(l->files.size()) : 1000;
    q.append({QStringLiteral("pageSize"), QString::number(std::min(room, 1000))});
    if (!pageToken.isEmpty()) q.append({QStringLiteral("pageToken"), pageToken});
    const QUrl url = apiURL(QStringLiteral("/drive/v3/files"), q);
    DriveHttp::call([url](const QString& token) { return authorized(token, "GET", url); }, l->token, l->task,
                    [l](std::optional<Reply> reply) {
                        if (!reply) return;
                        if (!reply->isHTTP()) {
                            l->done(std::nullopt, networkError(*reply));
                            return;
                        }
                        if (!reply->is2xx()) {
                            l->done(std::nullopt,
                                    DriveError::api(QStringLiteral("API 오류 (%1): ").arg(reply->status) + bodyText(reply->body),
                                                    reply->status));
                            return;
                        }
                        const QJsonObject o = QJsonDocument::fromJson(reply->body).object();
                        for (const QJsonValue& f : o.value(QLatin1String("files")).toArray()) {
                            if (l->limit > 0 && l->files.size() >= l->limit) break;
                            l->files.append(f);
                        }
                        const QString next = o.value(QLatin1String("nextPageToken")).toString();
                        if (!next.isEmpty() && (l->limit == 0 || l->files.size() < l->limit)) {
                            nextPage(l, next);
                            return;
                        }
                        l->done(l->files, std::nullopt);
                    });
}

}  // namespace

DriveTask GoogleDriveService::searchFiles(const QString& query, const QString& accessToken,
                                          Completion<QList<FileEntry>> completion, const QString& orderBy, int maxResults) {
    auto task = newTask(completion);
    if (!isAcceptableEndpoint(endpoints().api))
        return finishNow<QList<FileEntry>>(task, completion, std::nullopt, DriveError::api(QStringLiteral("잘못된 API URL")));
    auto l = std::make_shared<Listing>();
    l->task = task;
    l->query = query;
    l->fields = QStringLiteral("files(id,name,mimeType)");
    l->orderBy = orderBy;
    l->token = accessToken;
    l->limit = maxResults;
    l->done = [task, completion](std::optional<QJsonArray> files, std::optional<DriveError> error) {
        if (!files) {
            report<QList<FileEntry>>(task, completion, std::nullopt, error);
            return;
        }
        QList<FileEntry> out;
        for (const QJsonValue& v : *files) {
            const QJsonObject f = v.toObject();
            if (!f.value(QLatin1String("id")).isString() || !f.value(QLatin1String("name")).isString()) continue;
            out.append({f.value(QLatin1String("id")).toString(), f.value(QLatin1String("name")).toString(),
                        f.value(QLatin1String("mimeType")).toString()});
        }
        report<QList<FileEntry>>(task, completion, out, std::nullopt);
    };
    nextPage(l, {});
    return DriveTask(task);
}

DriveTask GoogleDriveService::listFilesRaw(const QString& query, const QString& fields, const QString& accessToken,
                                           Completion<QByteArray> completion) {
    auto task = newTask(completion);
    if (!isAcceptableEndpoint(endpoints().api))
        return finishNow<QByteArray>(task, completion, std::nullopt, DriveError::api(QStringLiteral("잘못된 API URL")));
    const QUrl url = apiURL(QStringLiteral("/drive/v3/files"), {{QStringLiteral("q"), query}, {QStringLiteral("fields"), fields}});
    DriveHttp::call([url](const QString& token) { return authorized(token, "GET", url); }, accessToken, task,
                    [task, completion](std::optional<Reply> reply) {
                        if (!reply) return;
                        if (!reply->isHTTP())
                            report<QByteArray>(task, completion, std::nullopt, networkError(*reply));
                        else if (!reply->is2xx())
                            report<QByteArray>(task, completion, std::nullopt,
                                               DriveError::api(QStringLiteral("API 오류 (%1): ").arg(reply->status) +
                                                                   bodyText(reply->body),
                                                               reply->status));
                        else
                            report<QByteArray>(task, completion, reply->body, std::nullopt);
                    });
    return DriveTask(task);
}

DriveTask GoogleDriveService::addPermission(const QString& fileId, const QString& accessToken, const QString& role,
                                            const QString& type, const QString& emailAddress, Completion<bool> completion) {
    auto task = newTask(completion);
    if (!isValidId(fileId))
        return finishNow<bool>(task, completion, false, DriveError::api(QStringLiteral("잘못된 Drive ID")));
    if (!isAcceptableEndpoint(endpoints().api))
        return finishNow<bool>(task, completion, false, DriveError::api(QStringLiteral("잘못된 permissions URL")));
    const QUrl url = apiURL(QStringLiteral("/drive/v3/files/") + fileId + QStringLiteral("/permissions"));
    QJsonObject permission{{QStringLiteral("role"), role}, {QStringLiteral("type"), type}};
    if (!emailAddress.isEmpty()) permission.insert(QStringLiteral("emailAddress"), emailAddress);
    const QByteArray body = json(permission);
    DriveHttp::call(
        jsonRequest("POST", url, body),
        accessToken, task, [task, completion](std::optional<Reply> reply) {
            if (!reply) return;
            if (!reply->isHTTP())
                report<bool>(task, completion, false, networkError(*reply));
            else if (reply->is2xx())
                report<bool>(task, completion, true, std::nullopt);
            else
                report<bool>(task, completion, false,
                             DriveError::api(QStringLiteral("공유 권한 설정 실패 (%1)").arg(reply->status), reply->status));
        });
    return DriveTask(task);
}

namespace {

// Trashing and deleting: one request on the file (a JSON body when given); a file already gone
// counts as removed.
DriveTask removeFile(const QString& fileId, const QString& accessToken,
                     const GoogleDriveService::Completion<bool>& completion, QByteArray method, QByteArray jsonBody = {}) {
    auto task = newTask(completion);
    if (!GoogleDriveService::isValidId(fileId))
        return finishNow<bool>(task, completion, false, DriveError::api(QStringLiteral("잘못된 Drive ID")));
    if (!GoogleDriveService::isAcceptableEndpoint(GoogleDriveService::endpoints().api))
        return finishNow<bool>(task, completion, false, DriveError::api(QStringLiteral("잘못된 API URL")));
    const QUrl url = apiURL(QStringLiteral("/drive/v3/files/") + fileId);
    std::function<Request(const QString&)> request = [url, method](const QString& token) {
        return authorized(token, method, url);
    };
    if (!jsonBody.isEmpty()) request = jsonRequest(method, url, std::move(jsonBody));
    DriveHttp::call(std::move(request), accessToken, task, [task, completion](std::optional<Reply> reply) {
        if (!reply) return;
        if (!reply->isHTTP())
            report<bool>(task, completion, false, networkError(*reply));
        else if (reply->is2xx() || reply->status == 404)
            report<bool>(task, completion, true, std::nullopt);
        else
            report<bool>(task, completion, false,
                         DriveError::api(QStringLiteral("삭제 실패 (%1)").arg(reply->status), reply->status));
    });
    return DriveTask(task);
}

}  // namespace

DriveTask GoogleDriveService::trashFile(const QString& fileId, const QString& accessToken, Completion<bool> completion) {
    return removeFile(fileId, accessToken, completion, "PATCH", R"({"trashed":true})");
}

QString GoogleDriveService::folderWebURL(const QString& folderId) {
    return endpoints().web.toString(QUrl::StripTrailingSlash) + QStringLiteral("/drive/folders/") + folderId;
}

DriveTask GoogleDriveService::deleteFile(const QString& fileId, const QString& accessToken, Completion<bool> completion) {
    return removeFile(fileId, accessToken, completion, "DELETE");
}

DriveTask GoogleDriveService::downloadFile(const QString& fileId, const QString& accessToken, qint64 maxBytes,
                                           Completion<QString> completion) {
    auto task = newTask(completion);
    if (!isValidId(fileId))
        return finishNow<QString>(task, completion, std::nullopt, DriveError::api(QStringLiteral("잘못된 Drive ID")));
    if (!isAcceptableEndpoint(endpoints().api))
        return finishNow<QString>(task, completion, std::nullopt, DriveError::api(QStringLiteral("잘못된 API URL")));
    const QString dir = AppPaths::privateTempDir();
    if (dir.isEmpty())
        return finishNow<QString>(task, completion, std::nullopt, DriveError::api(QStringLiteral("임시 폴더를 만들 수 없습니다")));
    const QString target = dir + QStringLiteral("/drive-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                           QStringLiteral(".download");
    const QUrl url = apiURL(QStringLiteral("/drive/v3/files/") + fileId, {{QStringLiteral("alt"), QStringLiteral("media")}});
    DriveHttp::call(
        [url, target, maxBytes](const QString& token) {
            Request r = authorized(token, "GET", url);
            r.saveTo = target;
            r.maxReplyBytes = maxBytes;
            return r;
        },
        accessToken, task, [task, completion, target](std::optional<Reply> reply) {
            if (!reply) {
                QFile::remove(target);
                return;
            }
            if (reply->tooLarge)
                report<QString>(task, completion, std::nullopt, DriveError::api(QStringLiteral("파일이 너무 큽니다")));
            else if (!reply->isHTTP())
                report<QString>(task, completion, std::nullopt, networkError(*reply));
            else if (!reply->is2xx() || !QFileInfo::exists(target))
                report<QString>(task, completion, std::nullopt,
                                DriveError::api(QStringLiteral("다운로드 실패 (%1)").arg(reply->status), reply->status));
            else if (!report<QString>(task, completion, target, std::nullopt))
                QFile::remove(target);
        });
    return DriveTask(task);
}
