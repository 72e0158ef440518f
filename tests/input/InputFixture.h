#pragma once

// A store on its own settings and a manual clock, filled with a parent row, a folder row and
// photos A.JPG, B.JPG ... in name order.

#include "input/KeyboardMap.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "selection/CullingUndo.h"

#include <memory>

class InputFixture {
public:
    InputFixture() : scoped_(clock) {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        services.defaults = defaults.get();
        services.performanceTier = [] { return 1; };
        services.saveRatings = [this] { ++saves; };
        services.undo = [this] { CullingUndo::undo(*store); };
        QDir().mkpath(folder());
        NavigationTiming::shared().resetForTesting();
        NavigationTiming::shared().flushCaches = [] {};
        store = std::make_unique<PhotoStore>(services);
        store->sortMode = SortMode::nameAsc;
        store->folderURL = folder();
    }
    ~InputFixture() {
        NavigationTiming::shared().flushCaches = nullptr;
        store.reset();
        QCoreApplication::processEvents();
    }

    QString folder() const { return dir.filePath(QStringLiteral("shoot")); }

    // Returns the photo ids; `folderID` is the folder row's.
    QList<QUuid> load(const QList<int>& ratings, bool videoLast = false) {
        PhotoItem parent;
        parent.jpgURL = dir.path();
        parent.isFolder = parent.isParentFolder = true;
        PhotoItem sub;
        sub.jpgURL = folder() + QStringLiteral("/sub");
        sub.isFolder = true;
        QList<PhotoItem> list{parent, sub};
        parentID = parent.id;
        folderID = sub.id;
        QList<QUuid> ids;
        for (int i = 0; i < ratings.size(); ++i) {
            PhotoItem p;
            const bool video = videoLast && i == ratings.size() - 1;
            p.jpgURL = folder() + QLatin1Char('/') + QChar('A' + i) + (video ? QStringLiteral(".MP4") : QStringLiteral(".JPG"));
            p.rating = ratings[i];
            list << p;
            ids << p.id;
        }
        store->photos = list;
        return ids;
    }
    void select(const QSet<QUuid>& ids, std::optional<QUuid> focus) {
        store->selectedPhotoIDs = ids;
        store->selectedPhotoID = focus;
    }
    const PhotoItem& at(const QUuid& id) const { return store->photos->at(*store->idx(id)); }

    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<UserDefaults> defaults;
    StoreServices services;
    std::unique_ptr<PhotoStore> store;
    QUuid parentID;
    QUuid folderID;
    int saves = 0;

private:
    ScopedClock scoped_;
};
