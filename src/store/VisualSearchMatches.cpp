#include "store/VisualSearchMatches.h"

namespace {
// Folder paths compare as Unicode text: composed and decomposed Hangul name one folder.
QString key(const QString& path) { return path.normalized(QString::NormalizationForm_C); }
}  // namespace

VisualSearchMatches& VisualSearchMatches::shared() {
    static VisualSearchMatches instance;
    return instance;
}

QSet<QString> VisualSearchMatches::matchedURLs() const {
    std::lock_guard lock(mutex_);
    return urls_;
}

void VisualSearchMatches::setMatchedURLs(const QSet<QString>& urls) {
    std::lock_guard lock(mutex_);
    urls_ = urls;
}

void VisualSearchMatches::switchFolder(const std::optional<QString>& folder, bool currentActive,
                                       const std::function<void(bool)>& onRestore) {
    std::optional<bool> restored;
    {
        std::lock_guard lock(mutex_);
        if (currentFolderPath_ && !urls_.isEmpty()) {
            const QString departing = key(*currentFolderPath_);
            folderStates_.insert(departing, FolderState{urls_, currentActive});
            folderAccessOrder_.removeAll(departing);
            folderAccessOrder_.append(departing);
            while (folderAccessOrder_.size() > maxFolderStates) folderStates_.remove(folderAccessOrder_.takeFirst());
        }
        urls_.clear();
        currentFolderPath_ = folder;
        if (folder) {
            const auto it = folderStates_.constFind(key(*folder));
            if (it != folderStates_.constEnd()) {
                urls_ = it->matchedURLs;
                restored = it->active;
            }
        }
    }
    if (onRestore) onRestore(restored.value_or(false));
}

void VisualSearchMatches::clearAll() { setMatchedURLs({}); }
