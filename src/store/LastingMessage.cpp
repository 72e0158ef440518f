#include "store/LastingMessage.h"

#include "store/PhotoStore.h"
#include "store/TextCompare.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace LastingMessage {
namespace {

// Lives with the store; brings the kept message back whenever the banner goes while it stands,
// and lets a message about one folder's files go when another folder opens.
class Keeper : public QObject {
public:
    explicit Keeper(PhotoStore& store) : QObject(&store), store_(store) {
        setObjectName(QStringLiteral("lastingMessageKeeper"));
        connect(&store_, &PhotoStore::sheetsChanged, this, [this] {
            if (!putting_ && !message.isEmpty() && !store_.showToast()) put();
        });
        connect(&store_, &PhotoStore::listChanged, this, [this] {
            if (message.isEmpty() || !shownIn) return;
            const std::optional<QString> open = store_.folderURL.get();
            if (open == *shownIn) return;
            // Into the folder the message is about (a paste that opens its target): still true there.
            if (open && !about.isEmpty() && QDir::cleanPath(*open) == about) shownIn = open;
            else drop();
        });
    }
    // The store announces each write at once: the banner's own answers must not come back here.
    void put() {
        putting_ = true;
        store_.toastMessage = message;
        store_.showToast = true;
        putting_ = false;
    }
    void drop() {
        const bool onScreen = store_.showToast() && store_.toastMessage() == message;
        message.clear();
        about.clear();
        shownIn.reset();
        if (onScreen) store_.showToast = false;
    }
    QString message;
    // For a message about a folder's files: that folder, and the open folder it is shown in
    // (unset for other messages).
    QString about;
    std::optional<std::optional<QString>> shownIn;

private:
    PhotoStore& store_;
    bool putting_ = false;
};

Keeper* keeperOf(PhotoStore& store, bool create) {
    auto* keeper = store.findChild<Keeper*>(QStringLiteral("lastingMessageKeeper"), Qt::FindDirectChildrenOnly);
    if (!keeper && create) keeper = new Keeper(store);
    return keeper;
}

// Whether files of `folder` are among those the list shows.
bool listShows(const PhotoStore& store, const QString& folder) {
    const std::optional<QString> open = store.folderURL.get();
    if (!open) return false;
    const QString list = QDir::cleanPath(*open);
    return folder == list || (store.isRecursiveMode.get() && TextCompare::isInsideFolder(folder, list));
}

}  // namespace

void show(PhotoStore& store, const QString& message) {
    Keeper* keeper = keeperOf(store, true);
    keeper->message = message;
    keeper->about.clear();
    keeper->shownIn.reset();
    keeper->put();
}

void showAbout(PhotoStore& store, const QString& folder, const QString& message) {
    Keeper* keeper = keeperOf(store, true);
    const QString clean = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    const bool here = clean.isEmpty() || listShows(store, clean);
    keeper->message = here ? message : QStringLiteral("'%1' 폴더: ").arg(TextCompare::lastComponent(clean)) + message;
    keeper->about = clean;
    keeper->shownIn = store.folderURL.get();
    keeper->put();
}

QString folderOf(const QStringList& files) {
    return files.isEmpty() ? QString() : QFileInfo(QDir::cleanPath(files.first())).absolutePath();
}

void dismiss(PhotoStore& store) {
    if (Keeper* keeper = keeperOf(store, false)) {
        keeper->message.clear();
        keeper->about.clear();
        keeper->shownIn.reset();
    }
    store.showToast = false;
}

bool isShown(PhotoStore& store) {
    const Keeper* keeper = keeperOf(store, false);
    return keeper && !keeper->message.isEmpty() && store.showToast() && store.toastMessage() == keeper->message;
}

}  // namespace LastingMessage
