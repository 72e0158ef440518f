#pragma once

#include <QString>

// XDG locations of the application's own files. Every folder is created on first use.
namespace AppPaths {

// ~/.cache/Korvanel (XDG_CACHE_HOME), owner-only (0700)
QString cacheDir();
// ~/.cache/Korvanel/<sub>, owner-only (0700)
QString cacheSubdir(const QString& sub);
// ~/.local/share/Korvanel (XDG_DATA_HOME): what the other platform called "Application Support".
QString dataDir();
QString dataSubdir(const QString& sub);
// ~/.config/Korvanel (XDG_CONFIG_HOME)
QString configDir();
// ~/.cache/Korvanel/logs
QString logDir();
// A private temporary folder: created 0700 and owned by this user, never a symlink. Returns an
// empty string when no safe folder can be had (the caller must then not write temporary files).
QString privateTempDir();
// privateTempDir()/<sub>, created 0700.
QString privateTempSubdir(const QString& sub);

// Checks that `path` is a real directory (not a symlink), owned by us, mode 0700; tightens the mode
// when it is ours but looser. Exposed for tests.
bool ensurePrivateDir(const QString& path);

}  // namespace AppPaths
