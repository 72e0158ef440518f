#pragma once

#include "store/StoreTypes.h"

#include "card-backup/BackupCopyEngine.h"
#include "card-backup/BackupSession.h"
#include "fileops/ProgressSources.h"
#include "platform/Volumes.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

// Notices memory cards (a mounted volume with a top-level "DCIM" folder) and backs their photos
// and videos up into a folder the photographer picks: it raises the prompt, or in next-card mode
// starts at once into the previous folder; each backup runs as a copy job on a worker with one
// session per card for the progress bars, and ends in a result that the result sheet shows, from
// where the photographer finishes, ejects the card or waits for the next one.
// Main thread; volumes are mount paths.
class MemoryCardBackupService : public BackupProgressService {
    Q_OBJECT
public:
    using EjectDone = std::function<void(const VolumeEject::Result&)>;
    struct Hooks {
        // Lets go of the card and ejects it; `done` on the main thread. Empty: UDisks2.
        std::function<void(const QString& volume, QObject* context, EjectDone done)> eject;
        // Folder picker of the prompt; nothing when cancelled. Empty: the standard dialog.
        std::function<std::optional<QString>(QWidget* parent)> chooseFolder;
        BackupCopyEngine::Hooks copy;
        // The files a backup copied (card file, copy), on the main thread once it has ended: what
        // the card's photos keep by name and path (their marks, develop records) goes to the copies.
        std::function<void(const QList<FileMove>& copies)> copied;
    };

    // `volumes` tells of mounts and unmounts; nullptr: the system's monitor, taken when
    // monitoring starts.
    explicit MemoryCardBackupService(VolumeMonitor* volumes = nullptr, QObject* parent = nullptr);
    ~MemoryCardBackupService() override;
    // The application's service, made on first use.
    static MemoryCardBackupService& shared();

    Hooks& hooks() { return hooks_; }

    // ---- state ----
    QList<BackupSessionProgress*> sessions() const override;
    const QList<QPointer<BackupSession>>& backupSessions() const { return sessions_; }
    bool showBackupPrompt() const { return showBackupPrompt_; }
    bool showBackupResult() const { return showBackupResult_; }
    void setShowBackupPrompt(bool show);
    void setShowBackupResult(bool show);
    const std::optional<BackupResult>& backupResult() const { return backupResult_; }
    const QString& detectedVolumeName() const { return detectedVolumeName_; }
    const std::optional<QString>& detectedVolumeURL() const { return detectedVolumeURL_; }
    // Media files on the detected card, counted on a worker when it is offered.
    std::optional<int> detectedPhotoCount() const { return detectedPhotoCount_; }
    bool waitingForNextCard() const { return waitingForNextCard_; }
    const std::optional<QString>& destinationURL() const { return destinationURL_; }
    bool isBackingUp() const;
    bool isMonitoring() const { return monitoring_; }

    // ---- operations ----
    void startMonitoring();
    void stopMonitoring();
    void checkAndPromptIfMemoryCard(const QString& volume);
    // Scans the card and copies on a worker.
    void startBackup(const QString& volume, const QString& destination);
    void waitForNextCard();
    void ejectAndFinish();
    void finishBackup();
    // Media files under <volume>/DCIM (hidden items left out), by file name in code-point order.
    // Any thread.
    static QStringList scanPhotos(const QString& volume);

signals:
    // An eject ended; `message` says how ("'CARD' 추출 완료" or the system's reason).
    void ejectFinished(bool ok, const QString& message);

private:
    void mounted(const QString& volume);
    void unmounted(const QString& volume);
    void offerOrStart(const QString& volume);
    // Offers the card that came in while another was offered or copied, once that one is done.
    void offerCardThatWaited();
    void countDetectedPhotos();
    void ejectVolume(const QString& volume, std::function<void()> then);
    void removeSessions(const std::function<bool(const BackupSession&)>& which);
    void runJob(QPointer<BackupSession> session);

    Hooks hooks_;
    QPointer<VolumeMonitor> volumes_;
    QList<QMetaObject::Connection> observers_;
    bool monitoring_ = false;

    QList<QPointer<BackupSession>> sessions_;
    bool showBackupPrompt_ = false;
    bool showBackupResult_ = false;
    std::optional<BackupResult> backupResult_;
    QString detectedVolumeName_;
    std::optional<QString> detectedVolumeURL_;
    std::optional<int> detectedPhotoCount_;
    quint64 countGeneration_ = 0;
    bool waitingForNextCard_ = false;
    std::optional<QString> destinationURL_;
    std::optional<QString> lastStartedVolume_;
    std::optional<QString> cardThatWaited_;
};
