#pragma once

#include "platform/NotificationCenter.h"

#include <QCache>
#include <QHash>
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
        QList<QImage> images;     // at most four
        int count = 0;            // media files directly inside
        int subfolders = 0;       // visible subfolders
        bool unreadable = false;  // the folder could not be listed
    };
    static FolderPreviewCache& shared();
    FolderPreviewCache();

    // The entry when worked out; otherwise starts the work once and returns nothing.
    std::optional<Entry> entry(const QString& folder);
    void remove(const QString& folder);
    void removeAll();
    // Folders that could not be listed are tried again on their next request (a new list).
    void forgetUnreadable();

    // The line a folder without previews shows: its subfolder count, or that it holds no
    // files; empty when previews or media files are there. `english` for any "appLanguage"
    // other than "ko" (missing counts as "ko").
    static QString statusLine(const Entry& entry, bool english);
    static bool englishTexts(const std::optional<QString>& appLanguage);

    // Positions of the previews among `candidates` entries: all of up to four, else four spread
    // evenly (0, n/4, 2n/4, 3n/4 with n/4 rounded down).
    static QList<int> pickPositions(int candidates);
    // Synchronous (any thread): lists the folder and makes the previews (longer edge `previewSize`).
    // A folder without media of its own borrows the first media file of each of its first four
    // subfolders.
    static Entry compute(const QString& folder, int previewSize = 120);

signals:
    void entryReady(const QString& folder);
    // Every entry was dropped: cells drawn from them ask again.
    void cleared();

private:
    QCache<QString, Entry> cache_{500};
    // Unreadable folders are not cached; this keeps repaints from listing them again and again.
    QSet<QString> unreadable_;
    QHash<QString, quint64> loading_;  // folder -> ticket of the scan under way
    quint64 nextTicket_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
