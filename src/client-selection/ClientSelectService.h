#pragma once

#include "client-selection/ClientSessionHistory.h"
#include "drive/ClientSelectionDrive.h"
#include "fileops/ProgressSources.h"
#include "model/PhotoItem.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class SerialQueue;

// The one client-selection service: hands a set of photos to a client through a new Drive folder
// (1200-pixel copies, an optional archive of larger copies, manifest.json), a viewer link and a QR
// code, keeps the history of finished sessions and the selection-limit presets, and fetches the
// client's selection file back.
//
// Threads. Every state change happens on the main thread and is announced by changed(). A run
// executes on the serial queue "com.korvanel.clientselect" and waits there for each Drive request;
// the photo uploads run four at a time on "com.korvanel.upload". One run at a time.
//
// Sharing. The session folder is opened read-only: to anyone with the link ("공개 링크") or to the
// client's address only ("이메일 제한", which needs a valid address). Nobody gets write access to
// the photos. With an address, the client alone may write into the session's feedback subfolder,
// where the viewer puts the selection file; the import looks there and in the session folder.
//
// Settings: "clientSelectViewerURL" (viewer page, https), "cs_appsScriptProxyURL" (manifest
// proxy), "clientSelectShortenerURL" (link shortener with a "/create.php" form; empty: no
// shortening). None has a built-in address.
class ClientSelectService : public ClientUploadProgress, public ClientSelectionDrive {
    Q_OBJECT
public:
    enum class AccessMode { publicLink, emailRestricted };
    using ClientSession = ::ClientSession;

    static ClientSelectService& shared();
    explicit ClientSelectService(QObject* parent = nullptr);
    ~ClientSelectService() override;

    // What the service asks of the desktop; the defaults use the Google sign-in of G-Select, the
    // clipboard, the default browser and a save dialog. Tests answer them.
    struct Hooks {
        std::function<void()> loginToGoogle;
        std::function<void(const QString& text)> copyToClipboard;
        std::function<void(const QUrl& url)> openURL;
        // The path chosen for a PNG file, proposing that name; nothing when cancelled.
        std::function<std::optional<QString>(const QString& proposedName)> chooseSavePath;
    };
    void setHooksForTesting(Hooks hooks);
    static Hooks standardHooks();
    const Hooks& hooks() const { return hooks_; }

    // ---- published state (main thread) ----
    bool isActive() const { return isActive_; }
    bool isUploading() const override { return isUploading_; }
    int uploadDone() const override { return uploadDone_; }
    int uploadTotal() const override { return uploadTotal_; }
    // Photos of the last run that could not be made or uploaded.
    int uploadFailed() const { return uploadFailed_; }
    // Photos of the last run that are in the Drive folder.
    int uploadSucceeded() const { return uploadSucceeded_; }
    QString uploadSpeed() const override { return uploadSpeed_; }
    QString sessionName() const { return sessionName_; }
    QString clientName() const { return clientName_; }
    int selectionLimit() const { return selectionLimit_; }
    void setSelectionLimit(int limit);
    std::optional<QString> shareLink() const { return shareLink_; }
    std::optional<QString> viewerLink() const { return viewerLink_; }
    std::optional<QString> originalZipFileId() const { return originalZipFileId_; }
    QImage qrCodeImage() const { return qrCodeImage_; }
    std::optional<QString> driveFolderID() const override { return driveFolderID_; }
    AccessMode accessMode() const { return accessMode_; }
    // The last run finished (its links are published) and no new session was started since.
    bool isComplete() const { return isComplete_; }
    bool showSetup() const { return showSetup_; }
    void setShowSetup(bool show) override;
    bool showSessionList() const { return showSessionList_; }
    void setShowSessionList(bool show);
    bool showProxySetup() const { return showProxySetup_; }
    void setShowProxySetup(bool show);
    std::optional<QString> errorMessage() const { return errorMessage_; }
    void setErrorMessage(const std::optional<QString>& message);
    const QList<ClientSession>& sessionHistory() const { return sessionHistory_; }

    // Settings of the next run, written by the setup sheet before startSession.
    QString filePrefix;
    bool uploadOriginal = false;
    int originalResolution = 2000;

    // ---- session ----
    // The client menu's "사진 업로드 + 링크 생성": the setup sheet when a Drive token is stored,
    // else the Google sign-in. While a run is going the sheet opens on its progress.
    void requestStart();
    // Refreshes the token (or signs in) and starts the run. Refused while a run is going, and in
    // "이메일 제한" without a valid address (errorMessage says why).
    void startSession(const QString& name, const QString& client, const QString& email, const QList<PhotoItem>& photos,
                      AccessMode accessMode);
    void cancelUpload() override;
    void resetForNewSession();
    // True while a run is between its start and its last step (also while cancelling).
    bool isRunning() const { return running_.load(); }

    // ---- history, last session, presets (main thread) ----
    bool restoreLastSession() override;
    void loadSessionHistory();
    void saveSession(const ClientSession& session);
    void deleteSession(const QUuid& id);
    void persistHistory();
    QList<int> loadCustomSelectionPresets() const;
    QList<int> saveCurrentAsCustomPreset();
    QList<int> removeCustomPreset(int value);

    // ---- links ----
    // The viewer page, "" when none (or no https address) is configured.
    static QString viewerBaseURL();
    // The manifest proxy, "" when none is configured.
    static QString effectiveProxyURL();
    // The link shortener, "" when none is configured.
    static QString shortenerBaseURL();
    // <base>/?session=<folder>&name=<n>&client=<c>[&manifest=<id>[&proxy=<p>]], every value
    // percent-encoded as a query component; nothing without a base or with an invalid id.
    static std::optional<QString> viewerLinkFor(const QString& base, const QString& folderId, const QString& sessionName,
                                                const QString& clientName, const std::optional<QString>& manifestId,
                                                const QString& proxyURL);
    // Puts the viewer link (else the share link) on the clipboard.
    void copyLink();
    // Saves the QR image as PNG where the person chooses ("<session>_QR.png" proposed).
    void saveQRCode();
    static QImage generateQRCode(const QString& text);
    // The short link for a long one, or the long one (waits at most 8 s; never on the main thread).
    static QString shortenURL(const QString& longURL);
    // The shortener's answer when it is a link of the shortener itself.
    static std::optional<QString> acceptedShortLink(const QByteArray& reply, const QString& shortenerBase);
    // Only https links are opened.
    static bool isOpenableLink(const std::optional<QString>& link);
    // Opens an https link in the default browser (others are refused).
    void openLink(const QUrl& url);
    // The Drive web address of a folder.
    static QString driveFolderWebURL(const QString& folderId);

    // ---- client's selection file ----
    void checkForKorvanelInDrive(const QString& folderId, const QString& accessToken, Completion completion) override;

    // ---- rules of a run (open for tests) ----
    static inline constexpr int copyLongSide = 1200;
    static inline constexpr int copyQuality = 85;
    static inline constexpr int archiveQuality = 90;
    static inline constexpr int uploadsInFlight = 4;
    static inline constexpr int shortenAbove = 150;
    static inline constexpr const char* feedbackFolderName = "셀렉 결과";
    // "<prefix>_0001.jpg" or "0001_<source base name>.jpg", reduced to one safe file name.
    static QString copyFileName(const QString& prefix, int index, const QString& sourcePath);
    // One safe file-name component of `text` ("fallback" when nothing usable is left).
    static QString safeFileComponent(const QString& text, const QString& fallback);
    static bool isValidEmail(const QString& email);
    // "%.1f MB/s · 남은 시간: …"
    static QString progressText(qint64 bytes, double elapsed, int done, int total);
    static QString remainingText(double seconds);
    struct UploadedPhoto {
        int index = 0;                // 1-based list position
        QString filename;
        QString originalFilename;
        QString driveFileId;
    };
    struct ManifestInput {
        QString sessionName;
        QString clientName;
        QString clientEmail;
        int selectionLimit = 0;
        QString originalZipFileId;
        QDateTime createdAt;
        int totalPhotos = 0;
        QString driveFolder;
        QString feedbackFolder;
        QList<UploadedPhoto> photos;
    };
    static QByteArray manifestJSON(const ManifestInput& input);
    // Google's image address for shared Drive files (setting "googleDriveImageURL").
    static QString imageServiceBase();

signals:
    // A run has ended (completed, failed or cancelled) and its temporary files are gone.
    void runFinished();

private:
    struct Run;
    void resolveToken(std::function<void(std::optional<QString>)> completion);
    void continueSession(const QString& token, const QString& name, const QString& client, const QString& email,
                         const QList<PhotoItem>& photos, AccessMode accessMode);
    void executeUploadWorkflow(const std::shared_ptr<Run>& run);
    void saveLastSession();

    Hooks hooks_;
    bool isActive_ = false;
    bool isUploading_ = false;
    int uploadDone_ = 0;
    int uploadTotal_ = 0;
    int uploadFailed_ = 0;
    int uploadSucceeded_ = 0;
    QString uploadSpeed_;
    QString sessionName_;
    QString clientName_;
    QString clientEmail_;
    int selectionLimit_ = 0;
    std::optional<QString> shareLink_;
    std::optional<QString> viewerLink_;
    std::optional<QString> originalZipFileId_;
    QImage qrCodeImage_;
    std::optional<QString> driveFolderID_;
    AccessMode accessMode_ = AccessMode::publicLink;
    bool isComplete_ = false;
    bool showSetup_ = false;
    bool showSessionList_ = false;
    bool showProxySetup_ = false;
    std::optional<QString> errorMessage_;
    QList<ClientSession> sessionHistory_;
    bool historyLoaded_ = false;

    std::atomic<bool> running_{false};
    std::shared_ptr<Run> run_;
    std::unique_ptr<SerialQueue> uploadQueue_;
};

QString rawValue(ClientSelectService::AccessMode mode);
