#include "client-selection/ClientSelectService.h"

#include "ai/AIClassificationRun.h"
#include "client-selection/OriginalArchive.h"
#include "drive/DriveHttp.h"
#include "drive/GSelectService.h"
#include "drive/GoogleDriveService.h"
#include "drive/KeychainService.h"
#include "drive/QRCode.h"
#include "export/RAWConversionService.h"
#include "platform/AtomicFile.h"
#include "platform/AppPaths.h"
#include "platform/ByteSize.h"
#include "platform/ImageIO.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "preview-pipeline/PreviewImageCache.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QColorSpace>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTimeZone>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>

QString rawValue(ClientSelectService::AccessMode mode) {
    return mode == ClientSelectService::AccessMode::publicLink ? QStringLiteral("공개 링크") : QStringLiteral("이메일 제한");
}

namespace {

const QString loginNeeded = QStringLiteral("Google Drive 로그인이 필요합니다.\n설정에서 Google 로그인을 해주세요.");
const QString emailNeeded = QStringLiteral("이메일 제한에는 올바른 클라이언트 Gmail 주소가 필요합니다.");
const QString stillRunning = QStringLiteral("이전 업로드를 정리하는 중입니다. 잠시 후 다시 시도해 주세요.");

std::optional<QString> storedAccessToken() {
    auto token = KeychainService::readWithMigration(QString::fromLatin1(KeychainService::accessTokenItem),
                                                    QString::fromLatin1(KeychainService::legacyAccessTokenKey));
    if (token && token->isEmpty()) return std::nullopt;
    return token;
}

// Runs one Drive call and waits for its completion (never on the main thread).
template <class T>
std::pair<std::optional<T>, std::optional<DriveError>> waitFor(
    const std::function<DriveTask(GoogleDriveService::Completion<T>)>& call) {
    auto promise = std::make_shared<std::promise<std::pair<std::optional<T>, std::optional<DriveError>>>>();
    auto future = promise->get_future();
    auto once = std::make_shared<std::once_flag>();
    call([promise, once](std::optional<T> value, std::optional<DriveError> error) {
        std::call_once(*once, [&] { promise->set_value({std::move(value), std::move(error)}); });
    });
    return future.get();
}

bool isHttpsURL(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QString trimmedSetting(const char* key) {
    QString value = UserDefaults::standard().string(QString::fromLatin1(key)).value_or(QString());
    while (!value.isEmpty() && (value.front() == QLatin1Char(' ') || value.front() == QLatin1Char('\t'))) value.remove(0, 1);
    while (!value.isEmpty() && (value.back() == QLatin1Char(' ') || value.back() == QLatin1Char('\t'))) value.chop(1);
    return value;
}

QString withoutTrailingSlash(QString s) {
    while (s.endsWith(QLatin1Char('/'))) s.chop(1);
    return s;
}

}  // namespace

// One upload run: what startSession was given, and what the uploads share.
struct ClientSelectService::Run {
    QString token;
    QList<PhotoItem> photos;
    QString sessionName;
    QString clientName;
    QString email;
    AccessMode mode = AccessMode::publicLink;
    QString filePrefix;
    bool uploadOriginal = false;
    int originalResolution = 2000;
    int selectionLimit = 0;
    std::atomic<bool> cancelled{false};
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    std::mutex mutex;  // guards results and bytes
    QList<UploadedPhoto> results;
    qint64 bytes = 0;
};

ClientSelectService& ClientSelectService::shared() {
    static ClientSelectService* instance = new ClientSelectService;
    return *instance;
}

ClientSelectService::ClientSelectService(QObject* parent)
    : ClientUploadProgress(parent),
      hooks_(standardHooks()),
      uploadQueue_(std::make_unique<SerialQueue>(QStringLiteral("com.korvanel.clientselect"), Qos::userInitiated)) {}

ClientSelectService::~ClientSelectService() {
    if (run_) run_->cancelled = true;
    uploadQueue_.reset();  // waits for a run under way
}

ClientSelectService::Hooks ClientSelectService::standardHooks() {
    Hooks h;
    h.loginToGoogle = [] { GSelectService::shared().loginToGoogle(); };
    h.copyToClipboard = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    h.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    h.chooseSavePath = [](const QString& proposed) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), QStringLiteral("QR 저장"),
                                                          QDir::home().filePath(proposed), QStringLiteral("PNG (*.png)"));
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    return h;
}

void ClientSelectService::setHooksForTesting(Hooks hooks) { hooks_ = std::move(hooks); }

void ClientSelectService::setSelectionLimit(int limit) {
    if (selectionLimit_ == limit) return;
    selectionLimit_ = limit;
    emit changed();
}

void ClientSelectService::setShowSetup(bool show) {
    if (showSetup_ == show) return;
    showSetup_ = show;
    emit changed();
}

void ClientSelectService::setShowSessionList(bool show) {
    if (showSessionList_ == show) return;
    showSessionList_ = show;
    emit changed();
}

void ClientSelectService::setShowProxySetup(bool show) {
    if (showProxySetup_ == show) return;
    showProxySetup_ = show;
    emit changed();
}

void ClientSelectService::setErrorMessage(const std::optional<QString>& message) {
    if (errorMessage_ == message) return;
    errorMessage_ = message;
    emit changed();
}

// ---- session -------------------------------------------------------------------------------------

void ClientSelectService::requestStart() {
    // A run under way keeps its progress: the sheet opens on it.
    if (running_.load()) {
        setShowSetup(true);
        return;
    }
    if (!storedAccessToken()) {
        if (hooks_.loginToGoogle) hooks_.loginToGoogle();
        return;
    }
    MainQueue::async(this, [this] {
        viewerLink_.reset();
        shareLink_.reset();
        qrCodeImage_ = QImage();
        driveFolderID_.reset();
        uploadDone_ = uploadTotal_ = uploadFailed_ = uploadSucceeded_ = 0;
        isUploading_ = false;
        isComplete_ = false;
        errorMessage_.reset();
        showSetup_ = true;
        emit changed();
    });
}

void ClientSelectService::startSession(const QString& name, const QString& client, const QString& email,
                                       const QList<PhotoItem>& photos, AccessMode accessMode) {
    if (running_.load()) {
        setErrorMessage(stillRunning);
        return;
    }
    const QString address = email.trimmed();
    if (accessMode == AccessMode::emailRestricted && !isValidEmail(address)) {
        setErrorMessage(emailNeeded);
        return;
    }
    running_ = true;
    QPointer<ClientSelectService> self(this);
    resolveToken([self, name, client, address, photos, accessMode](std::optional<QString> token) {
        if (!self) return;
        if (token) {
            self->continueSession(*token, name, client, address, photos, accessMode);
            return;
        }
        MainQueue::async(self, [self] {
            self->errorMessage_ = loginNeeded;
            self->isUploading_ = false;
            self->running_ = false;
            emit self->changed();
        });
    });
}

void ClientSelectService::resolveToken(std::function<void(std::optional<QString>)> completion) {
    auto login = [completion] {
        MainQueue::async([completion] {
            GoogleDriveService::startOAuthLogin(
                [completion](std::optional<QString> token, std::optional<DriveError>) { completion(token); });
        });
    };
    if (!storedAccessToken()) {
        login();
        return;
    }
    // A stored token may have expired: every run starts from a fresh one.
    GoogleDriveService::refreshAccessToken([completion, login](std::optional<QString> token, std::optional<DriveError>) {
        if (token && !token->isEmpty())
            completion(token);
        else
            login();
    });
}

void ClientSelectService::continueSession(const QString& token, const QString& name, const QString& client,
                                          const QString& email, const QList<PhotoItem>& photos, AccessMode accessMode) {
    QPointer<ClientSelectService> self(this);
    MainQueue::async(self, [self, token, name, client, email, photos, accessMode] {
        auto run = std::make_shared<Run>();
        run->token = token;
        run->photos = photos;
        run->sessionName = name;
        run->clientName = client;
        run->email = email;
        run->mode = accessMode;
        run->filePrefix = self->filePrefix;
        run->uploadOriginal = self->uploadOriginal;
        run->originalResolution = self->originalResolution;
        run->selectionLimit = self->selectionLimit_;
        self->run_ = run;

        self->sessionName_ = name;
        self->clientName_ = client;
        self->clientEmail_ = email;
        self->accessMode_ = accessMode;
        self->uploadDone_ = 0;
        self->uploadFailed_ = 0;
        self->uploadSucceeded_ = 0;
        self->uploadTotal_ = int(photos.size());
        self->isUploading_ = true;
        self->isActive_ = true;
        self->isComplete_ = false;
        self->shareLink_.reset();
        self->viewerLink_.reset();
        self->qrCodeImage_ = QImage();
        self->driveFolderID_.reset();
        self->originalZipFileId_.reset();
        self->errorMessage_.reset();
        self->showSetup_ = false;
        emit self->changed();
        self->uploadQueue_->async([self, run] {
            if (self) self->executeUploadWorkflow(run);
        });
    });
}

void ClientSelectService::cancelUpload() {
    if (run_) run_->cancelled = true;
    MainQueue::async(this, [this] {
        isUploading_ = false;
        uploadSpeed_ = QStringLiteral("취소됨");
        emit changed();
    });
}

void ClientSelectService::resetForNewSession() {
    MainQueue::async(this, [this] {
        viewerLink_.reset();
        shareLink_.reset();
        qrCodeImage_ = QImage();
        driveFolderID_.reset();
        uploadDone_ = uploadTotal_ = uploadFailed_ = uploadSucceeded_ = 0;
        sessionName_.clear();
        clientName_.clear();
        clientEmail_.clear();
        isUploading_ = false;
        isComplete_ = false;
        errorMessage_.reset();
        emit changed();
    });
}

// ---- the run -------------------------------------------------------------------------------------

void ClientSelectService::executeUploadWorkflow(const std::shared_ptr<Run>& run) {
    QPointer<ClientSelectService> self(this);
    auto post = [self](std::function<void(ClientSelectService&)> fn) {
        MainQueue::async(self, [self, fn] {
            if (self) fn(*self);
        });
    };
    QString tempDir;
    std::optional<QString> folder;
    // Every way out. A cancelled or empty run leaves the folder and what reached it on Drive; only a
    // run whose sharing was refused takes its folder away, since nobody could open it.
    auto finish = [&](bool discardFolder) {
        if (!tempDir.isEmpty()) QDir(tempDir).removeRecursively();
        if (discardFolder && folder) {
            const QString id = *folder;
            waitFor<bool>([&](GoogleDriveService::Completion<bool> c) { return GoogleDriveService::trashFile(id, run->token, c); });
            // Nothing may later look for the client's choices in it.
            post([id](ClientSelectService& s) {
                if (s.driveFolderID_ == id) s.driveFolderID_.reset();
                emit s.changed();
            });
        }
        post([run](ClientSelectService& s) {
            if (s.run_ == run) s.running_ = false;
            emit s.runFinished();
        });
    };

    // 1. The session folder.
    {
        auto [id, error] = waitFor<QString>(
            [&](GoogleDriveService::Completion<QString> c) { return GoogleDriveService::createFolder(run->sessionName, run->token, c); });
        folder = id;
        if (!id) {
            const QString message = QStringLiteral("폴더 생성 실패: ") + (error ? error->description() : QString());
            post([message](ClientSelectService& s) {
                s.errorMessage_ = message;
                s.isUploading_ = false;
                s.showSetup_ = true;  // the sheet says it
                emit s.changed();
            });
            finish(false);
            return;
        }
    }
    if (run->cancelled) return finish(false);
    const QString folderId = *folder;
    post([folderId](ClientSelectService& s) {
        s.driveFolderID_ = folderId;
        emit s.changed();
    });

    // 2. Read access for the client; in e-mail mode also the feedback subfolder the client alone
    //    may write into. Without them the client could open nothing (or send nothing back): the
    //    run stops here, says why, and leaves no folder, link or session behind.
    QString feedbackFolder;
    // Nothing when the permission was given, else why not.
    auto grant = [&](const QString& fileId, const QString& role) -> std::optional<QString> {
        const bool toUser = run->mode == AccessMode::emailRestricted;
        auto [given, error] = waitFor<bool>([&](GoogleDriveService::Completion<bool> c) {
            return GoogleDriveService::addPermission(fileId, run->token, role, toUser ? QStringLiteral("user") : QStringLiteral("anyone"),
                                                     toUser ? run->email : QString(), c);
        });
        if (given && *given) return std::nullopt;
        return error ? error->description() : QStringLiteral("공유 권한 설정 실패");
    };
    auto sharingFailed = [&](const QString& why) {
        post([why](ClientSelectService& s) {
            s.errorMessage_ = QStringLiteral("공유 설정 실패 — 클라이언트가 사진을 볼 수 없어 업로드하지 않았습니다.\n") + why;
            s.isUploading_ = false;
            s.showSetup_ = true;
            emit s.changed();
        });
        finish(true);
    };
    if (const std::optional<QString> why = grant(folderId, QStringLiteral("reader"))) {
        if (run->cancelled) return finish(false);
        return sharingFailed(*why);
    }
    if (run->mode == AccessMode::emailRestricted) {
        auto [sub, error] = waitFor<QString>([&](GoogleDriveService::Completion<QString> c) {
            return GoogleDriveService::createFolder(QString::fromUtf8(feedbackFolderName), run->token, c, folderId);
        });
        std::optional<QString> why = sub ? std::nullopt
                                         : std::optional<QString>(QStringLiteral("셀렉 결과 폴더 생성 실패: ") +
                                                                  (error ? error->description() : QString()));
        if (sub) {
            feedbackFolder = *sub;
            why = grant(feedbackFolder, QStringLiteral("writer"));
        }
        if (why && !run->cancelled) return sharingFailed(*why);
    }
    if (run->cancelled) return finish(false);

    if (run->photos.isEmpty()) {
        post([](ClientSelectService& s) {
            s.isUploading_ = false;
            s.errorMessage_ = QStringLiteral("업로드할 새 파일 없음 (0장 이미 존재)");
            emit s.changed();
        });
        return finish(false);
    }

    // 3. The copies, four uploads in flight.
    tempDir = AppPaths::privateTempSubdir(QStringLiteral("clientselect-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    {
        ConcurrentQueue uploads(QStringLiteral("com.korvanel.upload"), uploadsInFlight, Qos::userInitiated);
        std::mutex gate;
        std::condition_variable freed;
        int inFlight = 0;
        for (int i = 0; i < run->photos.size(); ++i) {
            if (run->cancelled) break;
            {
                std::unique_lock lock(gate);
                freed.wait(lock, [&] { return inFlight < uploadsInFlight; });
                ++inFlight;
            }
            const PhotoItem photo = run->photos.at(i);
            uploads.async([&, photo, i] {
                if (!run->cancelled) {
                    bool uploaded = false;
                    const QString copy = tempDir.isEmpty() ? QString() : QDir(tempDir).filePath(copyFileName(run->filePrefix, i, photo.jpgURL));
                    if (!copy.isEmpty()) {
                        const QImage image = OriginalArchive::decodeCopy(photo.jpgURL, copyLongSide, true);
                        if (!image.isNull() && ImageIO::writeJpeg(image, copy, copyQuality)) {
                            auto [result, error] = waitFor<GoogleDriveService::UploadResult>(
                                [&](GoogleDriveService::Completion<GoogleDriveService::UploadResult> c) {
                                    return GoogleDriveService::uploadFile(copy, folderId, run->token, c);
                                });
                            if (result && !result->fileId.isEmpty()) {
                                std::lock_guard lock(run->mutex);
                                run->results.append({i + 1, QFileInfo(copy).fileName(), QFileInfo(photo.jpgURL).fileName(), result->fileId});
                                run->bytes += QFileInfo(copy).size();
                                uploaded = true;
                            }
                        }
                        QFile::remove(copy);
                    }
                    // The progress step: a copy that could not be made or sent counts as failed.
                    post([run, uploaded](ClientSelectService& s) {
                        ++s.uploadDone_;
                        ++(uploaded ? s.uploadSucceeded_ : s.uploadFailed_);
                        const double elapsed =
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - run->started).count();
                        if (elapsed > 1 && !run->cancelled) {
                            qint64 bytes = 0;
                            {
                                std::lock_guard lock(run->mutex);
                                bytes = run->bytes;
                            }
                            s.uploadSpeed_ = progressText(bytes, elapsed, s.uploadDone_, s.uploadTotal_);
                        }
                        emit s.changed();
                    });
                }
                std::lock_guard lock(gate);
                --inFlight;
                freed.notify_all();
            });
        }
        std::unique_lock lock(gate);
        freed.wait(lock, [&] { return inFlight == 0; });
    }
    if (run->cancelled) return finish(false);

    // 4. The archive of larger copies.
    QString zipId;
    if (run->uploadOriginal) {
        post([](ClientSelectService& s) {
            s.uploadSpeed_ = QStringLiteral("원본 ZIP 생성 중...");
            emit s.changed();
        });
        OriginalArchive::Input input{run->photos, run->filePrefix, run->sessionName, run->originalResolution, tempDir};
        const std::optional<QString> archive = OriginalArchive::build(input, run->cancelled);
        if (archive) {
            post([](ClientSelectService& s) {
                s.uploadSpeed_ = QStringLiteral("원본 ZIP 업로드 중...");
                emit s.changed();
            });
            auto [result, error] = waitFor<GoogleDriveService::UploadResult>(
                [&](GoogleDriveService::Completion<GoogleDriveService::UploadResult> c) {
                    return GoogleDriveService::uploadFile(*archive, folderId, run->token, c);
                });
            QFile::remove(*archive);
            if (result && GoogleDriveService::isValidId(result->fileId)) {
                zipId = result->fileId;
                post([zipId](ClientSelectService& s) {
                    s.originalZipFileId_ = zipId;
                    emit s.changed();
                });
            }
        }
        if (run->cancelled) return finish(false);
    }

    // 5. The manifest.
    std::optional<QString> manifestId;
    {
        ManifestInput m;
        m.sessionName = run->sessionName;
        m.clientName = run->clientName;
        m.clientEmail = run->email;
        m.selectionLimit = run->selectionLimit;
        m.originalZipFileId = zipId;
        m.createdAt = QDateTime::currentDateTimeUtc();
        m.totalPhotos = int(run->photos.size());
        m.driveFolder = folderId;
        m.feedbackFolder = feedbackFolder;
        {
            std::lock_guard lock(run->mutex);
            m.photos = run->results;
        }
        const QString path = QDir(tempDir).filePath(QStringLiteral("manifest.json"));
        if (!tempDir.isEmpty() && AtomicFile::write(path, manifestJSON(m), {.mode = 0600, .userData = false, .durable = false})) {
            auto [result, error] = waitFor<GoogleDriveService::UploadResult>(
                [&](GoogleDriveService::Completion<GoogleDriveService::UploadResult> c) {
                    return GoogleDriveService::uploadFile(path, folderId, run->token, c);
                });
            QFile::remove(path);
            if (result && GoogleDriveService::isValidId(result->fileId)) {
                manifestId = result->fileId;
                // The folder's permission covers it as well; this one only spares the viewer a lookup.
                grant(*manifestId, QStringLiteral("reader"));
            }
        }
    }

    // 6. The folder's link: read-only for anyone in public mode; the plain folder address (only
    //    the client's account can open it) in e-mail mode.
    std::optional<QString> share;
    if (run->mode == AccessMode::publicLink) {
        auto [link, error] = waitFor<QString>([&](GoogleDriveService::Completion<QString> c) {
            return GoogleDriveService::createShareLink(folderId, run->token, QStringLiteral("reader"), c);
        });
        share = link;
    } else {
        share = GoogleDriveService::folderWebURL(folderId);
    }

    // 7. Viewer link and QR code: the long link is shown and recorded at once; a short one, asked for
    //    afterwards, replaces only what is shown.
    const std::optional<QString> viewer =
        viewerLinkFor(viewerBaseURL(), folderId, run->sessionName, run->clientName, manifestId, effectiveProxyURL());
    const std::optional<QString> handed = viewer ? viewer : share;
    const QImage qr = handed ? generateQRCode(*handed) : QImage();

    post([run, viewer, share, qr](ClientSelectService& s) {
        s.shareLink_ = share;
        s.viewerLink_ = viewer;
        s.qrCodeImage_ = qr;
        s.isUploading_ = false;
        s.uploadSpeed_ = QStringLiteral("완료");
        s.isComplete_ = true;
        s.showSetup_ = true;
        s.saveLastSession();
        ClientSession session;
        session.id = QUuid::createUuid();
        session.sessionName = s.sessionName_;
        session.clientName = s.clientName_;
        session.driveFolderID = s.driveFolderID_.value_or(QString());
        session.viewerURL = s.viewerLink_.value_or(QString());
        session.shareLink = s.shareLink_;
        session.uploadedCount = s.uploadSucceeded_;
        session.selectionLimit = run->selectionLimit;
        session.createdAt = QDateTime::currentDateTimeUtc();
        s.saveSession(session);  // emits changed()
    });
    if (viewer && viewer->size() > shortenAbove) {
        const QString shortLink = shortenURL(*viewer);
        if (shortLink != *viewer) {
            const QImage shortQR = generateQRCode(shortLink);
            post([run, long_ = *viewer, shortLink, shortQR](ClientSelectService& s) {
                // Only while this run's link is still the one shown.
                if (s.run_ != run || s.viewerLink_ != long_) return;
                s.viewerLink_ = shortLink;
                s.qrCodeImage_ = shortQR;
                emit s.changed();
            });
        }
    }
    finish(false);
}

// ---- history, last session, presets --------------------------------------------------------------

void ClientSelectService::saveLastSession() {
    ClientSessionHistory::saveLastSession(UserDefaults::standard(), driveFolderID_, sessionName_, clientName_, viewerLink_);
}

bool ClientSelectService::restoreLastSession() {
    const auto last = ClientSessionHistory::lastSession(UserDefaults::standard());
    if (!last) return false;
    driveFolderID_ = last->folderID;
    sessionName_ = last->sessionName;
    clientName_ = last->clientName;
    viewerLink_ = last->viewerLink;
    isActive_ = true;
    emit changed();
    return true;
}

void ClientSelectService::loadSessionHistory() {
    sessionHistory_ = ClientSessionHistory::load(UserDefaults::standard());
    historyLoaded_ = true;
    emit changed();
}

void ClientSelectService::saveSession(const ClientSession& session) {
    if (!historyLoaded_) {
        sessionHistory_ = ClientSessionHistory::load(UserDefaults::standard());
        historyLoaded_ = true;
    }
    sessionHistory_ = ClientSessionHistory::inserting(sessionHistory_, session);
    persistHistory();
    emit changed();
}

void ClientSelectService::deleteSession(const QUuid& id) {
    sessionHistory_.removeIf([&id](const ClientSession& s) { return s.id == id; });
    persistHistory();
    emit changed();
}

void ClientSelectService::persistHistory() { ClientSessionHistory::store(UserDefaults::standard(), sessionHistory_); }

QList<int> ClientSelectService::loadCustomSelectionPresets() const {
    return ClientSessionHistory::loadCustomPresets(UserDefaults::standard());
}

QList<int> ClientSelectService::saveCurrentAsCustomPreset() {
    return ClientSessionHistory::saveCustomPreset(UserDefaults::standard(), selectionLimit_);
}

QList<int> ClientSelectService::removeCustomPreset(int value) {
    return ClientSessionHistory::removeCustomPreset(UserDefaults::standard(), value);
}

// ---- links ---------------------------------------------------------------------------------------

QString ClientSelectService::viewerBaseURL() {
    const QString base = trimmedSetting("clientSelectViewerURL");
    return isHttpsURL(base) ? withoutTrailingSlash(base) : QString();
}

QString ClientSelectService::effectiveProxyURL() {
    const QString proxy = trimmedSetting("cs_appsScriptProxyURL");
    return isHttpsURL(proxy) ? proxy : QString();
}

QString ClientSelectService::shortenerBaseURL() {
    const QString base = trimmedSetting("clientSelectShortenerURL");
    if (base.isEmpty()) return {};
    const QUrl url(base, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && GoogleDriveService::isAcceptableEndpoint(url) ? withoutTrailingSlash(base)
                                                                                                  : QString();
}

QString ClientSelectService::imageServiceBase() {
    const QString base = trimmedSetting("googleDriveImageURL");
    return isHttpsURL(base) ? withoutTrailingSlash(base) : QStringLiteral("https://lh3.googleusercontent.com");
}

QString ClientSelectService::driveFolderWebURL(const QString& folderId) { return GoogleDriveService::folderWebURL(folderId); }

std::optional<QString> ClientSelectService::viewerLinkFor(const QString& base, const QString& folderId, const QString& sessionName,
                                                          const QString& clientName, const std::optional<QString>& manifestId,
                                                          const QString& proxyURL) {
    if (base.isEmpty() || !isHttpsURL(base) || !GoogleDriveService::isValidId(folderId)) return std::nullopt;
    const auto enc = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    QString link = withoutTrailingSlash(base) + QStringLiteral("/?session=") + folderId + QStringLiteral("&name=") +
                   enc(sessionName) + QStringLiteral("&client=") + enc(clientName);
    if (manifestId && GoogleDriveService::isValidId(*manifestId)) {
        link += QStringLiteral("&manifest=") + *manifestId;
        if (!proxyURL.isEmpty()) link += QStringLiteral("&proxy=") + enc(proxyURL);
    }
    return link;
}

bool ClientSelectService::isOpenableLink(const std::optional<QString>& link) { return link && isHttpsURL(*link); }

void ClientSelectService::openLink(const QUrl& url) {
    if (!isOpenableLink(url.toString(QUrl::FullyEncoded)) || !hooks_.openURL) return;
    hooks_.openURL(url);
}

void ClientSelectService::copyLink() {
    const std::optional<QString> text = viewerLink_ ? viewerLink_ : shareLink_;
    if (!text || !hooks_.copyToClipboard) return;
    hooks_.copyToClipboard(*text);
}

void ClientSelectService::saveQRCode() {
    if (qrCodeImage_.isNull() || !hooks_.chooseSavePath) return;
    const auto path = hooks_.chooseSavePath(safeFileComponent(sessionName_ + QStringLiteral("_QR.png"), QStringLiteral("QR.png")));
    if (!path) return;
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !qrCodeImage_.save(&buffer, "PNG")) return;
    AtomicFile::write(*path, png);
}

QImage ClientSelectService::generateQRCode(const QString& text) { return QRCode::generate(text, 10); }

std::optional<QString> ClientSelectService::acceptedShortLink(const QByteArray& reply, const QString& shortenerBase) {
    const QString text = QString::fromUtf8(reply).trimmed();
    const QString prefix = withoutTrailingSlash(shortenerBase) + QLatin1Char('/');
    if (shortenerBase.isEmpty() || !text.startsWith(prefix) || text.size() == prefix.size()) return std::nullopt;
    for (const QChar c : text)
        if (c.isSpace()) return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !GoogleDriveService::isAcceptableEndpoint(url)) return std::nullopt;
    return text;
}

QString ClientSelectService::shortenURL(const QString& longURL) {
    const QString base = shortenerBaseURL();
    if (base.isEmpty()) return longURL;
    DriveHttp::Request request;
    request.method = "POST";
    request.url = QUrl(base + QStringLiteral("/create.php"));
    request.headers.append(QPair<QByteArray, QByteArray>{"Content-Type", "application/x-www-form-urlencoded"});
    request.body = "format=simple&url=" + QUrl::toPercentEncoding(longURL);
    request.timeoutMs = 8000;
    request.maxReplyBytes = 4096;
    auto task = std::make_shared<DriveTask::State>();
    auto promise = std::make_shared<std::promise<DriveHttp::Reply>>();
    auto future = promise->get_future();
    DriveHttp::send(request, task, [promise](DriveHttp::Reply reply) { promise->set_value(std::move(reply)); });
    if (future.wait_for(std::chrono::seconds(8)) != std::future_status::ready) {
        DriveTask(task).cancel();
        DriveHttp::abortRequests(task);
        return longURL;
    }
    const DriveHttp::Reply reply = future.get();
    if (!reply.is2xx()) return longURL;
    return acceptedShortLink(reply.body, base).value_or(longURL);
}

// ---- the client's selection file -----------------------------------------------------------------

void ClientSelectService::checkForKorvanelInDrive(const QString& folderId, const QString& accessToken, Completion completion) {
    if (!GoogleDriveService::isValidId(folderId)) {
        completion(std::nullopt, DriveError::api(QStringLiteral("잘못된 Drive ID")));
        return;
    }
    // The client's feedback subfolder first, then the session folder itself.
    const QString subfolders = GoogleDriveService::quoted(folderId) +
                               QStringLiteral(" in parents and mimeType='application/vnd.google-apps.folder' and name contains ") +
                               GoogleDriveService::quoted(QString::fromUtf8(feedbackFolderName)) +
                               QStringLiteral(" and trashed = false");
    GoogleDriveService::searchFiles(
        subfolders, accessToken,
        [folderId, accessToken, completion](std::optional<QList<GoogleDriveService::FileEntry>> found, std::optional<DriveError>) {
            QStringList places;
            if (found)
                for (const auto& f : *found)
                    if (GoogleDriveService::isValidId(f.id)) places << f.id;
            places << folderId;
            auto next = std::make_shared<std::function<void(int)>>();
            *next = [places, accessToken, completion, next](int at) {
                if (at >= places.size()) {
                    completion(std::nullopt, std::nullopt);
                    *next = nullptr;
                    return;
                }
                DriveExchangeFileFetcher().checkForKorvanelInDrive(
                    places.at(at), accessToken, [next, at, completion](std::optional<QString> path, std::optional<DriveError> e) {
                        if (path || e) {
                            completion(path, e);
                            *next = nullptr;
                        } else {
                            (*next)(at + 1);
                        }
                    });
            };
            (*next)(0);
        },
        {}, 5);
}

// ---- rules ---------------------------------------------------------------------------------------

QString ClientSelectService::safeFileComponent(const QString& text, const QString& fallback) {
    QString name = AIClassificationRun::safeCategoryName(text).value_or(QString());
    // Within the file systems' 255-byte name limit, with room for a counter.
    while (name.toUtf8().size() > 200) name.chop(1);
    return name.isEmpty() ? fallback : name;
}

QString ClientSelectService::copyFileName(const QString& prefix, int index, const QString& sourcePath) {
    const QString number = QStringLiteral("%1").arg(index + 1, 4, 10, QLatin1Char('0'));
    const QString name = prefix.isEmpty() ? number + QLatin1Char('_') + QFileInfo(sourcePath).completeBaseName() + QStringLiteral(".jpg")
                                          : prefix + QLatin1Char('_') + number + QStringLiteral(".jpg");
    QString safe = safeFileComponent(name, number + QStringLiteral(".jpg"));
    if (!safe.endsWith(QStringLiteral(".jpg"))) safe = number + QStringLiteral(".jpg");
    return safe;
}

bool ClientSelectService::isValidEmail(const QString& email) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._%+\\-]+@[A-Za-z0-9\\-]+(\\.[A-Za-z0-9\\-]+)+$"));
    return email.size() <= 254 && re.match(email).hasMatch();
}

QString ClientSelectService::remainingText(double seconds) {
    if (seconds < 60) return QString::asprintf("%.0f초", seconds);
    return QString::asprintf("%.0f분 %.0f초", std::floor(seconds / 60), std::fmod(seconds, 60));
}

QString ClientSelectService::progressText(qint64 bytes, double elapsed, int done, int total) {
    const QString speed = ByteSize::speed(double(bytes) / elapsed);
    const double rate = std::max(double(done) / elapsed, 0.01);
    return speed + QStringLiteral(" · 남은 시간: ") + remainingText(double(total - done) / rate);
}

QByteArray ClientSelectService::manifestJSON(const ManifestInput& m) {
    const QString images = imageServiceBase();
    QJsonArray photos;
    for (const UploadedPhoto& p : m.photos) {
        photos.append(QJsonObject{{QStringLiteral("index"), p.index},
                                  {QStringLiteral("filename"), p.filename},
                                  {QStringLiteral("originalFilename"), p.originalFilename},
                                  {QStringLiteral("driveFileId"), p.driveFileId},
                                  {QStringLiteral("thumbUrl"), images + QStringLiteral("/d/") + p.driveFileId + QStringLiteral("=s200")},
                                  {QStringLiteral("fullUrl"), images + QStringLiteral("/d/") + p.driveFileId + QStringLiteral("=s1200")},
                                  {QStringLiteral("selected"), false},
                                  {QStringLiteral("comments"), QJsonArray()},
                                  {QStringLiteral("annotations"), QJsonArray()}});
    }
    const QJsonObject o{{QStringLiteral("version"), QStringLiteral("1.0")},
                        {QStringLiteral("sessionName"), m.sessionName},
                        {QStringLiteral("clientName"), m.clientName},
                        {QStringLiteral("clientEmail"), m.clientEmail},
                        {QStringLiteral("selectionLimit"), m.selectionLimit},
                        {QStringLiteral("originalZipFileId"), m.originalZipFileId},
                        {QStringLiteral("createdAt"), m.createdAt.toUTC().toString(Qt::ISODate)},
                        {QStringLiteral("totalPhotos"), m.totalPhotos},
                        {QStringLiteral("driveFolder"), m.driveFolder},
                        {QStringLiteral("feedbackFolder"), m.feedbackFolder},
                        {QStringLiteral("photos"), photos}};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}
