#include "thumbnails/DiskThumbnailCache.h"

#include "model/SystemSpec.h"
#include "platform/AppPaths.h"
#include "platform/DataFile.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "thumbnails/HWJPEGDecoder.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

struct TjCompressor {
    tjhandle h = tjInitCompress();
    ~TjCompressor() {
        if (h) tjDestroy(h);
    }
};

QImage loadJpegFile(const QString& file) {
    const DataFile::Contents contents = DataFile::read(file, DataFile::Kind::cacheImage);
    const QByteArray& bytes = contents.bytes;
    if (bytes.isEmpty()) return {};
    QImage img = HWJPEGDecoder::decodeScaled(reinterpret_cast<const uchar*>(bytes.constData()),
                                             bytes.size(), 0);
    if (img.isNull()) img.loadFromData(bytes);
    return img;
}

// Readers never see half a file. Owner-only: thumbnails of private photos. No flush to disk: a
// thumbnail lost in a crash is simply made again.
constexpr AtomicFile::Options kCacheFile{.mode = 0600, .userData = false, .durable = false};

bool writeAtomically(const QString& file, const QByteArray& data) {
    return AtomicFile::write(file, data, kCacheFile).ok();
}

int longSideOf(const QImage& image) { return std::max(image.width(), image.height()); }

// A photo that cannot be looked at while its folder is there was deleted (or replaced by what is
// not a photo): no picture of it stands for the next file of its name. One whose folder is gone
// too is out of reach (an unmounted card) and keeps its thumbnail.
bool deletedFromItsFolder(const QString& path) { return QFileInfo(QFileInfo(path).absolutePath()).isDir(); }


}  // namespace

DiskThumbnailCache& DiskThumbnailCache::shared() {
    static DiskThumbnailCache* instance =
        new DiskThumbnailCache(AppPaths::cacheSubdir(QStringLiteral("thumbnails")),
                               AppPaths::cacheDir() + QStringLiteral("/thumbnails.index"));
    return *instance;
}

DiskThumbnailCache::DiskThumbnailCache(const QString& folder, const QString& indexFile)
    : dir_(folder),
      indexPath_(indexFile),
      evictionQueue_(std::make_unique<SerialQueue>(QStringLiteral("thumbnail-cache.eviction"),
                                                   Qos::utility)) {
    AppPaths::makePrivatePath(dir_);
    // Measure the folder now, so the cap holds from the first run on, not only after a clear.
    {
        std::lock_guard lock(mutex_);
        evictionInProgress_ = true;
    }
    evictionQueue_->async([this] { evictIfNeeded(); });
}

DiskThumbnailCache::~DiskThumbnailCache() { evictionQueue_->waitForIdle(); }

void DiskThumbnailCache::waitForBackgroundWork() { evictionQueue_->waitForIdle(); }

QString DiskThumbnailCache::cacheKey(const QString& path, const ThumbnailVersion& v) {
    const FileIdentity& f = v.file;
    const QByteArray input = path.toUtf8() + '|' + QByteArray::number(f.device) + ':' + QByteArray::number(f.inode) +
                             ':' + QByteArray::number(f.size) + ':' + QByteArray::number(f.modifiedNs) + '|' +
                             QByteArray::number(v.turn);
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

QString DiskThumbnailCache::pathOnlyKey(const QString& path) {
    return QString::fromLatin1(
        QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).left(8).toHex());
}

qint64 DiskThumbnailCache::maxCacheBytes() {
    const double gb = UserDefaults::standard().doubleValue(QStringLiteral("thumbnailCacheMaxGB"));
    if (!(gb > 0)) return autoCacheBytes(SystemSpec::shared().physicalMemoryBytes);
    // The gigabytes the settings show next to the cache's size: 2^30 bytes, as every size there.
    const double bytes = gb * 1073741824.0;
    return bytes >= 9.2e18 ? std::numeric_limits<qint64>::max() : qint64(bytes);
}

qint64 DiskThumbnailCache::autoCacheBytes(quint64 physicalMemoryBytes) {
    return std::clamp<qint64>(qint64(physicalMemoryBytes / 4), 1'000'000'000, 8'000'000'000);
}

QByteArray DiskThumbnailCache::jpegData(const QImage& image) {
    if (image.isNull()) return {};
    const QImage rgb = image.format() == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    thread_local TjCompressor comp;
    if (comp.h && !rgb.isNull()) {
        unsigned char* out = nullptr;
        unsigned long outSize = 0;
        if (tjCompress2(comp.h, rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(),
                        TJPF_BGRX, &out, &outSize, TJSAMP_420, int(jpegQuality * 100),
                        TJFLAG_FASTDCT) == 0 &&
            out) {
            QByteArray data(reinterpret_cast<const char*>(out), int(outSize));
            tjFree(out);
            return data;
        }
        if (out) tjFree(out);
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", int(jpegQuality * 100))) return {};
    return data;
}

std::optional<DiskThumbnailCache::ContentStamp> DiskThumbnailCache::contentStamp(const QString& path) {
    constexpr qint64 kHead = 64 * 1024, kTail = 4 * 1024;
    // Never waits: a pipe put under a photo's name gives nothing rather than a stuck reader.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    ContentStamp stamp;
    qint64 changedAfter = 0;
    std::optional<FileIdentity> before = FileIdentity::ofOpenFile(fd, &stamp.changedNs);
    std::optional<FileIdentity> after;
    if (before) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QByteArray buffer(kHead, Qt::Uninitialized);
        auto readAt = [&](qint64 offset, qint64 length) {
            qint64 got = 0;
            while (got < length) {
                const ssize_t n = ::pread(fd, buffer.data() + got, size_t(length - got), offset + got);
                if (n <= 0) break;
                got += n;
            }
            hash.addData(QByteArrayView(buffer.constData(), got));
            return got == length;
        };
        const qint64 size = before->size;
        const qint64 head = std::min(size, kHead);
        const qint64 tail = std::min(kTail, size - head);
        if (readAt(0, head) && (tail <= 0 || readAt(size - tail, tail))) {
            stamp.fingerprint = hash.result().left(8).toHex();
            after = FileIdentity::ofOpenFile(fd, &changedAfter);
        }
    }
    ::close(fd);
    // Bytes of one version of the file, or nothing.
    if (!before || !after || *after != *before || changedAfter != stamp.changedNs) return std::nullopt;
    stamp.file = *before;
    return stamp;
}

// ---- index -------------------------------------------------------------------------------

// "V <path key> <full key> <device> <inode> <size> <modified ns> <turn> <long side> <changed ns>
// <fingerprint or ->"; "D <path key>" drops the entry. A "V" line of the older layout, without the
// last two, is read as an entry without a fingerprint. Lines of other kinds are passed over: their
// thumbnails are made again and the files go with the next eviction.
QByteArray DiskThumbnailCache::journalLine(const QString& pathKey, const IndexEntry& e) {
    const FileIdentity& f = e.version.file;
    return "V " + pathKey.toLatin1() + ' ' + e.fullKey.toLatin1() + ' ' + QByteArray::number(f.device) + ' ' +
           QByteArray::number(f.inode) + ' ' + QByteArray::number(f.size) + ' ' + QByteArray::number(f.modifiedNs) +
           ' ' + QByteArray::number(e.version.turn) + ' ' + QByteArray::number(e.longSide) + ' ' +
           QByteArray::number(e.version.changedNs) + ' ' + (e.fingerprint.isEmpty() ? QByteArray("-") : e.fingerprint) +
           '\n';
}

void DiskThumbnailCache::buildFileIndexLocked() {
    if (fileIndexBuilt_) return;
    QHash<QString, IndexEntry> loaded;
    int lines = 0;
    const DataFile::Contents index = DataFile::read(indexPath_, DataFile::Kind::cacheIndex);
    if (!index.ok() && index.status != DataFile::Status::missing) {
        // No index of ours (a pipe, a device, a folder, something huge): the cache starts over,
        // silently like every other miss of the cache.
        QFile::remove(indexPath_);
    }
    if (index.ok()) {
        for (const QByteArray& line : index.bytes.split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.isEmpty()) continue;
            const QList<QByteArray> f = trimmed.split(' ');
            ++lines;
            if ((f.size() == 9 || f.size() == 11) && f[0] == "V" && f[1].size() == 16 && f[2].size() == 64) {
                IndexEntry e;
                e.fullKey = QString::fromLatin1(f[2]);
                e.version.file = FileIdentity{f[3].toULongLong(), f[4].toULongLong(), f[5].toLongLong(), f[6].toLongLong()};
                e.version.turn = f[7].toInt();
                e.longSide = f[8].toInt();
                if (f.size() == 11) {
                    e.version.changedNs = f[9].toLongLong();
                    if (f[10].size() == 16) e.fingerprint = f[10];
                }
                loaded.insert(QString::fromLatin1(f[1]), e);
            } else if (f.size() == 2 && f[0] == "D") {
                loaded.remove(QString::fromLatin1(f[1]));
            }
        }
    }
    // Entries whose file is gone (purged, or deleted while we were not running) are dropped.
    for (auto it = loaded.begin(); it != loaded.end();) {
        if (QFileInfo::exists(fileFor(it->fullKey))) ++it;
        else it = loaded.erase(it);
    }
    // Entries made by set() since start are newer than the journal.
    for (auto it = fileIndex_.cbegin(); it != fileIndex_.cend(); ++it) loaded.insert(it.key(), *it);
    fileIndex_ = std::move(loaded);
    pathKeyOfFile_.clear();
    for (auto it = fileIndex_.cbegin(); it != fileIndex_.cend(); ++it)
        pathKeyOfFile_.insert(it->fullKey, it.key());
    fileIndexBuilt_ = true;
    if (lines > 2 * fileIndex_.size() + 64) compactJournalLocked();
}

void DiskThumbnailCache::compactJournalLocked() {
    journal_.reset();
    QByteArray text;
    for (auto it = fileIndex_.cbegin(); it != fileIndex_.cend(); ++it) {
        text += journalLine(it.key(), *it);
    }
    writeAtomically(indexPath_, text);
}

void DiskThumbnailCache::journalLocked(const QByteArray& line) {
    if (!journal_) {
        // Opened without waiting (a pipe put there would wait for a reader forever), and only
        // ever a regular file.
        const int fd = ::open(QFile::encodeName(indexPath_).constData(),
                              O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
        struct stat st {};
        if (fd < 0) return;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return;
        }
        journal_ = std::make_unique<QFile>();
        if (!journal_->open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            journal_.reset();
            return;
        }
    }
    journal_->write(line);
    journal_->flush();
}

// ---- operations --------------------------------------------------------------------------

QImage DiskThumbnailCache::get(const QString& path, const ThumbnailVersion& version) {
    const QString key = cacheKey(path, version);
    const QString file = fileFor(key);
    if (!QFileInfo::exists(file)) return {};
    // The name leaves the change time out: the path's entry, where it names this file, tells whether
    // the picture still shows the file's bytes.
    if (const auto entry = entryOf(path); entry && entry->fullKey == key && !showsVersion(path, *entry, version)) {
        invalidate(path);
        return {};
    }
    {
        std::lock_guard lock(mutex_);
        accessTime_.insert(key, ++accessCounter_);
    }
    QImage img = loadJpegFile(file);
    if (img.isNull()) QFile::remove(file);
    return img;
}

void DiskThumbnailCache::set(const QString& path, const ThumbnailVersion& version, const QImage& image) {
    if (image.isNull()) return;
    // A thumbnail of a version the photo no longer is would be found by no one. Made from a photo
    // deleted since, it would be found while the name stands empty and kept for the next file.
    const auto now = ThumbnailVersion::of(path);
    if (now ? *now != version : deletedFromItsFolder(path)) return;
    const QString key = cacheKey(path, version);
    const QString pathKey = pathOnlyKey(path);
    const int longSide = longSideOf(image);
    {
        std::lock_guard lock(mutex_);
        buildFileIndexLocked();
        // A larger thumbnail of the same version is kept; another version always replaces it.
        const auto it = fileIndex_.constFind(pathKey);
        if (it != fileIndex_.constEnd() && it->longSide > longSide && it->version == version) return;
    }
    // The bytes of that version, for a later look that finds only the change time moved. Read after
    // the picture was made, so kept only while the file is still that version.
    QByteArray fingerprint;
    if (now) {
        if (const auto stamp = contentStamp(path); stamp && stamp->file == version.file && stamp->changedNs == version.changedNs)
            fingerprint = stamp->fingerprint;
    }
    const QByteArray data = jpegData(image);
    if (data.isEmpty()) return;
    if (!writeAtomically(fileFor(key), data)) return;

    bool evict = false;
    {
        std::lock_guard lock(mutex_);
        buildFileIndexLocked();
        if (trackedSize_ >= 0) trackedSize_ += data.size();
        if (const auto old = fileIndex_.constFind(pathKey); old != fileIndex_.constEnd())
            pathKeyOfFile_.remove(old->fullKey);
        const IndexEntry entry{key, version, longSide, fingerprint};
        fileIndex_.insert(pathKey, entry);
        pathKeyOfFile_.insert(key, pathKey);
        journalLocked(journalLine(pathKey, entry));
        const qint64 cap = maxCacheBytes();
        if (cap > 0 && trackedSize_ > cap && !evictionInProgress_) {
            evictionInProgress_ = true;
            evict = true;
        }
    }
    if (evict) evictionQueue_->async([this] { evictIfNeeded(); });
}

std::optional<DiskThumbnailCache::IndexEntry> DiskThumbnailCache::entryOf(const QString& path) {
    const QString pathKey = pathOnlyKey(path);
    std::lock_guard lock(mutex_);
    buildFileIndexLocked();
    const auto it = fileIndex_.constFind(pathKey);
    if (it == fileIndex_.constEnd()) return std::nullopt;
    return *it;
}

QImage DiskThumbnailCache::getByPath(const QString& path) {
    const auto entry = entryOf(path);
    if (!entry) return {};
    if (!matchesPhoto(path, *entry)) {
        invalidate(path);
        return {};
    }
    return loadJpegFile(fileFor(entry->fullKey));
}

bool DiskThumbnailCache::hasCurrentThumb(const QString& path) {
    const auto entry = entryOf(path);
    return entry && matchesPhoto(path, *entry);
}

bool DiskThumbnailCache::matchesPhoto(const QString& path, const IndexEntry& entry) {
    // A photo replaced under the same name, edited, turned or deleted must not keep the old
    // picture. A photo out of reach now (an unmounted card) keeps its thumbnail.
    const auto now = ThumbnailVersion::of(path);
    return now ? showsVersion(path, entry, *now) : !deletedFromItsFolder(path);
}

bool DiskThumbnailCache::showsVersion(const QString& path, const IndexEntry& entry, const ThumbnailVersion& now) {
    if (now.file != entry.version.file || now.turn != entry.version.turn) return false;
    if (now.changedNs == entry.version.changedNs) return true;
    // Only the change time moved: a rename, a chmod or a new link left the bytes as they were, an
    // edit in place that put the size and time back did not. An entry without a fingerprint (an
    // older index's) cannot tell them apart and counts as another version.
    if (entry.fingerprint.isEmpty()) return false;
    const auto stamp = contentStamp(path);
    if (!stamp || stamp->file != entry.version.file || stamp->fingerprint != entry.fingerprint) return false;
    // The same bytes: the entry takes the new change time, so they are read once, not at every look.
    const QString pathKey = pathOnlyKey(path);
    std::lock_guard lock(mutex_);
    buildFileIndexLocked();
    if (const auto it = fileIndex_.find(pathKey); it != fileIndex_.end() && it->fullKey == entry.fullKey &&
                                                  it->version.changedNs != stamp->changedNs) {
        it->version.changedNs = stamp->changedNs;
        journalLocked(journalLine(pathKey, *it));
    }
    return true;
}

void DiskThumbnailCache::followRewrite(const QString& path, const QDateTime& previousModified, qint64 previousSize) {
    const auto now = ThumbnailVersion::of(path);
    if (!now) return;
    // The rewritten bytes, for a later look that finds only the change time moved.
    const auto stamp = contentStamp(path);
    const QByteArray fingerprint =
        stamp && stamp->file == now->file && stamp->changedNs == now->changedNs ? stamp->fingerprint : QByteArray();
    const QString pathKey = pathOnlyKey(path);
    const QString key = cacheKey(path, *now);
    std::lock_guard lock(mutex_);
    buildFileIndexLocked();
    const auto it = fileIndex_.find(pathKey);
    if (it == fileIndex_.end()) return;
    // Only a thumbnail of the file as it was just before the rewrite, with the same turn.
    const FileIdentity& was = it->version.file;
    const bool sameTime = previousModified.isValid() &&
                          was.modifiedNs / 1000000 == previousModified.toMSecsSinceEpoch();
    if (!sameTime || was.size != previousSize || it->version.turn != now->turn) return;
    // The file is named by path and version: it takes the new version's name. Under the lock, so that
    // a set() of the same path cannot come in between.
    if (it->fullKey != key) {
        if (::rename(QFile::encodeName(fileFor(it->fullKey)).constData(), QFile::encodeName(fileFor(key)).constData()) != 0)
            return;
        pathKeyOfFile_.remove(it->fullKey);
        if (const auto stamp = accessTime_.constFind(it->fullKey); stamp != accessTime_.constEnd()) {
            accessTime_.insert(key, *stamp);
            accessTime_.remove(it->fullKey);
        }
    }
    it->fullKey = key;
    it->version = *now;
    it->fingerprint = fingerprint;
    pathKeyOfFile_.insert(key, pathKey);
    journalLocked(journalLine(pathKey, *it));
}

DiskThumbnailCache::Held DiskThumbnailCache::checkThumb(const QString& path) {
    const auto entry = entryOf(path);
    if (!entry) return Held::nothing;
    if (matchesPhoto(path, *entry)) return Held::current;
    invalidate(path);
    return Held::dropped;
}

bool DiskThumbnailCache::hasThumb(const QString& path) {
    const QString pathKey = pathOnlyKey(path);
    std::lock_guard lock(mutex_);
    buildFileIndexLocked();
    return fileIndex_.contains(pathKey);
}

void DiskThumbnailCache::invalidate(const QString& path) {
    const QString pathKey = pathOnlyKey(path);
    QString file;
    {
        std::lock_guard lock(mutex_);
        buildFileIndexLocked();
        const auto it = fileIndex_.find(pathKey);
        if (it == fileIndex_.end()) return;
        file = fileFor(it->fullKey);
        pathKeyOfFile_.remove(it->fullKey);
        fileIndex_.erase(it);
        journalLocked("D " + pathKey.toLatin1() + '\n');
    }
    QFile::remove(file);
}

void DiskThumbnailCache::clearAll() {
    {
        std::lock_guard lock(mutex_);
        accessTime_.clear();
        fileIndex_.clear();
        pathKeyOfFile_.clear();
        fileIndexBuilt_ = false;
        trackedSize_ = 0;
        journal_.reset();
        QFile::remove(indexPath_);
    }
    QDir(dir_).removeRecursively();
    AppPaths::makePrivatePath(dir_);  // thumbnails of private photos
}

void DiskThumbnailCache::evictIfNeeded() {
    QHash<QString, qint64> stamps;
    {
        std::lock_guard lock(mutex_);
        stamps = accessTime_;
    }
    const qint64 cap = maxCacheBytes();
    struct CacheEntry {
        QString file;
        qint64 size;
        QString key;
        qint64 lastAccess;
    };
    std::vector<CacheEntry> entries;
    qint64 total = 0;
    if (!QFileInfo(dir_).isDir()) {
        std::lock_guard lock(mutex_);
        evictionInProgress_ = false;
        return;
    }
    // This walk, made at start, is also where the temporaries of writes a crash cut short go: the
    // folder is not listed a second time for them.
    QDirIterator walk(dir_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        const QFileInfo info = walk.fileInfo();
        if (AtomicFile::isTemporaryName(info.fileName(), AtomicFile::Place::own)) {
            AtomicFile::removeIfStaleTemporary(info.filePath(), info.fileName(), AtomicFile::Place::own);
            continue;  // being written, or gone: no thumbnail either way
        }
        const QString key = info.completeBaseName();
        entries.push_back({info.filePath(), info.size(), key, stamps.value(key, 0)});
        total += info.size();
    }
    QStringList evicted;
    if (cap > 0 && total > cap) {
        std::stable_sort(entries.begin(), entries.end(), [](const CacheEntry& a, const CacheEntry& b) {
            return a.lastAccess < b.lastAccess;
        });
        for (const CacheEntry& e : entries) {
            if (total <= cap) break;
            QFile::remove(e.file);
            total -= e.size;
            evicted << e.key;
        }
    }
    std::lock_guard lock(mutex_);
    for (const QString& key : std::as_const(evicted)) {
        accessTime_.remove(key);
        // Evicted files leave the path index, so hasThumb() stops answering yes for them.
        const auto pk = pathKeyOfFile_.constFind(key);
        if (pk != pathKeyOfFile_.constEnd()) {
            const auto entry = fileIndex_.constFind(*pk);
            if (entry != fileIndex_.constEnd() && entry->fullKey == key) {
                journalLocked("D " + pk->toLatin1() + '\n');
                fileIndex_.erase(entry);
            }
            pathKeyOfFile_.erase(pk);
        }
    }
    trackedSize_ = total;
    evictionInProgress_ = false;
}
