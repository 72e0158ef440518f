#include "folders/FolderLoader.h"

#include "folders/FolderHistory.h"
#include "folders/FolderOpenDialog.h"
#include "folders/FolderScan.h"
#include "folders/SandboxBookmarkService.h"
#include "model/MarksKey.h"
#include "model/SidecarFiles.h"
#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "model/SystemSpec.h"
#include "platform/AtomicFile.h"
#include "platform/Bookmarks.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "store/SortKeys.h"
#include "store/TextCompare.h"
#include "thumbnails/JpegSegments.h"
#include "store/LastingMessage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QFileInfo>

#include <algorithm>
#include <numeric>
#include <tuple>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a crash of ours left in a folder the user opens (half-written sidecars, selection files,
// copies) goes in the background; only names with our mark, as other programs write there too.
// At most once a minute per folder: a reload after an undo or a paste finds nothing new of ours,
// and a temporary too young to go at the first opening after a crash goes at a later one.
void sweepStaleTemporaries(const QString& folder) {
    static QHash<QString, double> sweptAt;  // main thread
    const double now = Clock::current().now();
    if (const auto last = sweptAt.constFind(folder); last != sweptAt.constEnd() && now >= *last && now - *last < 60)
        return;
    sweptAt.insert(folder, now);
    ConcurrentQueue::global(Qos::utility).async([folder] { AtomicFile::sweepStaleTemporaries(folder, AtomicFile::Place::shared); });
}

QString userName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::fromLocal8Bit(qgetenv("USER"));
}

QString lastComponent(const QString& path) { return TextCompare::lastComponent(path); }

QString ms(const QElapsedTimer& timer) { return QString::asprintf("%.1f", double(timer.nsecsElapsed()) / 1e6); }

bool isPhotoEntry(const PhotoItem& p) { return !p.isFolder && !p.isParentFolder; }

// The files of a list's photos, in its order (for thumbnails made ahead).
QStringList photoPaths(const QList<PhotoItem>& items) {
    QStringList out;
    for (const PhotoItem& item : items)
        if (isPhotoEntry(item)) out << item.jpgURL;
    return out;
}

}  // namespace

FolderLoader::FolderLoader(FolderLoadServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {
    connect(&m_zip, &ZipSession::progressChanged, this, [this](double fraction) {
        if (m_store && m_zip.isUnpacking())
            m_store->loadingProgress = fraction;
    });
}

void FolderLoader::fillStoreServices(StoreServices& services) {
    services.folderLoading = this;
    services.resolveBookmark = [](const QString& key) { return SandboxBookmarkService::resolveBookmark(key); };
    services.stopBookmarkAccess = [](const QString& path) { Bookmarks::stopAccessing(path); };
}

FolderLoader::~FolderLoader() {
    // Workers still running see a token that never matches again.
    m_loadToken->store(~quint64(0));
}

void FolderLoader::attach(PhotoStore* store) {
    m_store = store;
    if (store)
        SandboxBookmarkService::setDefaults(&store->defaults());
}

quint64 FolderLoader::beginLoad() { return m_loadToken->fetch_add(1) + 1; }

// ---- pure helpers ---------------------------------------------------------------------------

QString FolderLoader::findVolumeRoot(const QString& path) {
    if (const auto volume = SystemSpec::volumeOf(path, userName()))
        return volume->mountPath;
    return path;
}

namespace {

// A list read anew (a folder made beside the photos, a paste, an undo) holds the same photos under
// new ids: the steps of undo follow them by their files, so Ctrl+Z still takes back a mark.
void followIntoUndo(QList<UndoEntry>& steps, const QList<PhotoItem>& before, const QList<PhotoItem>& after) {
    if (steps.isEmpty()) return;
    QHash<QString, QUuid> now;
    for (const PhotoItem& p : after)
        if (!p.isFolder && !p.isParentFolder) now.insert(p.jpgURL, p.id);
    QHash<QUuid, QUuid> renamed;
    for (const PhotoItem& p : before) {
        if (p.isFolder || p.isParentFolder) continue;
        if (const auto it = now.constFind(p.jpgURL); it != now.constEnd() && *it != p.id) renamed.insert(p.id, *it);
    }
    if (renamed.isEmpty()) return;
    const auto rekey = [&renamed](auto& byId) {
        std::remove_reference_t<decltype(byId)> out;
        for (auto it = byId.cbegin(); it != byId.cend(); ++it) out.insert(renamed.value(it.key(), it.key()), it.value());
        byId = std::move(out);
    };
    for (UndoEntry& e : steps) {
        QSet<QUuid> ids;
        for (const QUuid& id : std::as_const(e.photoIDs)) ids.insert(renamed.value(id, id));
        e.photoIDs = std::move(ids);
        rekey(e.oldRatings);
        rekey(e.newRatings);
        rekey(e.oldSP);
        rekey(e.newSP);
        rekey(e.oldGSelect);
        rekey(e.newGSelect);
        rekey(e.oldColorLabels);
        rekey(e.newColorLabels);
    }
}

std::optional<quint64> deviceOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return quint64(st.st_dev);
}

}  // namespace

QString FolderLoader::mountPointOf(const QString& path) {
    QString at = QDir::cleanPath(path);
    const auto device = deviceOf(at);
    if (!device)
        return QStringLiteral("/");
    while (at != QLatin1String("/")) {
        const QString up = QFileInfo(at).path();
        if (deviceOf(up) != device)
            return at;
        at = up;
    }
    return at;
}

std::optional<QString> FolderLoader::nearestShownParent(const QString& folder, const QString& mountPoint) {
    const QStringList mountParents = Volumes::mountParents(userName());
    QString at = QDir::cleanPath(folder);
    for (;;) {
        const QString up = QFileInfo(at).path();
        if (up == at || up == QLatin1String("/") || mountParents.contains(up))
            return std::nullopt;
        at = up;
        if (!FolderWatcherService::readableFolderIdentity(at))
            continue;
        // The empty folder an unmounted disk leaves behind shows nothing of it.
        if (at == mountPoint && mountPointOf(at) != at && QDir(at).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            continue;
        return at;
    }
}

std::optional<PhotoItem> FolderLoader::parentFolderRow(const QString& folder) {
    const QString path = QDir::cleanPath(folder);
    const QString parent = QFileInfo(path).path();
    const QString home = QDir::cleanPath(QDir::homePath());
    if (path == home + QStringLiteral("/Desktop") || path == home || path == QLatin1String("/") ||
        parent == QLatin1String("/") || parent == path)
        return std::nullopt;
    PhotoItem row;
    row.jpgURL = parent;
    row.isFolder = true;
    row.isParentFolder = true;
    return row;
}

QString FolderLoader::entryName(const PhotoItem& item) {
    return MarksKey::of(item);
}

QList<std::optional<QDateTime>> FolderLoader::readCaptureDates(const QStringList& paths) {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    QList<std::optional<QDateTime>> dates(paths.size());
    QList<int> positions(paths.size());
    std::iota(positions.begin(), positions.end(), 0);
    // The EXIF block lies at the start of the file; most cameras put the date in its first 16 KiB.
    QtConcurrent::blockingMap(pool, positions, [&](int i) {
        const QString& path = paths.at(i);
        const bool raw = FileMatchingService::isRAWFile(path);
        if (!raw && !FileMatchingService::isJPGFile(path)) return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return;
        for (const qint64 length : {qint64(16 * 1024), qint64(64 * 1024)}) {
            file.seek(0);
            const QByteArray head = file.read(length);
            const auto* d = reinterpret_cast<const uchar*>(head.constData());
            const auto facts = raw ? JpegSegments::readTiffExif(d, head.size()) : JpegSegments::readExif(d, head.size());
            if (facts && facts->dateTimeOriginal) {
                dates[i] = facts->dateTimeOriginal;
                return;
            }
            if (head.size() < length) return;
        }
    });
    return dates;
}

void FolderLoader::fillCaptureDates(QList<PhotoItem>& items, const ReadCaptureDates& read) {
    QStringList paths;
    QList<int> at;
    for (int i = 0; i < items.size(); ++i) {
        const PhotoItem& item = items.at(i);
        if (item.isFolder || item.isParentFolder || item.captureDate) continue;
        paths << item.jpgURL;
        at << i;
    }
    if (paths.isEmpty()) return;
    const QList<std::optional<QDateTime>> dates = read ? read(paths) : readCaptureDates(paths);
    for (int k = 0; k < at.size() && k < dates.size(); ++k)
        if (dates.at(k)) items[at.at(k)].captureDate = dates.at(k);
}

void FolderLoader::applyCaptureDates(const QString& folder, const QHash<QUuid, QDateTime>& dates) {
    if (!m_store || m_store->folderURL.get() != folder || dates.isEmpty()) return;
    PhotoStore& s = *m_store;
    s.photos.mutate([&](QList<PhotoItem>& list) {
        for (PhotoItem& item : list)
            if (const auto date = dates.constFind(item.id); date != dates.constEnd()) item.captureDate = *date;
    });
}

void FolderLoader::sortForLoad(QList<PhotoItem>& items, SortMode mode) {
    switch (mode) {
    case SortMode::dateAsc:
        std::stable_sort(items.begin(), items.end(),
                         [](const PhotoItem& a, const PhotoItem& b) { return a.fileModDate < b.fileModDate; });
        return;
    case SortMode::dateDesc:
        std::stable_sort(items.begin(), items.end(),
                         [](const PhotoItem& a, const PhotoItem& b) { return a.fileModDate > b.fileModDate; });
        return;
    case SortMode::nameAsc:
    case SortMode::nameDesc: {
        SortKeyCache keys;
        std::vector<std::pair<QCollatorSortKey, int>> order;
        order.reserve(size_t(items.size()));
        for (int i = 0; i < items.size(); ++i)
            order.emplace_back(keys.nameKey(items[i].displayURL()), i);
        const bool asc = mode == SortMode::nameAsc;
        std::stable_sort(order.begin(), order.end(), [asc](const auto& a, const auto& b) {
            const int c = a.first.compare(b.first);
            return asc ? c < 0 : c > 0;
        });
        QList<PhotoItem> sorted;
        sorted.reserve(items.size());
        for (const auto& entry : order)
            sorted.append(std::move(items[entry.second]));
        items = std::move(sorted);
        return;
    }
    default:
        return;  // the store's filtered list applies the other orders
    }
}

FileMatchingService::ScanOptions FolderLoader::scanOptions(const QString& folder) const {
    FileMatchingService::ScanOptions options;
    auto hints = m_services.namesakeHints;
    if (!hints)
        return options;
    // The open folder's list says which of its photos go by their own names, also before a save.
    QSet<QString> own;
    if (m_store && m_store->folderURL.get() == folder)
        for (const PhotoItem& item : m_store->photos.get())
            if (item.sharesBaseName && !item.isFolder && !item.isParentFolder) own.insert(QFileInfo(item.jpgURL).fileName());
    options.namesakes = [hints, folder, own] {
        FileMatchingService::ScanOptions::Namesakes out = hints(folder);
        out.ownNames.unite(own);
        return out;
    };
    return options;
}

FolderLoader::Intake FolderLoader::planIntake(const QList<PhotoItem>& current, const QList<PhotoItem>& scanned) {
    // Entries are told apart by their files: two photos may share a base name in another case.
    QHash<QString, int> byFile;
    for (int i = 0; i < current.size(); ++i) {
        byFile.insert(current[i].jpgURL, i);
        if (current[i].rawURL) byFile.insert(*current[i].rawURL, i);
    }
    Intake plan;
    for (const PhotoItem& item : scanned) {
        if (item.isFolder || item.isParentFolder)
            continue;
        auto it = byFile.constFind(item.jpgURL);
        if (it == byFile.constEnd() && item.rawURL) it = byFile.constFind(*item.rawURL);
        if (it == byFile.constEnd()) {
            plan.added.append(item);
            byFile.insert(item.jpgURL, -1);
            if (item.rawURL) byFile.insert(*item.rawURL, -1);
            continue;
        }
        // A JPEG that arrives after its RAW was taken in alone joins it, and so does a RAW copied
        // in beside its JPEG: the entry keeps its id and marks and now shows the pair.
        if (*it < 0)
            continue;
        const PhotoItem& old = current[*it];
        if (!old.rawURL && item.rawURL && *item.rawURL != item.jpgURL && item.jpgURL == old.jpgURL) {
            PhotoItem pair = old;
            pair.rawURL = item.rawURL;
            pair.rawFileSize = item.rawFileSize;
            pair.rawExifData = std::nullopt;
            plan.upgraded.append({*it, pair});
            continue;
        }
        const bool oldIsRawOnly = old.rawURL && *old.rawURL == old.jpgURL;
        const bool newIsPairOfIt = item.rawURL && *item.rawURL != item.jpgURL && *item.rawURL == old.jpgURL;
        if (oldIsRawOnly && newIsPairOfIt) {
            PhotoItem pair = old;
            pair.jpgURL = item.jpgURL;
            pair.rawURL = item.rawURL;
            pair.jpgFileSize = item.jpgFileSize;
            pair.rawFileSize = item.rawFileSize;
            pair.fileModDate = item.fileModDate;
            pair.rawExifData = old.exifData;
            pair.exifData = std::nullopt;
            plan.upgraded.append({*it, pair});
        }
    }
    return plan;
}

// ---- single folder --------------------------------------------------------------------------

void FolderLoader::flushPendingSave() {
    m_store->flushPendingRatings();
}

void FolderLoader::recordFolderInBackground(const QString& folder) {
    UserDefaults* defaults = &m_store->defaults();
    ConcurrentQueue::global(Qos::utility).async([defaults, folder] {
        // The folder is captured when the load starts: the record is the folder this load opened.
        defaults->setString(QString::fromLatin1(PhotoStore::lastFolderKey), folder);
        SandboxBookmarkService::saveBookmark(folder, QStringLiteral("lastFolder"));
        FolderLists::addRecentFolder(folder);
    });
}

void FolderLoader::releaseLoadingDisplay() {
    // A recursive or aggregated load that is being superseded never reaches its own end.
    if (!m_ownsLoadingDisplay)
        return;
    m_ownsLoadingDisplay = false;
    PhotoStore& s = *m_store;
    s.isRecursiveScanInProgress = false;
    s.isLoading = false;
    s.loadingStatus = QString();
    s.loadingProgress = 0;
}

void FolderLoader::loadFolder(const QString& folder, bool restoreRatings) {
    if (!m_store)
        return;
    PhotoStore& s = *m_store;
    const QString url = QDir::cleanPath(folder);
    // A reload now would read a rename the watcher has yet to follow as a photo gone and a new one:
    // it waits for the check, which follows the renames with their entries and marks.
    if (s.folderURL.get() == url && !s.isRecursiveMode && m_watcher.hasUncheckedRenames()) {
        QPointer<FolderLoader> self(this);
        s.folderReloadWork.schedule(0.25, [self, url, restoreRatings] {
            if (self && self->m_store && self->m_store->folderURL.get() == url)
                self->loadFolder(url, restoreRatings);
        });
        return;
    }

    // The open folder read again after it went: no panel the photographer did not ask for.
    if (s.folderURL.get() == url && !s.isRecursiveMode && !FolderWatcherService::readableFolderIdentity(url)) {
        leaveVanishedFolder(url);
        return;
    }
    // A folder asked for by its name (a row of the folder pane, a recent folder, a folder cell)
    // that is no longer there while the folder that held it is: gone, not a disk to ask for.
    // Opening it would show an empty folder, as if it had no photos.
    if (!QFileInfo::exists(url) && QFileInfo(QFileInfo(url).path()).isDir()) {
        AppLogger::log(LogCategory::folder, QStringLiteral("없는 폴더를 열지 않음: ") + url);
        LastingMessage::showAbout(s, s.folderURL.get().value_or(QString()),
                                  QStringLiteral("'%1' 폴더가 삭제되었거나 다른 곳으로 옮겨져 열 수 없습니다.").arg(lastComponent(url)));
        NotificationCenter::defaultCenter().post(QStringLiteral("FolderTreeNeedsRefresh"));
        return;
    }
    if (!SandboxBookmarkService::startFolderAccess(url)) {
        const QString root = findVolumeRoot(url);
        const QString name = lastComponent(root);
        AppLogger::log(LogCategory::folder, QStringLiteral("Sandbox 접근 불가 → 볼륨 접근 요청: ") + name);
        QPointer<FolderLoader> self(this);
        MainQueue::async(this, [self, root, name, url, restoreRatings] {
            if (self)
                self->showVolumeAccessPanel(root, name, url, restoreRatings);
        });
        return;
    }
    AppLogger::log(LogCategory::folder,
                   QStringLiteral("loadFolder: ") + lastComponent(url) + QStringLiteral(" path=") + url);
    // A reload of the open folder keeps the capture times its list has already read.
    const bool reload = s.folderURL.get() == url;
    QHash<QString, QDateTime> knownDates;
    if (reload)
        for (const PhotoItem& item : s.photos.get())
            if (item.captureDate) knownDates.insert(item.jpgURL, *item.captureDate);
    if (m_services.setCacheSweeperRecursiveMode)
        m_services.setCacheSweeperRecursiveMode(false);
    QElapsedTimer start;
    start.start();
    beginLoad();

    flushPendingSave();
    if (m_services.cancelThumbnailWork)
        m_services.cancelThumbnailWork();
    if (m_services.clearPreviewCache)
        m_services.clearPreviewCache();
    if (m_services.cancelInitialPreviews)
        m_services.cancelInitialPreviews();
    s.recursiveScannedFolders = QSet<QString>();
    ++s.idlePrefetchGeneration;
    s.resetCacheProgress();
    releaseLoadingDisplay();

    s.folderURL = url;
    s.isRecursiveMode = false;
    m_openFolderIdentity = FolderWatcherService::readableFolderIdentity(url);
    m_openFolderMount = mountPointOf(url);
    m_openFolderMountDevice = deviceOf(m_openFolderMount).value_or(0);
    sweepStaleTemporaries(url);

    recordFolderInBackground(url);
    if (!m_navigating)
        addToFolderHistory(url);
    m_watcher.hiddenNamesWatched = m_services.recordNames;
    // With watching off the list stays as loaded, but a folder that goes is still said at once.
    if (s.isFolderWatchingEnabled)
        m_watcher.startWatching(url);
    else
        m_watcher.startWatchingPresence(url);
    if (m_services.optimizeThumbnailsForPath)
        m_services.optimizeThumbnailsForPath(url);

    // Slow-storage probe; the answer counts only while the folder is still open.
    {
        QPointer<FolderLoader> self(this);
        auto isSlow = m_services.isSlowDisk;
        ConcurrentQueue::global(Qos::utility).async([self, url, isSlow] {
            const bool slow = isSlow ? isSlow(url) : SystemSpec::isSlowDisk(url);
            MainQueue::async([self, url, slow] {
                if (self && self->m_store && self->m_store->folderURL.get() == url)
                    self->m_store->currentFolderIsSlowDisk = slow;
            });
        });
    }

    // Scan stage. The sort order is the one in force now.
    const SortMode mode = s.sortMode;
    QPointer<FolderLoader> self(this);
    const qint64 startedNs = start.nsecsElapsed();
    auto forgetChanged = m_services.forgetChangedThumbnails;
    auto readDates = m_services.readCaptureDates;
    const FileMatchingService::ScanOptions options = scanOptions(url);
    ConcurrentQueue::global(Qos::userInitiated).async([self, url, mode, restoreRatings, startedNs, forgetChanged,
                                                       readDates, knownDates, options] {
        QElapsedTimer timer;
        timer.start();
        auto elapsed = [&] { return QString::asprintf("%.1f", double(timer.nsecsElapsed() + startedNs) / 1e6); };
        QList<PhotoItem> items = FileMatchingService::scanAndMatch(url, false, options);
        // The first screen is drawn from the scan: capture times the open list knew (a reload)
        // count at once, the others are read once it is on screen.
        for (PhotoItem& item : items)
            if (const auto known = knownDates.constFind(item.jpgURL); known != knownDates.constEnd())
                item.captureDate = *known;
        if (forgetChanged) {
            QStringList files;
            for (const PhotoItem& item : items) {
                if (item.isFolder) continue;
                files << item.jpgURL;
                if (item.rawURL && *item.rawURL != item.jpgURL) files << *item.rawURL;
            }
            forgetChanged(files);
        }
        if (auto parent = parentFolderRow(url))
            items.prepend(std::move(*parent));
        const auto photos = std::count_if(items.cbegin(), items.cend(), [](const PhotoItem& p) { return !p.isFolder; });
        const auto subfolders = std::count_if(items.cbegin(), items.cend(),
                                              [](const PhotoItem& p) { return p.isFolder && !p.isParentFolder; });
        AppLogger::log(LogCategory::folder, QStringLiteral("Phase 1 scan complete: %1 photos, %2 subfolders in %3ms")
                                                .arg(photos)
                                                .arg(subfolders)
                                                .arg(elapsed()));
        sortForLoad(items, mode);
        const qsizetype count = items.size();
        QList<PhotoItem> dated = items;
        MainQueue::async([self, url, items = std::move(items), restoreRatings]() mutable {
            if (self)
                self->applyScannedList(url, std::move(items), restoreRatings);
        });
        AppLogger::log(LogCategory::folder,
                       QStringLiteral("Folder ready (no Phase 2): %1 items in %2ms").arg(count).arg(elapsed()));
        fillCaptureDates(dated, readDates);
        QHash<QUuid, QDateTime> dates;
        for (const PhotoItem& item : dated)
            if (item.captureDate && !knownDates.contains(item.jpgURL)) dates.insert(item.id, *item.captureDate);
        MainQueue::async([self, url, dates] {
            if (self) self->applyCaptureDates(url, dates);
        });
    });
}

void FolderLoader::prepareFolder(const QString& folder) {
    if (!m_store || !m_services.prefetchThumbnails)
        return;
    const QString url = QDir::cleanPath(folder);
    // The thumbnails are made for this storage, as the opening will make them.
    if (m_services.optimizeThumbnailsForPath)
        m_services.optimizeThumbnailsForPath(url);
    const SortMode mode = m_store->sortMode;
    auto prefetch = m_services.prefetchThumbnails;
    ConcurrentQueue::global(Qos::userInitiated).async([url, mode, prefetch] {
        QList<PhotoItem> items = FileMatchingService::scanAndMatch(url, false);
        sortForLoad(items, mode);
        prefetch(photoPaths(items), [] { return true; });
    });
}

void FolderLoader::noteListed(const QString& folder, const QList<PhotoItem>& list) {
    QHash<QString, bool> sharing;
    for (const PhotoItem& item : list) {
        if (item.isFolder || item.isParentFolder) continue;
        sharing.insert(item.jpgURL, item.sharesBaseName);
        if (item.rawURL) sharing.insert(*item.rawURL, item.sharesBaseName);
    }
    SidecarFiles::noteListed(folder, sharing);
}

void FolderLoader::followBaseNames(const QList<PhotoItem>& before, const QList<PhotoItem>& after) {
    if (!m_services.baseNamesChanged)
        return;
    const MarksKey::Photos had(before);
    const MarksKey::Photos has(after);
    QHash<QString, qsizetype> now;
    for (qsizetype i = 0; i < after.size(); ++i)
        if (!after[i].isFolder && !after[i].isParentFolder) now.insert(after[i].jpgURL, i);
    // Photos that left the list, by folder and lower-case base name: one may have had the name.
    const auto groupOf = [](const QString& path) {
        const QFileInfo file(path);
        return file.absolutePath() + QLatin1Char('/') + file.completeBaseName().toLower();
    };
    QHash<QString, QString> left;
    for (const PhotoItem& old : before)
        if (!old.isFolder && !old.isParentFolder && !old.sharesBaseName && !old.isVideoFile() && !now.contains(old.jpgURL))
            left.insert(groupOf(old.jpgURL), old.jpgURL);
    QList<FolderLoadServices::BaseNameChange> changed;
    for (const PhotoItem& old : before) {
        if (old.isFolder || old.isParentFolder) continue;
        const auto at = now.constFind(old.jpgURL);
        if (at == now.constEnd() || had.takeBaseOf(old) == has.takeBaseOf(after[*at])) continue;
        changed.append({old, after[*at], left.value(groupOf(old.jpgURL))});
    }
    if (!changed.isEmpty())
        m_services.baseNamesChanged(changed);
}

void FolderLoader::applyScannedList(const QString& folder, QList<PhotoItem> items, bool restoreRatings) {
    if (!m_store || m_store->folderURL.get() != folder)
        return;  // a newer load took over
    PhotoStore& s = *m_store;
    std::optional<QString> previousName;
    if (const auto focus = s.selectedPhotoID.get()) {
        const auto pos = s.photoIndex().constFind(*focus);
        if (pos != s.photoIndex().constEnd() && *pos >= 0 && *pos < s.photos->size()) {
            const PhotoItem& focused = s.photos->at(*pos);
            previousName = entryName(focused);
        }
    }
    if (s.folderURL.get() == folder)
        followBaseNames(s.photos.get(), items);
    // Files of this folder that left it: what was kept of them by name (thumbnail, preview, EXIF)
    // must not be shown for a new file that takes the name later.
    if (m_services.forgetFileCaches) {
        QSet<QString> listed;
        for (const PhotoItem& item : std::as_const(items)) {
            listed.insert(item.jpgURL);
            if (item.rawURL) listed.insert(*item.rawURL);
        }
        const QString inside = folder + QLatin1Char('/');
        QStringList left;
        for (const PhotoItem& old : s.photos.get()) {
            if (old.isFolder || old.isParentFolder) continue;
            for (const QString& file : {old.jpgURL, old.rawURL.value_or(QString())})
                if (!file.isEmpty() && file.startsWith(inside) && !listed.contains(file)) left << file;
        }
        for (const QString& file : std::as_const(left)) m_services.forgetFileCaches(file);
    }
    // What the photographer took out of the list stays out of the folder's reloads.
    if (!s.removedFromList.isEmpty())
        items.removeIf([&s](const PhotoItem& item) {
            return !item.isFolder && !item.isParentFolder && s.removedFromList.contains(item.jpgURL);
        });
    noteListed(folder, items);
    followIntoUndo(s.undoStack, s.photos.get(), items);
    s.photos = items;
    if (restoreRatings && m_services.applySavedRatings)
        m_services.applySavedRatings();
    s.resetFiltersIfEmpty();
    emit folderLoaded(folder);

    QPointer<FolderLoader> self(this);
    MainQueue::async(this, [self, folder, items, previousName] {
        if (self)
            self->selectAfterLoad(folder, items, previousName);
    });

    auto current = [self, folder] { return self && self->m_store && self->m_store->folderURL.get() == folder; };
    // The thumbnails around the focus follow once the first screen and its EXIF are under way;
    // slow storage is given longer, for the views' own reads go first there.
    MainQueue::asyncAfter(s.currentFolderIsSlowDisk ? 2.0 : 1.5, this, [self, current] {
        if (current() && !self->m_store->isRecursiveMode && self->m_services.preloadAllThumbnails)
            self->m_services.preloadAllThumbnails();
    });
    MainQueue::asyncAfter(0.5, this, [self, current] {
        if (!current() || self->m_store->fastCullingMode || self->m_store->isRecursiveMode)
            return;
        if (self->m_services.batchLoadExif)
            self->m_services.batchLoadExif(self->m_store->viewMode.get() == ViewMode::list ? 200 : 50);
    });
    MainQueue::asyncAfter(3.0, this, [self, current] {
        if (!current() || self->m_store->fastCullingMode || self->m_store->isRecursiveMode)
            return;
        if (self->m_services.startIdlePreviewPrefetch)
            self->m_services.startIdlePreviewPrefetch();
    });
}

void FolderLoader::selectAfterLoad(const QString& folder, const QList<PhotoItem>& items,
                                   const std::optional<QString>& previousName) {
    if (!m_store || m_store->folderURL.get() != folder || items.isEmpty())
        return;
    const PhotoItem* firstEntry = nullptr;
    const PhotoItem* firstPhoto = nullptr;
    const PhotoItem* match = nullptr;
    for (const PhotoItem& item : items) {
        if (!firstEntry)
            firstEntry = &item;
        if (!isPhotoEntry(item))
            continue;
        if (!firstPhoto)
            firstPhoto = &item;
        if (!previousName)
            break;
        if (entryName(item) == *previousName) {
            match = &item;
            break;
        }
    }
    const PhotoItem* target = match ? match : firstPhoto ? firstPhoto : firstEntry;
    PhotoStore& s = *m_store;
    const QUuid targetID = target->id;
    s.selectedPhotoID = targetID;
    s.selectedPhotoIDs = QSet<QUuid>{targetID};
    s.scrollTrigger = s.scrollTrigger + 1;
}

bool FolderLoader::filesGone(const PhotoItem& item) const {
    if (item.isFolder || item.isParentFolder)
        return false;
    const bool pair = item.rawURL && *item.rawURL != item.jpgURL;
    if (!m_watcher.sawLeave(item.jpgURL) && !(pair && m_watcher.sawLeave(*item.rawURL)))
        return false;
    // Renamed inside the folder is not gone: the watcher's check follows the rename with the photo's
    // entry and marks, a key pressed meanwhile included.
    const auto there = [this](const QString& path) {
        if (QFileInfo::exists(path))
            return true;
        const std::optional<QString> now = m_watcher.pendingRenameOf(path);
        return now && QFileInfo::exists(*now);
    };
    return !there(item.jpgURL) && !(pair && there(*item.rawURL));
}

void FolderLoader::leaveVanishedFolder(const QString& folder) {
    if (!m_store)
        return;
    PhotoStore& s = *m_store;
    s.folderReloadWork.cancel();
    m_watcher.stopWatching();
    const QString name = lastComponent(folder);
    const QString parentPath = QFileInfo(folder).path();
    QString reason;
    const bool unmounted = m_openFolderMount != QLatin1String("/") && folder.startsWith(m_openFolderMount) &&
                           deviceOf(m_openFolderMount) != std::optional<quint64>(m_openFolderMountDevice);
    if (unmounted) {
        reason = QStringLiteral("'%1' 디스크가 분리되어 '%2' 폴더를 더 이상 볼 수 없습니다.")
                     .arg(lastComponent(m_openFolderMount), name);
    } else if (QFileInfo(folder).isDir() && FolderWatcherService::readableFolderIdentity(folder) == std::nullopt &&
               m_openFolderIdentity && QFileInfo(folder).exists()) {
        reason = QStringLiteral("'%1' 폴더를 더 이상 읽을 수 없습니다 (접근 권한이 없습니다).").arg(name);
    } else {
        // Renamed in place: the same folder under another name beside it.
        QString renamedTo;
        if (m_openFolderIdentity)
            for (const QString& sibling : QDir(parentPath).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
                if (FolderWatcherService::readableFolderIdentity(parentPath + QLatin1Char('/') + sibling) == m_openFolderIdentity) {
                    renamedTo = sibling;
                    break;
                }
        reason = renamedTo.isEmpty() ? QStringLiteral("'%1' 폴더가 삭제되었거나 다른 곳으로 옮겨졌습니다.").arg(name)
                                     : QStringLiteral("'%1' 폴더의 이름이 바뀌었습니다 (새 이름: '%2').").arg(name, renamedTo);
    }
    const std::optional<QString> parent = nearestShownParent(folder, m_openFolderMount);
    AppLogger::log(LogCategory::folder, QStringLiteral("열린 폴더가 사라짐: ") + folder + QStringLiteral(" → ") +
                                            parent.value_or(QStringLiteral("시작 화면")));
    // Said where the photographer goes on: it stays true until they leave that place too.
    if (parent) {
        loadFolder(*parent, true);
        LastingMessage::showAbout(s, *parent, reason + QStringLiteral("\n상위 폴더 '%1'에서 계속합니다.").arg(lastComponent(*parent)));
        return;
    }
    beginLoad();
    flushPendingSave();
    if (m_services.cancelThumbnailWork)
        m_services.cancelThumbnailWork();
    releaseLoadingDisplay();
    s.isLoading = false;
    s.startupMode = std::nullopt;
    s.photos = QList<PhotoItem>();
    s.selectedPhotoID = std::nullopt;
    s.selectedPhotoIDs = QSet<QUuid>();
    s.folderURL = std::nullopt;
    m_openFolderIdentity.reset();
    LastingMessage::showAbout(s, QString(), reason + QStringLiteral("\n시작 화면으로 돌아갑니다."));
}

void FolderLoader::showVolumeAccessPanel(const QString& root, const QString& name, const QString& folder,
                                         bool restoreRatings) {
    const auto chosen = m_services.chooseVolume ? m_services.chooseVolume(root, name)
                                                : FolderOpenDialog::chooseVolume(root, name);
    if (!chosen || chosen->isEmpty())
        return;
    SandboxBookmarkService::saveBookmark(*chosen, QStringLiteral("volume_") + *chosen);
    SandboxBookmarkService::saveBookmark(*chosen, QStringLiteral("lastFolder"));
    loadFolder(Bookmarks::startAccessing(folder) ? folder : *chosen, restoreRatings);
}

void FolderLoader::openFolder() {
    const auto chosen = m_services.chooseFolderToOpen ? m_services.chooseFolderToOpen()
                                                      : FolderOpenDialog::chooseFolderToOpen();
    if (!chosen || chosen->isEmpty())
        return;
    SandboxBookmarkService::saveBookmark(*chosen, QStringLiteral("lastFolder"));
    SandboxBookmarkService::saveBookmark(*chosen, QStringLiteral("volume_") + *chosen);
    // Every way into a folder brings its saved marks back.
    loadFolder(*chosen, true);
}

// ---- archives -------------------------------------------------------------------------------

void FolderLoader::openZipFile(const QString& archive) {
    if (!m_store)
        return;
    PhotoStore& s = *m_store;
    s.isLoading = true;
    s.loadingProgress = 0;
    s.loadingStatus = QStringLiteral("압축 해제 중...");
    QPointer<FolderLoader> self(this);
    // A newer archive supersedes this one: only the last open calls back.
    m_zip.open(archive, [self](const QString& folder) {
        if (!self || !self->m_store)
            return;
        PhotoStore& store = *self->m_store;
        store.isLoading = false;
        store.loadingProgress = 0;
        store.loadingStatus = QString();
        if (folder.isEmpty()) {
            // Unreadable or unsafe archive: nothing changes, and the person is told why.
            if (const QString why = self->m_zip.lastFailureText(); !why.isEmpty())
                LastingMessage::show(store, QStringLiteral("⚠️ ") + why);
            return;
        }
        store.zipTempDir = folder;
        self->loadFolder(folder, true);
    });
}

void FolderLoader::cleanupZipTemp() {
    m_zip.cleanupZipTemp();
    if (m_store)
        m_store->zipTempDir = std::nullopt;
}

// ---- recursive mode -------------------------------------------------------------------------

void FolderLoader::loadPhotosRecursive(const QString& rootFolder) {
    if (!m_store)
        return;
    PhotoStore& s = *m_store;
    const QString url = QDir::cleanPath(rootFolder);
    flushPendingSave();
    AppLogger::log(LogCategory::folder,
                   QStringLiteral("loadPhotosRecursive: ") + lastComponent(url) + QStringLiteral(" path=") + url);
    auto start = std::make_shared<QElapsedTimer>();
    start->start();
    const quint64 generation = ++s.recursiveScanGeneration;
    const quint64 token = beginLoad();
    s.recursiveScanUIFlushWork.cancel();
    s.recursiveScanLastUIFlush = 0;
    s.isRecursiveScanInProgress = true;
    m_ownsLoadingDisplay = true;
    if (m_services.setCacheSweeperRecursiveMode)
        m_services.setCacheSweeperRecursiveMode(true);
    if (m_services.cancelPendingThumbnails)
        m_services.cancelPendingThumbnails();
    if (m_services.clearPreviewCache)
        m_services.clearPreviewCache();
    if (m_services.cancelCacheSweeper)
        m_services.cancelCacheSweeper();
    if (m_services.cancelInitialPreviews)
        m_services.cancelInitialPreviews();
    s.resetCacheProgress();
    s.folderURL = url;
    s.isRecursiveMode = true;
    sweepStaleTemporaries(url);
    s.recursiveScannedFolders = QSet<QString>{url};
    recordFolderInBackground(url);
    addToFolderHistory(url);
    const bool slow = m_services.optimizeThumbnailsForPath ? m_services.optimizeThumbnailsForPath(url) : false;
    s.currentFolderIsSlowDisk = slow;

    QPointer<FolderLoader> self(this);
    auto tokens = m_loadToken;
    // Any later load supersedes this one, also a single-folder load of the same folder.
    auto guard = [self, url, generation, tokens, token]() -> PhotoStore* {
        if (!self || !self->m_store || tokens->load() != token)
            return nullptr;
        PhotoStore* store = self->m_store;
        if (store->folderURL.get() != url || store->recursiveScanGeneration != generation)
            return nullptr;
        return store;
    };
    MainQueue::async(this, [guard] {
        if (PhotoStore* store = guard()) {
            store->isLoading = true;
            store->loadingStatus = QStringLiteral("하위 폴더 스캔 중...");
        }
    });
    MainQueue::async(this, [guard, url] {
        if (PhotoStore* store = guard()) {
            QList<PhotoItem> list;
            if (auto parent = parentFolderRow(url))
                list.append(*parent);
            store->photos = list;
        }
    });

    auto firstSelected = std::make_shared<bool>(false);
    FileMatchingService::scanAndMatchStreaming(
        url, true, slow, [tokens, token] { return tokens->load() != token; },
        [guard](int finished, int total) {
            if (PhotoStore* store = guard()) {
                store->loadingProgress = total < 1 ? 0.0 : double(finished) / double(total);
                store->loadingStatus = QStringLiteral("하위 폴더 스캔 중... (%1/%2)").arg(finished).arg(total);
            }
        },
        [self, guard, firstSelected](QList<PhotoItem> batch) {
            PhotoStore* store = guard();
            if (!store)
                return;
            self->appendRecursiveScanBatch(batch, !*firstSelected);
            if (*firstSelected)
                return;
            for (const PhotoItem& item : batch) {
                if (!isPhotoEntry(item))
                    continue;
                *firstSelected = true;
                store->selectedPhotoID = item.id;
                store->selectedPhotoIDs = QSet<QUuid>{item.id};
                store->scrollTrigger = store->scrollTrigger + 1;
                break;
            }
        },
        [self, guard, start, slow](int count) {
            PhotoStore* store = guard();
            if (!store)
                return;
            AppLogger::log(LogCategory::folder,
                           QStringLiteral("Recursive scan (streaming): %1 photos in %2ms").arg(count).arg(ms(*start)));
            self->flushRecursiveScanUI(true);
            if (self->m_services.cancelCacheSweeper)
                self->m_services.cancelCacheSweeper();
            store->isLoading = false;
            store->loadingStatus = QString();
            store->isRecursiveScanInProgress = false;
            self->m_ownsLoadingDisplay = false;
            store->showToastMessage(QStringLiteral("하위 폴더 포함 %1장 로드됨").arg(count));
            MainQueue::asyncAfter(slow ? 3.0 : 2.0, self, [self, guard] {
                PhotoStore* s = guard();
                if (s && !s->isRecursiveScanInProgress && s->aggressiveCache && self->m_services.preloadAllThumbnails)
                    self->m_services.preloadAllThumbnails();
            });
        });
}

void FolderLoader::appendRecursiveScanBatch(const QList<PhotoItem>& batch, bool forceFlush) {
    PhotoStore& s = *m_store;
    s.isRecursiveMode = true;
    if (m_services.setCacheSweeperRecursiveMode)
        m_services.setCacheSweeperRecursiveMode(true);
    s._suppressDidSet = true;
    s.photos.mutate([&](QList<PhotoItem>& list) { list.append(batch); });
    s._suppressDidSet = false;
    QSet<QString> folders;
    for (const PhotoItem& item : batch) {
        const QString dir = QFileInfo(item.jpgURL).path();
        if (!s.recursiveScannedFolders->contains(dir))
            folders.insert(dir);
    }
    if (!folders.isEmpty())
        s.recursiveScannedFolders.mutate([&](QSet<QString>& set) { set.unite(folders); });
    scheduleRecursiveScanUIFlush(forceFlush);
}

void FolderLoader::scheduleRecursiveScanUIFlush(bool force) {
    PhotoStore& s = *m_store;
    const double now = PhotoStore::absoluteTime();
    const double spacing = s.currentFolderIsSlowDisk ? 1.0 : 0.7;
    const double since = now - s.recursiveScanLastUIFlush;
    if (!force && s.recursiveScanLastUIFlush != 0 && since < spacing) {
        QPointer<FolderLoader> self(this);
        s.recursiveScanUIFlushWork.schedule(std::max(spacing - since, 0.05), [self] {
            if (self && self->m_store)
                self->flushRecursiveScanUI(false);
        });
        return;
    }
    flushRecursiveScanUI(false);
}

void FolderLoader::flushRecursiveScanUI(bool final) {
    PhotoStore& s = *m_store;
    s.recursiveScanUIFlushWork.cancel();
    s.recursiveScanLastUIFlush = PhotoStore::absoluteTime();
    if (s.isRecursiveScanInProgress || final) {
        s.isRecursiveMode = true;
        if (m_services.setCacheSweeperRecursiveMode)
            m_services.setCacheSweeperRecursiveMode(true);
        s.invalidateFilterCache();
        s.rebuildIndex();
        if (final) {
            if (m_services.applySavedRatings)
                m_services.applySavedRatings();
            s.updateFolderSizeCache();
            s.pruneStaleSelections();
        }
        return;
    }
    s.invalidateFilterCache();
    s.rebuildIndex();
}

void FolderLoader::exitRecursiveMode() {
    if (!m_store || !m_store->isRecursiveMode)
        return;
    const auto folder = m_store->folderURL.get();
    if (!folder)
        return;
    // A scan still running stops here: its later batches would land in the flat list.
    ++m_store->recursiveScanGeneration;
    m_store->isRecursiveMode = false;
    loadFolder(*folder, true);
}

// ---- aggregated load --------------------------------------------------------------------------

void FolderLoader::loadFoldersAggregated(const QStringList& folders) {
    if (!m_store || folders.isEmpty())
        return;
    PhotoStore& s = *m_store;
    flushPendingSave();
    const QString first = QDir::cleanPath(folders.first());
    const int total = int(folders.size());
    s.startupMode = StartupMode::viewer;
    s.isLoading = true;
    s.loadingStatus = QStringLiteral("%1개 폴더 일괄 열기...").arg(total);
    s.loadingProgress = 0;
    s.isRecursiveScanInProgress = false;
    m_ownsLoadingDisplay = true;
    // A newer load of any kind supersedes this one, and this one supersedes a recursive scan.
    const quint64 token = beginLoad();
    ++s.recursiveScanGeneration;
    auto tokens = m_loadToken;
    QPointer<FolderLoader> self(this);
    auto current = [self, tokens, token]() -> PhotoStore* {
        if (!self || !self->m_store || tokens->load() != token)
            return nullptr;
        return self->m_store;
    };
    ConcurrentQueue::global(Qos::userInitiated).async([self, folders, total, first, current, tokens, token] {
        QList<PhotoItem> gathered;
        for (int i = 0; i < total; ++i) {
            if (tokens->load() != token)
                return;  // superseded: nothing more to read
            QList<PhotoItem> items = FileMatchingService::scanAndMatch(QDir::cleanPath(folders[i]), false);
            items.removeIf([](const PhotoItem& p) { return p.isFolder || p.isParentFolder; });
            gathered.append(std::move(items));
            const qsizetype count = gathered.size();
            MainQueue::async([current, i, total, count] {
                if (PhotoStore* store = current()) {
                    store->loadingProgress = double(i + 1) / double(total);
                    store->loadingStatus = QStringLiteral("%1/%2 폴더 — %3장").arg(i + 1).arg(total).arg(count);
                }
            });
        }
        std::stable_sort(gathered.begin(), gathered.end(),
                         [](const PhotoItem& a, const PhotoItem& b) { return a.fileModDate > b.fileModDate; });
        MainQueue::async([self, current, first, total, gathered] {
            PhotoStore* store = current();
            if (!store)
                return;
            store->folderURL = first;
            store->isRecursiveMode = false;
            store->recursiveScannedFolders = QSet<QString>();
            store->_suppressDidSet = true;
            store->photos = gathered;
            store->_suppressDidSet = false;
            store->rebuildIndex();
            store->invalidateFilterCache();
            if (self->m_services.applySavedRatings)
                self->m_services.applySavedRatings();
            // The size text and the selection must describe the new list, not the previous one.
            store->updateFolderSizeCache();
            store->pruneStaleSelections();
            self->m_ownsLoadingDisplay = false;
            store->isLoading = false;
            store->loadingStatus = QString();
            store->loadingProgress = 0;
            store->showToastMessage(
                QStringLiteral("📂 %1개 폴더 합쳐 %2장 표시").arg(total).arg(gathered.size()));
            if (!gathered.isEmpty()) {
                const QUuid id = gathered.first().id;
                store->selectedPhotoID = id;
                store->selectedPhotoIDs = QSet<QUuid>{id};
                store->scrollTrigger = store->scrollTrigger + 1;
            }
        });
    });
}

// ---- history --------------------------------------------------------------------------------

void FolderLoader::addToFolderHistory(const QString& folder) {
    if (!m_store)
        return;
    QStringList history = m_store->folderHistory;
    int index = m_store->folderHistoryIndex;
    FolderHistory::add(history, index, folder);
    m_store->folderHistory = history;
    m_store->folderHistoryIndex = index;
}

void FolderLoader::navigateBack() { navigateHistory(&FolderHistory::back); }

void FolderLoader::navigateForward() { navigateHistory(&FolderHistory::forward); }

void FolderLoader::navigateHistory(HistoryStep step) {
    if (!m_store)
        return;
    int index = m_store->folderHistoryIndex;
    std::optional<QString> target = step(m_store->folderHistory, index);
    // An unpacked archive that has since been cleared away is passed over, never asked for.
    while (target && ZipArchiveService::isUnpackedPath(*target) && !QFileInfo(*target).isDir())
        target = step(m_store->folderHistory, index);
    if (!target)
        return;
    m_store->folderHistoryIndex = index;
    m_navigating = true;
    loadFolder(*target, true);
    m_navigating = false;
}

// ---- folder watcher -------------------------------------------------------------------------

void FolderLoader::setupFolderWatcher() {
    QPointer<FolderLoader> self(this);
    // Sidecars are looked at whenever they change, also with the watching of new photos off:
    // marks another program wrote must never be written over.
    const auto sidecars = [self](const QSet<QString>& paths) {
        if (!self || !self->m_services.sidecarsChanged)
            return;
        QSet<QString> found;
        for (const QString& path : paths)
            if (SidecarFiles::isSidecarName(path))
                found.insert(path);
        if (!found.isEmpty())
            self->m_services.sidecarsChanged(found);
    };
    m_watcher.onNewFilesDetected = [self, sidecars](const QSet<QString>& urls) {
        sidecars(urls);
        if (self && self->m_store && self->m_store->isFolderWatchingEnabled)
            self->handleNewFiles(urls);
    };
    m_watcher.onFilesRewritten = [self, sidecars](const QSet<QString>& paths) {
        sidecars(paths);
        if (self && self->m_store && self->m_store->isFolderWatchingEnabled)
            self->handleRewrittenFiles(paths);
    };
    m_watcher.onSidecarsVanished = sidecars;
    // Marks follow a renamed photo also with the watching of new photos off: left under the old
    // name they would go to whatever file takes that name next.
    m_watcher.onFilesRenamed = [self](const QList<QPair<QString, QString>>& renamed) {
        if (self && self->m_services.followRenamedFiles)
            self->m_services.followRenamedFiles(renamed);
    };
    // Another copy of the application (a second computer on a shared drive) replacing the
    // folder's selection file: its marks are taken in as a sidecar's are.
    m_watcher.onHiddenFilesRewritten = [self](const QSet<QString>& paths) {
        if (self && self->m_services.recordsChanged)
            self->m_services.recordsChanged(paths);
    };
    m_watcher.onOwnFilesRewritten = [self, sidecars](const QSet<QString>& paths) {
        sidecars(paths);
        if (self && self->m_store && self->m_store->isFolderWatchingEnabled)
            self->handleRewrittenFiles(paths, false);
    };
    m_watcher.onWatchedFolderGone = [self](const QString& folder) {
        if (self && self->m_store && self->m_store->folderURL.get() == folder && !self->m_store->isRecursiveMode)
            self->leaveVanishedFolder(folder);
    };
    m_watcher.onFolderStructureChanged = [self] {
        if (!self || !self->m_store || !self->m_store->isFolderWatchingEnabled)
            return;
        self->m_store->folderReloadWork.schedule(2.0, [self] {
            if (!self || !self->m_store)
                return;
            if (const auto folder = self->m_store->folderURL.get())
                self->loadFolder(*folder, true);
        });
    };
}

void FolderLoader::handleRewrittenFiles(const QSet<QString>& paths, bool pictureChanged) {
    if (!m_store)
        return;
    // Only the files of listed entries (not sidecars or other documents).
    QStringList files;
    for (const PhotoItem& p : m_store->photos.get()) {
        if (p.isFolder || p.isParentFolder)
            continue;
        if (paths.contains(p.jpgURL))
            files << p.jpgURL;
        if (p.rawURL && paths.contains(*p.rawURL) && *p.rawURL != p.jpgURL)
            files << *p.rawURL;
    }
    if (files.isEmpty())
        return;
    for (const QString& file : files)
        if (pictureChanged && m_services.forgetFileCaches)
            m_services.forgetFileCaches(file);
    const auto folder = m_store->folderURL.get();
    QPointer<FolderLoader> self(this);
    auto extract = m_services.extractExif;
    auto readDates = m_services.readCaptureDates;
    ConcurrentQueue::global(Qos::userInitiated).async([self, folder, files, extract, readDates, pictureChanged] {
        const QList<std::optional<QDateTime>> dates = readDates ? readDates(files) : readCaptureDates(files);
        struct Fresh {
            qint64 size = 0;
            QDateTime modified;
            std::optional<ExifData> exif;
            std::optional<QDateTime> captureDate;
        };
        QHash<QString, Fresh> fresh;
        for (int i = 0; i < files.size(); ++i) {
            const QString& file = files.at(i);
            const QFileInfo info(file);
            fresh.insert(file, Fresh{info.size(), info.lastModified(), extract ? extract(file) : ExifService::extractExif(file),
                                     dates.value(i)});
        }
        MainQueue::async([self, folder, fresh, pictureChanged] {
            if (!self || !self->m_store || self->m_store->folderURL.get() != folder)
                return;
            PhotoStore& s = *self->m_store;
            QSet<QUuid> rewritten;
            s.photos.mutate([&fresh, &rewritten](QList<PhotoItem>& list) {
                for (PhotoItem& p : list) {
                    if (fresh.contains(p.jpgURL) || (p.rawURL && fresh.contains(*p.rawURL)))
                        rewritten.insert(p.id);
                    if (const auto it = fresh.constFind(p.jpgURL); it != fresh.constEnd()) {
                        p.jpgFileSize = it->size;
                        p.fileModDate = it->modified;
                        p.exifData = it->exif;
                        p.captureDate = it->captureDate;
                    }
                    if (p.rawURL)
                        if (const auto it = fresh.constFind(*p.rawURL); it != fresh.constEnd()) {
                            p.rawFileSize = it->size;
                            p.rawExifData = it->exif;
                        }
                }
            });
            // The views draw the files again.
            s.photosVersion = s.photosVersion + 1;
            // Another program may have written marks into the files: they take them as the next
            // opening would. Marks not yet saved are saved first, so the restore starts from them.
            if (pictureChanged && !rewritten.isEmpty() && self->m_services.applySavedRatingsTo) {
                s.flushPendingRatings();
                self->m_services.applySavedRatingsTo(rewritten);
            }
        });
    });
}

void FolderLoader::handleNewFiles(const QSet<QString>&) {
    if (!m_store)
        return;
    const auto folder = m_store->folderURL.get();
    if (!folder)
        return;
    QPointer<FolderLoader> self(this);
    const QList<PhotoItem> snapshot = m_store->photos;
    auto extract = m_services.extractExif;
    auto readDates = m_services.readCaptureDates;
    FileMatchingService::ScanOptions options = scanOptions(*folder);
    if (options.namesakes) {
        QSet<QString> listed;
        for (const PhotoItem& item : snapshot)
            if (!item.isFolder && !item.isParentFolder) {
                listed.insert(item.jpgURL);
                if (item.rawURL) listed.insert(*item.rawURL);
            }
        options.namesakes = [hints = options.namesakes, listed] {
            FileMatchingService::ScanOptions::Namesakes out = hints();
            out.listed = listed;
            return out;
        };
    }
    ConcurrentQueue::global(Qos::userInitiated).async([self, folder = *folder, snapshot, extract, readDates, options] {
        const QList<PhotoItem> scanned = FileMatchingService::scanAndMatch(folder, false, options);
        Intake plan = planIntake(snapshot, scanned);
        // A new file may take the base name of a listed one, or leave it to it.
        QHash<QString, bool> sharing;
        QSet<QString> scannedFiles;
        for (const PhotoItem& item : scanned)
            if (!item.isFolder && !item.isParentFolder) {
                sharing.insert(item.jpgURL, item.sharesBaseName);
                scannedFiles.insert(item.jpgURL);
                if (item.rawURL) scannedFiles.insert(*item.rawURL);
            }
        // A listed file the folder's reading no longer lists although it is still there: a new
        // file hides it (a JPEG beside a PNG of its name), as a fresh opening would.
        bool hidden = false;
        const QString here = QDir(folder).absolutePath();
        for (const PhotoItem& item : snapshot)
            if (!item.isFolder && !item.isParentFolder && !scannedFiles.contains(item.jpgURL) &&
                QFileInfo(item.jpgURL).absolutePath() == here && QFileInfo::exists(item.jpgURL)) {
                hidden = true;
                break;
            }
        fillCaptureDates(plan.added, readDates);
        // Sizes and EXIF of the new entries only, read here rather than on the main thread.
        auto exif = [&](const QString& path) { return extract ? extract(path) : ExifService::extractExif(path); };
        auto size = [](const QString& path) { return QFileInfo(path).size(); };
        for (PhotoItem& item : plan.added) {
            item.exifData = exif(item.jpgURL);
            item.jpgFileSize = size(item.jpgURL);
            if (item.rawURL) {
                item.rawFileSize = size(*item.rawURL);
                item.rawExifData = exif(*item.rawURL);
            }
        }
        for (auto& [at, pair] : plan.upgraded) {
            if (!pair.exifData)
                pair.exifData = exif(pair.jpgURL);
            if (!pair.rawExifData && pair.rawURL) {
                pair.rawExifData = exif(*pair.rawURL);
                pair.rawFileSize = size(*pair.rawURL);
            }
        }
        MainQueue::async([self, folder, plan, sharing, hidden] {
            if (!self || !self->m_store || self->m_store->folderURL.get() != folder)
                return;  // another folder was opened meanwhile
            PhotoStore& s = *self->m_store;
            if (hidden) {
                self->loadFolder(folder, true);
                return;
            }
            // The list may have changed while the folder was read: plan again against it.
            const Intake now = planIntake(s.photos, plan.added);
            QList<PhotoItem> added;
            // A file a rename brought is the renamed photo's: its entry follows, marks and all.
            const FolderWatcherService& watcher = self->m_watcher;
            for (const PhotoItem& item : now.added)
                if (!watcher.isRenameTarget(item.jpgURL) && !(item.rawURL && watcher.isRenameTarget(*item.rawURL)) &&
                    !s.removedFromList.contains(item.jpgURL))
                    added.append(item);
            QList<PhotoItem> list = s.photos;
            int upgrades = 0;
            for (const auto& [pos, pair] : plan.upgraded) {
                const auto at = s.photoIndex().constFind(pair.id);
                if (at == s.photoIndex().constEnd() || *at != pos || *at >= list.size())
                    continue;
                // Only the files change: a mark made while the folder was read stays.
                PhotoItem& entry = list[*at];
                const bool rawAlone = entry.rawURL && *entry.rawURL == entry.jpgURL && entry.jpgURL == *pair.rawURL;
                const bool jpegAlone = !entry.rawURL && entry.jpgURL == pair.jpgURL;
                if (!rawAlone && !jpegAlone)
                    continue;
                entry.jpgURL = pair.jpgURL;
                entry.rawURL = pair.rawURL;
                entry.jpgFileSize = pair.jpgFileSize;
                entry.rawFileSize = pair.rawFileSize;
                entry.fileModDate = pair.fileModDate;
                entry.exifData = pair.exifData;
                entry.rawExifData = pair.rawExifData;
                ++upgrades;
            }
            // A new file that takes a listed photo's base name (and perhaps its RAW), or leaves
            // it to it: the folder is read anew, the marks following the names (followBaseNames).
            for (const PhotoItem& entry : std::as_const(list)) {
                const auto now = sharing.constFind(entry.jpgURL);
                if (!entry.isFolder && !entry.isParentFolder && now != sharing.constEnd() && *now != entry.sharesBaseName) {
                    self->loadFolder(folder, true);
                    return;
                }
            }
            if (added.isEmpty() && upgrades == 0)
                return;
            list.append(added);
            noteListed(folder, list);
            s.photos = list;
            // The new entries take their stored marks and from then on count as restored, so
            // the next save neither loses them nor brings cleared ones back.
            if (self->m_services.applySavedRatingsTo && !added.isEmpty()) {
                QSet<QUuid> ids;
                for (const PhotoItem& item : added)
                    ids.insert(item.id);
                self->m_services.applySavedRatingsTo(ids);
            }
            auto request = self->m_services.requestThumbnail;
            if (request) {
                QStringList paths;
                for (const PhotoItem& item : added)
                    paths << item.jpgURL;
                for (const auto& entry : plan.upgraded)
                    paths << entry.second.jpgURL;
                ConcurrentQueue::global(Qos::utility).async([request, paths] {
                    for (const QString& p : paths)
                        request(p);
                });
            }
        });
    });
}
