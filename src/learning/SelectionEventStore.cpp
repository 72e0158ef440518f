#include "learning/SelectionEventStore.h"

#include "platform/AppPaths.h"
#include "platform/WorkQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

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
    void bindText(int i, const QString& v) {
        const QByteArray b = v.toUtf8();
        sqlite3_bind_text(s_, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    void bindOptional(int i, const std::optional<QString>& v) {
        if (v) bindText(i, *v);
        else sqlite3_bind_null(s_, i);
    }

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
    case SelectionEventKind::spacePick:
        return payload == QStringLiteral("false") ? EventPolarity::neutral : EventPolarity::positive;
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

SelectionEventStore& SelectionEventStore::shared() {
    static SelectionEventStore store(defaultPath());
    return store;
}

SelectionEventStore::SelectionEventStore(const QString& path)
    : path_(path), queue_(std::make_unique<SerialQueue>(QStringLiteral("com.korvanel.selection-events"), Qos::utility)) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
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
}

SelectionEventStore::~SelectionEventStore() {
    queue_->waitForIdle();
    sqlite3_close(db_);
    db_ = nullptr;
}

void SelectionEventStore::record(const QString& photoUUID, const QString& photoPath, const QString& folderPath,
                                 const std::optional<QString>& sessionID, SelectionEventKind kind,
                                 const std::optional<QString>& payload, const std::optional<QString>& extraJSON,
                                 const QDateTime& at) {
    const double seconds = double(at.toMSecsSinceEpoch()) / 1000.0;
    queue_->async([this, photoUUID, photoPath, folderPath, sessionID, kind, payload, extraJSON, seconds] {
        if (!db_) return;
        Statement insert(db_, "INSERT INTO events (photo_uuid, photo_path, folder_path, session_id, kind, payload, "
                              "extra_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        if (!insert) return;
        insert.bindText(1, photoUUID);
        insert.bindText(2, photoPath);
        insert.bindText(3, folderPath);
        insert.bindOptional(4, sessionID);
        insert.bindText(5, rawValue(kind));
        insert.bindOptional(6, payload);
        insert.bindOptional(7, extraJSON);
        sqlite3_bind_double(insert.get(), 8, seconds);
        sqlite3_step(insert.get());
    });
}

QStringList SelectionEventStore::queryPolarity(bool positive, int limit) {
    QStringList out;
    if (limit <= 0) return out;
    queue_->sync([&] {
        if (!db_) return;
        Statement q(db_, "SELECT photo_path, kind, payload, MAX(created_at) AS last_time FROM events "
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
    queue_->sync([&] {
        if (!db_) return;
        s.totalEvents = countOf(db_, "SELECT COUNT(*) FROM events");
        s.uniquePhotos = countOf(db_, "SELECT COUNT(DISTINCT photo_path) FROM events");
        {
            Statement q(db_, "SELECT kind, COUNT(*) FROM events GROUP BY kind");
            while (q.row())
                if (!q.isNull(0)) s.byKind.insert(q.text(0), sqlite3_column_int(q.get(), 1));
        }
        {
            Statement q(db_, "SELECT folder_path, COUNT(*) AS c FROM events GROUP BY folder_path ORDER BY c DESC LIMIT 10");
            while (q.row()) s.byFolder.append({q.text(0), sqlite3_column_int(q.get(), 1)});
        }
        {
            Statement q(db_, "SELECT MIN(created_at), MAX(created_at) FROM events");
            if (q.row()) {
                const double first = sqlite3_column_double(q.get(), 0), last = sqlite3_column_double(q.get(), 1);
                if (first > 0) s.firstEventAt = QDateTime::fromMSecsSinceEpoch(qint64(first * 1000.0));
                if (last > 0) s.lastEventAt = QDateTime::fromMSecsSinceEpoch(qint64(last * 1000.0));
            }
        }
    });
    queue_->sync([&] {
        if (!db_) return;
        s.positives = countOf(db_,
            "SELECT COUNT(DISTINCT photo_path) FROM events WHERE "
            "(kind = 'spacePick' AND (payload IS NULL OR payload <> 'false')) OR "
            "kind IN ('gSelect', 'exported', 'uploaded', 'aiPick', 'manualPick') OR "
            "(kind = 'rated' AND CAST(payload AS INTEGER) >= 4) OR "
            "(kind = 'colorLabel' AND payload IN ('초록', '노랑'))");
        s.negatives = countOf(db_,
            "SELECT COUNT(DISTINCT photo_path) FROM events WHERE "
            "kind IN ('deleted', 'aiReject', 'manualReject') OR "
            "(kind = 'rated' AND CAST(payload AS INTEGER) > 0 AND CAST(payload AS INTEGER) <= 2) OR "
            "(kind = 'colorLabel' AND payload = '빨강')");
    });
    s.dbSizeBytes = fileSizeBytes();
    return s;
}

qint64 SelectionEventStore::fileSizeBytes() const {
    const QFileInfo info(path_);
    return info.exists() ? info.size() : 0;
}

void SelectionEventStore::flush() {
    queue_->waitForIdle();
}
