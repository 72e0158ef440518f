#pragma once

#include "drive/DriveTask.h"
#include "input/GSelectControl.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

// Which files of a G-selected photo a session uploads; the raw values are the picker labels.
enum class GSelectUploadType { both, jpgOnly, rawOnly };
QString rawValue(GSelectUploadType type);

// A G-Select session: a new Drive folder shared by link; each G press uploads the photo at once,
// a second press takes it back (its uploaded files are deleted, also one that lands later). All
// state changes on the main thread and is announced by changed(). Main thread.
class GSelectService : public QObject, public GSelectControl {
    Q_OBJECT
public:
    static GSelectService& shared();
    explicit GSelectService(QObject* parent = nullptr);
    ~GSelectService() override;

    // What the service asks of the person and the desktop; the defaults are modal message boxes,
    // the clipboard and the default browser. Tests answer them.
    struct Prompts {
        std::function<void(const QString& title, const QString& text)> warn;
        // "업로드가 진행 중입니다": true ends the session.
        std::function<bool(const QString& text)> confirmEnd;
        // The session's summary ("G셀렉 완료", or a failure title): true opens the link.
        std::function<bool(const QString& title, const QString& text, bool offersLink)> summary;
        std::function<void(const QString& text)> copyToClipboard;
        std::function<void(const QUrl& url)> openURL;
    };
    void setPromptsForTesting(Prompts prompts);
    static Prompts standardPrompts();

    // ---- state ----
    bool isActive() const override { return isActive_; }
    const QSet<QUuid>& gSelectedIDs() const { return gSelectedIDs_; }
    int uploadedCount() const { return uploadedCount_; }
    int failedCount() const { return failedCount_; }
    std::optional<QUuid> currentlyUploading() const { return currentlyUploading_; }
    std::optional<QString> shareLink() const { return shareLink_; }
    std::optional<QString> viewerLink() const { return viewerLink_; }
    QString sessionFolderName() const { return sessionFolderName_; }
    bool showSetupSheet() const { return showSetupSheet_; }
    void setShowSetupSheet(bool show);
    bool isLoggedIn() const { return isLoggedIn_; }
    void setLoggedIn(bool loggedIn);
    std::optional<QString> driveFolderID() const { return driveFolderID_; }
    GSelectUploadType uploadType() const { return uploadType_; }
    int pendingUploads() const { return pendingUploads_; }
    // Drive file ids recorded for a photo, in the order their uploads finished.
    QStringList uploadedFileIDs(const QUuid& photoID) const { return uploadedFileIDs_.value(photoID); }
    // Files whose deletion failed and is still to be tried again when the session ends.
    int pendingDeletionRetries() const { return int(failedDeletions_.size()); }

    // ---- operations ----
    void requestStartSession() override;
    void loginToGoogle();
    // Signs out (revokes and forgets the tokens).
    void logout();
    void startSession(const QString& folderName, GSelectUploadType uploadType);
    bool toggleGSelect(const PhotoItem& photo) override;
    QSet<QUuid> gSelectMultiple(const QList<PhotoItem>& photos) override;
    void endSession();

    // ---- texts ----
    // <base>/?folder=<id>&name=<encoded>; nothing when no viewer page is configured.
    static std::optional<QString> viewerLinkFor(const QString& viewerBase, const QString& folderId, const QString& name);
    // Called done only when nothing failed.
    static QString summaryTitle(int uploaded, int failed, int deletionFailures);
    static QString summaryText(const QString& folderName, int uploaded, int selected, int failed, int deletionFailures,
                               bool hasShareLink);
    static QString pendingText(int pending, int uploaded, int selected);

signals:
    void changed();

private:
    std::optional<QString> accessToken() const;
    void uploadToDrive(const PhotoItem& photo, const QString& folderId, const QString& token);
    void deleteFromDrive(const QUuid& photoID, const QString& token);
    void deleteFiles(const QStringList& fileIds, const QString& token);
    void uploadFinished(bool counted);
    void finishEnd();

    Prompts prompts_;
    bool isActive_ = false;
    QSet<QUuid> gSelectedIDs_;
    int uploadedCount_ = 0;
    int failedCount_ = 0;
    std::optional<QUuid> currentlyUploading_;
    std::optional<QString> shareLink_;
    std::optional<QString> viewerLink_;
    QString sessionFolderName_;
    bool showSetupSheet_ = false;
    bool isLoggedIn_ = false;
    std::optional<QString> driveFolderID_;
    GSelectUploadType uploadType_ = GSelectUploadType::both;
    int pendingUploads_ = 0;

    QHash<QUuid, QStringList> uploadedFileIDs_;
    QSet<QUuid> counted_;                 // photos whose first file counted in uploadedCount
    QHash<QUuid, quint64> selectionEpoch_;  // bumped when a photo is taken back
    QStringList failedDeletions_;
    QList<DriveTask> running_;
    quint64 session_ = 0;                 // bumped by every startSession
    int endingDeletions_ = 0;
    int deletionFailuresAtEnd_ = 0;
    bool ending_ = false;
};
