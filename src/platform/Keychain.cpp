#include "platform/Keychain.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusReply>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPair>
#include <QThread>
#include <QtDebug>

#include <chrono>
#include <future>

namespace {

// Whether a Secret Service answers (or can be started) on the session bus.
bool secretServiceReachable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (bus.interface()->isServiceRegistered(name))
        return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

// Why a running Secret Service could not serve: its default keyring is missing or locked; other
// when neither shows. Asked with short waits: the caller waits for the answer.
Keychain::Failure whyServiceRefused() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString name = QStringLiteral("org.freedesktop.secrets");
    const auto ask = [&bus](QDBusMessage message) { return bus.call(message, QDBus::Block, 5000); };
    QDBusMessage readAlias = QDBusMessage::createMethodCall(name, QStringLiteral("/org/freedesktop/secrets"),
                                                            QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    readAlias << QStringLiteral("default");
    const QDBusReply<QDBusObjectPath> alias = ask(readAlias);
    if (!alias.isValid()) return Keychain::Failure::other;
    const QString collection = alias.value().path();
    if (collection.isEmpty() || collection == QLatin1String("/")) return Keychain::Failure::noKeyring;
    QDBusMessage get = QDBusMessage::createMethodCall(name, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusReply<QDBusVariant> locked = ask(get);
    if (locked.isValid() && locked.value().variant().toBool()) return Keychain::Failure::locked;
    return Keychain::Failure::other;
}

// QtKeychain answers through signals: its jobs run on one thread with an event loop of its own,
// and callers wait for the answer, whatever thread they are on.
class SystemBackend final : public Keychain::Backend {
public:
    ~SystemBackend() override {
        if (thread_) {
            thread_->quit();
            thread_->wait();
            delete context_;
        }
    }

    Keychain::Result read(const QString& service, const QString& account) override {
        return run(Op::read, service, account, {});
    }
    Keychain::Result write(const QString& service, const QString& account, const QString& secret) override {
        return run(Op::write, service, account, secret);
    }
    Keychain::Result remove(const QString& service, const QString& account) override {
        return run(Op::remove, service, account, {});
    }

private:
    enum class Op { read, write, remove };

    QObject* context() {
        std::call_once(started_, [this] {
            thread_ = std::make_unique<QThread>();
            thread_->setObjectName(QStringLiteral("com.korvanel.keychain"));
            context_ = new QObject;
            context_->moveToThread(thread_.get());
            thread_->start();
        });
        return context_;
    }

    Keychain::Result run(Op op, const QString& service, const QString& account, const QString& secret) {
        auto promise = std::make_shared<std::promise<Keychain::Result>>();
        std::future<Keychain::Result> answer = promise->get_future();
        QObject* ctx = context();
        QMetaObject::invokeMethod(ctx, [=] {
            QKeychain::Job* job = nullptr;
            if (op == Op::read) {
                job = new QKeychain::ReadPasswordJob(service);
            } else if (op == Op::write) {
                auto* w = new QKeychain::WritePasswordJob(service);
                w->setTextData(secret);
                job = w;
            } else {
                job = new QKeychain::DeletePasswordJob(service);
            }
            job->setAutoDelete(true);
            job->setInsecureFallback(false);
            job->setKey(account);
            QObject::connect(job, &QKeychain::Job::finished, job, [op, promise](QKeychain::Job* j) {
                Keychain::Result r;
                if (j->error() == QKeychain::NoError) {
                    r.status = Keychain::Status::ok;
                    if (op == Op::read) r.secret = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
                } else if (j->error() == QKeychain::EntryNotFound) {
                    r.status = op == Op::remove ? Keychain::Status::ok : Keychain::Status::notFound;
                } else {
                    r.status = Keychain::Status::failed;
                    const QKeychain::Error code = j->error();
                    qWarning().noquote() << "[Keychain] failed:" << int(code) << j->errorString();
                    // The service's own state tells the cause best: a keyring missing or locked.
                    const Keychain::Failure why = code == QKeychain::NoBackendAvailable || !secretServiceReachable()
                                                      ? Keychain::Failure::noService
                                                      : whyServiceRefused();
                    if (why == Keychain::Failure::other && (code == QKeychain::AccessDenied || code == QKeychain::AccessDeniedByUser))
                        r.error = Keychain::failureText(Keychain::Failure::accessDenied);
                    else
                        r.error = Keychain::failureText(why, int(code));
                }
                promise->set_value(r);
            });
            job->start();
        });
        // A keyring that asks the user to unlock it may take a while; a dead one must not hang us.
        if (answer.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            return {Keychain::Status::failed, std::nullopt, Keychain::failureText(Keychain::Failure::noAnswer)};
        return answer.get();
    }

    std::once_flag started_;
    std::unique_ptr<QThread> thread_;
    QObject* context_ = nullptr;
};

class InMemoryBackend final : public Keychain::Backend {
public:
    Keychain::Result read(const QString& service, const QString& account) override {
        std::lock_guard lock(mutex_);
        const auto it = items_.constFind({service, account});
        if (it == items_.constEnd()) return {Keychain::Status::notFound, std::nullopt, {}};
        return {Keychain::Status::ok, *it, {}};
    }
    Keychain::Result write(const QString& service, const QString& account, const QString& secret) override {
        std::lock_guard lock(mutex_);
        items_.insert({service, account}, secret);
        return {Keychain::Status::ok, std::nullopt, {}};
    }
    Keychain::Result remove(const QString& service, const QString& account) override {
        std::lock_guard lock(mutex_);
        items_.remove({service, account});
        return {Keychain::Status::ok, std::nullopt, {}};
    }

private:
    std::mutex mutex_;
    QHash<QPair<QString, QString>, QString> items_;
};

}  // namespace

QString Keychain::failureText(Failure failure, int code) {
    switch (failure) {
    case Failure::noService:
        return QStringLiteral("실행 중인 키체인 서비스가 없습니다. gnome-keyring 같은 Secret Service 프로그램을 설치하고 "
                              "(sudo apt install gnome-keyring) 로그인 세션에서 실행한 뒤 다시 시도하세요");
    case Failure::accessDenied:
        return QStringLiteral("키체인이 접근을 허락하지 않았습니다. 키체인의 잠금을 풀거나 접근을 허용한 뒤 다시 시도하세요");
    case Failure::noAnswer:
        return QStringLiteral("키체인이 30초 동안 답하지 않았습니다. 잠금 해제 창이 열려 있는지 확인하세요");
    case Failure::noKeyring:
        return QStringLiteral("키체인 서비스는 실행 중이지만 비밀을 담을 기본 키링(로그인 키링)이 없습니다. '암호 및 키' 프로그램"
                              "(sudo apt install seahorse)에서 새 암호 키링을 만들어 기본값으로 지정한 뒤 다시 시도하세요");
    case Failure::locked:
        return QStringLiteral("키체인의 기본 키링이 잠겨 있습니다. '암호 및 키' 프로그램(seahorse)에서 키링의 잠금을 풀거나, "
                              "로그아웃했다가 다시 로그인한 뒤 다시 시도하세요");
    case Failure::other:
        break;
    }
    return QStringLiteral("키체인이 요청을 처리하지 못했습니다 (오류 %1). '암호 및 키' 프로그램(seahorse)에서 기본 키링이 있고 "
                          "잠금이 풀려 있는지 확인한 뒤 다시 시도하세요").arg(code);
}

Keychain& Keychain::shared() {
    static Keychain instance(makeSystemBackend());
    return instance;
}

std::unique_ptr<Keychain::Backend> Keychain::makeSystemBackend() { return std::make_unique<SystemBackend>(); }

std::unique_ptr<Keychain::Backend> Keychain::makeInMemoryBackendForTesting() { return std::make_unique<InMemoryBackend>(); }

Keychain::Keychain(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

void Keychain::setBackendForTesting(std::unique_ptr<Backend> backend) {
    std::lock_guard lock(mutex_);
    backend_ = std::move(backend);
}

std::shared_ptr<Keychain::Backend> Keychain::backend() const {
    std::lock_guard lock(mutex_);
    return backend_;
}

Keychain::Result Keychain::readResult(const QString& service, const QString& account) {
    const auto b = backend();
    if (!b) return {Status::failed, std::nullopt, QStringLiteral("no keychain")};
    return b->read(service, account);
}

bool Keychain::write(const QString& service, const QString& account, const QString& secret, QString* error) {
    const auto b = backend();
    const Result r = b ? b->write(service, account, secret) : Result{Status::failed, std::nullopt, QStringLiteral("no keychain")};
    if (error) *error = r.error;
    return r.status == Status::ok;
}

bool Keychain::remove(const QString& service, const QString& account, QString* error) {
    const auto b = backend();
    const Result r = b ? b->remove(service, account) : Result{Status::failed, std::nullopt, QStringLiteral("no keychain")};
    if (error) *error = r.error;
    return r.status == Status::ok;
}
