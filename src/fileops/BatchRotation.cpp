#include "fileops/BatchRotation.h"

#include "fileops/StoreAlive.h"
#include "model/FileMatchingService.h"
#include "model/RotationService.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"
#include "store/LastingMessage.h"

#include <QPointer>
#include <QVariantMap>

#include <algorithm>

namespace BatchRotation {

namespace {

struct Entry {
    QString jpgURL;
    std::optional<QString> rawURL;
    // The RAW of a pair, when it is a separate file.
    std::optional<QString> partner() const {
        if (rawURL && *rawURL != jpgURL) return rawURL;
        return std::nullopt;
    }
};

bool isJPEG(const QString& path) {
    const QString ext = FileMatchingService::pathExtension(path).toLower();
    return ext == QLatin1String("jpg") || ext == QLatin1String("jpeg");
}

void purgeFile(const QString& path, const Hooks& hooks) {
    ThumbnailCache::shared().remove(path);
    DiskThumbnailCache::shared().invalidate(path);
    if (hooks.purgePreviews) hooks.purgePreviews(path);
}

QString toastText(int rotated, int failed, int degreesCW) {
    if (failed > 0) return QStringLiteral("↻ %1장 완료 / %2장 실패").arg(rotated).arg(failed);
    return QStringLiteral("↻ %1장 회전 완료 (%2°)").arg(rotated).arg(degreesCW);
}

}  // namespace

SerialQueue& rotationQueue() {
    static SerialQueue* queue = new SerialQueue(QString::fromLatin1(queueLabel), Qos::userInitiated);
    return *queue;
}

QHash<QString, int> loadRotationOverrides(const UserDefaults& defaults) {
    QHash<QString, int> overrides;
    const std::optional<QVariantMap> stored = defaults.dictionary(QString::fromLatin1(overridesKey));
    if (!stored) return overrides;
    for (auto it = stored->constBegin(); it != stored->constEnd(); ++it) {
        bool ok = false;
        const int degrees = it.value().toInt(&ok);
        if (ok) overrides.insert(it.key(), degrees);
    }
    return overrides;
}

QHash<QString, int> loadRotationOverrides() { return loadRotationOverrides(UserDefaults::standard()); }

void addToOverride(QHash<QString, int>& overrides, const QString& path, int degreesCW) {
    int degrees = (overrides.value(path, 0) + degreesCW) % 360;
    if (degrees < 0) degrees += 360;
    if (degrees == 0) overrides.remove(path);
    else overrides.insert(path, degrees);
}

void batchRotate(PhotoStore& store, const QSet<QUuid>& ids, int degreesCW, const Hooks& hooks) {
    if (degreesCW != 90 && degreesCW != 180 && degreesCW != 270) return;

    // Copies taken here, in list order: the worker never reads the store.
    QList<QPair<int, Entry>> taken;
    const QList<PhotoItem>& photos = store.photos.get();
    for (const QUuid& id : ids) {
        const auto pos = store.photoIndex().constFind(id);
        if (pos == store.photoIndex().constEnd() || *pos < 0 || *pos >= photos.size()) continue;
        const PhotoItem& item = photos.at(*pos);
        if (item.id != id || item.isFolder || item.isParentFolder) continue;
        taken.append({*pos, Entry{item.jpgURL, item.rawURL}});
    }
    if (taken.isEmpty()) return;
    std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<Entry> entries;
    for (const auto& t : std::as_const(taken)) entries.append(t.second);

    const auto alive = storeAliveFlag(store);
    const QPointer<PhotoStore> weak(&store);
    rotationQueue().async([entries, degreesCW, hooks, alive, weak] {
        if (!alive->load()) return;
        QHash<QString, int> overrides = loadRotationOverrides();
        QVariantMap files = UserDefaults::standard().dictionary(QString::fromLatin1(overrideFilesKey)).value_or(QVariantMap());
        int rotated = 0;
        int failed = 0;
        QList<Entry> turned;
        // A turn noted for another file than the one under the path now (moved or copied over it)
        // is not this file's: the new turn starts from none.
        const auto dropStale = [&](const QString& path) {
            if (!ThumbnailLoader::turnIsOfFileNow(files, path)) {
                overrides.remove(path);
                files.remove(path);
            }
        };
        for (const Entry& e : entries) {
            dropStale(e.jpgURL);
            if (const auto raw = e.partner()) dropStale(*raw);
            const bool mainOK = RotationService::rotate(e.jpgURL, degreesCW);
            if (mainOK) {
                if (isJPEG(e.jpgURL)) overrides.remove(e.jpgURL);  // the pixels are turned now
                else addToOverride(overrides, e.jpgURL, degreesCW);
            }
            bool partnerOK = true;
            if (const auto raw = e.partner()) {
                partnerOK = RotationService::rotate(*raw, degreesCW);
                if (partnerOK) addToOverride(overrides, *raw, degreesCW);
            }
            if (mainOK && partnerOK) ++rotated;
            else ++failed;
            if (mainOK || (e.partner() && partnerOK)) turned.append(e);
        }
        QVariantMap stored;
        for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it) stored.insert(it.key(), it.value());
        // Each turned file's identity as it is now, the turn being of this file.
        for (const Entry& e : entries)
            for (const QString& path : {e.jpgURL, e.partner().value_or(QString())}) {
                if (path.isEmpty()) continue;
                if (overrides.contains(path)) files.insert(path, ThumbnailLoader::turnedFileIdentity(path));
                else files.remove(path);
            }
        UserDefaults::standard().setDictionary(QString::fromLatin1(overridesKey), stored);
        UserDefaults::standard().setDictionary(QString::fromLatin1(overrideFilesKey), files);
        // Whatever turned must not be shown from an old cached image, even when the other file of
        // the pair failed. Dropped only now that the new turn is stored: a thumbnail made from here
        // on is of the new turn, and one made before is refused by the caches.
        for (const Entry& e : std::as_const(turned)) {
            purgeFile(e.jpgURL, hooks);
            if (const auto raw = e.partner()) purgeFile(*raw, hooks);
        }

        MainQueue::async([entries, degreesCW, hooks, weak, rotated, failed] {
            PhotoStore* s = weak.data();
            if (!s) return;
            s->photosVersion = s->photosVersion + 1;
            NotificationCenter& center = NotificationCenter::defaultCenter();
            for (const Entry& e : entries) {
                center.post(QString::fromLatin1(invalidateNotification), e.jpgURL);
                if (const auto raw = e.partner()) center.post(QString::fromLatin1(invalidateNotification), *raw);
            }
            // Failures stay on screen until read.
            if (failed > 0)
                LastingMessage::showAbout(*s, LastingMessage::folderOf({entries.isEmpty() ? QString() : entries.first().jpgURL}),
                                          toastText(rotated, failed, degreesCW));
            else s->showToastMessage(toastText(rotated, failed, degreesCW));
            if (hooks.finished) hooks.finished(rotated, failed);
        });
    });
}

}  // namespace BatchRotation
