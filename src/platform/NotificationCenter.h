#pragma once

// Process-wide notifications by name, in place of the other platform's notification center.
//
//   auto& nc = NotificationCenter::defaultCenter();
//   auto token = nc.addObserver("SettingsChanged", Delivery::MainThread,
//                               [this](const Notification&) { reload(); }, this /* context */);
//   nc.post("Korvanel.ThumbnailCacheInserted", path);          // any thread
//   nc.removeObserver(token);
//
// Delivery::Direct calls the observer synchronously on the posting thread. Delivery::MainThread
// calls it synchronously when posted on the main thread, else queues it to the main thread (the
// poster does not wait). No lock is held while an observer runs, so observers may post, add and
// remove observers. After removeObserver() returns no new call starts; a queued main-thread call
// that has not started yet is dropped. With a context object the observer is removed when the
// context is destroyed (and a queued call is dropped when the context is gone by then).

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct Notification {
    QString name;
    QVariant object;      // optional sender-chosen value (often a file path or an id)
    QVariantMap userInfo;
};

enum class Delivery { Direct, MainThread };

using ObserverToken = quint64;  // 0 is never a valid token

class NotificationCenter {
public:
    using Callback = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();
    NotificationCenter();
    ~NotificationCenter();

    // Thread-safe.
    void post(const QString& name, const QVariant& object = {}, const QVariantMap& userInfo = {});
    void post(const Notification& n) { post(n.name, n.object, n.userInfo); }

    // An empty name observes every notification.
    ObserverToken addObserver(const QString& name, Delivery delivery, Callback callback,
                              QObject* context = nullptr);
    // Only notifications whose object equals `object` (QVariant equality).
    ObserverToken addObserver(const QString& name, const QVariant& object, Delivery delivery,
                              Callback callback, QObject* context = nullptr);
    void removeObserver(ObserverToken token);
    int observerCountForTesting() const;

private:
    struct Observer;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
    quint64 nextToken_ = 0;
};
