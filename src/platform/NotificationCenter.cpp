#include "platform/NotificationCenter.h"

#include "platform/WorkQueue.h"

#include <QPointer>

#include <atomic>

struct NotificationCenter::Observer {
    ObserverToken token = 0;
    QString name;
    bool filtersObject = false;
    QVariant object;
    Delivery delivery = Delivery::Direct;
    Callback callback;
    bool hasContext = false;
    QPointer<QObject> context;
    std::atomic<bool> removed{false};

    bool matches(const QString& n, const QVariant& o) const {
        return (name.isEmpty() || name == n) && (!filtersObject || object == o);
    }
    bool alive() const { return !removed.load() && (!hasContext || !context.isNull()); }
};

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter;  // outlives every static observer
    return *center;
}

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

void NotificationCenter::post(const QString& name, const QVariant& object, const QVariantMap& userInfo) {
    std::vector<std::shared_ptr<Observer>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& o : observers_)
            if (o->matches(name, object))
                matching.push_back(o);
    }
    if (matching.empty())
        return;
    const bool onMain = MainQueue::isMainThread();
    auto note = std::make_shared<const Notification>(Notification{name, object, userInfo});
    for (const auto& o : matching) {
        if (o->delivery == Delivery::Direct || onMain) {
            if (o->alive())
                o->callback(*note);
        } else {
            MainQueue::async([o, note] {
                if (o->alive())
                    o->callback(*note);
            });
        }
    }
}

ObserverToken NotificationCenter::addObserver(const QString& name, Delivery delivery, Callback callback,
                                              QObject* context) {
    return addObserver(name, QVariant(), delivery, std::move(callback), context);
}

ObserverToken NotificationCenter::addObserver(const QString& name, const QVariant& object, Delivery delivery,
                                              Callback callback, QObject* context) {
    auto o = std::make_shared<Observer>();
    o->name = name;
    o->filtersObject = object.isValid();
    o->object = object;
    o->delivery = delivery;
    o->callback = std::move(callback);
    o->hasContext = context != nullptr;
    o->context = context;
    ObserverToken token;
    {
        std::lock_guard lock(mutex_);
        token = ++nextToken_;
        o->token = token;
        observers_.push_back(o);
    }
    if (context)
        QObject::connect(context, &QObject::destroyed, [this, token] { removeObserver(token); });
    return token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
    std::lock_guard lock(mutex_);
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
        if ((*it)->token == token) {
            (*it)->removed.store(true);
            observers_.erase(it);
            return;
        }
    }
}

int NotificationCenter::observerCountForTesting() const {
    std::lock_guard lock(mutex_);
    return int(observers_.size());
}
