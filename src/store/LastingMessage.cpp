#include "store/LastingMessage.h"

#include "store/PhotoStore.h"

namespace LastingMessage {
namespace {

// Lives with the store; brings the kept message back whenever the banner goes while it stands.
class Keeper : public QObject {
public:
    explicit Keeper(PhotoStore& store) : QObject(&store), store_(store) {
        setObjectName(QStringLiteral("lastingMessageKeeper"));
        connect(&store_, &PhotoStore::sheetsChanged, this, [this] {
            if (!putting_ && !message.isEmpty() && !store_.showToast()) put();
        });
    }
    // The store announces each write at once: the banner's own answers must not come back here.
    void put() {
        putting_ = true;
        store_.toastMessage = message;
        store_.showToast = true;
        putting_ = false;
    }
    QString message;

private:
    PhotoStore& store_;
    bool putting_ = false;
};

Keeper* keeperOf(PhotoStore& store, bool create) {
    auto* keeper = store.findChild<Keeper*>(QStringLiteral("lastingMessageKeeper"), Qt::FindDirectChildrenOnly);
    if (!keeper && create) keeper = new Keeper(store);
    return keeper;
}

}  // namespace

void show(PhotoStore& store, const QString& message) {
    Keeper* keeper = keeperOf(store, true);
    keeper->message = message;
    keeper->put();
}

void dismiss(PhotoStore& store) {
    if (Keeper* keeper = keeperOf(store, false)) keeper->message.clear();
    store.showToast = false;
}

bool isShown(PhotoStore& store) {
    const Keeper* keeper = keeperOf(store, false);
    return keeper && !keeper->message.isEmpty() && store.showToast() && store.toastMessage() == keeper->message;
}

}  // namespace LastingMessage
