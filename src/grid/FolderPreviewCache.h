#pragma once

#include "platform/NotificationCenter.h"

#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

// Small previews of the photos inside folder entries: up to four pictures, the number of media
// files directly inside and the number of visible subfolders, worked out once per folder on a
// background queue and kept (at most 500 folders). Main thread, except the work itself.
class FolderPreviewCache : public QObject {
    Q_OBJECT
public:
    struct Entry {
        QList<QImage> images;  // at most four
        int count = 0;         // media files directly inside
        int subfolders = 0;    // visible subfolders
    };
    static FolderPreviewCache& shared();
    FolderPreviewCache();

    // The entry when worked out; otherwise starts the work once and returns nothing.
    std::optional<Entry> entry(const QString& folder);
    void remove(const QString& folder);
    void removeAll();

    // Synchronous (any thread): lists the folder and makes the previews (edge of `previewSize`).
    static Entry compute(const QString& folder, int previewSize = 96);

signals:
    void entryReady(const QString& folder);

private:
    QCache<QString, Entry> cache_{500};
    QSet<QString> loading_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
