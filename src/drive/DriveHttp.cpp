#include "drive/DriveHttp.h"

#include "platform/NetworkErrorText.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <mutex>

namespace DriveHttp {

namespace {

// A part of a file as an upload body, read as the request goes out.
class FileSection final : public QIODevice {
public:
    FileSection(const QString& path, qint64 offset, qint64 length) : file_(path), offset_(offset), length_(length) {}
    bool openSection() {
        if (!file_.open(QIODevice::ReadOnly) || !file_.seek(offset_)) return false;
        return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return length_; }
    bool seek(qint64 pos) override {
        if (pos < 0 || pos > length_ || !file_.seek(offset_ + pos)) return false;
        return QIODevice::seek(pos);
    }
    bool atEnd() const override { return pos() >= length_; }

protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 left = length_ - pos();
        if (left <= 0) return 0;
        return file_.read(data, std::min(max, left));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QFile file_;
    qint64 offset_;
    qint64 length_;
};

// The body of a create: it can be read once only, so the network stack cannot send the request a
// second time on its own.
class OnceBody final : public QIODevice {
public:
    explicit OnceBody(const QByteArray& data) : data_(data) {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return data_.size() - offset_ + QIODevice::bytesAvailable(); }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    bool atEnd() const override { return offset_ >= data_.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* out, qint64 max) override {
        const qint64 n = std::min<qint64>(max, data_.size() - offset_);
        std::memcpy(out, data_.constData() + offset_, size_t(n));
        offset_ += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray data_;
    qint64 offset_ = 0;
};

class Network {
public:
    Network() {
        thread_.setObjectName(QStringLiteral("com.korvanel.drive"));
        context_.moveToThread(&thread_);
        thread_.start();
    }
    ~Network() { shutdown(); }

    void shutdown() {
        if (!thread_.isRunning()) return;
        QMetaObject::invokeMethod(&context_, [this] {
            for (auto& list : inflight_)
                for (const QPointer<QNetworkReply>& r : list)
                    if (r) r->abort();
            delete nam_;
            nam_ = nullptr;
        }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }

    QObject* context() { return &context_; }
    QNetworkAccessManager* nam() {
        if (!nam_) {
            nam_ = new QNetworkAccessManager;
            nam_->setAutoDeleteReplies(false);
        }
        return nam_;
    }
    QHash<DriveTask::State*, QList<QPointer<QNetworkReply>>>& inflight() { return inflight_; }

private:
    QThread thread_;
    QObject context_;
    QNetworkAccessManager* nam_ = nullptr;  // lives on thread_
    QHash<DriveTask::State*, QList<QPointer<QNetworkReply>>> inflight_;
};

Network& network() {
    static Network* instance = [] {
        auto* n = new Network;
        // Stopped while the application object still exists; the thread never outlives it.
        qAddPostRoutine([] { network().shutdown(); });
        return n;
    }();
    return *instance;
}

std::atomic<int> baseDelayMs{1000};
std::mutex refresherMutex;
Refresher refresher;

void abortInflight(DriveTask::State* task) {
    const auto list = network().inflight().take(task);
    for (const QPointer<QNetworkReply>& r : list)
        if (r) r->abort();
}

bool cancelRequested(const std::shared_ptr<DriveTask::State>& task) {
    if (!task) return false;
    std::lock_guard lock(task->mutex);
    return task->cancelRequested;
}

}  // namespace

void post(std::function<void()> fn) { QMetaObject::invokeMethod(network().context(), std::move(fn)); }

void postAfter(int ms, std::function<void()> fn) {
    post([ms, fn = std::move(fn)] { QTimer::singleShot(ms, network().context(), fn); });
}

bool finish(const std::shared_ptr<DriveTask::State>& task) {
    if (!task) return true;
    std::lock_guard lock(task->mutex);
    if (task->finished) return false;
    task->finished = true;
    task->onCancel = nullptr;
    return true;
}

QByteArray bearer(const QString& token) { return "Bearer " + token.toUtf8(); }

void send(const Request& request, const std::shared_ptr<DriveTask::State>& task, std::function<void(Reply)> done) {
    post([request, task, done = std::move(done)] {
        if (cancelRequested(task)) {
            Reply r;
            r.aborted = true;
            done(r);
            return;
        }
        QNetworkRequest req(request.url);
        req.setTransferTimeout(request.timeoutMs);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        for (const auto& h : request.headers) req.setRawHeader(h.first, h.second);

        QIODevice* bodyDevice = nullptr;
        if (!request.bodyFile.isEmpty()) {
            auto* section = new FileSection(request.bodyFile, request.bodyOffset, request.bodyLength);
            if (!section->openSection()) {
                delete section;
                Reply r;
                r.networkError = QNetworkReply::UnknownContentError;
                r.errorString = QStringLiteral("올릴 파일을 읽을 수 없습니다");
                done(r);
                return;
            }
            req.setHeader(QNetworkRequest::ContentLengthHeader, request.bodyLength);
            bodyDevice = section;
        } else if (request.sendOnce) {
            auto* once = new OnceBody(request.body);
            once->open(QIODevice::ReadOnly);
            req.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
            req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            bodyDevice = once;
        }
        QNetworkAccessManager* nam = network().nam();
        QNetworkReply* reply = nullptr;
        if (bodyDevice)
            reply = nam->sendCustomRequest(req, request.method, bodyDevice);
        else if (request.body.isEmpty() && (request.method == "GET" || request.method == "DELETE"))
            reply = nam->sendCustomRequest(req, request.method);
        else
            reply = nam->sendCustomRequest(req, request.method, request.body);
        if (bodyDevice) bodyDevice->setParent(reply);
        if (task) network().inflight()[task.get()].append(reply);

        auto buffer = std::make_shared<QByteArray>();
        auto sink = std::make_shared<std::unique_ptr<QFile>>();
        auto tooLarge = std::make_shared<bool>(false);
        if (!request.saveTo.isEmpty()) {
            auto file = std::make_unique<QFile>(request.saveTo);
            // A fresh file only: never write through a name someone else made.
            if (file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                *sink = std::move(file);
            }
        }
        const qint64 cap = request.maxReplyBytes;
        const bool wantsFile = !request.saveTo.isEmpty();
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, buffer, sink, tooLarge, cap, wantsFile] {
            const QByteArray chunk = reply->readAll();
            const qint64 have = (*sink ? (*sink)->size() : buffer->size()) + chunk.size();
            if (have > cap || (wantsFile && !*sink)) {
                *tooLarge = have > cap;
                reply->abort();
                return;
            }
            if (*sink)
                (*sink)->write(chunk);
            else
                buffer->append(chunk);
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, buffer, sink, tooLarge, task, done] {
            if (task) {
                auto& map = network().inflight();
                auto it = map.find(task.get());
                if (it != map.end()) {
                    it->removeAll(QPointer<QNetworkReply>(reply));
                    if (it->isEmpty()) map.erase(it);
                }
            }
            Reply r;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            r.status = status.isValid() ? status.toInt() : 0;
            if (!*tooLarge) {
                const QByteArray rest = reply->readAll();
                if (*sink)
                    (*sink)->write(rest);
                else
                    buffer->append(rest);
            }
            r.body = *buffer;
            for (const auto& pair : reply->rawHeaderPairs()) r.headers.insert(pair.first.toLower(), pair.second);
            r.tooLarge = *tooLarge;
            // Only the task's own cancel is an abort. Qt also ends a request with "cancelled" when its
            // transfer timeout fires or when it drops a request queued on a connection the server
            // closed: that is a failed try, to be retried or reported, never silence.
            if (reply->error() == QNetworkReply::OperationCanceledError) r.aborted = !*tooLarge && cancelRequested(task);
            if (r.status == 0) {
                r.networkError = reply->error() == QNetworkReply::NoError ? QNetworkReply::UnknownNetworkError
                                                                          : int(reply->error());
                r.errorString = NetworkErrorText::of(reply->error());
            }
            if (*sink) {
                (*sink)->close();
                if (r.tooLarge || !r.is2xx()) (*sink)->remove();
            }
            reply->deleteLater();
            done(r);
        });
    });
}

void setBaseDelayMsForTesting(int ms) { baseDelayMs = ms; }

int backoffMs(int attempt, const Reply& previous) {
    bool ok = false;
    const int retryAfter = previous.header("retry-after").trimmed().toInt(&ok);
    if (ok && retryAfter >= 0) return std::min(retryAfter, 60) * 1000;
    const int base = baseDelayMs.load();
    const int exp = base * (1 << std::min(attempt - 1, 5));
    return exp + int(QRandomGenerator::global()->bounded(quint32(std::max(1, base))));
}

bool isRetryable(const Reply& reply) {
    if (reply.aborted || reply.tooLarge) return false;
    if (!reply.isHTTP()) return true;
    if (reply.status >= 500 || reply.status == 429) return true;
    if (reply.status == 403)
        return reply.body.contains("rateLimitExceeded") || reply.body.contains("userRateLimitExceeded");
    return false;
}

void setRefresher(Refresher r) {
    std::lock_guard lock(refresherMutex);
    refresher = std::move(r);
}

namespace {

struct CallState {
    std::function<Request(const QString&)> build;
    QString token;
    std::shared_ptr<DriveTask::State> task;
    std::function<void(std::optional<Reply>)> done;
    Recovery recover;
    int attempt = 0;
    bool refreshed = false;
    // A try of a create went unanswered or failed on the server: it may have been carried out.
    bool unsure = false;
    Reply lastFailure;
};

void attempt(const std::shared_ptr<CallState>& call);

// Asks whether an unanswered create was carried out, then goes on by what it found. `last`: the
// tries are spent; nothing is sent again.
void lookUp(const std::shared_ptr<CallState>& call, bool last) {
    call->recover(call->token, call->task, [call, last](std::optional<Reply> found) {
        post([call, last, found] {
            if (cancelRequested(call->task) || (found && found->aborted)) {
                call->done(std::nullopt);
                return;
            }
            if (found && found->is2xx()) {
                call->done(*found);
                return;
            }
            if (!found) call->unsure = false;  // surely not there: safe to send again
            if (last) {
                call->done(call->lastFailure);
                return;
            }
            if (!found) {
                attempt(call);
                return;
            }
            // The look-up itself failed: a failed try like any other.
            if (++call->attempt < maxTries) {
                postAfter(backoffMs(call->attempt, *found), [call] { attempt(call); });
                return;
            }
            call->done(call->lastFailure);
        });
    });
}

void attempt(const std::shared_ptr<CallState>& call) {
    if (cancelRequested(call->task)) {
        call->done(std::nullopt);
        return;
    }
    if (call->unsure && call->recover) {
        lookUp(call, false);
        return;
    }
    send(call->build(call->token), call->task, [call](Reply reply) {
        if (reply.aborted || cancelRequested(call->task)) {
            call->done(std::nullopt);
            return;
        }
        if (reply.status == 401 && !call->refreshed) {
            call->refreshed = true;
            Refresher r;
            {
                std::lock_guard lock(refresherMutex);
                r = refresher;
            }
            if (r) {
                r([call, reply](std::optional<QString> token) {
                    post([call, reply, token] {
                        if (!token) {
                            call->done(reply);
                            return;
                        }
                        call->token = *token;
                        attempt(call);
                    });
                });
                return;
            }
        }
        if (isRetryable(reply)) {
            // A refusal (429, a rate limit) was never carried out; silence or a server error may have been.
            if (call->recover && (!reply.isHTTP() || reply.status >= 500)) call->unsure = true;
            call->lastFailure = reply;
            if (++call->attempt < maxTries) {
                postAfter(backoffMs(call->attempt, reply), [call] { attempt(call); });
                return;
            }
            if (call->unsure && call->recover) {
                lookUp(call, true);
                return;
            }
        }
        call->done(reply);
    });
}

}  // namespace

void call(std::function<Request(const QString& token)> build, const QString& token,
          const std::shared_ptr<DriveTask::State>& task, std::function<void(std::optional<Reply>)> done,
          Recovery recover) {
    auto state = std::make_shared<CallState>();
    state->build = std::move(build);
    state->token = token;
    state->task = task;
    state->done = std::move(done);
    state->recover = std::move(recover);
    post([state] { attempt(state); });
}

// Used by the cancel path of every operation.
void abortRequests(const std::shared_ptr<DriveTask::State>& task) {
    post([task] { abortInflight(task.get()); });
}

}  // namespace DriveHttp
