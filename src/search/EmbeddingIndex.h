#pragma once

#include "search/Embedding.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// The persistent image embeddings of photo folders: one SQLite database per folder under the
// application data folder ("EmbeddingIndex/<name>.sqlite3"), one row per file path with the file's
// modification time. At most one folder's database is open at a time; every operation names the
// folder it means and the index switches to it under its lock, so a search never reads and a
// writer never writes another folder's rows. Readers never create a database: a folder that was
// never indexed simply has no embeddings. A database found damaged (cut short, overwritten), or
// anything SQLite cannot open in its place, is kept aside with a date and announced; the folder is then without an index until the next
// indexing pass writes a new one. Thread-safe; nothing here throws, logs or shows errors.
class EmbeddingIndex {
public:
    static EmbeddingIndex& shared();

    // Posted (object: the folder; userInfo {"unopenable": true when it was no file SQLite could
    // open at all, a folder or a pipe in its place, false when damaged}) once a folder's database
    // went aside, on the thread of the operation that found it, after the index let go of its lock.
    static constexpr const char* setAsideNotification = "EmbeddingIndexSetAside";
    // Posted (object: the folder; userInfo {"path": its database}) when a folder's database could
    // be neither opened nor made to write into (its folder is no folder, or not writable); once a
    // run for each, on the writing thread, after the index let go of its lock.
    static constexpr const char* unusableNotification = "EmbeddingIndexUnusable";

    // An index kept in `directory` instead of the application data folder (tests, benchmarks).
    explicit EmbeddingIndex(const QString& directory);
    ~EmbeddingIndex();
    EmbeddingIndex(const EmbeddingIndex&) = delete;
    EmbeddingIndex& operator=(const EmbeddingIndex&) = delete;

    // ---- reading a folder's embeddings ----
    // The stored embedding of one file of `folder` (exactly embeddingDim values); nothing when the
    // folder has no index or the file no readable row.
    std::optional<Embedding> get(const QString& folder, const QString& filePath);
    // The stored modification time (seconds since 1970) of one file of `folder`.
    std::optional<double> getMtime(const QString& folder, const QString& filePath);

    struct Entry {
        QString path;
        Embedding vec;
    };
    struct Match {
        QString path;
        float score = 0;
    };
    // The k entries of the folder with the highest dot product with `query`, best first; equal
    // scores keep the stored order. `excludePath` is left out. Empty for a query that is not
    // embeddingDim long. The folder's entries are cached in memory until a write or a close.
    QList<Match> topK(const QString& folder, const Embedding& query, int k,
                      const std::optional<QString>& excludePath = std::nullopt);

    // ---- writing ----
    // Stores the embedding of a file of `folder` (creating the folder's database). False, writing
    // nothing, for a vector that is not embeddingDim long or when the stored time is within 0.1 s.
    bool upsert(const QString& folder, const QString& filePath, double mtime, const Embedding& embedding);
    // Deletes the rows whose path is not in `existingPaths`, in one transaction; the number deleted.
    int removeStale(const QString& folder, const QSet<QString>& existingPaths);

    // Closes the open database and drops the cached entries (the memory guard's deepest level).
    // The next operation opens its folder again.
    void close();

    // The folder whose database is open (none while closed), and where the database of `folder`
    // lives (nothing is created): for tests.
    std::optional<QString> openFolderForTesting() const;
    QString databasePathForTesting(const QString& folder) const;
    // The file name of a folder's database: the URL-safe Base64 of the path when it fits in 80
    // characters; a longer one is cut to 63 and gets "-" and 16 hex digits of the path's SHA-256.
    static QString databaseFileName(const QString& folderPath);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
