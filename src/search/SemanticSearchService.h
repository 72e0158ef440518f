#pragma once

#include "search/EmbeddingIndex.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Search by meaning over a folder's embedding index: background indexing of the folder's images,
// text queries and find-similar. Both searches are synchronous and run off the main thread; they
// rank the index of the folder they are given.
class SemanticSearchService {
public:
    static SemanticSearchService& shared();
    SemanticSearchService();
    ~SemanticSearchService();

    using Progress = std::function<void(int done, int total)>;
    // Indexes `files` into `folder`'s index on the indexing queue: rows of files not listed go,
    // files whose stored time is within 1 s are skipped, the others are encoded. A newer call
    // cancels a run that waits and stops a running one before its next file. Main thread;
    // `onProgress` is called on the main thread after each file.
    void startIndexing(const QString& folder, const QStringList& files, Progress onProgress = {});
    // Blocks until no run waits or runs (tests, shutdown).
    void waitForIndexing();
    // Cancels a waiting run, stops a running one before its next file, and waits for it.
    void stopIndexing();

    // The best k matches of the text in the folder's index that reach minScore, best first.
    QList<EmbeddingIndex::Match> searchByText(const QString& folder, const QString& text, int k, float minScore);
    // The k files of the folder's index nearest to the image, itself left out. An image without a
    // stored embedding is encoded (and stored when it lies in that folder).
    QList<EmbeddingIndex::Match> searchSimilar(const QString& folder, const QString& filePath, int k);

    // A run was asked for and has not ended yet (waiting or running; any thread).
    bool hasIndexingWork() const;
    // Files handed to the current or last run (any thread).
    int indexTotal() const;

    // The index the service works on (the shared one unless a test gives its own).
    void setIndexForTesting(EmbeddingIndex* index);

    // A file's modification time as the index stores it: seconds since 1970, 0 when unreadable.
    static double fileMtime(const QString& path);

private:
    struct Impl;
    std::shared_ptr<Impl> d;
};
