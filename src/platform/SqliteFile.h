#pragma once

// Opening the SQLite files the application keeps for itself (the culling ledger, the embedding
// indexes), owner-only (0600 in a 0700 folder). Such a file can be cut short by a full disk or a crash, or overwritten by something
// else; SQLite then fails every statement and the data written afterwards would be lost without a
// word. Opening checks the file, and a damaged one is kept aside for inspection while a new one
// takes its place. Thread-safe.

#include <QString>

struct sqlite3;

namespace SqliteFile {

enum class Problem {
    none,
    damaged,    // SQLite calls it malformed or not a database
    unopenable, // no file SQLite can open: a folder, pipe, device or socket, a link that leads
                // nowhere or in a circle, a file of ours we may not read or write, or such a
                // thing in place of its log
};

struct Opened {
    sqlite3* db = nullptr;  // null when the file could not be opened at all
    Problem problem = Problem::none;
    QString setAside;       // where such a file went ("<file>.bad-<time>"); empty when it could not be moved
};

// Opens `path` read-write with the full-mutex flag (created when missing unless `create` is
// false) and runs PRAGMA quick_check. A file SQLite calls malformed or not a database, and
// whatever stands at `path` that SQLite cannot open at all, is moved aside (a database with its
// write-ahead log) and, when `create` is true, a new, empty database is opened in its place. A
// file that is only busy stays where it is. The caller closes `db`.
// `check` false skips the check, for a caller that knows this file as it stands was checked.
Opened open(const QString& path, bool create = true, bool check = true);

// The result code of a statement says the file itself is damaged.
bool isDamage(int resultCode);

// Closes a connection to a damaged file without writing into it (no checkpoint); its log stays.
void closeDamaged(sqlite3* db);

// Moves a damaged database (closed) aside ("<file>.bad-<time>", its log and journal as
// "<that>-wal", "<that>-journal"); its shared-memory file goes. The new path, or empty when the
// file could not be moved.
QString setAside(const QString& path);

}  // namespace SqliteFile
