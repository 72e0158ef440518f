#include "folders/FolderHistory.h"

#include "folders/SandboxBookmarkService.h"
#include "folders/ZipArchiveService.h"
#include "platform/UserDefaults.h"

#include <QFileInfo>
#include <QVariantMap>

#include <mutex>

namespace FolderHistory {

void add(QStringList& history, int& index, const QString& folder) {
    if (index < history.size() - 1)
        history = history.mid(0, index + 1);
    history.append(folder);
    index = int(history.size()) - 1;
}

std::optional<QString> back(const QStringList& history, int& index) {
    if (index <= 0 || index > history.size())
        return std::nullopt;
    --index;
    return history.at(index);
}

std::optional<QString> forward(const QStringList& history, int& index) {
    if (index >= history.size() - 1 || index < -1)
        return std::nullopt;
    ++index;
    return history.at(index);
}

}  // namespace FolderHistory

namespace FolderLists {

namespace {

const QString kRecent = QStringLiteral("recentFolders");
const QString kFavorites = QStringLiteral("favoriteFolders");
const QString kNicknames = QStringLiteral("favoriteNicknames");

// One writer at a time for each read-modify-write of a list.
std::mutex g_listLock;

UserDefaults& defaults() { return SandboxBookmarkService::defaults(); }

QStringList loadList(const QString& key) {
    const QStringList resolved = SandboxBookmarkService::resolveBookmarkURLs(key);
    if (!resolved.isEmpty())
        return resolved;
    return defaults().stringArray(key).value_or(QStringList());
}

// Every stored folder: the bookmark of a position where it resolves, else the path stored at
// that position. Both lists are always written together, in the same order.
QStringList storedList(const QString& key) {
    const auto saved = SandboxBookmarkService::resolveBookmarkSlots(key);
    const QStringList paths = defaults().stringArray(key).value_or(QStringList());
    QStringList out;
    for (qsizetype i = 0; i < std::max(saved.size(), paths.size()); ++i) {
        QString folder;
        if (i < saved.size() && saved[i])
            folder = *saved[i];
        else if (i < paths.size())
            folder = paths[i];
        if (!folder.isEmpty() && !out.contains(folder))
            out << folder;
    }
    return out;
}

void writeList(const QString& key, const QStringList& folders) {
    defaults().setStringArray(key, folders);
    SandboxBookmarkService::saveBookmarks(folders, key);
}

}  // namespace

QStringList loadFavoriteFolders() { return loadList(kFavorites); }

void addRecentFolder(const QString& folder) {
    std::lock_guard lock(g_listLock);
    QStringList list = storedList(kRecent);
    list.removeIf(&ZipArchiveService::isUnpackedPath);
    if (ZipArchiveService::isUnpackedPath(folder)) {
        writeList(kRecent, list);
        return;
    }
    list.removeAll(folder);
    list.prepend(folder);
    if (list.size() > maxRecentFolders)
        list = list.mid(0, maxRecentFolders);
    writeList(kRecent, list);
}

void addFavoriteFolder(const QString& folder) {
    std::lock_guard lock(g_listLock);
    QStringList list = storedList(kFavorites);
    if (list.contains(folder))
        return;
    list.append(folder);
    writeList(kFavorites, list);
}

void removeFavoriteFolder(const QString& folder) {
    std::lock_guard lock(g_listLock);
    QStringList list = storedList(kFavorites);
    list.removeAll(folder);
    writeList(kFavorites, list);
}

void setFavoriteNickname(const QString& folder, const QString& name) {
    std::lock_guard lock(g_listLock);
    QVariantMap nicknames = defaults().dictionary(kNicknames).value_or(QVariantMap());
    for (auto it = nicknames.cbegin(); it != nicknames.cend(); ++it)
        if (it.value().typeId() != QMetaType::QString) {
            nicknames.clear();  // another shape counts as empty
            break;
        }
    if (!name.isEmpty() && name != QFileInfo(folder).fileName())
        nicknames.insert(folder, name);
    else
        nicknames.remove(folder);
    defaults().setDictionary(kNicknames, nicknames);
}

QString favoriteNickname(const QString& folder) {
    const auto nicknames = defaults().dictionary(kNicknames);
    if (nicknames && nicknames->value(folder).typeId() == QMetaType::QString)
        return nicknames->value(folder).toString();
    return QFileInfo(folder).fileName();
}

}  // namespace FolderLists
