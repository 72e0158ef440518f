#pragma once

#include <QString>

// XDG locations of the application's own files. Every folder is created on first use.
namespace AppPaths {

// ~/.cache/Korvanel (XDG_CACHE_HOME), owner-only (0700)
QString cacheDir();
// ~/.cache/Korvanel/<sub>, owner-only (0700)
QString cacheSubdir(const QString& sub);
// ~/.local/share/Korvanel (XDG_DATA_HOME): what the other platform called "Application Support".
// Owner-only (0700), like every folder below.
QString dataDir();
// ~/.config/Korvanel (XDG_CONFIG_HOME), owner-only (0700)
QString configDir();
// ~/.cache/Korvanel/logs
QString logDir();
// A private temporary folder: created 0700 and owned by this user, never a symlink. Returns an
// empty string when no safe folder can be had (the caller must then not write temporary files).
QString privateTempDir();
// privateTempDir()/<sub>, created 0700.
QString privateTempSubdir(const QString& sub);

// Whether `path` can hold the disk caches: absolute, creatable, a real directory of ours (made
// 0700), writable. `why` gets a short Korean reason when it cannot.
bool usableCacheFolder(const QString& path, QString* why = nullptr);

// Checks that `path` is a real directory (not a symlink), owned by us, closed to others; takes
// the group's and others' permissions away when it is ours and open to them (the owner's stay as
// they are: a folder the person made read-only stays so). Exposed for tests.
bool ensurePrivateDir(const QString& path);

// Creates `path` with every missing folder above it owner-only (0700), and takes the group's and
// others' permissions away from `path` itself when it is ours (never adding the owner's; folders
// above that exist are left as they are). How every folder of the application's own is made.
// False when it cannot be made.
bool makePrivatePath(const QString& path);

// For a file a library creates by its name (a database): creates it empty and owner-only (0600)
// when `create` and it is missing, and takes the group's and others' permissions away when it is
// ours. False when there is no such file afterwards.
bool makePrivateFile(const QString& path, bool create = true);

}  // namespace AppPaths
