#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

// The files the current visual or AI text search matched (process-wide). The list's visual-search
// filter reads it; whoever changes it then invalidates the store's filtered list.
//
// Each folder keeps its last non-empty set: leaving a folder saves the set with the store's flag,
// arriving restores the arriving folder's record (records for the 3 folders left most recently).
class VisualSearchMatches {
public:
    static VisualSearchMatches& shared();

    static constexpr int maxFolderStates = 3;

    // Any thread.
    QSet<QString> matchedURLs() const;
    void setMatchedURLs(const QSet<QString>& urls);

    // The open folder changed to `folder` (none: no folder open). Saves the departing folder's
    // non-empty set with `currentActive`, empties the set, restores `folder`'s record, then calls
    // `onRestore` once with the restored flag (false when there is none). Main thread.
    void switchFolder(const std::optional<QString>& folder, bool currentActive,
                      const std::function<void(bool)>& onRestore);
    // Empties the set; the folder records stay. Main thread.
    void clearAll();

private:
    struct FolderState {
        QSet<QString> matchedURLs;
        bool active = false;
    };

    mutable std::mutex mutex_;
    QSet<QString> urls_;
    QHash<QString, FolderState> folderStates_;
    QStringList folderAccessOrder_;
    std::optional<QString> currentFolderPath_;
};
