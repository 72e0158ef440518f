#pragma once

#include "input/OpenWith.h"
#include "model/PhotoItem.h"

#include <QMenu>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

class PhotoStore;
class QInputDialog;

// The right-click menu of one photo cell. It acts on the photos of the selection when the clicked
// photo belongs to it, else on the clicked photo; copy and cut always take the store's selection.
// Every item is shown; one whose work is not connected is disabled.
class PhotoContextMenuView : public QMenu {
public:
    // Work owned by other areas or needing a dialog.
    struct Hooks {
        std::function<void(PhotoStore&)> paste;
        std::function<std::optional<QString>()> askFolderName;              // "새 폴더로 이동"
        std::function<void(PhotoStore&, const QStringList& files, const QString& dest)> moveToFolder;
        std::function<void(PhotoStore&, const QSet<QUuid>&, int degreesCW)> rotate;
        std::function<void(PhotoStore&, const QSet<QUuid>&)> moveToTrash;   // with the confirmation rule
        std::function<void(const QString& file)> reveal;
        std::function<void(const QString& file)> openDefault;
        // Applications registered for a file, default first.
        std::function<QList<OpenWith::Application>(const QString& file)> applications;
        std::function<void(const OpenWith::Application&, const QString& file)> openWith;
        // A .desktop file or program picked by the user.
        std::function<std::optional<QString>()> chooseApplication;

        // The shared view actions and the desktop's applications, dialogs over `dialogParent`.
        static Hooks standard(QWidget* dialogParent = nullptr);
    };

    PhotoContextMenuView(PhotoStore& store, const PhotoItem& photo, Hooks hooks, QWidget* parent = nullptr);

    // The dialog asking for the new folder's name.
    static QInputDialog* makeFolderNameDialog(QWidget* parent);

private:
    QSet<QUuid> targets() const;
    void moveToNewFolder();
    void addOpenWithMenu();

    PhotoStore& store_;
    PhotoItem photo_;
    Hooks hooks_;
};
