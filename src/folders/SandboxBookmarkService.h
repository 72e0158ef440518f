#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class UserDefaults;

// The one store of folder bookmarks (platform/Bookmarks.h data) in the setting "sandboxBookmarks":
// single bookmarks under a name, lists under a prefix ("<prefix>_<n>" plus the integer setting
// "<prefix>_count"). Every read-modify-write of the dictionary is exclusive. Any thread.
namespace SandboxBookmarkService {

void saveBookmark(const QString& url, const QString& key);
// Resolves, renews a stale entry, opens access. Empty when missing or unresolvable.
std::optional<QString> resolveBookmark(const QString& key);
// Stores the list at positions 0..n-1 and n as the count. A folder whose bookmark cannot be made
// (its drive is not attached) leaves its position empty rather than keeping another folder's data.
void saveBookmarks(const QStringList& urls, const QString& keyPrefix);
// resolveBookmark() for every position below the count, skipping those that fail.
QStringList resolveBookmarks(const QString& keyPrefix);
// Resolves without opening access and without renewing; silent.
QStringList resolveBookmarkURLs(const QString& keyPrefix);
// The entry of each position below the count, resolved, or nothing (list length = count).
QList<std::optional<QString>> resolveBookmarkSlots(const QString& keyPrefix);
void removeBookmark(const QString& key);
// True when the folder can be read directly or a stored bookmark of it or of a folder above it
// gives access; the last folder opened that way is kept as the active access.
bool startFolderAccess(const QString& folder);
std::optional<QString> activeAccessURLForTesting();

// The settings store used (tests); nullptr: UserDefaults::standard().
void setDefaults(UserDefaults* defaults);
UserDefaults& defaults();
void resetActiveAccessForTesting();

}  // namespace SandboxBookmarkService
