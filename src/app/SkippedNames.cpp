#include "app/SkippedNames.h"

#include "folders/FolderScan.h"
#include "platform/NotificationCenter.h"
#include "store/PhotoStore.h"

SkippedNames& SkippedNames::of(PhotoStore& store) {
    if (auto* names = store.findChild<SkippedNames*>(QString(), Qt::FindDirectChildrenOnly)) return *names;
    return *new SkippedNames(store);
}

SkippedNames::SkippedNames(PhotoStore& store) : QObject(&store) {
    NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(FileMatchingService::skippedUnreadableNamesNotification), Delivery::MainThread,
        [this](const Notification& n) {
            const QString folder = n.object.toString();
            const int count = n.userInfo.value(QStringLiteral("count")).toInt();
            const int previous = byFolder_.value(folder);
            byFolder_.insert(folder, count);
            emit scanned(folder, count, previous);
        },
        this);
}

int SkippedNames::under(const QString& folder) const {
    int sum = 0;
    for (auto it = byFolder_.cbegin(); it != byFolder_.cend(); ++it)
        if (it.key() == folder || it.key().startsWith(folder + QLatin1Char('/'))) sum += it.value();
    return sum;
}
