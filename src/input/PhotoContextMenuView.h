#pragma once

#include "model/PhotoItem.h"

#include <QMenu>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>

class PhotoStore;

// The right-click menu of one photo cell. It acts on the whole selection when the clicked photo
// belongs to it, else on the clicked photo; copy and cut always take the store's selection.
class PhotoContextMenuView : public QMenu {
public:
    // Work owned by other areas; an unset hook leaves its item out.
    struct Hooks {
        std::function<void(const PhotoItem&)> findSimilar;          // shown only when set
        std::function<void(PhotoStore&)> paste;
        std::function<std::optional<QString>()> askFolderName;       // "새 폴더로 이동"
        std::function<void(const QStringList& files, const QString& dest)> moveToFolder;
        std::function<void(const QSet<QUuid>&)> toggleGSelect;
        std::function<void(const QSet<QUuid>&, int degreesCW)> rotate;
        std::function<void(const QString& file)> reveal;
        std::function<void(const QString& file)> openWith;
        std::function<void(const QSet<QUuid>&)> moveToTrash;
    };

    PhotoContextMenuView(PhotoStore& store, const PhotoItem& photo, Hooks hooks, QWidget* parent = nullptr);

private:
    QSet<QUuid> targets() const;

    PhotoStore& store_;
    PhotoItem photo_;
    Hooks hooks_;
};
