#pragma once

#include "selection/CullingUndo.h"
#include "store/StoreFixture.h"

#include <QDir>

// A store fixture for the selection tests: undo goes through the culling undo, and a shoot folder
// exists on disk.
class SelectionFixture : public StoreFixture {
public:
    SelectionFixture() {
        services.undo = [this] { CullingUndo::undo(*store); };
        QDir().mkpath(folderPath());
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
};
