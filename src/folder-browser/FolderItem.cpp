#include "folder-browser/FolderItem.h"

#include "store/TextCompare.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

FolderItem FolderItem::make(const QString& path, const QString& name) {
    FolderItem item;
    item.url = path;
    item.name = name.isEmpty() ? TextCompare::lastComponent(path) : name;
    return item;
}

QList<FolderItem> FolderItem::loadChildren(const QString& folder) {
    // readdir's entry type spares a stat per entry: a folder of 20,000 files costs one pass.
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return {};
    const int fd = ::dirfd(dir);
    std::vector<QString> names;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;  // hidden, "." and ".."
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = ::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir) names.push_back(QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);

    QCollator collator = TextCompare::fileManagerCollator();
    std::vector<std::pair<QCollatorSortKey, int>> keys;
    keys.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) keys.emplace_back(collator.sortKey(names[i]), int(i));
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });

    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QList<FolderItem> items;
    items.reserve(qsizetype(keys.size()));
    for (const auto& [key, i] : keys) items.append(make(base + names[size_t(i)], names[size_t(i)]));
    return items;
}

namespace FolderItems {

FolderItem* find(QList<FolderItem>& items, const QString& path) {
    for (FolderItem& item : items) {
        if (item.url == path) return &item;
        if (item.children && (path.startsWith(item.url + QLatin1Char('/')) || item.url == QLatin1String("/")))
            if (FolderItem* found = find(*item.children, path)) return found;
    }
    return nullptr;
}

}  // namespace FolderItems
