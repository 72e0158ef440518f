#include "learning/SelectionEventStore.h"

#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/SqliteFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <pthread.h>


namespace {

const char* const schema = R"SQL(
CREATE TABLE IF NOT EXISTS events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    photo_uuid TEXT NOT NULL,
    photo_path TEXT NOT NULL,
    folder_path TEXT NOT NULL,
    session_id TEXT,
    kind TEXT NOT NULL,
    payload TEXT,
    extra_json TEXT,
    created_at REAL NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_events_uuid ON events(photo_uuid);
CREATE INDEX IF NOT EXISTS idx_events_folder ON events(folder_path);
CREATE INDEX IF NOT EXISTS idx_events_session ON events(session_id);
CREATE INDEX IF NOT EXISTS idx_events_kind ON events(kind);
CREATE INDEX IF NOT EXISTS idx_events_time ON events(created_at);
CREATE TABLE IF NOT EXISTS profile_snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    positive BLOB NOT NULL,
    negative BLOB,
    pos_count INTEGER,
    neg_count INTEGER,
    scope_json TEXT,
    created_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS schema_meta (
    version INTEGER PRIMARY KEY,
    notes TEXT,
    applied_at REAL
);
)SQL";

// Per-path, per-kind and per-folder summaries kept by a trigger on every insert, so the readers
// never group the whole ledger. A trigger keeps them right whoever inserts (an older build, the
// sqlite3 shell); a file written before they existed, or summarised by other rules (an un-pick
// once read neutral), is summarised once when it is opened.
#define LEDGER_POSITIVE(k, p)                                                                          \
    "IFNULL(" k " IN ('spacePick', 'gSelect', 'exported', 'uploaded', 'aiPick', 'manualPick') OR "     \
    "(" k " = 'rated' AND CAST(" p " AS INTEGER) >= 4) OR "                                           \
    "(" k " = 'colorLabel' AND " p " IN ('초록', '노랑')), 0)"
#define LEDGER_NEGATIVE(k, p)                                                                          \
    "IFNULL(" k " IN ('deleted', 'aiReject', 'manualReject') OR "                                     \
    "(" k " = 'rated' AND CAST(" p " AS INTEGER) > 0 AND CAST(" p " AS INTEGER) <= 2) OR "            \
    "(" k " = 'colorLabel' AND " p " = '빨강'), 0)"

const char* const summarySchema =
    "DROP TRIGGER IF EXISTS events_summaries;"
    "DROP TABLE IF EXISTS event_paths;"
    "DROP TABLE IF EXISTS event_kind_counts;"
    "DROP TABLE IF EXISTS event_folder_counts;"
    // The newest row of each path (a later insert wins a tie) and whether any row read positive
    // or negative.
    "CREATE TABLE event_paths ("
    "    photo_path TEXT PRIMARY KEY,"
    "    kind TEXT NOT NULL,"
    "    payload TEXT,"
    "    last_time REAL NOT NULL,"
    "    positive INTEGER NOT NULL,"
    "    negative INTEGER NOT NULL"
    ") WITHOUT ROWID;"
    // Newest first with what the polarity needs, read from the index alone.
    "CREATE INDEX idx_event_paths_time ON event_paths(last_time, kind, payload);"
    "CREATE TABLE event_kind_counts (kind TEXT PRIMARY KEY, n INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE event_folder_counts (folder_path TEXT PRIMARY KEY, n INTEGER NOT NULL) WITHOUT ROWID;"
    "INSERT INTO event_paths (photo_path, kind, payload, last_time, positive, negative) "
    "    SELECT photo_path, kind, payload, MAX(created_at), 0, 0 FROM events GROUP BY photo_path;"
    "UPDATE event_paths SET positive = 1 WHERE photo_path IN "
    "    (SELECT photo_path FROM events WHERE " LEDGER_POSITIVE("kind", "payload") ");"
    "UPDATE event_paths SET negative = 1 WHERE photo_path IN "
    "    (SELECT photo_path FROM events WHERE " LEDGER_NEGATIVE("kind", "payload") ");"
    "INSERT INTO event_kind_counts (kind, n) SELECT kind, COUNT(*) FROM events GROUP BY kind;"
    "INSERT INTO event_folder_counts (folder_path, n) SELECT folder_path, COUNT(*) FROM events GROUP BY folder_path;"
    "CREATE TRIGGER events_summaries_2 AFTER INSERT ON events BEGIN "
    "  INSERT INTO event_paths (photo_path, kind, payload, last_time, positive, negative) VALUES ("
    "    NEW.photo_path, NEW.kind, NEW.payload, NEW.created_at, "
    "    " LEDGER_POSITIVE("NEW.kind", "NEW.payload") ", " LEDGER_NEGATIVE("NEW.kind", "NEW.payload") ") "
    "  ON CONFLICT (photo_path) DO UPDATE SET "
    "    kind = CASE WHEN excluded.last_time >= last_time THEN excluded.kind ELSE kind END, "
    "    payload = CASE WHEN excluded.last_time >= last_time THEN excluded.payload ELSE payload END, "
    "    last_time = MAX(last_time, excluded.last_time), "
    "    positive = MAX(positive, excluded.positive), "
    "    negative = MAX(negative, excluded.negative); "
    "  INSERT INTO event_kind_counts (kind, n) VALUES (NEW.kind, 1) "
    "  ON CONFLICT (kind) DO UPDATE SET n = n + 1; "
    "  INSERT INTO event_folder_counts (folder_path, n) VALUES (NEW.folder_path, 1) "
    "  ON CONFLICT (folder_path) DO UPDATE SET n = n + 1; "
    "END;";

// Payload texts of the labels that read as keeps and as a reject.
const char* const green = "초록";
const char* const yellow = "노랑";
const char* const red = "빨강";

// A statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (db && sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) {
            sqlite3_finalize(s_);
            s_ = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(s_); }
    explicit operator bool() const { return s_ != nullptr; }
    sqlite3_stmt* get() const { return s_; }
    bool row() { return s_ && sqlite3_step(s_) == SQLITE_ROW; }
    QString text(int col) const {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
        return t ? QString::fromUtf8(t, sqlite3_column_bytes(s_, col)) : QString();
    }
    bool isNull(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

private:
    sqlite3_stmt* s_ = nullptr;
};

int countOf(sqlite3* db, const char* sql) {
    Statement s(db, sql);
    return s.row() ? sqlite3_column_int(s.get(), 0) : 0;
}

// A path a reader may open: an existing regular file, not a link to elsewhere.
bool isRegularFile(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

}  // namespace

std::optional<SelectionEventKind> selectionEventKind(const QString& text) {
    for (int k = int(SelectionEventKind::rated); k <= int(SelectionEventKind::manualReject); ++k)
        if (rawValue(SelectionEventKind(k)) == text) return SelectionEventKind(k);
    return std::nullopt;
}

namespace EventPolarityRules {

EventPolarity of(SelectionEventKind kind, const std::optional<QString>& payload) {
    switch (kind) {
    // Every pick event reads as a keep, an un-pick included.
    case SelectionEventKind::spacePick:
    case SelectionEventKind::gSelect:
    case SelectionEventKind::exported:
    case SelectionEventKind::uploaded:
    case SelectionEventKind::aiPick:
    case SelectionEventKind::manualPick: return EventPolarity::positive;
    case SelectionEventKind::deleted:
    case SelectionEventKind::aiReject:
    case SelectionEventKind::manualReject: return EventPolarity::negative;
    case SelectionEventKind::rated: {
        if (!payload) return EventPolarity::neutral;
        // Base 10 with an optional sign and digits only.
        static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
        if (!integer.match(*payload).hasMatch()) return EventPolarity::neutral;
        bool ok = false;
        const qlonglong n = payload->toLongLong(&ok, 10);
        if (!ok) return EventPolarity::neutral;
        if (n >= 4) return EventPolarity::positive;
        if (n == 1 || n == 2) return EventPolarity::negative;
        return EventPolarity::neutral;
    }
    case SelectionEventKind::colorLabel:
        if (payload == QString::fromUtf8(green) || payload == QString::fromUtf8(yellow)) return EventPolarity::positive;
        if (payload == QString::fromUtf8(red)) return EventPolarity::negative;
        return EventPolarity::neutral;
    }
    return EventPolarity::neutral;
}

}  // namespace EventPolarityRules

QString SelectionEventStore::defaultPath() {
    const QString dir = AppPaths::dataDir();
    return (dir.isEmpty() ? QDir::tempPath() : dir) + QStringLiteral("/selection_events.sqlite3");
}

namespace {

std::unique_ptr<SelectionEventStore>& sharedStore() {
    static std::unique_ptr<SelectionEventStore> store;
    return store;
}

}  // namespace

SelectionEventStore& SelectionEventStore::shared() {
    static std::mutex creating;
    std::lock_guard lock(creating);
    std::unique_ptr<SelectionEventStore>& store = sharedStore();
    if (!store) store = std::make_unique<SelectionEventStore>(defaultPath());
    return *store;
}

void SelectionEventStore::reopenSharedForTesting() {
    std::unique_ptr<SelectionEventStore>& store = sharedStore();
    if (store && SelectionEventRecorder::shared() == store.get()) SelectionEventRecorder::install(nullptr);
    store.reset();
}

SelectionEventStore::SelectionEventStore(const QString& path, Pace pace) : path_(path), pace_(pace) {
    // Room for a quick run of marks while the writer is busy with the disk.
    constexpr size_t kBatch = 512;
    pending_.reserve(kBatch);
    inserting_.reserve(kBatch);
    writer_ = std::thread([this] { runWriter(); });
}

SelectionEventStore::~SelectionEventStore() {
    if (writer_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            writerState_ = Writer::awake;
        }
        wake_.notify_one();
        writer_.join();  // writes every row still waiting first
    }
    closeDatabase();
}

void SelectionEventStore::openDatabase() {
    const SqliteFile::Opened opened = SqliteFile::open(path_);
    if (!opened.setAside.isEmpty()) announceSetAside(opened.setAside, opened.problem == SqliteFile::Problem::unopenable);
    sqlite3* db = opened.db;
    if (!db) {
        announceUnusable();
        return;
    }
    sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, schema, nullptr, nullptr, nullptr);
    Statement meta(db, "INSERT OR IGNORE INTO schema_meta (version, notes, applied_at) VALUES (1, 'initial', ?)");
    if (meta) {
        sqlite3_bind_double(meta.get(), 1, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
        sqlite3_step(meta.get());
    }
    db_ = db;
    // Summarising a large older ledger takes a moment: here, before any insert or query.
    summaries_ = false;
    summarise();
}

void SelectionEventStore::closeDatabase() {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
}

bool SelectionEventStore::replaceDamagedFile() {
    sqlite3_finalize(insert_);
    insert_ = nullptr;
    SqliteFile::closeDamaged(db_);
    db_ = nullptr;
    const QString aside = SqliteFile::setAside(path_);
    if (aside.isEmpty()) {  // never written over: the rows go until the next start
        announceUnusable();
        return false;
    }
    announceSetAside(aside, false);
    openDatabase();
    return db_ != nullptr;
}

void SelectionEventStore::announceSetAside(const QString& aside, bool unopenable) {
    if (announced_) return;
    announced_ = true;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(setAsideNotification), aside,
                                             {{QStringLiteral("unopenable"), unopenable}});
}

void SelectionEventStore::announceUnusable() {
    if (toldUnusable_) return;
    toldUnusable_ = true;
    NotificationCenter::defaultCenter().post(QString::fromLatin1(unusableNotification), path_);
}

bool SelectionEventStore::waitForOpen() {
    bool open = false;
    sync([&] { open = db_ != nullptr; });
    return open;
}

void SelectionEventStore::runWriter() {
    pthread_setname_np(pthread_self(), "korvanel-ledger");
    openDatabase();
    std::unique_lock lock(mutex_);
    int quietPolls = 0;
    for (;;) {
        if (!pending_.empty() || !tasks_.empty()) {
            // Rows that came while the last ones were written go in one turn; the rows taken with
            // a query were recorded before it, so it sees them.
            writerState_ = Writer::awake;
            inserting_.swap(pending_);
            running_.swap(tasks_);
            lock.unlock();
            insertRows(inserting_);
            inserting_.clear();
            for (const auto& task : running_) task();
            running_.clear();
            lock.lock();
            quietPolls = 0;
            continue;
        }
        if (stopping_) return;
        const auto woken = [this] { return writerState_ == Writer::awake; };
        if (quietPolls < pace_.quietPolls) {
            writerState_ = Writer::watching;
            wake_.wait_for(lock, pace_.poll, woken);
            ++quietPolls;
        } else {
            writerState_ = Writer::asleep;
            wake_.wait(lock, woken);
        }
    }
}

bool SelectionEventStore::isWriterAsleepForTesting() {
    std::lock_guard lock(mutex_);
    return writerState_ == Writer::asleep;
}

void SelectionEventStore::sync(const std::function<void()>& fn) {
    if (!writer_.joinable()) return;
    bool done = false;
    std::unique_lock lock(mutex_);
    tasks_.emplace_back([this, &fn, &done] {
        fn();
        {
            std::lock_guard finished(mutex_);
            done = true;
        }
        done_.notify_all();
    });
    const bool wake = writerState_ != Writer::awake;
    writerState_ = Writer::awake;
    lock.unlock();
    if (wake) wake_.notify_one();
    lock.lock();
    done_.wait(lock, [&done] { return done; });
}

void SelectionEventStore::summarise() {
    if (!db_) return;
    if (countOf(db_, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = 'events_summaries_2'") == 1) {
        summaries_ = true;
        return;
    }
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return;
    if (sqlite3_exec(db_, summarySchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        summaries_ = true;
        return;
    }
    // The readers fall back to grouping the rows themselves.
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void SelectionEventStore::record(const QString& photoUUID, const QString& photoPath, const QString& folderPath,
                                 const std::optional<QString>& sessionID, SelectionEventKind kind,
                                 const std::optional<QString>& payload, const std::optional<QString>& extraJSON,
                                 const QDateTime& at) {
    // The mark's thread only hands the row over (shared strings, no conversion). A watching
    // writer finds it by itself; a sleeping one is woken, outside the lock so that it does not
    // wake into a held mutex.
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(Row{photoUUID, photoPath, folderPath, sessionID, kind, payload, extraJSON, at});
        if (writerState_ == Writer::asleep) {
            writerState_ = Writer::awake;
            wake = true;
        }
    }
    if (wake) wake_.notify_one();
}

void SelectionEventStore::insertRows(const std::vector<Row>& rows, bool recovering) {
    if (!db_) return;
    if (!insert_ &&
        sqlite3_prepare_v2(db_, "INSERT INTO events (photo_uuid, photo_path, folder_path, session_id, kind, payload, "
                                "extra_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(insert_);
        insert_ = nullptr;
        return;
    }
    auto bind = [this](int i, const std::optional<QString>& v) {
        if (!v) {
            sqlite3_bind_null(insert_, i);
            return;
        }
        const QByteArray b = v->toUtf8();
        sqlite3_bind_text(insert_, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    };
    // One insert per row, each its own transaction, as a single mark would be.
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        bind(1, r.photoUUID);
        bind(2, r.photoPath);
        bind(3, r.folderPath);
        bind(4, r.sessionID);
        bind(5, rawValue(r.kind));
        bind(6, r.payload);
        bind(7, r.extraJSON);
        sqlite3_bind_double(insert_, 8, double(r.at.toMSecsSinceEpoch()) / 1000.0);
        sqlite3_step(insert_);
        const int rc = sqlite3_reset(insert_);
        if (SqliteFile::isDamage(rc)) {
            // The file broke under the ledger: this row and the rest go into a new one (once).
            if (!recovering && replaceDamagedFile()) {
                insertRows(std::vector<Row>(rows.begin() + std::ptrdiff_t(i), rows.end()), true);
            }
            return;
        }
    }
    sqlite3_clear_bindings(insert_);
}

QStringList SelectionEventStore::queryPolarity(bool positive, int limit) {
    QStringList out;
    if (limit <= 0) return out;
    sync([&] {
        if (!db_) return;
        // Each path's newest row: from the summary when it is there, else by grouping every row.
        Statement q(db_, summaries_ ? "SELECT photo_path, kind, payload FROM event_paths ORDER BY last_time DESC LIMIT ?"
                                    : "SELECT photo_path, kind, payload, MAX(created_at) AS last_time FROM events "
                                      "GROUP BY photo_path ORDER BY last_time DESC LIMIT ?");
        if (!q) return;
        sqlite3_bind_int(q.get(), 1, int(std::min<qint64>(qint64(limit) * 3, INT32_MAX)));
        const EventPolarity wanted = positive ? EventPolarity::positive : EventPolarity::negative;
        while (out.size() < limit && q.row()) {
            if (q.isNull(0) || q.isNull(1)) continue;
            const std::optional<SelectionEventKind> kind = selectionEventKind(q.text(1));
            if (!kind) continue;
            const std::optional<QString> payload = q.isNull(2) ? std::nullopt : std::optional<QString>(q.text(2));
            if (EventPolarityRules::of(*kind, payload) != wanted) continue;
            const QString path = q.text(0);
            if (isRegularFile(path)) out.append(path);
        }
    });
    return out;
}

SelectionEventStore::Stats SelectionEventStore::stats() {
    Stats s;
    sync([&] {
        if (!db_) return;
        s.totalEvents = countOf(db_, summaries_ ? "SELECT IFNULL(SUM(n), 0) FROM event_kind_counts" : "SELECT COUNT(*) FROM events");
        s.uniquePhotos = countOf(db_, summaries_ ? "SELECT COUNT(*) FROM event_paths"
                                                 : "SELECT COUNT(DISTINCT photo_path) FROM events");
        {
            Statement q(db_, summaries_ ? "SELECT kind, n FROM event_kind_counts" : "SELECT kind, COUNT(*) FROM events GROUP BY kind");
            while (q.row())
                if (!q.isNull(0)) s.byKind.insert(q.text(0), sqlite3_column_int(q.get(), 1));
        }
        {
            Statement q(db_, summaries_ ? "SELECT folder_path, n FROM event_folder_counts ORDER BY n DESC, folder_path LIMIT 10"
                                        : "SELECT folder_path, COUNT(*) AS c FROM events GROUP BY folder_path "
                                          "ORDER BY c DESC, folder_path LIMIT 10");
            while (q.row()) s.byFolder.append({q.text(0), sqlite3_column_int(q.get(), 1)});
        }
        // Apart, each reads one end of the time index; together they would scan it.
        auto timeOf = [this](const char* sql) -> std::optional<QDateTime> {
            Statement q(db_, sql);
            const double seconds = q.row() ? sqlite3_column_double(q.get(), 0) : 0;
            if (!(seconds > 0)) return std::nullopt;
            return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0));
        };
        s.firstEventAt = timeOf("SELECT MIN(created_at) FROM events");
        s.lastEventAt = timeOf("SELECT MAX(created_at) FROM events");
    });
    sync([&] {
        if (!db_) return;
        if (summaries_) {
            s.positives = countOf(db_, "SELECT COUNT(*) FROM event_paths WHERE positive");
            s.negatives = countOf(db_, "SELECT COUNT(*) FROM event_paths WHERE negative");
            return;
        }
        s.positives = countOf(db_, "SELECT COUNT(DISTINCT photo_path) FROM events WHERE " LEDGER_POSITIVE("kind", "payload"));
        s.negatives = countOf(db_, "SELECT COUNT(DISTINCT photo_path) FROM events WHERE " LEDGER_NEGATIVE("kind", "payload"));
    });
    s.dbSizeBytes = fileSizeBytes();
    return s;
}

qint64 SelectionEventStore::fileSizeBytes() const {
    const QFileInfo info(path_);
    return info.exists() ? info.size() : 0;
}

void SelectionEventStore::flush() {
    sync([] {});
}
