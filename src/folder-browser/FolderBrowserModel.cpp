#include "folder-browser/FolderBrowserModel.h"

#include "fileops/FileConflictResolver.h"
#include "folders/FolderHistory.h"
#include "folders/FolderLoader.h"
#include "grid/FolderPreviewCache.h"
#include "model/AppLogger.h"
#include "platform/SystemError.h"
#include "platform/UserDefaults.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "store/PhotoStore.h"
#include "store/TextCompare.h"
#include "thumbnails/ThumbnailCache.h"
#include "store/LastingMessage.h"
#include "selection/MarksCarry.h"
#include "store/FileMoveNotice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr double kRefreshDelay = 0.3;
constexpr double kMemoryCardCheckDelay = 2.0;
constexpr double kEjectDelay = 0.5;
const QString kRefreshNotification = QStringLiteral("FolderTreeNeedsRefresh");


// `path` with the prefix `from` replaced by `to` (whole components only).
std::optional<QString> rebased(const QString& path, const QString& from, const QString& to) {
    if (path == from) return to;
    if (path.startsWith(from + QLatin1Char('/'))) return to + path.mid(from.size());
    return std::nullopt;
}

void relocate(FolderItem& item, const QString& from, const QString& to) {
    if (const auto moved = rebased(item.url, from, to)) item.url = *moved;
    if (item.children)
        for (FolderItem& child : *item.children) relocate(child, from, to);
}

// The rows of `a` and `b` (paths, depths, what is open) are the same.
bool sameRows(const QList<FolderItem>& a, const QList<FolderItem>& b) {
    const QList<FolderTree::VisibleRow> x = FolderTree::visibleRows(a), y = FolderTree::visibleRows(b);
    if (x.size() != y.size()) return false;
    for (qsizetype i = 0; i < x.size(); ++i)
        if (x[i].path != y[i].path || x[i].level != y[i].level) return false;
    return true;
}

}  // namespace

// The subfolders of a set of folders as they change on disk, whoever changes them: one inotify
// watch per folder for entries made, removed or renamed, of which only folders count (a photo
// written beside them changes no row), and for the folder itself going. Main thread.
class SubfolderWatch : public QObject {
public:
    SubfolderWatch(std::function<void(const QString& folder)> changed, QObject* parent)
        : QObject(parent), changed_(std::move(changed)), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0) return;
        auto* notifier = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
    }
    ~SubfolderWatch() override {
        if (fd_ >= 0) ::close(fd_);
    }

    void setFolders(const QStringList& wanted) {
        if (fd_ < 0) return;
        const QSet<QString> keep(wanted.begin(), wanted.end());
        for (auto it = watchOf_.begin(); it != watchOf_.end();) {
            if (keep.contains(it.key())) {
                ++it;
                continue;
            }
            QStringList& sharing = foldersOf_[it.value()];
            sharing.removeAll(it.key());
            if (sharing.isEmpty()) {
                ::inotify_rm_watch(fd_, it.value());
                foldersOf_.remove(it.value());
            }
            it = watchOf_.erase(it);
        }
        for (const QString& folder : keep) {
            if (watchOf_.contains(folder)) continue;
            const int wd = ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                               IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                                   IN_MOVE_SELF | IN_ONLYDIR);
            if (wd < 0) continue;
            watchOf_.insert(folder, wd);
            // Two paths of one folder (a link above it) share a watch.
            if (!foldersOf_[wd].contains(folder)) foldersOf_[wd].append(folder);
        }
    }

private:
    void readEvents() {
        alignas(inotify_event) char buffer[16 * 1024];
        QSet<QString> changed;
        bool overflow = false;
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t offset = 0; offset < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) overflow = true;
                const QStringList folders = foldersOf_.value(event->wd);
                const bool self = event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED);
                const bool subfolder = (event->mask & IN_ISDIR) && event->len > 0 && event->name[0] != '.';
                if (self || subfolder)
                    for (const QString& folder : folders) changed.insert(folder);
                if (event->mask & IN_IGNORED) {  // the watch is gone with its folder
                    for (const QString& folder : folders) watchOf_.remove(folder);
                    foldersOf_.remove(event->wd);
                }
            }
        }
        if (overflow)
            for (const QString& folder : watchOf_.keys()) changed.insert(folder);
        for (const QString& folder : std::as_const(changed)) changed_(folder);
    }

    std::function<void(const QString&)> changed_;
    int fd_ = -1;
    QHash<QString, int> watchOf_;
    QHash<int, QStringList> foldersOf_;
};

FolderBrowserModel::FolderBrowserModel(PhotoStore& store, FolderTree::RootEnvironment environment, Hooks hooks,
                                       VolumeMonitor* volumes, QObject* parent)
    : QObject(parent), store_(store), env_(std::move(environment)), hooks_(std::move(hooks)), volumes_(volumes) {
    lastOpenFolder_ = store_.folderURL.get();
    connect(&store_, &PhotoStore::listChanged, this, &FolderBrowserModel::storeChanged);
    watch_ = new SubfolderWatch([this](const QString& folder) { folderChangedOnDisk(folder); }, this);
    connect(this, &FolderBrowserModel::treeChanged, this, &FolderBrowserModel::watchShownFolders);
    connect(this, &FolderBrowserModel::treeChanged, this, [this] { ++treeChanges_; });
    refreshObserver_ = NotificationCenter::defaultCenter().addObserver(
        kRefreshNotification, Delivery::MainThread, [this](const Notification&) { refreshRootItems(); }, this);
}

FolderBrowserModel::~FolderBrowserModel() {
    NotificationCenter::defaultCenter().removeObserver(refreshObserver_);
    refreshWork_.cancel();
    relistWork_.cancel();
}

std::optional<QString> FolderBrowserModel::openFolder() const { return store_.folderURL.get(); }

bool FolderBrowserModel::isVolumeRoot(const QString& path) const {
    // Every root row but the four home folders stands for a volume.
    if (path == env_.desktop || path == env_.documents || path == env_.downloads || path == env_.pictures) return false;
    return std::any_of(rootItems_.begin(), rootItems_.end(), [&](const FolderItem& root) { return root.url == path; });
}

void FolderBrowserModel::dispatch(std::function<void()> job) {
    if (hooks_.dispatch) hooks_.dispatch(std::move(job));
    else ConcurrentQueue::global(Qos::userInitiated).async(std::move(job));
}

FolderLoader* FolderBrowserModel::loader() const { return dynamic_cast<FolderLoader*>(store_.services().folderLoading); }

bool FolderBrowserModel::autoBackup() const {
    if (hooks_.autoBackupEnabled) return hooks_.autoBackupEnabled();
    return store_.defaults().boolValue(QStringLiteral("autoBackupEnabled"));
}

QStringList FolderBrowserModel::loadFavoritesNow() const {
    return hooks_.loadFavorites ? hooks_.loadFavorites() : FolderLists::loadFavoriteFolders();
}

// ---- lifecycle --------------------------------------------------------------------------------

void FolderBrowserModel::appear() {
    refreshRootItems();
    MainQueue::asyncAfter(kMemoryCardCheckDelay, this, [this] {
        if (!autoBackup() || !hooks_.checkMemoryCard || !env_.volumeRoots) return;
        for (const QString& root : env_.volumeRoots()) hooks_.checkMemoryCard(root);
    });
    if (!volumeObservers_.isEmpty() || !volumes_) return;
    volumeObservers_ << connect(volumes_, &VolumeMonitor::mounted, this, [this](const QString& root) {
        if (autoBackup() && hooks_.checkMemoryCard) hooks_.checkMemoryCard(root);
        refreshRootItems();
    });
    volumeObservers_ << connect(volumes_, &VolumeMonitor::unmounted, this, [this](const QString& root) {
        AppLogger::log(LogCategory::folder, QStringLiteral("Volume unmounted: ") + root);
        refreshRootItems();
    });
}

void FolderBrowserModel::disappear() {
    for (const QMetaObject::Connection& c : volumeObservers_) disconnect(c);
    volumeObservers_.clear();
}

void FolderBrowserModel::refreshRootItems() {
    const QList<FolderItem> snapshot = rootItems_;
    QPointer<FolderBrowserModel> self(this);
    refreshWork_.schedule(kRefreshDelay, [this, self, snapshot] {
        if (!self) return;
        const FolderTree::RootEnvironment env = env_;
        const quint64 before = treeChanges_;
        dispatch([self, env, snapshot, before] {
            QList<FolderItem> merged = FolderTree::mergePreservingExpansion(FolderTree::buildRootItems(env), snapshot);
            MainQueue::async([self, merged = std::move(merged), before]() mutable {
                if (!self) return;
                // A folder made, renamed or opened here meanwhile: these rows would take it back.
                if (self->treeChanges_ != before) return self->refreshRootItems();
                self->applyRebuild(std::move(merged));
            });
        });
    });
}

void FolderBrowserModel::applyRebuild(QList<FolderItem> items) {
    rootItems_ = std::move(items);
    ++rebuilds_;
    emit treeChanged();
    // Read now, not when the scan began: a favourite removed meanwhile must not come back. The
    // rows are built again only when the list changed, so a row whose menu the user is reaching
    // for stays.
    if (QStringList favorites = loadFavoritesNow(); favorites != favorites_) {
        favorites_ = std::move(favorites);
        emit favoritesChanged();
    }
    if (const auto open = openFolder()) expandTreeToPath(*open);
}

void FolderBrowserModel::watchShownFolders() {
    QStringList folders;
    if (!env_.home.isEmpty()) folders << env_.home;  // where the home's roots come and go
    std::function<void(const QList<FolderItem>&)> listed = [&](const QList<FolderItem>& items) {
        for (const FolderItem& item : items)
            if (item.isExpanded && item.children) {
                folders << item.url;
                listed(*item.children);
            }
    };
    listed(rootItems_);
    watch_->setFolders(folders);
}

void FolderBrowserModel::folderChangedOnDisk(const QString& folder) {
    changedOnDisk_.insert(folder);
    // A folder that went is a change of the one holding it.
    if (!QFileInfo(folder).isDir()) changedOnDisk_.insert(QFileInfo(folder).path());
    // A burst (a copy of a whole card's folders) is listed once, when it calms.
    relistWork_.schedule(kRefreshDelay, [self = QPointer<FolderBrowserModel>(this)] {
        if (self) self->relistChangedFolders();
    });
}

void FolderBrowserModel::relistChangedFolders() {
    const QSet<QString> changed = std::exchange(changedOnDisk_, {});
    bool roots = false;
    QHash<QString, QList<FolderItem>> shown;  // each changed branch's rows as they are now
    for (const QString& folder : changed) {
        if (folder == env_.home) roots = true;
        for (const FolderItem& root : rootItems_)
            if (root.url == folder && !QFileInfo(folder).isDir()) roots = true;
        const FolderItem* item = FolderItems::find(rootItems_, folder);
        if (item && item->isExpanded && item->children) shown.insert(folder, *item->children);
    }
    if (roots) refreshRootItems();
    if (shown.isEmpty()) return;
    QPointer<FolderBrowserModel> self(this);
    const quint64 before = treeChanges_;
    dispatch([self, shown, before] {
        QHash<QString, QList<FolderItem>> fresh;
        for (auto it = shown.constBegin(); it != shown.constEnd(); ++it)
            fresh.insert(it.key(), FolderTree::mergePreservingExpansion(FolderItem::loadChildren(it.key()), it.value()));
        MainQueue::async([self, fresh, before] {
            if (!self) return;
            // The rows changed here meanwhile: listed again from now on.
            if (self->treeChanges_ != before) {
                for (auto it = fresh.constBegin(); it != fresh.constEnd(); ++it) self->folderChangedOnDisk(it.key());
                return;
            }
            bool changedRows = false;
            for (auto it = fresh.constBegin(); it != fresh.constEnd(); ++it) {
                FolderItem* item = FolderItems::find(self->rootItems_, it.key());
                // Collapsed or gone meanwhile: nothing of it is on screen.
                if (!item || !item->isExpanded || !item->children || sameRows(*item->children, *it)) continue;
                item->children = *it;
                changedRows = true;
            }
            if (changedRows) emit self->treeChanged();
        });
    });
}

void FolderBrowserModel::expandTreeToPath(const QString& url) {
    const QStringList chain = FolderTree::ancestorChain(url, env_);
    QPointer<FolderBrowserModel> self(this);
    dispatch([self, chain] {
        FolderTree::Prefetch listings = FolderTree::prefetch(chain);
        MainQueue::async([self, chain, listings = std::move(listings)] {
            if (!self) return;
            for (const QString& folder : chain) FolderTree::expand(self->rootItems_, folder, listings);
            emit self->treeChanged();
        });
    });
}

void FolderBrowserModel::storeChanged() {
    const std::optional<QString> open = store_.folderURL.get();
    if (open == lastOpenFolder_) return;
    lastOpenFolder_ = open;
    if (!open) return;
    // A folder outside every root matches no row: the reveal leaves the tree as it is.
    expandTreeToPath(*open);
    emit openFolderChanged(*open);
}

// ---- rows -------------------------------------------------------------------------------------

void FolderBrowserModel::toggleExpand(const QString& path) {
    FolderItem* item = FolderItems::find(rootItems_, path);
    if (!item) return;
    if (item->isExpanded) {
        item->isExpanded = false;
        item->children.reset();
        emit treeChanged();
        return;
    }
    if (item->children) {
        item->isExpanded = true;
        emit treeChanged();
        return;
    }
    QPointer<FolderBrowserModel> self(this);
    dispatch([self, path] {
        QList<FolderItem> children = FolderItem::loadChildren(path);
        MainQueue::async([self, path, children = std::move(children)] {
            if (!self) return;
            // The row may have gone (collapsed parent, rebuilt tree): then the result is dropped.
            FolderItem* item = FolderItems::find(self->rootItems_, path);
            if (!item || item->isExpanded) return;
            if (children.isEmpty()) {
                item->hasSubfolders = false;
            } else {
                item->children = children;
                item->isExpanded = true;
            }
            emit self->treeChanged();
        });
    });
}

void FolderBrowserModel::reloadChildren(const QString& path) {
    FolderItem* item = FolderItems::find(rootItems_, path);
    if (!item) return;
    item->children = FolderItem::loadChildren(path);
    item->hasSubfolders = true;
    item->isExpanded = true;
    emit treeChanged();
}

void FolderBrowserModel::click(const QString& path, bool shift, bool ctrl) {
    const FolderItem* item = FolderItems::find(rootItems_, path);
    if (!item) return;
    FolderTree::ClickContext context;
    context.shift = shift;
    context.ctrl = ctrl;
    context.systemPath = FolderTree::isSystemPath(path);
    context.inSelection = selection_.contains(path);
    context.hasSubfolders = item->hasSubfolders;
    context.isExpanded = item->isExpanded;
    const FolderTree::ClickPlan plan = FolderTree::decideClick(context);
    if (plan.rangeSelect) handleShiftClick(path);
    if (plan.removeFromSelection) {
        selection_.remove(path);
        emit selectionChanged();
    }
    if (plan.addToSelection) {
        selection_.insert(path);
        emit selectionChanged();
    }
    if (plan.clearSelection && !selection_.isEmpty()) clearSelection();
    if (plan.setAnchor) setAnchor(path);
    if (plan.expand) toggleExpand(path);
    if (plan.open) openFolder(path);
}

// ---- multi-folder selection ---------------------------------------------------------------------

void FolderBrowserModel::handleShiftClick(const QString& url) {
    FolderTree::shiftClick(url, FolderTree::flattenVisibleFolders(rootItems_), openFolder(), selection_, anchor_);
    emit selectionChanged();
}

void FolderBrowserModel::setAnchor(const QString& url) { anchor_ = url; }

void FolderBrowserModel::toggleInSelection(const QString& url) {
    if (selection_.contains(url)) selection_.remove(url);
    else selection_.insert(url);
    emit selectionChanged();
}

void FolderBrowserModel::clearSelection() {
    selection_ = {};
    emit selectionChanged();
}

void FolderBrowserModel::openSelectionTogether() {
    const QStringList folders = selection_.folders;
    clearSelection();
    if (folders.isEmpty()) return;
    if (FolderLoader* folderLoader = loader()) folderLoader->loadFoldersAggregated(folders);
}

// ---- favourites ---------------------------------------------------------------------------------

void FolderBrowserModel::reloadFavorites() {
    favorites_ = loadFavoritesNow();
    emit favoritesChanged();
}

void FolderBrowserModel::addFavorite(const QString& url) {
    FolderLists::addFavoriteFolder(url);
    reloadFavorites();
}

void FolderBrowserModel::removeFavorite(const QString& url) {
    FolderLists::removeFavoriteFolder(url);
    favorites_.clear();
    emit favoritesChanged();
    MainQueue::async(this, [this] { reloadFavorites(); });
}

void FolderBrowserModel::setNickname(const QString& url, const std::optional<QString>& typed) {
    QString toast;
    if (typed) {
        const QString name = TextCompare::trimmedSpaces(*typed);
        if (name.isEmpty()) return;
        FolderLists::setFavoriteNickname(url, name);
        toast = QStringLiteral("'") + name + QStringLiteral("'으로 표시 이름 변경");
    } else {
        FolderLists::setFavoriteNickname(url, QString());
        toast = QStringLiteral("원래 이름으로 복원");
    }
    favorites_.clear();
    emit favoritesChanged();
    MainQueue::async(this, [this] { reloadFavorites(); });
    store_.showToastMessage(toast);
}

void FolderBrowserModel::openFavorite(const QString& url) {
    store_.startupMode = StartupMode::viewer;
    QPointer<PhotoStore> store(&store_);
    MainQueue::async(this, [store, url] {
        if (store) store->loadFolder(url, true);
    });
}

// ---- commands -----------------------------------------------------------------------------------

void FolderBrowserModel::openFolder(const QString& url) {
    store_.startupMode = StartupMode::viewer;
    store_.loadFolder(url, true);
}

void FolderBrowserModel::openRecursive(const QString& url) {
    store_.startupMode = StartupMode::viewer;
    if (FolderLoader* folderLoader = loader()) folderLoader->loadPhotosRecursive(url);
}

void FolderBrowserModel::createNewSubfolder(const QString& parent, const QString& typed) {
    const QString name = TextCompare::trimmedSpaces(typed);
    if (name.isEmpty()) return;
    if (!FolderTree::isSingleComponentName(name)) {
        LastingMessage::showAbout(store_, openFolder().value_or(QString()), QStringLiteral("⚠️ 폴더 생성 실패: 폴더 이름에는 '/'를 쓸 수 없고 '.'이나 '..'일 수 없습니다"));
        return;
    }
    const QString path = QDir::cleanPath(parent + QLatin1Char('/') + name);
    // One level only: a name never creates folders on the way.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        const int err = errno;
        if (!(err == EEXIST && FileConflictResolver::Files::isRealDir(path))) {
            LastingMessage::showAbout(store_, openFolder().value_or(QString()), QStringLiteral("⚠️ 폴더 생성 실패: ") + SystemError::text(err));
            return;
        }
    }
    store_.showToastMessage(QStringLiteral("📁 '") + name + QStringLiteral("' 폴더 생성 완료"));
    reloadChildren(parent);
    if (const auto open = openFolder(); open && QDir::cleanPath(*open) == QDir::cleanPath(parent))
        store_.loadFolder(*open, true);
    FolderPreviewCache::shared().remove(parent);
    NotificationCenter::defaultCenter().post(kRefreshNotification);
}

void FolderBrowserModel::commitRename(const QString& path, const QString& typed) {
    const QString name = TextCompare::trimmedSpaces(typed);
    const QString current = TextCompare::lastComponent(path);
    if (name.isEmpty() || name == current) return;
    if (!FolderTree::isSingleComponentName(name)) {
        LastingMessage::showAbout(store_, openFolder().value_or(QString()), QStringLiteral("이름 변경 실패: 폴더 이름에는 '/'를 쓸 수 없고 '.'이나 '..'일 수 없습니다"));
        return;
    }
    const QString target = QFileInfo(path).path() + QLatin1Char('/') + name;
    if (const int err = FileConflictResolver::Files::renameNoReplace(path, target); err != 0) {
        LastingMessage::showAbout(store_, openFolder().value_or(QString()), QStringLiteral("이름 변경 실패: ") + SystemError::text(err));
        return;
    }
    store_.showToastMessage(QStringLiteral("'") + name + QStringLiteral("'으로 이름 변경 완료"));
    // What the settings keep of the folder and its photos by path follows it; its selection and
    // develop files went inside it.
    MarksCarry::Carry carried{path, {}, target, {}, std::nullopt, true};
    carried.folder = true;
    MarksCarry::carry({carried}, store_.defaults());
    FileMoveNotice::post({FileMove{path, target}});

    // The row follows the folder: new place and label, its branch listed again from there.
    if (FolderItem* item = FolderItems::find(rootItems_, path)) {
        relocate(*item, path, target);
        if (!item->name.isEmpty() && item->name == current) item->name = name;
        if (item->isExpanded) item->children = FolderItem::loadChildren(target);
        else item->children.reset();
    }
    QStringList selected;
    for (const QString& folder : selection_.folders) selected << rebased(folder, path, target).value_or(folder);
    selection_.folders = selected;
    if (anchor_) anchor_ = rebased(*anchor_, path, target).value_or(*anchor_);
    emit treeChanged();
    emit selectionChanged();
    if (const auto open = openFolder())
        if (const auto moved = rebased(QDir::cleanPath(*open), path, target)) store_.loadFolder(*moved, true);
}

void FolderBrowserModel::eject(const QString& root, std::function<void(const QString&)> done) {
    const FolderItem* item = FolderItems::find(rootItems_, root);
    const QString name = item ? item->name : TextCompare::lastComponent(root);
    const auto open = openFolder();
    const bool holdsOpenFolder = open && TextCompare::isInsideFolder(QDir::cleanPath(*open), root);
    // The open folder lets go of the volume (its pending marks written first) and is closed
    // before the eject is tried: it stays closed whatever the eject answers.
    if (holdsOpenFolder) {
        if (hooks_.stopFolderWork) hooks_.stopFolderWork();
        store_.photos = QList<PhotoItem>();
        store_.selectedPhotoID = std::nullopt;
        store_.folderURL = std::nullopt;
    }
    PreviewImageCache::shared().clearCache();
    ThumbnailCache::shared().removeAll();

    QPointer<FolderBrowserModel> self(this);
    auto finished = [self, name, done](const VolumeEject::Result& result) {
        if (!self) return;
        if (!result.ok) {
            if (done) done(QStringLiteral("'") + name + QStringLiteral("' 추출 실패: ") + result.error);
            return;
        }
        self->refreshRootItems();
        if (done) done(QStringLiteral("'") + name + QStringLiteral("' 추출 완료"));
    };
    MainQueue::asyncAfter(kEjectDelay, this, [self, root, finished] {
        if (!self) return;
        if (self->hooks_.ejectVolume) self->hooks_.ejectVolume(root, self, finished);
        else VolumeEject::ejectAsync(root, self, finished);
    });
}
