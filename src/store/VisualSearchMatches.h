#pragma once

#include <QSet>
#include <QString>

#include <mutex>

// The files the current visual or AI text search matched (process-wide). The list's visual-search
// filter reads it; whoever changes it then invalidates the store's filtered list.
class VisualSearchMatches {
public:
    static VisualSearchMatches& shared();

    QSet<QString> matchedURLs() const;
    void setMatchedURLs(const QSet<QString>& urls);

private:
    mutable std::mutex mutex_;
    QSet<QString> urls_;
};
