#pragma once

#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// A store on its own settings file and a manual clock; no window, no other area.
class StoreFixture {
public:
    StoreFixture() : scoped_(clock) {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.json")));
        services.defaults = defaults.get();
        services.performanceTier = [] { return 1; };
    }
    ~StoreFixture() {
        store.reset();
        QCoreApplication::processEvents();
    }

    PhotoStore& make() {
        store = std::make_unique<PhotoStore>(services);
        return *store;
    }
    // Runs what was queued on the main queue without a delay.
    static void drain() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    ManualClock clock;
    std::unique_ptr<UserDefaults> defaults;
    StoreServices services;
    std::unique_ptr<PhotoStore> store;

private:
    ScopedClock scoped_;
};

inline PhotoItem photo(const QString& name, int rating = 0) {
    PhotoItem p;
    p.jpgURL = QStringLiteral("/shoot/") + name;
    p.rating = rating;
    p.fileModDate = QDateTime::fromMSecsSinceEpoch(1700000000000LL, Qt::UTC);
    return p;
}

inline PhotoItem folder(const QString& name) {
    PhotoItem p;
    p.jpgURL = QStringLiteral("/shoot/") + name;
    p.isFolder = true;
    return p;
}

inline PhotoItem parentEntry() {
    PhotoItem p;
    p.jpgURL = QStringLiteral("/");
    p.isFolder = true;
    p.isParentFolder = true;
    return p;
}

inline QStringList names(const QList<PhotoItem>& list) {
    QStringList out;
    for (const PhotoItem& p : list) out << p.jpgURL.section(QLatin1Char('/'), -1);
    return out;
}
