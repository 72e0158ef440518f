#pragma once

#include "selection/SelectionEventRecorder.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class SerialQueue;

// How one ledger row reads for learning.
enum class EventPolarity { positive, negative, neutral };

// The kind whose raw value is `text`; nothing for any other text.
std::optional<SelectionEventKind> selectionEventKind(const QString& text);

namespace EventPolarityRules {
// spacePick "false" (an un-pick) reads neutral: it takes a keep back.
EventPolarity of(SelectionEventKind kind, const std::optional<QString>& payload);
}

// The ledger of culling decisions: one SQLite file for all folders and runs, rows only ever
// appended. Inserts run later on the ledger's own serial queue so a mark never waits for the
// disk; queries wait for that queue, so they see every row recorded before them.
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
    // Waits until every recorded row is written (tests, shutdown).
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
    void insertPending();
    void insertRows(const std::vector<Row>& rows);

    QString path_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<SerialQueue> queue_;
    // Rows recorded but not yet inserted; one queued task inserts all that wait.
    std::mutex pendingMutex_;
    std::vector<Row> pending_;
    bool insertQueued_ = false;
    // Queue-only state.
    std::vector<Row> inserting_;
    sqlite3_stmt* insert_ = nullptr;
    bool summaries_ = false;
};
