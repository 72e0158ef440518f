#pragma once

#include "drive/DriveError.h"
#include "drive/DriveTask.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// The HTTP transport of the Drive client: one network thread with its own QNetworkAccessManager,
// so requests run and answer there whatever thread started them. Internal to the drive area.
namespace DriveHttp {

struct Request {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Streamed from disk instead of `body` when set: bodyLength bytes from bodyOffset.
    QString bodyFile;
    qint64 bodyOffset = 0;
    qint64 bodyLength = 0;
    int timeoutMs = 60000;              // without progress
    qint64 maxReplyBytes = 8 << 20;     // longer replies fail as too large
    QString saveTo;                     // the reply body goes into this (new) file instead
    // A create: sent once per try. The network stack must not send it again by itself when the
    // connection closes before the answer (Drive may have carried it out); the caller decides.
    bool sendOnce = false;
};

struct Reply {
    int status = 0;                     // 0: no HTTP answer
    QByteArray body;
    QHash<QByteArray, QByteArray> headers;  // lower-case names
    int networkError = 0;
    QString errorString;
    bool tooLarge = false;
    bool aborted = false;

    bool isHTTP() const { return status > 0; }
    bool is2xx() const { return status >= 200 && status < 300; }
    QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
};

// Runs fn on the network thread.
void post(std::function<void()> fn);
// Runs fn on the network thread after ms.
void postAfter(int ms, std::function<void()> fn);

// One request, no retries. `done` runs once on the network thread; a cancel of the task aborts
// the request (done then gets an aborted reply).
void send(const Request& request, const std::shared_ptr<DriveTask::State>& task, std::function<void(Reply)> done);

// Waits before try n (0-based, n >= 1): Retry-After when the reply gives one, else exponential
// with jitter from the base delay.
int backoffMs(int attempt, const Reply& previous);
void setBaseDelayMsForTesting(int ms);
// Replies worth another try: no answer, 5xx, 429, and 403 for a rate limit.
bool isRetryable(const Reply& reply);
inline constexpr int maxTries = 5;

// A request built for a bearer token and sent with the retry rules: retryable replies are tried
// again (maxTries in all); a 401 refreshes the token once and repeats once. `done` gets the final
// reply on the network thread, or nothing when the task was cancelled (the caller reports that).
using Refresher = std::function<void(std::function<void(std::optional<QString> token)>)>;
// A request that creates something is not simply sent again when a try may have been carried out
// without its answer arriving (no answer, a server error): `recover` first asks Drive whether the
// thing exists, and calls `answer` with nothing when it surely does not (the request goes again),
// a 2xx reply standing for the create's own when it does, or the look-up's failed reply (counted
// as a failed try). When the tries run out while unsure, it asks once more before giving up.
using Recovery = std::function<void(const QString& token, const std::shared_ptr<DriveTask::State>& task,
                                    std::function<void(std::optional<Reply> answer)> answer)>;
void call(std::function<Request(const QString& token)> build, const QString& token,
          const std::shared_ptr<DriveTask::State>& task, std::function<void(std::optional<Reply>)> done,
          Recovery recover = {});
// What renews an expired token (the sign-in side installs it).
void setRefresher(Refresher refresher);

// Marks the task finished; true only the first time (the one who may run the completion).
bool finish(const std::shared_ptr<DriveTask::State>& task);

// "Bearer <token>"
QByteArray bearer(const QString& token);

}  // namespace DriveHttp

namespace DriveHttp {
// Aborts the task's requests in flight (any thread).
void abortRequests(const std::shared_ptr<DriveTask::State>& task);
}
