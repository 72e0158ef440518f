#pragma once

#include "folders/FolderScan.h"

#include <QHash>
#include <QObject>
#include <QString>

class PhotoStore;

// What each folder's latest scan left out: names that are not valid UTF-8, and entries named like
// photos that are no regular files (pipes, devices, links). One per store, kept on the main
// thread; the toast and the bar under the grid both read it.
class SkippedNames : public QObject {
    Q_OBJECT
public:
    static SkippedNames& of(PhotoStore& store);

    // Entries left out in `folder` and the folders below it.
    FileMatchingService::SkippedEntries under(const QString& folder) const;

signals:
    // A scan of `folder` left out `skipped`; `previous` is the total its scan before left out (0
    // when there was none).
    void scanned(const QString& folder, const FileMatchingService::SkippedEntries& skipped, int previous);

private:
    explicit SkippedNames(PhotoStore& store);

    QHash<QString, FileMatchingService::SkippedEntries> byFolder_;
};
