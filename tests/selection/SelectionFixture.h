#pragma once

// A store on its own settings file and a manual clock, for the selection tests.

#include "platform/UserDefaults.h"
#include "selection/CullingUndo.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

class SelectionFixture {
public:
    SelectionFixture() : scoped_(clock) {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        services.defaults = defaults.get();
        services.performanceTier = [] { return 1; };
        services.undo = [this] { CullingUndo::undo(*store); };
        QDir().mkpath(folderPath());
    }
    ~SelectionFixture() {
        store.reset();
        QCoreApplication::processEvents();
    }

    PhotoStore& make() {
        store = std::make_unique<PhotoStore>(services);
        return *store;
    }
    static void drain() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    QString folderPath(const QString& sub = QStringLiteral("shoot")) const { return dir.filePath(sub); }

    PhotoItem photo(const QString& name, int rating = 0, const QString& sub = QStringLiteral("shoot")) const {
        PhotoItem p;
        p.jpgURL = folderPath(sub) + QLatin1Char('/') + name;
        p.rating = rating;
        return p;
    }
    PhotoItem folderRow(const QString& name) const {
        PhotoItem p;
        p.jpgURL = folderPath() + QLatin1Char('/') + name;
        p.isFolder = true;
        return p;
    }
    PhotoItem parentRow() const {
        PhotoItem p;
        p.jpgURL = dir.path();
        p.isFolder = true;
        p.isParentFolder = true;
        return p;
    }

    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<UserDefaults> defaults;
    StoreServices services;
    std::unique_ptr<PhotoStore> store;

private:
    ScopedClock scoped_;
};
