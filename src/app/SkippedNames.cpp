#include "app/SkippedNames.h"

#include "platform/NotificationCenter.h"
#include "store/PhotoStore.h"

SkippedNames& SkippedNames::of(PhotoStore& store) {
    if (auto* names = store.findChild<SkippedNames*>(QString(), Qt::FindDirectChildrenOnly)) return *names;
    return *new SkippedNames(store);
}

SkippedNames::SkippedNames(PhotoStore& store) : QObject(&store) {
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(FileMatchingService::skippedEntriesNotification), Delivery::MainThread,
        [this](const Notification& n) {
            const QString folder = n.object.toString();
            const auto skipped = FileMatchingService::SkippedEntries::fromMap(n.userInfo);
            const int previous = byFolder_.value(folder).total();
            byFolder_.insert(folder, skipped);
            emit scanned(folder, skipped, previous);
        },
        this);
}

FileMatchingService::SkippedEntries SkippedNames::under(const QString& folder) const {
    FileMatchingService::SkippedEntries sum;
    for (auto it = byFolder_.cbegin(); it != byFolder_.cend(); ++it)
        if (it.key() == folder || it.key().startsWith(folder + QLatin1Char('/'))) sum += it.value();
    return sum;
}
