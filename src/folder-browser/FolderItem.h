#pragma once

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One node of the sidebar's folder tree. Nodes are matched across rebuilds by their path, never
// by `id` (every listing makes new ids).
struct FolderItem {
    QUuid id = QUuid::createUuid();
    QString url;   // the folder's absolute path
    QString name;  // the row's label
    // Absent: not listed yet (or dropped when the row was collapsed); present and empty: listed,
    // no subfolders.
    std::optional<QList<FolderItem>> children;
    bool isExpanded = false;
    bool hasSubfolders = true;

    static FolderItem make(const QString& path, const QString& name = {});

    // The visible subfolders of `folder` in file-manager order (case-insensitive, digit runs by
    // value). Hidden entries, symbolic links and everything but directories are left out; an
    // unreadable folder gives an empty list. Synchronous; any thread.
    static QList<FolderItem> loadChildren(const QString& folder);
};

namespace FolderItems {

// The node of `path` in the tree, depth first; nullptr when it has none.
FolderItem* find(QList<FolderItem>& items, const QString& path);

}  // namespace FolderItems
