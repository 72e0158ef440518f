#include "card-backup/MemoryCardBackupService.h"

#include "folders/FolderScan.h"
#include "model/AppLogger.h"
#include "platform/SleepPreventer.h"
#include "platform/WorkQueue.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace {

QString clean(const QString& path) { return QDir::cleanPath(path); }
QString nameOf(const QString& volume) { return QFileInfo(volume).fileName(); }

}  // namespace

MemoryCardBackupService::MemoryCardBackupService(VolumeMonitor* volumes, QObject* parent)
    : BackupProgressService(parent), volumes_(volumes) {}

MemoryCardBackupService::~MemoryCardBackupService() { stopMonitoring(); }

MemoryCardBackupService& MemoryCardBackupService::shared() {
    static MemoryCardBackupService* service = new MemoryCardBackupService;
    return *service;
}

QList<BackupSessionProgress*> MemoryCardBackupService::sessions() const {
    QList<BackupSessionProgress*> out;
    for (const QPointer<BackupSession>& s : sessions_)
        if (s) out.append(s.data());
    return out;
}

bool MemoryCardBackupService::isBackingUp() const {
    return std::any_of(sessions_.begin(), sessions_.end(), [](const QPointer<BackupSession>& s) { return s && !s->isComplete(); });
}

void MemoryCardBackupService::setShowBackupPrompt(bool show) {
    if (showBackupPrompt_ == show) return;
    showBackupPrompt_ = show;
    emit changed();
    if (!show) offerCardThatWaited();
}

void MemoryCardBackupService::setShowBackupResult(bool show) {
    if (showBackupResult_ == show) return;
    showBackupResult_ = show;
    emit changed();
}

// ---- monitoring -------------------------------------------------------------------------------

void MemoryCardBackupService::startMonitoring() {
    if (monitoring_) return;
    if (!volumes_) volumes_ = &VolumeMonitor::shared();
    monitoring_ = true;
    observers_ << connect(volumes_, &VolumeMonitor::mounted, this, &MemoryCardBackupService::mounted);
    observers_ << connect(volumes_, &VolumeMonitor::unmounted, this, &MemoryCardBackupService::unmounted);
}

void MemoryCardBackupService::stopMonitoring() {
    for (const QMetaObject::Connection& c : std::as_const(observers_)) disconnect(c);
    observers_.clear();
    monitoring_ = false;
    if (waitingForNextCard_) {
        waitingForNextCard_ = false;
        emit changed();
    }
}

void MemoryCardBackupService::mounted(const QString& volume) {
    checkAndPromptIfMemoryCard(volume);
    // Some systems show the card's folders a moment after the mount.
    MainQueue::asyncAfter(1.0, this, [this, volume] { checkAndPromptIfMemoryCard(volume); });
}

void MemoryCardBackupService::unmounted(const QString& volume) {
    const QString v = clean(volume);
    if (detectedVolumeURL_ == v) {
        detectedVolumeURL_.reset();
        detectedVolumeName_.clear();
        detectedPhotoCount_.reset();
    }
    if (lastStartedVolume_ == v) lastStartedVolume_.reset();
    if (cardThatWaited_ == v) cardThatWaited_.reset();
    // Gone already: nothing left to eject.
    if (backupResult_ && backupResult_->volumeURL == v) backupResult_->volumeURL.clear();
    emit changed();
}

// ---- detection ----------------------------------------------------------------------------------

void MemoryCardBackupService::checkAndPromptIfMemoryCard(const QString& volume) {
    const QString v = clean(volume);
    if (lastStartedVolume_ == v) return;
    if (!QFileInfo(v + QStringLiteral("/DCIM")).isDir()) return;
    const bool running = std::any_of(sessions_.begin(), sessions_.end(), [&](const QPointer<BackupSession>& s) {
        return s && !s->isComplete() && s->volumeURL() == v;
    });
    if (running) return;
    MainQueue::async(this, [this, v] { offerOrStart(v); });
}

void MemoryCardBackupService::offerOrStart(const QString& volume) {
    if (waitingForNextCard_ && destinationURL_) {
        showBackupResult_ = false;
        showBackupPrompt_ = false;
        waitingForNextCard_ = false;
        removeSessions([](const BackupSession& s) { return s.isComplete(); });
        lastStartedVolume_ = volume;
        detectedVolumeURL_ = volume;
        detectedVolumeName_ = nameOf(volume);
        startBackup(volume, *destinationURL_);
        return;
    }
    // One prompt at a time, and none while a card is being copied; the card that is offered or
    // copied stays the detected one. A card put in meanwhile is offered once that one is done.
    if (lastStartedVolume_ == volume) return;
    if (showBackupPrompt_ || isBackingUp()) {
        cardThatWaited_ = volume;
        return;
    }
    if (cardThatWaited_ == volume) cardThatWaited_.reset();
    lastStartedVolume_ = volume;
    detectedVolumeURL_ = volume;
    detectedVolumeName_ = nameOf(volume);
    showBackupPrompt_ = true;
    countDetectedPhotos();
    emit changed();
}

void MemoryCardBackupService::offerCardThatWaited() {
    if (!cardThatWaited_) return;
    const QString card = *cardThatWaited_;
    cardThatWaited_.reset();
    if (QFileInfo(card + QStringLiteral("/DCIM")).isDir()) MainQueue::async(this, [this, card] { offerOrStart(card); });
}

void MemoryCardBackupService::countDetectedPhotos() {
    detectedPhotoCount_.reset();
    if (!detectedVolumeURL_) return;
    const quint64 generation = ++countGeneration_;
    const QString volume = *detectedVolumeURL_;
    QPointer<MemoryCardBackupService> self(this);
    ConcurrentQueue::global(Qos::userInitiated).async([self, volume, generation] {
        const int count = int(scanPhotos(volume).size());
        MainQueue::async([self, volume, generation, count] {
            if (!self || self->countGeneration_ != generation || self->detectedVolumeURL_ != volume) return;
            self->detectedPhotoCount_ = count;
            emit self->changed();
        });
    });
}

QStringList MemoryCardBackupService::scanPhotos(const QString& volume) {
    const QString dcim = clean(volume) + QStringLiteral("/DCIM");
    if (!QFileInfo(dcim).isDir()) return {};
    const QSet<QString>& media = FileMatchingService::allMediaExtensions();
    QStringList files;
    // Hidden items and hidden folders are left out; links are listed, never followed.
    QDirIterator it(dcim, QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isDir() && !info.isSymLink()) continue;
        if (media.contains(info.suffix().toLower())) files << path;
    }
    std::stable_sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return Volumes::codePointLess(QFileInfo(a).fileName(), QFileInfo(b).fileName());
    });
    return files;
}

// ---- the backup -----------------------------------------------------------------------------------

void MemoryCardBackupService::startBackup(const QString& volume, const QString& destination) {
    auto* session = new BackupSession(clean(volume), clean(destination), this);
    session->setStartTime(Clock::current().now());
    sessions_.append(session);
    emit changed();
    runJob(session);
}

void MemoryCardBackupService::runJob(QPointer<BackupSession> session) {
    QPointer<MemoryCardBackupService> self(this);
    const std::shared_ptr<BackupSession::Shared> shared = session->shared();
    const QString volume = session->volumeURL();
    const QString destination = session->destinationURL();
    const BackupCopyEngine::Hooks copyHooks = hooks_.copy;
    ConcurrentQueue::global(Qos::userInitiated).async([self, session, shared, volume, destination, copyHooks] {
        const QString name = nameOf(volume);
        SleepPreventer awake(QStringLiteral("Korvanel 메모리카드 백업: ") + name);
        if (!awake.isHolding())
            AppLogger::log(LogCategory::info, QStringLiteral("메모리카드 백업: 절전 방지를 켜지 못했습니다 (logind 없음)"));

        // The card is read here, not on the main thread.
        const QStringList files = scanPhotos(volume);
        qint64 totalBytes = 0;
        for (const QString& f : files) totalBytes += BackupCopyEngine::fileSize(f);
        if (files.isEmpty()) {
            MainQueue::async([self, session, volume, name] {
                if (!self) return;
                BackupResult result;
                result.volumeName = name;
                result.volumeURL = volume;
                self->removeSessions([&](const BackupSession& s) { return &s == session.data(); });
                self->backupResult_ = result;
                self->showBackupResult_ = true;
                emit self->changed();
            });
            return;
        }
        const int total = int(files.size());
        MainQueue::async([self, session, total, totalBytes, destination] {
            if (session) session->setTotal(total, totalBytes);
            if (!self) return;
            self->destinationURL_ = destination;
            emit self->changed();
        });

        // One file after the other, in card order.
        BackupCopyEngine engine(copyHooks);
        QList<FailedFile> failures;
        QList<FileMove> copies;
        int skipped = 0;
        int processed = 0;
        for (const QString& file : files) {
            if (shared->cancelled.load()) break;
            const std::optional<QString> target = BackupCopyEngine::destinationFor(file, volume, destination);
            BackupCopyEngine::FileResult r;
            if (target) {
                r = engine.backupFile(file, *target);
            } else {
                r.reason = QStringLiteral("카드의 DCIM 폴더 밖에 있어 백업 위치를 정할 수 없습니다");
            }
            if (r.outcome == BackupCopyEngine::Outcome::failed) {
                FailedFile failed;
                failed.name = QFileInfo(file).fileName();
                failed.reason = BackupTexts::failure(r.reason);
                failures.append(failed);
            } else {
                if (r.outcome == BackupCopyEngine::Outcome::alreadyThere) ++skipped;
                // A copy found already there may have been marked since: it keeps its own marks.
                else if (!r.destination.isEmpty()) copies.append(FileMove{file, r.destination});
                shared->bytesCopied.fetch_add(r.size);
            }
            const int done = ++processed;
            MainQueue::async([self, session, done] {
                if (session) session->setDone(done);
                if (self) emit self->changed();
            });
        }
        engine.syncFolders();

        BackupResult result;
        result.total = total;
        result.notProcessed = total - processed;
        result.cancelled = result.notProcessed > 0;
        result.success = processed - int(failures.size());
        result.skipped = skipped;
        result.failed = failures;
        result.volumeName = name;
        result.volumeURL = volume;
        MainQueue::async([self, session, result, copies] {
            if (session) session->complete(result);
            if (!self) return;
            if (self->hooks_.copied && !copies.isEmpty()) self->hooks_.copied(copies);
            self->backupResult_ = result;
            self->showBackupResult_ = true;
            if (result.failed.isEmpty() && !result.cancelled)
                self->removeSessions([&](const BackupSession& s) { return &s == session.data(); });
            emit self->changed();
            self->offerCardThatWaited();
        });
    });
}

void MemoryCardBackupService::removeSessions(const std::function<bool(const BackupSession&)>& which) {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (!*it || which(**it)) {
            if (*it) (*it)->deleteLater();
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
}

// ---- after the backup -------------------------------------------------------------------------------

void MemoryCardBackupService::waitForNextCard() {
    showBackupResult_ = false;
    const std::optional<QString> card =
        backupResult_ ? (backupResult_->volumeURL.isEmpty() ? std::nullopt : std::optional<QString>(backupResult_->volumeURL))
                      : detectedVolumeURL_;
    if (!card) {
        lastStartedVolume_.reset();
        waitingForNextCard_ = true;
        emit changed();
        return;
    }
    emit changed();
    ejectVolume(*card, [this] {
        detectedVolumeURL_.reset();
        detectedVolumeName_.clear();
        detectedPhotoCount_.reset();
        lastStartedVolume_.reset();
        waitingForNextCard_ = true;
        emit changed();
        offerCardThatWaited();
    });
}

void MemoryCardBackupService::ejectAndFinish() {
    // The card of the result shown, not whichever card was mounted last.
    const std::optional<QString> card =
        backupResult_ ? (backupResult_->volumeURL.isEmpty() ? std::nullopt : std::optional<QString>(backupResult_->volumeURL))
                      : detectedVolumeURL_;
    if (!card) {
        finishBackup();
        return;
    }
    ejectVolume(*card, [this] { finishBackup(); });
}

void MemoryCardBackupService::ejectVolume(const QString& volume, std::function<void()> then) {
    QPointer<MemoryCardBackupService> self(this);
    const QString name = nameOf(volume);
    EjectDone done = [self, name, then](const VolumeEject::Result& r) {
        if (!self) return;
        emit self->ejectFinished(r.ok, r.ok ? QStringLiteral("'") + name + QStringLiteral("' 추출 완료")
                                            : QStringLiteral("'") + name + QStringLiteral("' 추출 실패: ") + r.error);
        if (then) then();
    };
    if (hooks_.eject) hooks_.eject(volume, this, std::move(done));
    else VolumeEject::ejectAsync(volume, this, std::move(done));
}

void MemoryCardBackupService::finishBackup() {
    waitingForNextCard_ = false;
    showBackupResult_ = false;
    showBackupPrompt_ = false;
    backupResult_.reset();
    detectedVolumeURL_.reset();
    detectedVolumeName_.clear();
    detectedPhotoCount_.reset();
    lastStartedVolume_.reset();
    // A backup still running keeps its bar and its cancel button.
    removeSessions([](const BackupSession& s) { return s.isComplete(); });
    emit changed();
    offerCardThatWaited();
}
