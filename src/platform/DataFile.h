#pragma once

// The one way the application reads a file whose contents it interprets (sidecars, the selection
// file, exchange files, the settings, LUTs, its own caches and profiles): regular files only, a size cap per kind, and a read
// that cannot block. A name that leads to a pipe, a device (a link to /dev/zero) or a folder is
// refused after an open that does not wait for a writer; the size is checked before anything is
// read, and no more than the cap is ever read even when the file grows meanwhile.
// Thread-safe; any thread.

#include <QByteArray>
#include <QString>

namespace DataFile {

enum class Kind { sidecar, selectionFile, exchangeFile, settings, lut, cacheIndex, cacheImage, profile };

// Largest file of a kind that is read.
qint64 maxBytes(Kind kind);

enum class Status {
    ok,
    missing,         // nothing at the path
    notRegularFile,  // a folder, pipe, device or socket
    tooLarge,        // over the kind's cap
    unreadable,      // no permission, I/O error
};

struct Contents {
    Status status = Status::unreadable;
    QByteArray bytes;  // the whole file when ok, else empty
    int error = 0;     // errno for unreadable
    bool ok() const { return status == Status::ok; }
    explicit operator bool() const { return ok(); }
    // A short English reason for the log.
    QString reason() const;
};

Contents read(const QString& path, Kind kind);
Contents read(const QString& path, qint64 maxBytes);

// Deeper nesting than any of our JSON files has. Readers that build or copy JSON recursively
// treat a file nested deeper as malformed (100,000 levels in 200 KB overflow the stack).
inline constexpr int maxJsonNesting = 64;
// True when no array or object in `bytes` (JSON text, possibly malformed) lies deeper than
// `maxDepth` levels. Strings are skipped; nothing is built.
bool jsonNestingWithin(const QByteArray& bytes, int maxDepth = maxJsonNesting);

// Moves a damaged file out of the way, keeping it for inspection beside its old name as
// "<file>.bad-<yyyyMMdd-HHmmss>" ("-<n>" added when that is taken). The new path, or an empty
// string when the file could not be moved (then it is still where it was).
QString setAside(const QString& path);

}  // namespace DataFile
