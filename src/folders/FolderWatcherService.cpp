#include "folders/FolderWatcherService.h"

#include "model/SidecarFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QtDebug>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// IN_ATTRIB is for the folder's own mode (made unreadable); that of its entries is ignored.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;
constexpr uint32_t kPresenceMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

enum class EntryKind { file, folder };

QSet<QString> listNames(const QString& folder, EntryKind kind) {
    QSet<QString> names;
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d)
        return names;
    const int fd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISDIR(st.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if ((kind == EntryKind::file && type == DT_REG) || (kind == EntryKind::folder && type == DT_DIR))
            names.insert(QFile::decodeName(e->d_name));
    }
    ::closedir(d);
    return names;
}

}  // namespace

FolderWatcherService::FolderWatcherService(QObject* parent) : QObject(parent) {
    m_inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotifyFd >= 0) {
        m_notifier = new QSocketNotifier(m_inotifyFd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FolderWatcherService::readEvents);
    }
}

FolderWatcherService::~FolderWatcherService() {
    stopWatching();
    delete m_notifier;
    if (m_inotifyFd >= 0)
        ::close(m_inotifyFd);
}

QSet<QString> FolderWatcherService::currentFileNames(const QString& folder) {
    return listNames(folder, EntryKind::file);
}

QSet<QString> FolderWatcherService::currentSubfolderNames(const QString& folder) {
    return listNames(folder, EntryKind::folder);
}

std::optional<QPair<quint64, quint64>> FolderWatcherService::readableFolderIdentity(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || ::access(native.constData(), R_OK | X_OK) != 0)
        return std::nullopt;
    return QPair<quint64, quint64>(quint64(st.st_dev), quint64(st.st_ino));
}

std::optional<QString> FolderWatcherService::watchedURL() const {
    std::lock_guard lock(m_state->lock);
    return m_state->watchedURL;
}

bool FolderWatcherService::sawLeave(const QString& path) const {
    const QFileInfo info(path);
    std::lock_guard lock(m_state->lock);
    return m_state->watchedURL && !m_state->leftNames.isEmpty() && m_state->leftNames.contains(info.fileName()) &&
           QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(*m_state->watchedURL);
}

std::optional<QString> FolderWatcherService::pendingRenameOf(const QString& path) const {
    const QFileInfo info(path);
    std::lock_guard lock(m_state->lock);
    if (!m_state->watchedURL || QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(*m_state->watchedURL))
        return std::nullopt;
    QString name = info.fileName();
    bool moved = false;
    for (const auto& [from, to] : std::as_const(m_state->renamesSinceBaseline))
        if (from == name) {
            name = to;
            moved = true;
        }
    if (!moved)
        return std::nullopt;
    return QDir::cleanPath(*m_state->watchedURL) + QLatin1Char('/') + name;
}

bool FolderWatcherService::hasUncheckedRenames() const {
    std::lock_guard lock(m_state->lock);
    return m_state->uncheckedListedRenames > 0;
}

bool FolderWatcherService::isRenameTarget(const QString& path) const {
    const QFileInfo info(path);
    std::lock_guard lock(m_state->lock);
    if (!m_state->watchedURL || QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(*m_state->watchedURL))
        return false;
    const QString name = info.fileName();
    return std::any_of(m_state->renamesSinceBaseline.cbegin(), m_state->renamesSinceBaseline.cend(),
                       [&](const auto& rename) { return rename.second == name; });
}

QSet<QString> FolderWatcherService::knownFilesForTesting() const {
    std::lock_guard lock(m_state->lock);
    return m_state->knownFiles;
}

QSet<QString> FolderWatcherService::knownSubfoldersForTesting() const {
    std::lock_guard lock(m_state->lock);
    return m_state->knownSubfolders;
}

void FolderWatcherService::startWatching(const QString& folder) { watch(folder, false); }

void FolderWatcherService::startWatchingPresence(const QString& folder) { watch(folder, true); }

void FolderWatcherService::watch(const QString& folder, bool presenceOnly) {
    stopWatching();
    const QSet<QString> files = presenceOnly ? QSet<QString>() : currentFileNames(folder);
    const QSet<QString> subfolders = presenceOnly ? QSet<QString>() : currentSubfolderNames(folder);
    const auto identity = readableFolderIdentity(folder);
    {
        std::lock_guard lock(m_state->lock);
        m_state->watchedURL = folder;
        m_state->presenceOnly = presenceOnly;
        m_state->folderIdentity = identity;
        m_state->knownFiles = files;
        m_state->knownSubfolders = subfolders;
        m_state->touchedNames.clear();
        m_state->leftNames.clear();
        m_state->ownRewrites.clear();
        m_state->movedFrom.clear();
        m_state->renames.clear();
        m_state->renamesSinceBaseline.clear();
        m_state->uncheckedListedRenames = 0;
        ++m_state->baselineGeneration;
    }
    if (m_inotifyFd >= 0)
        m_wd = ::inotify_add_watch(m_inotifyFd, QFile::encodeName(folder).constData(), presenceOnly ? kPresenceMask : kWatchMask);
    m_presenceOnly = presenceOnly;
    if (m_wd < 0)
        qWarning().noquote() << "[FolderWatcher] Failed to open folder for watching:" << folder;
}

void FolderWatcherService::stopWatching() {
    m_debounceWork.cancel();
    if (m_wd >= 0 && m_inotifyFd >= 0)
        ::inotify_rm_watch(m_inotifyFd, m_wd);
    m_wd = -1;
    std::lock_guard lock(m_state->lock);
    m_state->watchedURL.reset();
    m_state->presenceOnly = false;
    m_state->folderIdentity.reset();
    m_state->knownFiles.clear();
    m_state->touchedNames.clear();
    m_state->leftNames.clear();
    m_state->ownRewrites.clear();
    m_state->movedFrom.clear();
    m_state->renames.clear();
    m_state->renamesSinceBaseline.clear();
    m_state->uncheckedListedRenames = 0;
    ++m_state->baselineGeneration;
}

void FolderWatcherService::syncBaselineSilently() {
    m_debounceWork.cancel();
    const auto folder = watchedURL();
    if (!folder)
        return;
    const QSet<QString> files = currentFileNames(*folder);
    const QSet<QString> subfolders = currentSubfolderNames(*folder);
    std::lock_guard lock(m_state->lock);
    m_state->knownFiles = files;
    m_state->knownSubfolders = subfolders;
    // Renames are replayed on the names of a baseline: those of the old one cannot be.
    m_state->renames.clear();
    m_state->uncheckedListedRenames = 0;
    // A check already running compares against the old baseline: its result is void.
    ++m_state->baselineGeneration;
}

std::function<void(const QString& path)> FolderWatcherService::ownRewriteNote() const {
    return [state = m_state](const QString& path) {
        const QFileInfo info(path);
        const auto identity = FileIdentity::of(path);
        if (!identity)
            return;
        std::lock_guard lock(state->lock);
        if (state->watchedURL && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(*state->watchedURL))
            state->ownRewrites.insert(info.fileName(), *identity);
    };
}

void FolderWatcherService::readEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    bool relevant = false;
    QSet<QString> touched;
    QSet<QString> left;
    // Rename halves and deletions in the order they came: a name deleted before a rename onto it
    // was free for the moved file.
    struct Step {
        enum Kind { from, to, deleted } kind;
        quint32 cookie;
        QString name;
    };
    QList<Step> steps;
    for (;;) {
        const ssize_t n = ::read(m_inotifyFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t offset = 0; offset < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // Events of a folder no longer watched may still be queued; a lost-event overflow
            // could hide anything, so it counts too.
            const bool ours = event->wd == m_wd && m_wd >= 0;
            // An entry's attributes (a touch, a chmod) change neither the list nor the folder.
            const bool entryAttributes = event->len > 0 && (event->mask & IN_ATTRIB) &&
                                         !(event->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE));
            if ((ours && !entryAttributes && (!m_presenceOnly || event->len == 0)) || (event->mask & IN_Q_OVERFLOW))
                relevant = true;
            if (m_presenceOnly) {
                offset += ssize_t(sizeof(inotify_event) + event->len);
                continue;
            }
            // A file written anew, another file renamed onto a name, or one linked in whole (an
            // unnamed temporary file given its name, a hard link): its picture changed.
            if (event->wd == m_wd && m_wd >= 0 && event->len > 0 && (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE)) &&
                !(event->mask & IN_ISDIR))
                touched.insert(QFile::decodeName(event->name));
            // Known at once, while the check waits for the folder to settle.
            if (event->wd == m_wd && m_wd >= 0 && event->len > 0 && (event->mask & (IN_DELETE | IN_MOVED_FROM)) &&
                !(event->mask & IN_ISDIR))
                left.insert(QFile::decodeName(event->name));
            // Both halves of a rename inside the folder carry one cookie.
            if (event->wd == m_wd && m_wd >= 0 && event->len > 0 && event->cookie != 0 && !(event->mask & IN_ISDIR)) {
                if (event->mask & IN_MOVED_FROM)
                    steps.append({Step::from, event->cookie, QFile::decodeName(event->name)});
                else if (event->mask & IN_MOVED_TO)
                    steps.append({Step::to, event->cookie, QFile::decodeName(event->name)});
            }
            if (event->wd == m_wd && m_wd >= 0 && event->len > 0 && (event->mask & IN_DELETE) && !(event->mask & IN_ISDIR))
                steps.append({Step::deleted, 0, QFile::decodeName(event->name)});
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (!touched.isEmpty() || !left.isEmpty() || !steps.isEmpty()) {
        std::lock_guard lock(m_state->lock);
        m_state->touchedNames.unite(touched);
        m_state->leftNames.unite(left);
        for (const Step& step : std::as_const(steps)) {
            const QString& name = step.name;
            if (step.kind == Step::from) {
                m_state->movedFrom.insert(step.cookie, name);
                m_state->renames.append({name, QString(), step.cookie});
                continue;
            }
            if (step.kind == Step::deleted) {
                m_state->renames.append({name, QString(), 0});
                continue;
            }
            const QString from = m_state->movedFrom.take(step.cookie);
            if (!from.isEmpty() && from != name) {
                m_state->renames.append({from, name, 0});
                // Only a listed file's renames: a copy renamed into place from a temporary name is new.
                const bool listed = m_state->knownFiles.contains(from) ||
                                    std::any_of(m_state->renamesSinceBaseline.cbegin(),
                                                m_state->renamesSinceBaseline.cend(),
                                                [&](const auto& rename) { return rename.second == from; });
                if (listed) {
                    m_state->renamesSinceBaseline.append({from, name});
                    ++m_state->uncheckedListedRenames;
                }
            }
        }
    }
    if (relevant)
        handleFileSystemEvent();
}

void FolderWatcherService::handleFileSystemEvent() { scheduleCheck(); }

void FolderWatcherService::scheduleCheck() {
    QPointer<FolderWatcherService> self(this);
    auto state = m_state;
    const QSet<QString> hiddenNames = hiddenNamesWatched;
    m_debounceWork.schedule(debounceInterval, [self, state, hiddenNames] {
        if (!self)
            return;
        quint64 generation = 0;
        std::optional<QString> folder;
        {
            std::lock_guard lock(state->lock);
            generation = state->baselineGeneration;
            folder = state->watchedURL;
        }
        if (!folder)
            return;
        ConcurrentQueue::global(Qos::utility).async([self, state, generation, hiddenNames, folder = *folder] {
            // Gone from its path (or another folder under its name): no list of it to compare.
            const auto identity = readableFolderIdentity(folder);
            bool gone = false;
            {
                std::lock_guard lock(state->lock);
                gone = !identity || (state->folderIdentity && *state->folderIdentity != *identity);
            }
            if (gone) {
                MainQueue::async([self, state, generation, folder] {
                    if (!self)
                        return;
                    {
                        std::lock_guard lock(state->lock);
                        if (state->baselineGeneration != generation)
                            return;
                    }
                    self->stopWatching();
                    if (self->onWatchedFolderGone)
                        self->onWatchedFolderGone(folder);
                });
                return;
            }
            {
                std::lock_guard lock(state->lock);
                if (state->presenceOnly)
                    return;
            }
            const QSet<QString> subfolders = currentSubfolderNames(folder);
            const QSet<QString> files = currentFileNames(folder);
            bool structureChanged = false;
            QSet<QString> added;
            QSet<QString> rewritten;
            QSet<QString> ownRewritten;
            QSet<QString> vanishedSidecars;
            QSet<QString> hiddenRewritten;
            QList<QPair<QString, QString>> renamed;
            {
                std::lock_guard lock(state->lock);
                if (state->baselineGeneration != generation)
                    return;  // another watch or a silent sync came in between
                // The renames replayed in order on the names of the last check: where each known
                // file is now. A rename onto a name that still holds a known file replaces that
                // file's contents and keeps its entry; only a name left a moment before by another
                // rename (a renumbering, a swap) takes the moved file's entry.
                QHash<QString, QString> originAt;  // name now -> its name at the last check
                for (const QString& name : std::as_const(state->knownFiles))
                    originAt.insert(name, name);
                // A name deleted or moved out before a rename onto it was free for the moved file.
                QSet<QString> freed;
                for (const auto& step : std::as_const(state->renames)) {
                    if (step.to.isEmpty()) {
                        // A move whose other half came within the folder is a rename, listed apart.
                        if (step.cookie != 0 && !state->movedFrom.contains(step.cookie))
                            continue;
                        const auto it = originAt.find(step.from);
                        if (it == originAt.end())
                            continue;
                        if (*it == step.from)
                            freed.insert(step.from);
                        originAt.erase(it);
                        continue;
                    }
                    const auto it = originAt.constFind(step.from);
                    if (it == originAt.constEnd() || originAt.contains(step.to))
                        continue;
                    const QString origin = *it;
                    originAt.erase(it);
                    originAt.insert(step.to, origin);
                    freed.remove(step.to);
                }
                // A name deleted and written again other than by a rename of a known file (an
                // editor saving through a temporary file) still holds its photo, new contents.
                for (const QString& name : std::as_const(freed))
                    if (files.contains(name)) {
                        originAt.insert(name, name);
                        state->touchedNames.insert(name);
                    }
                // Known names a rename left, holding a file again that the last check did not know.
                QSet<QString> arrivedAtKnownName;
                for (auto it = originAt.cbegin(); it != originAt.cend(); ++it) {
                    const QString& to = it.key();
                    const QString& from = it.value();
                    if (from == to || SidecarFiles::isSidecarName(from) || SidecarFiles::isSidecarName(to) ||
                        from.startsWith(QLatin1Char('.')) || to.startsWith(QLatin1Char('.')) || !files.contains(to))
                        continue;
                    renamed.append({folder + QLatin1Char('/') + from, folder + QLatin1Char('/') + to});
                }
                for (const QString& name : std::as_const(state->knownFiles))
                    if (!originAt.contains(name) && files.contains(name))
                        arrivedAtKnownName.insert(name);
                state->renames.clear();
                state->uncheckedListedRenames = 0;
                state->movedFrom.clear();
                for (const QString& name : std::as_const(state->touchedNames))
                    if (hiddenNames.contains(name) && QFileInfo(folder + QLatin1Char('/') + name).isFile())
                        hiddenRewritten.insert(folder + QLatin1Char('/') + name);
                // Names that were there before and still are: the same entry, new contents.
                for (const QString& name : state->touchedNames) {
                    if (name.startsWith(QLatin1Char('.')) || !state->knownFiles.contains(name) || !files.contains(name) ||
                        arrivedAtKnownName.contains(name))
                        continue;
                    const QString path = folder + QLatin1Char('/') + name;
                    // Ours only while it is still the version the application wrote.
                    const auto own = state->ownRewrites.find(name);
                    const bool ours = own != state->ownRewrites.end() && *own == FileIdentity::of(path);
                    if (own != state->ownRewrites.end())
                        state->ownRewrites.erase(own);
                    (ours ? ownRewritten : rewritten).insert(path);
                }
                state->touchedNames.clear();
                if (subfolders != state->knownSubfolders) {
                    state->knownSubfolders = subfolders;
                    structureChanged = true;
                }
                if (files != state->knownFiles) {
                    for (const QString& name : state->knownFiles) {
                        if (files.contains(name))
                            continue;
                        // A sidecar that went also tells its photo's marks what happened.
                        if (SidecarFiles::isSidecarName(name))
                            vanishedSidecars.insert(folder + QLatin1Char('/') + name);
                        structureChanged = true;
                    }
                    for (const QString& name : files)
                        if (!state->knownFiles.contains(name))
                            added.insert(name);
                    state->knownFiles = files;
                }
                // The list reads the folder again once the renames are followed: the entry of the
                // name moved away, and the new file there needs one of its own.
                if (!arrivedAtKnownName.isEmpty()) {
                    added.unite(arrivedAtKnownName);
                    structureChanged = true;
                }
            }
            // The new files lie directly in the watched folder: their paths follow from the names.
            QSet<QString> urls;
            for (const QString& name : added)
                urls.insert(folder + QLatin1Char('/') + name);
            MainQueue::async([self, state, generation, structureChanged, urls, rewritten, ownRewritten, vanishedSidecars,
                              hiddenRewritten, renamed] {
                if (!self)
                    return;
                {
                    std::lock_guard lock(state->lock);
                    if (state->baselineGeneration != generation)
                        return;
                }
                if (!renamed.isEmpty() && self->onFilesRenamed)
                    self->onFilesRenamed(renamed);
                if (!self)
                    return;
                if (structureChanged && self->onFolderStructureChanged)
                    self->onFolderStructureChanged();
                if (!urls.isEmpty() && self && self->onNewFilesDetected)
                    self->onNewFilesDetected(urls);
                if (!rewritten.isEmpty() && self && self->onFilesRewritten)
                    self->onFilesRewritten(rewritten);
                if (!ownRewritten.isEmpty() && self && self->onOwnFilesRewritten)
                    self->onOwnFilesRewritten(ownRewritten);
                if (!vanishedSidecars.isEmpty() && self && self->onSidecarsVanished)
                    self->onSidecarsVanished(vanishedSidecars);
                if (!hiddenRewritten.isEmpty() && self && self->onHiddenFilesRewritten)
                    self->onHiddenFilesRewritten(hiddenRewritten);
            });
        });
    });
}
