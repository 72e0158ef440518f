#pragma once

#include "selection/SelectionEventRecorder.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// How one ledger row reads for learning.
enum class EventPolarity { positive, negative, neutral };

// The kind whose raw value is `text`; nothing for any other text.
std::optional<SelectionEventKind> selectionEventKind(const QString& text);

namespace EventPolarityRules {
// spacePick "false" (an un-pick) reads neutral: it takes a keep back.
EventPolarity of(SelectionEventKind kind, const std::optional<QString>& payload);
}

// The ledger of culling decisions: one SQLite file for all folders and runs, rows only ever
// appended. Every statement runs on the ledger's own writer thread, in order, so a mark never
// waits for the disk; queries run there too, so they see every row recorded before them.
// The writer lives as long as the store: a mark at a photographer's pace only appends to a
// buffer kept between marks and wakes the writer when it sleeps, never starts a thread.
class SelectionEventStore final : public SelectionEventRecorder {
public:
    struct Stats {
        int totalEvents = 0;
        int uniquePhotos = 0;
        int positives = 0;
        int negatives = 0;
        QHash<QString, int> byKind;
        QList<QPair<QString, int>> byFolder;  // the ten largest, most rows first
        qint64 dbSizeBytes = 0;
        std::optional<QDateTime> firstEventAt;
        std::optional<QDateTime> lastEventAt;
    };

    // The process-wide ledger at AppPaths::dataDir()/selection_events.sqlite3.
    static SelectionEventStore& shared();
    static QString defaultPath();

    explicit SelectionEventStore(const QString& path);
    ~SelectionEventStore() override;

    void record(const QString& photoUUID, const QString& photoPath, const QString& folderPath,
                const std::optional<QString>& sessionID, SelectionEventKind kind,
                const std::optional<QString>& payload, const std::optional<QString>& extraJSON,
                const QDateTime& at) override;

    // Paths, newest decision first, whose latest row reads positive (or negative); at most
    // `limit` (≤ 10,000). Only paths that are regular files now are returned.
    QStringList queryPolarity(bool positive, int limit);
    Stats stats();
    qint64 fileSizeBytes() const;
    bool isOpen() const { return db_ != nullptr; }
    const QString& path() const { return path_; }
    // Waits until every recorded row is written (tests, shutdown). Destroying the store writes
    // every row recorded before as well.
    void flush();

private:
    struct Row {
        QString photoUUID, photoPath, folderPath;
        std::optional<QString> sessionID;
        SelectionEventKind kind;
        std::optional<QString> payload, extraJSON;
        QDateTime at;
    };
    void summarise();
    void insertRows(const std::vector<Row>& rows);
    // Runs fn on the writer after the rows recorded before it, and waits for it.
    void sync(const std::function<void()>& fn);
    void runWriter();

    QString path_;
    sqlite3* db_ = nullptr;

    // Handed over under mutex_: rows and queries not yet taken, and whether the writer sleeps
    // (only then does a mark wake it). Both vectors trade places with the writer's, so their
    // capacity stays and an ordinary mark allocates nothing.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;  // a query has run
    std::vector<Row> pending_;
    std::vector<std::function<void()>> tasks_;
    bool writerAsleep_ = false;
    bool stopping_ = false;

    // Writer-only state.
    std::vector<Row> inserting_;
    std::vector<std::function<void()>> running_;
    sqlite3_stmt* insert_ = nullptr;
    bool summaries_ = false;

    std::thread writer_;  // last: starts once everything above exists
};
