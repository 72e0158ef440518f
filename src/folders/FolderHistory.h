#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Back/forward list of the folders loaded in this run. Works on the store's two fields.
namespace FolderHistory {

// Drops the forward part when the user went back, then appends (duplicates allowed).
void add(QStringList& history, int& index, const QString& folder);
// The folder to load, with the index already moved; nothing at the ends.
std::optional<QString> back(const QStringList& history, int& index);
std::optional<QString> forward(const QStringList& history, int& index);

}  // namespace FolderHistory

// Recent folders (five, newest first) and favourite folders with nicknames, each stored as a path
// list and as a bookmark list. Reading prefers the bookmarks that resolve. Writing starts from the
// whole stored list: a folder whose bookmark does not resolve now (its drive is unplugged) keeps
// its place by its stored path. Safe from any thread.
namespace FolderLists {

QStringList loadFavoriteFolders();
void addRecentFolder(const QString& folder);
void addFavoriteFolder(const QString& folder);
void removeFavoriteFolder(const QString& folder);
void setFavoriteNickname(const QString& folder, const QString& name);
QString favoriteNickname(const QString& folder);

constexpr int maxRecentFolders = 5;

}  // namespace FolderLists
