#include "adjustments/DevelopStore.h"

#include "adjustments/DevelopSettingsJson.h"
#include "platform/AtomicFile.h"
#include "platform/DataFile.h"
#include "platform/Trash.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

using Json = DevelopSettingsJson::Json;

QString folderOf(const QString& key) {
    const int slash = key.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) return QStringLiteral("/");
    return key.left(slash);
}

QString nameOf(const QString& key) { return key.mid(key.lastIndexOf(QLatin1Char('/')) + 1); }

QString sidecarPath(const QString& folder) {
    return (folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')) +
           QLatin1String(DevelopStore::sidecarFilename);
}

QString udKey(const QString& key) { return QLatin1String(DevelopStore::udPrefix) + key; }

// A folder inside a Trash keeps no sidecar: records of trashed photos wait in memory and in the
// user defaults until the photo comes back.
bool isTrashFolder(const QString& folder) {
    return !Trash::infoPathFor(folder + QStringLiteral("/x")).isEmpty();
}

// What a sidecar file holds, as read: the document (for the rewrite, so members and keys this
// version does not know survive) and the readable records by file name.
enum class FileState { absent, readable, unparsable };

struct ParsedSidecar {
    FileState state = FileState::absent;
    Json document;
};

ParsedSidecar parseSidecar(const QString& path) {
    ParsedSidecar out;
    const DataFile::Contents file = DataFile::read(path, DevelopStore::maxSidecarBytes);
    if (file.status == DataFile::Status::missing) return out;
    out.state = FileState::unparsable;  // a pipe, a device, too large, too deep: never replaced
    if (!file || !DataFile::jsonNestingWithin(file.bytes)) return out;
    const QByteArray& bytes = file.bytes;
    Json doc = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return out;
    const auto photos = doc.find("photos");
    if (photos == doc.end() || !photos->is_object()) return out;
    out.state = FileState::readable;
    out.document = std::move(doc);
    return out;
}

// One member as a record; a member that does not read, or holds values no photo can have, is
// passed over (the others still count).
std::optional<DevelopSettings> recordOf(const Json& member) {
    const auto record = DevelopSettingsJson::fromObject(member);
    if (!record) return std::nullopt;
    return DevelopSettings::sanitized(*record);
}

}  // namespace

struct DevelopStore::SidecarRecords {
    qint64 size = -1;
    qint64 modified = 0;  // ms since the epoch; -1: no file
    QHash<QString, DevelopSettings> byName;
};

DevelopStore& DevelopStore::shared() {
    // Lives until the process ends; the application's quit writes what is pending.
    static DevelopStore* store = [] {
        auto* s = new DevelopStore(UserDefaults::standard());
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, s, [s] { s->flushNow(); });
        return s;
    }();
    return *store;
}

DevelopStore::DevelopStore(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), queue_(QStringLiteral("com.korvanel.develop-store"), Qos::userInitiated) {}

DevelopStore::~DevelopStore() {
    flushSlot_.cancel();
    notifySlot_.cancel();
    queue_.waitForIdle();
}

QString DevelopStore::keyFor(const QString& path) {
    if (path.isEmpty()) return {};
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// ---- reading -------------------------------------------------------------------------------------

std::shared_ptr<const DevelopStore::SidecarRecords> DevelopStore::sidecarFor(const QString& folder, bool revalidate) {
    const QFileInfo info(sidecarPath(folder));
    {
        std::lock_guard lock(sidecarLock_);
        const auto it = sidecars_.constFind(folder);
        if (it != sidecars_.constEnd()) {
            const auto& cached = *it;
            if (!revalidate) return cached;
            const bool exists = info.exists();
            if ((!exists && cached->modified == -1) ||
                (exists && cached->size == info.size() &&
                 cached->modified == info.lastModified().toMSecsSinceEpoch()))
                return cached;
        }
    }
    auto records = std::make_shared<SidecarRecords>();
    if (!info.exists()) {
        records->modified = -1;
    } else {
        records->size = info.size();
        records->modified = info.lastModified().toMSecsSinceEpoch();
        const ParsedSidecar parsed = parseSidecar(info.filePath());
        if (parsed.state == FileState::readable) {
            const Json& photos = parsed.document["photos"];
            for (auto it = photos.begin(); it != photos.end(); ++it) {
                // The member's name is only ever a lookup key for a file of this folder.
                if (const auto record = recordOf(it.value()))
                    records->byName.insert(QString::fromStdString(it.key()), *record);
            }
        }
    }
    std::lock_guard lock(sidecarLock_);
    sidecars_.insert(folder, records);
    return records;
}

DevelopSettings DevelopStore::get(const QString& path) {
    const QString key = keyFor(path);
    if (key.isEmpty()) return {};
    {
        std::lock_guard lock(memLock_);
        const auto it = memory_.constFind(key);
        if (it != memory_.constEnd()) return *it;
    }
    std::optional<DevelopSettings> found;
    const auto sidecar = sidecarFor(folderOf(key), true);
    const auto member = sidecar->byName.constFind(nameOf(key));
    if (member != sidecar->byName.constEnd()) {
        found = *member;
        const QByteArray json = found->toJSON();
        if (!json.isEmpty()) defaults_.setData(udKey(key), json);
    } else if (const auto data = defaults_.data(udKey(key))) {
        if (const auto record = DevelopSettings::fromJSON(*data)) found = DevelopSettings::sanitized(*record);
    }
    if (!found) return {};
    std::lock_guard lock(memLock_);
    // A set() that raced with this read wins.
    return *memory_.insert(key, memory_.value(key, *found));
}

bool DevelopStore::hasAdjustments(const QString& path) {
    const QString key = keyFor(path);
    if (key.isEmpty()) return false;
    {
        std::lock_guard lock(memLock_);
        const auto it = memory_.constFind(key);
        if (it != memory_.constEnd()) return !it->isDefault();
    }
    const QString folder = folderOf(key);
    std::shared_ptr<const SidecarRecords> cached;
    {
        std::lock_guard lock(sidecarLock_);
        cached = sidecars_.value(folder);
    }
    if (cached) {
        const auto member = cached->byName.constFind(nameOf(key));
        if (member != cached->byName.constEnd()) return !member->isDefault();
    } else {
        loadFolderInBackground(folder);
    }
    if (const auto data = defaults_.data(udKey(key)))
        if (const auto record = DevelopSettings::fromJSON(*data)) return !record->isDefault();
    return false;
}

void DevelopStore::loadFolderInBackground(const QString& folder) {
    {
        std::lock_guard lock(sidecarLock_);
        if (loading_.contains(folder)) return;
        loading_.insert(folder);
    }
    QPointer<DevelopStore> self(this);
    queue_.async([this, self, folder] {
        const auto records = sidecarFor(folder, true);
        {
            std::lock_guard lock(sidecarLock_);
            loading_.remove(folder);
        }
        if (!records->byName.isEmpty())
            MainQueue::async([self] {
                if (self) self->scheduleChangeNotification();
            });
    });
}

// ---- writing -------------------------------------------------------------------------------------

void DevelopStore::set(const DevelopSettings& record, const QString& path) {
    const QString key = keyFor(path);
    if (key.isEmpty()) return;
    {
        std::lock_guard lock(memLock_);
        // A default record stays in memory so reads return it until the flush drops the member.
        memory_.insert(key, record);
        sidecarDirty_.insert(folderOf(key));
    }
    if (record.isDefault()) defaults_.removeObject(udKey(key));
    scheduleFlush(flushDelay);
    scheduleChangeNotification();
}

void DevelopStore::invalidateMemoryForTesting(const QString& path) {
    const QString key = keyFor(path);
    if (key.isEmpty()) return;
    {
        std::lock_guard lock(memLock_);
        memory_.remove(key);
    }
    defaults_.removeObject(udKey(key));
}

void DevelopStore::carry(const QString& from, const QString& to) {
    const QString source = keyFor(from);
    const QString target = keyFor(to);
    if (source.isEmpty() || target.isEmpty() || source == target) return;
    if (QFileInfo(target).isDir() && !QFileInfo(target).isSymLink()) {
        carryFolder(source, target);
        return;
    }
    const DevelopSettings record = get(source);
    // A record left under the new name by a file gone before is not this photo's.
    if (record.isDefault() && get(target).isDefault()) return;
    {
        std::lock_guard lock(memLock_);
        memory_.insert(target, record);
        memory_.insert(source, DevelopSettings());
        sidecarDirty_.insert(folderOf(source));
        sidecarDirty_.insert(folderOf(target));
    }
    defaults_.removeObject(udKey(source));
    scheduleFlush(flushDelay);
    scheduleChangeNotification();
}

void DevelopStore::carryFolder(const QString& source, const QString& target) {
    // The folder's sidecar travelled inside it; what is kept here by path follows, so nothing
    // waits under the old paths for the next folder of that name.
    const QString under = source + QLatin1Char('/');
    const auto rebased = [&](const QString& key) { return target + key.mid(source.size()); };
    bool any = false;
    {
        std::lock_guard lock(memLock_);
        QHash<QString, DevelopSettings> moved;
        for (auto it = memory_.begin(); it != memory_.end();) {
            if (it.key().startsWith(under)) {
                moved.insert(rebased(it.key()), it.value());
                it = memory_.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = moved.cbegin(); it != moved.cend(); ++it) memory_.insert(it.key(), it.value());
        QSet<QString> dirty;
        for (const QString& folder : std::as_const(sidecarDirty_))
            dirty.insert(folder == source || folder.startsWith(under) ? rebased(folder) : folder);
        sidecarDirty_ = dirty;
        any = !moved.isEmpty();
    }
    {
        std::lock_guard lock(sidecarLock_);
        for (auto it = sidecars_.begin(); it != sidecars_.end();)
            it = it.key() == source || it.key().startsWith(under) ? sidecars_.erase(it) : std::next(it);
    }
    const QString prefix = udKey(under);
    for (const QString& key : defaults_.keysStartingWith(prefix)) {
        if (const auto data = defaults_.data(key)) defaults_.setData(udKey(rebased(key.mid(prefix.size() - under.size()))), *data);
        defaults_.removeObject(key);
        any = true;
    }
    if (!any) return;
    scheduleFlush(flushDelay);
    scheduleChangeNotification();
}

void DevelopStore::copy(const QString& from, const QString& to) {
    const QString source = keyFor(from);
    const QString target = keyFor(to);
    if (source.isEmpty() || target.isEmpty() || source == target) return;
    const DevelopSettings record = get(source);
    // A copy onto a name that had a record of its own starts from the original's, none included.
    if (record.isDefault() && get(target).isDefault()) return;
    set(record, target);
}

void DevelopStore::forget(const QString& path) {
    const QString key = keyFor(path);
    if (key.isEmpty() || get(key).isDefault()) return;
    set(DevelopSettings(), key);
}

int DevelopStore::pasteFromClipboard(const QStringList& paths, const DevelopComponents& components) {
    if (!clipboard_ || paths.isEmpty()) return 0;
    const DevelopSettings source = *clipboard_;
    for (const QString& path : paths) {
        DevelopSettings record = get(path);
        for (const auto mask : components) record.copyGroup(source, mask);
        set(record, path);
    }
    return int(paths.size());
}

void DevelopStore::scheduleFlush(double delay) {
    QPointer<DevelopStore> self(this);
    flushSlot_.schedule(delay, [self] {
        if (self) self->queue_.async([self] {
            if (self) self->flushSidecars();
        });
    });
}

void DevelopStore::scheduleChangeNotification() {
    if (notifySlot_.isPending()) return;
    QPointer<DevelopStore> self(this);
    notifySlot_.schedule(notifyDelay, [self] {
        if (self) emit self->changed();
    });
}

void DevelopStore::flushNow() {
    flushSlot_.cancel();
    queue_.sync([this] { flushSidecars(); });
}

void DevelopStore::waitForIdle() { queue_.waitForIdle(); }

void DevelopStore::flushSidecars() {
    QSet<QString> dirty;
    QHash<QString, QList<QPair<QString, DevelopSettings>>> byFolder;
    {
        std::lock_guard lock(memLock_);
        dirty.swap(sidecarDirty_);
        for (auto it = memory_.constBegin(); it != memory_.constEnd(); ++it) {
            const QString folder = folderOf(it.key());
            if (dirty.contains(folder)) byFolder[folder].append({it.key(), it.value()});
        }
    }
    QSet<QString> failed;
    for (const QString& folder : dirty) {
        const auto& records = byFolder[folder];
        for (const auto& [key, record] : records) {
            const QByteArray json = record.isDefault() ? QByteArray() : record.toJSON();
            if (record.isDefault())
                defaults_.removeObject(udKey(key));
            else if (!json.isEmpty())
                defaults_.setData(udKey(key), json);
        }
        if (isTrashFolder(folder)) continue;

        const QString path = sidecarPath(folder);
        ParsedSidecar parsed = parseSidecar(path);
        if (parsed.state == FileState::unparsable) {
            // Kept aside, never overwritten: a person or a newer version may still read it.
            const QString aside = path + QStringLiteral(".bad-") +
                                  QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
            if (!QFile::rename(path, aside)) {
                failed.insert(folder);
                continue;
            }
        }
        Json doc = parsed.state == FileState::readable ? std::move(parsed.document)
                                                       : Json{{"version", 1}, {"photos", Json::object()}};
        Json& photos = doc["photos"];
        for (const auto& [key, record] : records) {
            const std::string name = nameOf(key).toStdString();
            if (record.isDefault()) {
                photos.erase(name);
                continue;
            }
            // A member that reads as this record already (one only read here) stays as its program
            // wrote it.
            if (photos.contains(name))
                if (const auto held = recordOf(photos[name]); held && held->toJSON() == record.toJSON()) continue;
            const auto object = DevelopSettingsJson::toObject(record);
            if (!object) continue;
            // Members this version does not know stay in the photo's entry.
            Json member = photos.contains(name) && photos[name].is_object() ? photos[name] : Json::object();
            for (const char* optional : {"cropRect", "cropAspectLabel", "perspectivePoints"})
                if (!object->contains(optional)) member.erase(optional);
            for (auto it = object->begin(); it != object->end(); ++it) member[it.key()] = it.value();
            photos[name] = std::move(member);
        }
        bool ok = true;
        if (photos.empty()) {
            ok = !QFileInfo::exists(path) || QFile::remove(path);
        } else {
            const std::string text = doc.dump();
            ok = AtomicFile::write(path, QByteArray::fromStdString(text)).ok();
        }
        {
            std::lock_guard lock(sidecarLock_);
            sidecars_.remove(folder);
        }
        if (!ok) failed.insert(folder);
    }
    if (failed.isEmpty()) {
        MainQueue::async(this, [this] { retryDelay_ = 0; });
        return;
    }
    // The folder stays dirty and is tried again, less often while it keeps failing.
    {
        std::lock_guard lock(memLock_);
        sidecarDirty_.unite(failed);
    }
    MainQueue::async(this, [this] {
        retryDelay_ = std::clamp(retryDelay_ * 2, 2.0, 60.0);
        scheduleFlush(retryDelay_);
    });
}
