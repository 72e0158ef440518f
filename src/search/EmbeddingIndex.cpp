#include "search/EmbeddingIndex.h"

#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/SqliteFile.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>
#include <utility>

namespace {

constexpr int blobBytes = embeddingDim * int(sizeof(float));

const char* const createTable =
    "    CREATE TABLE IF NOT EXISTS embeddings (\n"
    "        path TEXT PRIMARY KEY,\n"
    "        mtime REAL NOT NULL,\n"
    "        dim INTEGER NOT NULL,\n"
    "        embedding BLOB NOT NULL,\n"
    "        created_at REAL NOT NULL\n"
    "    );";

// Statements are prepared per call and always finalised.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Statement() { sqlite3_finalize(s); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    void bindText(int i, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
};

// Little-endian IEEE floats, as the rows store them on every machine.
Embedding fromBlob(const void* blob) {
    Embedding v(embeddingDim);
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        std::memcpy(v.data(), blob, blobBytes);
        return v;
    }
    const auto* bytes = static_cast<const uchar*>(blob);
    for (int i = 0; i < embeddingDim; ++i) {
        const quint32 bits = quint32(bytes[4 * i]) | quint32(bytes[4 * i + 1]) << 8 | quint32(bytes[4 * i + 2]) << 16 |
                             quint32(bytes[4 * i + 3]) << 24;
        std::memcpy(&v[size_t(i)], &bits, 4);
    }
    return v;
}

QByteArray toBlob(const Embedding& v) {
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) return QByteArray(reinterpret_cast<const char*>(v.data()), blobBytes);
    QByteArray out(blobBytes, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<uchar*>(out.data());
    for (int i = 0; i < embeddingDim; ++i) {
        quint32 bits;
        std::memcpy(&bits, &v[size_t(i)], 4);
        bytes[4 * i] = uchar(bits);
        bytes[4 * i + 1] = uchar(bits >> 8);
        bytes[4 * i + 2] = uchar(bits >> 16);
        bytes[4 * i + 3] = uchar(bits >> 24);
    }
    return out;
}

QString textColumn(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(s, column));
}

}  // namespace

struct EmbeddingIndex::Impl {
    QString directory;
    mutable std::mutex lock;
    sqlite3* db = nullptr;
    std::optional<QString> currentFolder;
    std::shared_ptr<const QList<Entry>> cache;
    std::optional<QString> cacheFolder;
    // Folders whose database went aside under the lock, and whether it was no database SQLite
    // could open at all (else damaged); announced once the lock is released.
    QList<QPair<QString, bool>> setAside;
    // Folders whose database could be neither opened nor made for writing, said once a run each;
    // announced once the lock is released.
    QStringList unusable;
    QSet<QString> toldUnusable;
    // Each database file as it stood when last checked (size and modification time): one reopened
    // unchanged at a folder change is not read through again.
    QHash<QString, QString> checked;

    static QString stamp(const QString& file) {
        const QFileInfo info(file);
        if (!info.exists()) return {};
        return QString::number(info.size()) + QLatin1Char('/') + QString::number(info.lastModified().toMSecsSinceEpoch());
    }

    QString fileFor(const QString& folder) const {
        return directory + QLatin1Char('/') + databaseFileName(folder) + QStringLiteral(".sqlite3");
    }

    void closeLocked() {
        if (db) {
            sqlite3_close_v2(db);
            db = nullptr;
            currentFolder.reset();
        }
        cache.reset();
        cacheFolder.reset();
    }

    // Makes `folder`'s database the open one. Readers pass create = false: a folder without a
    // database stays without one (and the open one stays open). A damaged database goes aside;
    // a writer starts a new one at once, a reader leaves the folder without one.
    bool openLocked(const QString& folder, bool create) {
        if (db && currentFolder == folder) return true;
        const QString file = fileFor(folder);
        if (!create && !QFileInfo::exists(file)) return false;
        closeLocked();
        if (create) AppPaths::makePrivatePath(directory);
        // A reader leaves a folder whose database went aside without one: the next indexing pass makes it.
        const QString before = stamp(file);
        const bool known = !before.isEmpty() && checked.value(file) == before;
        const SqliteFile::Opened opened = SqliteFile::open(file, create, !known);
        if (!opened.setAside.isEmpty()) {
            setAside.append({folder, opened.problem == SqliteFile::Problem::unopenable});
            checked.remove(file);
        } else if (opened.db && !known) {
            checked.insert(file, stamp(file));
        }
        if (!opened.db) {
            if (create && !toldUnusable.contains(file)) {
                toldUnusable.insert(file);
                unusable.append(folder);
            }
            return false;
        }
        db = opened.db;
        currentFolder = folder;
        for (const char* sql : {"PRAGMA journal_mode=WAL;", "PRAGMA synchronous=NORMAL;", "PRAGMA temp_store=MEMORY;",
                                "PRAGMA cache_size=-16000;", createTable,
                                "CREATE INDEX IF NOT EXISTS idx_mtime ON embeddings(mtime);"})
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        return true;
    }

    std::optional<double> mtimeLocked(const QString& path) {
        Statement st(db, "SELECT mtime FROM embeddings WHERE path = ? LIMIT 1;");
        st.bindText(1, path);
        if (sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
        return sqlite3_column_double(st.s, 0);
    }

    QList<Entry> loadAllLocked() {
        QList<Entry> out;
        out.reserve(10000);
        Statement st(db, "SELECT path, embedding FROM embeddings WHERE dim = ?;");
        sqlite3_bind_int(st.s, 1, embeddingDim);
        while (sqlite3_step(st.s) == SQLITE_ROW) {
            if (sqlite3_column_type(st.s, 0) == SQLITE_NULL) continue;
            const void* blob = sqlite3_column_blob(st.s, 1);
            if (!blob || sqlite3_column_bytes(st.s, 1) != blobBytes) continue;
            out.append(Entry{textColumn(st.s, 0), fromBlob(blob)});
        }
        return out;
    }

    // After a statement of the open database: when SQLite found the file damaged, it goes aside
    // and the folder is left without a database. True when that happened.
    bool damagedLocked() {
        if (!db || !SqliteFile::isDamage(sqlite3_errcode(db))) return false;
        const QString folder = currentFolder.value_or(QString());
        SqliteFile::closeDamaged(db);
        db = nullptr;
        currentFolder.reset();
        cache.reset();
        cacheFolder.reset();
        checked.remove(fileFor(folder));
        if (!SqliteFile::setAside(fileFor(folder)).isEmpty()) setAside.append({folder, false});
        return true;
    }

    std::shared_ptr<const QList<Entry>> cachedLocked(const QString& folder) {
        if (!openLocked(folder, false)) return nullptr;
        if (!cache || cacheFolder != folder) {
            QList<Entry> all = loadAllLocked();
            if (damagedLocked()) return nullptr;
            cache = std::make_shared<const QList<Entry>>(std::move(all));
            cacheFolder = folder;
        }
        return cache;
    }
};

namespace {

// The index's lock for one public operation; damage found meanwhile is announced after it is let go.
class Locked {
public:
    explicit Locked(EmbeddingIndex::Impl& d) : d_(d), lock_(d.lock) {}
    ~Locked() {
        const QList<QPair<QString, bool>> folders = std::exchange(d_.setAside, {});
        const QStringList unusable = std::exchange(d_.unusable, {});
        lock_.unlock();
        for (const auto& [folder, unopenable] : folders)
            NotificationCenter::defaultCenter().post(QString::fromLatin1(EmbeddingIndex::setAsideNotification), folder,
                                                     {{QStringLiteral("unopenable"), unopenable}});
        for (const QString& folder : unusable)
            NotificationCenter::defaultCenter().post(QString::fromLatin1(EmbeddingIndex::unusableNotification), folder,
                                                     {{QStringLiteral("path"), d_.fileFor(folder)}});
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    EmbeddingIndex::Impl& d_;
    std::unique_lock<std::mutex> lock_;
};

}  // namespace

EmbeddingIndex& EmbeddingIndex::shared() {
    static EmbeddingIndex* index = new EmbeddingIndex(AppPaths::dataDir() + QStringLiteral("/EmbeddingIndex"));
    return *index;
}

EmbeddingIndex::EmbeddingIndex(const QString& directory) : d(std::make_unique<Impl>()) {
    d->directory = QDir::cleanPath(directory);
}

EmbeddingIndex::~EmbeddingIndex() {
    Locked lock(*d);
    d->closeLocked();
}

QString EmbeddingIndex::databaseFileName(const QString& folderPath) {
    const QByteArray utf8 = folderPath.toUtf8();
    if (utf8.isEmpty()) return QStringLiteral("default");
    QString name = QString::fromLatin1(utf8.toBase64());
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('+'), QLatin1Char('-'));
    if (name.size() <= 80) return name;
    // Cut alone, sibling folders with a long common prefix would share one database.
    const QByteArray digest = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256).toHex().left(16);
    return name.left(63) + QLatin1Char('-') + QString::fromLatin1(digest);
}

QString EmbeddingIndex::databasePathForTesting(const QString& folder) const { return d->fileFor(folder); }

std::optional<QString> EmbeddingIndex::openFolderForTesting() const {
    Locked lock(*d);
    return d->currentFolder;
}

std::optional<Embedding> EmbeddingIndex::get(const QString& folder, const QString& filePath) {
    Locked lock(*d);
    if (!d->openLocked(folder, false)) return std::nullopt;
    std::optional<Embedding> out;
    {
        Statement st(d->db, "SELECT embedding, dim FROM embeddings WHERE path = ? LIMIT 1;");
        st.bindText(1, filePath);
        if (sqlite3_step(st.s) == SQLITE_ROW) {
            const void* blob = sqlite3_column_blob(st.s, 0);
            if (sqlite3_column_int(st.s, 1) == embeddingDim && blob && sqlite3_column_bytes(st.s, 0) == blobBytes)
                out = fromBlob(blob);
        }
    }
    d->damagedLocked();
    return out;
}

std::optional<double> EmbeddingIndex::getMtime(const QString& folder, const QString& filePath) {
    Locked lock(*d);
    if (!d->openLocked(folder, false)) return std::nullopt;
    return d->mtimeLocked(filePath);
}

QList<EmbeddingIndex::Match> EmbeddingIndex::topK(const QString& folder, const Embedding& query, int k,
                                                  const std::optional<QString>& excludePath) {
    std::shared_ptr<const QList<Entry>> all;
    {
        Locked lock(*d);
        all = d->cachedLocked(folder);
    }
    if (!all || int(query.size()) != embeddingDim || k <= 0) return {};
    // Scored without the lock, on the shared snapshot.
    std::vector<Match> scored;
    scored.reserve(size_t(all->size()));
    std::vector<int> order;
    order.reserve(size_t(all->size()));
    for (const Entry& e : *all) {
        if (excludePath && e.path == *excludePath) continue;
        const float s = EmbeddingMath::dot(query.data(), e.vec.data(), embeddingDim);
        scored.push_back(Match{e.path, s});
        order.push_back(int(order.size()));
    }
    // Best first; equal scores keep the stored order; a NaN score sorts last.
    const auto key = [&](int i) { return std::isnan(scored[size_t(i)].score) ? -INFINITY : scored[size_t(i)].score; };
    const auto better = [&](int a, int b) {
        const float ka = key(a), kb = key(b);
        return ka != kb ? ka > kb : a < b;
    };
    const size_t n = std::min(order.size(), size_t(k));
    std::partial_sort(order.begin(), order.begin() + qsizetype(n), order.end(), better);
    QList<Match> out;
    out.reserve(qsizetype(n));
    for (size_t i = 0; i < n; ++i) out.append(scored[size_t(order[i])]);
    return out;
}

bool EmbeddingIndex::upsert(const QString& folder, const QString& filePath, double mtime, const Embedding& embedding) {
    if (int(embedding.size()) != embeddingDim) return false;
    Locked lock(*d);
    if (!d->openLocked(folder, true)) return false;
    const std::optional<double> stored = d->mtimeLocked(filePath);
    // A file found damaged here goes aside and a new database takes this row.
    if (!stored && d->damagedLocked() && !d->openLocked(folder, true)) return false;
    if (stored && std::fabs(*stored - mtime) < 0.1) return false;
    Statement st(d->db,
                 "    INSERT OR REPLACE INTO embeddings (path, mtime, dim, embedding, created_at)\n"
                 "    VALUES (?, ?, ?, ?, ?);");
    st.bindText(1, filePath);
    sqlite3_bind_double(st.s, 2, mtime);
    sqlite3_bind_int(st.s, 3, embeddingDim);
    const QByteArray blob = toBlob(embedding);
    sqlite3_bind_blob(st.s, 4, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(st.s, 5, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    const bool done = sqlite3_step(st.s) == SQLITE_DONE;
    if (done) {
        d->cache.reset();
        d->cacheFolder.reset();
    }
    return done;
}

int EmbeddingIndex::removeStale(const QString& folder, const QSet<QString>& existingPaths) {
    Locked lock(*d);
    if (!d->openLocked(folder, true)) return 0;
    QStringList stale;
    {
        Statement st(d->db, "SELECT path FROM embeddings;");
        while (sqlite3_step(st.s) == SQLITE_ROW) {
            if (sqlite3_column_type(st.s, 0) == SQLITE_NULL) continue;
            const QString path = textColumn(st.s, 0);
            if (!existingPaths.contains(path)) stale.append(path);
        }
    }
    if (stale.isEmpty()) return 0;
    sqlite3_exec(d->db, "BEGIN;", nullptr, nullptr, nullptr);
    {
        Statement st(d->db, "DELETE FROM embeddings WHERE path = ?;");
        for (const QString& path : stale) {
            sqlite3_reset(st.s);
            st.bindText(1, path);
            sqlite3_step(st.s);
        }
    }
    sqlite3_exec(d->db, "COMMIT;", nullptr, nullptr, nullptr);
    // Deleted files must stop appearing in results.
    d->cache.reset();
    d->cacheFolder.reset();
    return int(stale.size());
}

void EmbeddingIndex::close() {
    Locked lock(*d);
    d->closeLocked();
}
