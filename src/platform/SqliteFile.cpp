#include "platform/SqliteFile.h"

#include "platform/AppPaths.h"
#include "platform/DataFile.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace SqliteFile {

namespace {

enum class Check { sound, damaged, unknown };

Check quickCheck(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &s, nullptr);
    Check out = Check::unknown;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out = text && qstrcmp(text, "ok") == 0 ? Check::sound : Check::damaged;
        }
    }
    if (out == Check::unknown && isDamage(rc)) out = Check::damaged;
    sqlite3_finalize(s);
    return out;
}

// What SQLite keeps beside a database and reads with it.
constexpr const char* companions[] = {"-wal", "-journal", "-shm"};

bool present(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool regularFile(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whatever stands at `path` is no database SQLite could open: not a regular file (also through a
// link), one of ours without the permission to read and write it, or a log or shared-memory file
// beside it that is no file either. Nothing there is fine.
bool unopenable(const QString& path) {
    for (const char* suffix : companions)
        if (present(path + QLatin1String(suffix)) && !regularFile(path + QLatin1String(suffix))) return true;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) return false;  // nothing there, or a folder we cannot look into
    if (S_ISLNK(st.st_mode) && ::stat(native.constData(), &st) != 0) return true;
    if (!S_ISREG(st.st_mode)) return true;
    return st.st_uid == ::geteuid() && ::access(native.constData(), R_OK | W_OK) != 0 && errno == EACCES;
}

sqlite3* openHandle(const QString& path, bool create) {
    // Owner-only, also a file an older version left open to others: the write-ahead log and the
    // shared-memory file SQLite makes take the database's mode.
    if (create) AppPaths::makePrivatePath(QFileInfo(path).absolutePath());
    AppPaths::makePrivateFile(path, create);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) AppPaths::makePrivateFile(path + QLatin1String(suffix), false);
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 0);
    return db;
}

}  // namespace

bool isDamage(int resultCode) {
    const int primary = resultCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

void closeDamaged(sqlite3* db) {
    if (!db) return;
    // Kept as found: no checkpoint writes into it, and its log stays for the move.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(db);
}

QString setAside(const QString& path) {
    QString aside;
    if (present(path)) {
        aside = DataFile::setAside(path);
        if (aside.isEmpty()) return {};
    }
    for (const char* suffix : companions) {
        const QString companion = path + QLatin1String(suffix);
        if (!present(companion)) continue;
        // Shared memory is made again from the log; the log and a journal belong to the old file:
        // left in place they would be read into the new one.
        if (qstrcmp(suffix, "-shm") == 0 && regularFile(companion) && QFile::remove(companion)) continue;
        if (aside.isEmpty())
            aside = DataFile::setAside(companion);
        else if (::rename(QFile::encodeName(companion).constData(), QFile::encodeName(aside + QLatin1String(suffix)).constData()) != 0)
            QFile::remove(companion);
    }
    return aside;
}

Opened open(const QString& path, bool create, bool check) {
    Opened out;
    if (unopenable(path)) {
        // Moved aside as found, with a log the database before it left.
        out.problem = Problem::unopenable;
        out.setAside = setAside(path);
        if (out.setAside.isEmpty()) return out;
        out.db = create ? openHandle(path, true) : nullptr;
        return out;
    }
    out.db = openHandle(path, create);
    if (!out.db || !check || quickCheck(out.db) != Check::damaged) return out;
    closeDamaged(out.db);
    out.db = nullptr;
    out.problem = Problem::damaged;
    out.setAside = setAside(path);
    // A file that cannot be moved is not overwritten: the caller works without it.
    if (out.setAside.isEmpty()) return out;
    out.db = create ? openHandle(path, true) : nullptr;
    return out;
}

}  // namespace SqliteFile
