#include "folders/SandboxBookmarkService.h"

#include "model/AppLogger.h"
#include "platform/Bookmarks.h"
#include "platform/UserDefaults.h"

#include <QVariantMap>

#include <atomic>
#include <mutex>

namespace SandboxBookmarkService {

namespace {

const QString kDictionaryKey = QStringLiteral("sandboxBookmarks");

std::atomic<UserDefaults*> g_defaults{nullptr};
// Serialises every read-modify-write of the dictionary and of the list counts.
std::recursive_mutex g_writeLock;
std::mutex g_accessLock;
std::optional<QString> g_activeAccess;
}  // namespace

UserDefaults& defaults();

namespace {

// The dictionary, when it is a name-to-data dictionary.
std::optional<QVariantMap> readDictionary() {
    const auto dict = defaults().dictionary(kDictionaryKey);
    if (!dict)
        return std::nullopt;
    for (auto it = dict->constBegin(); it != dict->constEnd(); ++it)
        if (it.value().typeId() != QMetaType::QByteArray)
            return std::nullopt;
    return dict;
}

QString entryName(const QString& prefix, int position) { return prefix + QLatin1Char('_') + QString::number(position); }
QString countKey(const QString& prefix) { return prefix + QStringLiteral("_count"); }

}  // namespace

void setDefaults(UserDefaults* d) { g_defaults.store(d); }

UserDefaults& defaults() {
    UserDefaults* d = g_defaults.load();
    return d ? *d : UserDefaults::standard();
}

void saveBookmark(const QString& url, const QString& key) {
    QString error;
    const QByteArray data = Bookmarks::create(url, &error);
    if (data.isEmpty()) {
        AppLogger::log(LogCategory::info, QStringLiteral("Bookmark 저장 실패 [") + key + QStringLiteral("]: ") + error);
        return;
    }
    std::lock_guard lock(g_writeLock);
    QVariantMap dict = readDictionary().value_or(QVariantMap());
    dict.insert(key, data);
    defaults().setDictionary(kDictionaryKey, dict);
}

std::optional<QString> resolveBookmark(const QString& key) {
    const auto dict = readDictionary();
    if (!dict || !dict->contains(key))
        return std::nullopt;
    QString error;
    const auto resolved = Bookmarks::resolve(dict->value(key).toByteArray(), &error);
    if (!resolved) {
        AppLogger::log(LogCategory::info, QStringLiteral("Bookmark 복원 실패 [") + key + QStringLiteral("]: ") + error);
        return std::nullopt;
    }
    if (resolved->isStale)
        saveBookmark(resolved->path, key);
    if (!Bookmarks::startAccessing(resolved->path)) {
        AppLogger::log(LogCategory::info, QStringLiteral("Security scope 접근 실패: ") + key);
        return std::nullopt;
    }
    return resolved->path;
}

void saveBookmarks(const QStringList& urls, const QString& keyPrefix) {
    std::lock_guard lock(g_writeLock);
    QVariantMap dict = readDictionary().value_or(QVariantMap());
    for (int i = 0; i < urls.size(); ++i) {
        QString error;
        const QByteArray data = Bookmarks::create(urls[i], &error);
        if (data.isEmpty()) {
            AppLogger::log(LogCategory::info,
                           QStringLiteral("Bookmark 저장 실패 [") + entryName(keyPrefix, i) + QStringLiteral("]: ") + error);
            dict.remove(entryName(keyPrefix, i));
            continue;
        }
        dict.insert(entryName(keyPrefix, i), data);
    }
    defaults().setDictionary(kDictionaryKey, dict);
    defaults().setInteger(countKey(keyPrefix), urls.size());
}

QStringList resolveBookmarks(const QString& keyPrefix) {
    const qint64 count = defaults().integer(countKey(keyPrefix));
    QStringList out;
    for (qint64 i = 0; i < count; ++i)
        if (const auto url = resolveBookmark(entryName(keyPrefix, int(i))))
            out << *url;
    return out;
}

QList<std::optional<QString>> resolveBookmarkSlots(const QString& keyPrefix) {
    QList<std::optional<QString>> out;
    const auto dict = readDictionary();
    if (!dict)
        return out;
    const qint64 count = defaults().integer(countKey(keyPrefix));
    for (qint64 i = 0; i < count; ++i) {
        const QString name = entryName(keyPrefix, int(i));
        std::optional<QString> url;
        if (dict->contains(name))
            if (const auto resolved = Bookmarks::resolve(dict->value(name).toByteArray()))
                url = resolved->path;
        out << url;
    }
    return out;
}

QStringList resolveBookmarkURLs(const QString& keyPrefix) {
    QStringList out;
    for (const auto& entry : resolveBookmarkSlots(keyPrefix))
        if (entry)
            out << *entry;
    return out;
}

void removeBookmark(const QString& key) {
    std::lock_guard lock(g_writeLock);
    QVariantMap dict = readDictionary().value_or(QVariantMap());
    dict.remove(key);
    defaults().setDictionary(kDictionaryKey, dict);
}

bool startFolderAccess(const QString& folder) {
    if (Bookmarks::startAccessing(folder))
        return true;
    const auto dict = readDictionary();
    if (!dict)
        return false;
    for (auto it = dict->constBegin(); it != dict->constEnd(); ++it) {
        const auto resolved = Bookmarks::resolve(it.value().toByteArray());
        if (!resolved)
            continue;
        const QString& root = resolved->path;
        const bool covers = folder == root || folder.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
        if (!covers || !Bookmarks::startAccessing(root))
            continue;
        {
            std::lock_guard lock(g_accessLock);
            if (g_activeAccess && *g_activeAccess != root)
                Bookmarks::stopAccessing(*g_activeAccess);
            g_activeAccess = root;
        }
        if (resolved->isStale)
            saveBookmark(root, it.key());
        return true;
    }
    return false;
}

std::optional<QString> activeAccessURLForTesting() {
    std::lock_guard lock(g_accessLock);
    return g_activeAccess;
}

void resetActiveAccessForTesting() {
    std::lock_guard lock(g_accessLock);
    g_activeAccess.reset();
}

}  // namespace SandboxBookmarkService
