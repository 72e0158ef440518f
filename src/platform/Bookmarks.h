#pragma once

// Persistent references to files and folders, in place of the other platform's security-scoped
// bookmarks. The data holds the absolute path plus the device, inode and (where the file system
// keeps one) birth time seen when it was made.
//
//   QByteArray data = Bookmarks::create("/media/me/CARD/DCIM");   // store as Data in the settings
//   if (auto r = Bookmarks::resolve(data)) { use(r->path); if (r->isStale) renew(r->path); }
//
// Resolution: the path still names the same inode -> that path, not stale. The path names another
// inode (file replaced) -> that path, stale. The path is gone but an entry of the same folder has
// the inode and birth time (renamed in place) -> the new path, stale. Anything else fails.
// Access is plain readability; there is no sandbox to open.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Bookmarks {

struct Resolved {
    QString path;
    bool isStale = false;
};

// Empty on failure (the path does not exist) with a reason in `error`.
QByteArray create(const QString& path, QString* error = nullptr);
// nullopt on failure (malformed data, target gone) with a reason in `error`.
std::optional<Resolved> resolve(const QByteArray& data, QString* error = nullptr);

// True when the path can be read (a folder also listed). Nothing to release afterwards.
bool startAccessing(const QString& path);
inline void stopAccessing(const QString&) {}

}  // namespace Bookmarks
