#pragma once

#include "selection/SelectionEventRecorder.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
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
// The writer opens and checks the file before anything else: a damaged file (cut short,
// overwritten), or anything SQLite cannot open at all (a folder or a pipe in its place), is kept
// aside with a date and a new ledger starts in its place, as it does when a write finds the file
// damaged later; either is announced once (setAsideNotification), and a ledger that cannot be
// had at all too (unusableNotification).
// The writer lives as long as the store. Marks come in runs, so after a write it looks for more
// by itself for a while (`Pace`); a mark then only appends to a buffer kept between marks, and
// wakes the writer only when a quiet spell has put it to sleep.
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
    // Closes the shared ledger (every row written first); the next shared() opens and checks the
    // file again, as a new start of the application does. Tests; nothing may hold the old one.
    static void reopenSharedForTesting();

    // Posted (object: the path the file was moved to; userInfo {"unopenable": true when it was no
    // file SQLite could open at all, false when damaged}) from the writer thread when the ledger
    // set its file aside and started a new one; at most once per ledger.
    static constexpr const char* setAsideNotification = "SelectionLedgerSetAside";
    // Posted (object: the ledger's path) from the writer thread when there is no ledger to write
    // into at all (it could neither be opened or made, nor moved out of the way); at most once.
    static constexpr const char* unusableNotification = "SelectionLedgerUnusable";

    // How the writer watches for rows after a write: every `poll`, `quietPolls` times in a row
    // without rows before it sleeps until woken. A row recorded meanwhile lands within one poll.
    struct Pace {
        std::chrono::milliseconds poll{250};
        int quietPolls = 40;
    };

    explicit SelectionEventStore(const QString& path) : SelectionEventStore(path, Pace{}) {}
    SelectionEventStore(const QString& path, Pace pace);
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
    // Waits for the writer to have opened the file; false when it could not.
    bool waitForOpen();
    const QString& path() const { return path_; }
    // Waits until every recorded row is written (tests, shutdown). Destroying the store writes
    // every row recorded before as well.
    void flush();
    // True once the writer has stopped watching and waits for a mark to wake it (tests).
    bool isWriterAsleepForTesting();

private:
    struct Row {
        QString photoUUID, photoPath, folderPath;
        std::optional<QString> sessionID;
        SelectionEventKind kind;
        std::optional<QString> payload, extraJSON;
        QDateTime at;
    };
    // Writer: opens (and checks) the file; a damaged one goes aside first.
    void openDatabase();
    void closeDatabase();
    // Writer: after a write found the file damaged: it goes aside and a new ledger starts.
    bool replaceDamagedFile();
    void announceSetAside(const QString& aside, bool unopenable);
    void announceUnusable();
    void summarise();
    void insertRows(const std::vector<Row>& rows, bool recovering = false);
    // Runs fn on the writer after the rows recorded before it, and waits for it.
    void sync(const std::function<void()>& fn);
    void runWriter();

    QString path_;
    Pace pace_;
    sqlite3* db_ = nullptr;  // writer only
    bool announced_ = false;  // writer only
    bool toldUnusable_ = false;  // writer only

    // Handed over under mutex_: rows and queries not yet taken, and what the writer does (a mark
    // wakes it only when it sleeps; a query also when it watches). Both vectors trade places with
    // the writer's, so their capacity stays and an ordinary mark allocates nothing.
    enum class Writer { awake, watching, asleep };
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;  // a query has run
    std::vector<Row> pending_;
    std::vector<std::function<void()>> tasks_;
    Writer writerState_ = Writer::awake;
    bool stopping_ = false;

    // Writer-only state.
    std::vector<Row> inserting_;
    std::vector<std::function<void()>> running_;
    sqlite3_stmt* insert_ = nullptr;
    bool summaries_ = false;

    std::thread writer_;  // last: starts once everything above exists
};
