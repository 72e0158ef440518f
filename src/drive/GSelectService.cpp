#include "drive/GSelectService.h"

#include "drive/GoogleDriveService.h"
#include "drive/KeychainService.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <cstdio>

QString rawValue(GSelectUploadType type) {
    switch (type) {
    case GSelectUploadType::both: return QStringLiteral("JPG + RAW");
    case GSelectUploadType::jpgOnly: return QStringLiteral("JPG만");
    case GSelectUploadType::rawOnly: return QStringLiteral("RAW만");
    }
    return {};
}

GSelectService& GSelectService::shared() {
    static GSelectService* instance = new GSelectService;
    return *instance;
}

GSelectService::GSelectService(QObject* parent) : QObject(parent), prompts_(standardPrompts()) {}

GSelectService::~GSelectService() {
    for (const DriveTask& t : running_) t.cancel();
}

GSelectService::Prompts GSelectService::standardPrompts() {
    Prompts p;
    p.warn = [](const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::Ok, QApplication::activeWindow());
        box.setInformativeText(text);
        box.exec();
    };
    p.confirmEnd = [](const QString& text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("업로드가 진행 중입니다"), QStringLiteral("업로드가 진행 중입니다"),
                        QMessageBox::NoButton, QApplication::activeWindow());
        box.setInformativeText(text);
        box.addButton(QStringLiteral("계속 업로드"), QMessageBox::RejectRole);
        QAbstractButton* end = box.addButton(QStringLiteral("종료"), QMessageBox::DestructiveRole);
        box.exec();
        return box.clickedButton() == end;
    };
    p.summary = [](const QString& title, const QString& text, bool offersLink) {
        QMessageBox box(QMessageBox::Information, title, title, QMessageBox::NoButton, QApplication::activeWindow());
        box.setInformativeText(text);
        box.addButton(QStringLiteral("확인"), QMessageBox::AcceptRole);
        QAbstractButton* open = offersLink ? box.addButton(QStringLiteral("링크 열기"), QMessageBox::ActionRole) : nullptr;
        box.exec();
        return open && box.clickedButton() == open;
    };
    p.copyToClipboard = [](const QString& text) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    p.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return p;
}

void GSelectService::setPromptsForTesting(Prompts prompts) { prompts_ = std::move(prompts); }

void GSelectService::setShowSetupSheet(bool show) {
    if (showSetupSheet_ == show) return;
    showSetupSheet_ = show;
    emit changed();
}

void GSelectService::setLoggedIn(bool loggedIn) {
    if (isLoggedIn_ == loggedIn) return;
    isLoggedIn_ = loggedIn;
    emit changed();
}

std::optional<QString> GSelectService::accessToken() const {
    auto token = KeychainService::readWithMigration(QString::fromLatin1(KeychainService::accessTokenItem),
                                                    QString::fromLatin1(KeychainService::legacyAccessTokenKey));
    if (token && token->isEmpty()) return std::nullopt;
    return token;
}

void GSelectService::requestStartSession() {
    setLoggedIn(accessToken().has_value());
    if (isLoggedIn_) {
        setShowSetupSheet(true);
        return;
    }
    loginToGoogle();
}

void GSelectService::loginToGoogle() {
    QPointer<GSelectService> self(this);
    GoogleDriveService::startOAuthLogin([self](std::optional<QString> token, std::optional<DriveError> error) {
        MainQueue::async([self, token, error] {
            if (!self) return;
            if (token) {
                self->setLoggedIn(true);
            } else if (error && error->kind != DriveError::Kind::cancelled) {
                if (self->prompts_.warn) self->prompts_.warn(QStringLiteral("Google 로그인 실패"), error->description());
            }
        });
    });
}

void GSelectService::logout() {
    GoogleDriveService::logout();
    setLoggedIn(false);
}

std::optional<QString> GSelectService::viewerLinkFor(const QString& viewerBase, const QString& folderId, const QString& name) {
    QString base = viewerBase.trimmed();
    if (base.isEmpty()) return std::nullopt;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QStringLiteral("/?folder=") + folderId + QStringLiteral("&name=") +
           QString::fromLatin1(QUrl::toPercentEncoding(name));
}

void GSelectService::startSession(const QString& folderName, GSelectUploadType uploadType) {
    const std::optional<QString> token = accessToken();
    if (!token) return;
    for (const DriveTask& t : running_) t.cancel();
    running_.clear();
    ++session_;
    sessionFolderName_ = folderName;
    uploadType_ = uploadType;
    gSelectedIDs_.clear();
    uploadedCount_ = 0;
    failedCount_ = 0;
    pendingUploads_ = 0;
    currentlyUploading_.reset();
    uploadedFileIDs_.clear();
    counted_.clear();
    selectionEpoch_.clear();
    failedDeletions_.clear();
    shareLink_.reset();
    emit changed();

    QPointer<GSelectService> self(this);
    const quint64 session = session_;
    const QString accessTokenValue = *token;
    GoogleDriveService::createFolder(folderName, accessTokenValue, [=](std::optional<QString> id, std::optional<DriveError> error) {
        MainQueue::async([=] {
            if (!self || self->session_ != session) return;
            if (!id) {
                if (self->prompts_.warn)
                    self->prompts_.warn(QStringLiteral("폴더 생성 실패"),
                                        error ? error->description() : QStringLiteral("알 수 없는 오류"));
                return;
            }
            self->driveFolderID_ = *id;
            self->isActive_ = true;
            self->showSetupSheet_ = false;
            emit self->changed();
            GoogleDriveService::createShareLink(*id, accessTokenValue, QStringLiteral("reader"),
                                                [=](std::optional<QString> link, std::optional<DriveError>) {
                MainQueue::async([=] {
                    if (!self || self->session_ != session) return;
                    self->shareLink_ = link;
                    self->viewerLink_ = viewerLinkFor(
                        UserDefaults::standard().string(QStringLiteral("clientSelectViewerURL")).value_or(QString()), *id,
                        folderName);
                    emit self->changed();
                });
            });
        });
    });
}

bool GSelectService::toggleGSelect(const PhotoItem& photo) {
    if (!isActive_) return gSelectedIDs_.contains(photo.id);
    const std::optional<QString> token = accessToken();
    if (!token || !driveFolderID_) return gSelectedIDs_.contains(photo.id);
    if (gSelectedIDs_.remove(photo.id)) {
        ++selectionEpoch_[photo.id];
        if (counted_.remove(photo.id)) uploadedCount_ = std::max(0, uploadedCount_ - 1);
        deleteFromDrive(photo.id, *token);
        emit changed();
        return false;
    }
    gSelectedIDs_.insert(photo.id);
    uploadToDrive(photo, *driveFolderID_, *token);
    emit changed();
    return true;
}

QSet<QUuid> GSelectService::gSelectMultiple(const QList<PhotoItem>& photos) {
    QSet<QUuid> marked;
    const std::optional<QString> token = isActive_ ? accessToken() : std::nullopt;
    for (const PhotoItem& p : photos) {
        if (token && driveFolderID_ && !gSelectedIDs_.contains(p.id)) {
            gSelectedIDs_.insert(p.id);
            uploadToDrive(p, *driveFolderID_, *token);
        }
        if (gSelectedIDs_.contains(p.id)) marked.insert(p.id);
    }
    emit changed();
    return marked;
}

void GSelectService::uploadFinished(bool) {
    pendingUploads_ = std::max(0, pendingUploads_ - 1);
    if (pendingUploads_ == 0) currentlyUploading_.reset();
    emit changed();
}

void GSelectService::uploadToDrive(const PhotoItem& photo, const QString& folderId, const QString& token) {
    const bool hasRaw = photo.rawURL.has_value() && !photo.rawURL->isEmpty();
    std::optional<QString> first;
    std::optional<QString> second;
    switch (uploadType_) {
    case GSelectUploadType::both:
        first = photo.jpgURL;
        if (hasRaw && *photo.rawURL != photo.jpgURL) second = *photo.rawURL;
        break;
    case GSelectUploadType::jpgOnly: first = photo.jpgURL; break;
    case GSelectUploadType::rawOnly:
        if (hasRaw) first = *photo.rawURL;
        break;
    }
    currentlyUploading_ = photo.id;
    ++pendingUploads_;
    if (!first) {
        uploadFinished(false);
        return;
    }
    const bool firstIsPrimary = *first == photo.jpgURL;
    const QUuid id = photo.id;
    const quint64 session = session_;
    const quint64 epoch = selectionEpoch_.value(id);
    QPointer<GSelectService> self(this);
    auto landed = [self, id, session, epoch, token](bool isFirst, bool isPrimary) {
        return [=](std::optional<GoogleDriveService::UploadResult> result, std::optional<DriveError> error) {
            MainQueue::async([=] {
                if (!self) return;
                if (self->session_ != session) {
                    if (result) self->deleteFiles({result->fileId}, token);
                    return;
                }
                if (error && error->kind == DriveError::Kind::cancelled) {
                    self->uploadFinished(false);
                    return;
                }
                if (result) {
                    if (self->selectionEpoch_.value(id) != epoch) {
                        // Taken back while it was on its way: it must not stay in the folder.
                        self->deleteFiles({result->fileId}, token);
                    } else {
                        self->uploadedFileIDs_[id].append(result->fileId);
                        if (isFirst && !self->counted_.contains(id)) {
                            self->counted_.insert(id);
                            ++self->uploadedCount_;
                        }
                    }
                } else {
                    ++self->failedCount_;
                    if (isPrimary) {
                        const QString why = error ? error->description() : QStringLiteral("unknown");
                        std::fprintf(stdout, "G-Select upload failed: %s\n", why.toUtf8().constData());
                        std::fflush(stdout);
                    }
                }
                self->uploadFinished(true);
            });
        };
    };
    running_.append(GoogleDriveService::uploadFile(*first, folderId, token, landed(true, firstIsPrimary)));
    if (second) {
        ++pendingUploads_;
        running_.append(GoogleDriveService::uploadFile(*second, folderId, token, landed(false, false)));
    }
    // Finished handles are dropped as new ones come.
    running_.erase(std::remove_if(running_.begin(), running_.end(), [](const DriveTask& t) { return t.isFinished(); }),
                   running_.end());
    emit changed();
}

void GSelectService::deleteFiles(const QStringList& fileIds, const QString& token) {
    QPointer<GSelectService> self(this);
    for (const QString& fileId : fileIds) {
        GoogleDriveService::deleteFile(fileId, token, [self, fileId](std::optional<bool> deleted, std::optional<DriveError>) {
            MainQueue::async([self, fileId, deleted] {
                if (!self) return;
                if (self->ending_) {
                    if (!deleted.value_or(false)) ++self->deletionFailuresAtEnd_;
                    if (--self->endingDeletions_ == 0) self->finishEnd();
                    return;
                }
                if (!deleted.value_or(false)) {
                    self->failedDeletions_.append(fileId);
                    emit self->changed();
                }
            });
        });
    }
}

void GSelectService::deleteFromDrive(const QUuid& photoID, const QString& token) {
    const QStringList ids = uploadedFileIDs_.take(photoID);
    if (!ids.isEmpty()) deleteFiles(ids, token);
}

QString GSelectService::pendingText(int pending, int uploaded, int selected) {
    return QStringLiteral("현재 %1개 파일이 업로드 중입니다.\n%2/%3장 완료됨.\n\n지금 종료하면 업로드 중인 파일이 중단됩니다.\n"
                          "정말 종료하시겠습니까?")
        .arg(pending)
        .arg(uploaded)
        .arg(selected);
}

QString GSelectService::summaryText(const QString& folderName, int uploaded, int selected, int failed, int deletionFailures,
                                    bool hasShareLink) {
    QString text = QStringLiteral("📂 ") + folderName + QStringLiteral("\n📷 %1/%2장 업로드 완료\n").arg(uploaded).arg(selected);
    if (failed >= 1) text += QStringLiteral("⚠️ %1개 실패").arg(failed);
    if (deletionFailures >= 1)
        text += (failed >= 1 ? QStringLiteral("\n") : QString()) + QStringLiteral("⚠️ 삭제 실패 %1개 (Drive 폴더에 남아 있음)").arg(deletionFailures);
    text += QStringLiteral("\n\n");
    if (hasShareLink) text += QStringLiteral("🔗 공유 링크가 클립보드에 복사되었습니다.\n클라이언트에게 전달해주세요.");
    return text;
}

QString GSelectService::summaryTitle(int uploaded, int failed, int deletionFailures) {
    if (failed < 1 && deletionFailures < 1) return QStringLiteral("G셀렉 완료");
    if (failed >= 1 && uploaded < 1) return QStringLiteral("G셀렉 실패");
    return QStringLiteral("G셀렉 일부 실패");
}

void GSelectService::endSession() {
    if (ending_) return;
    if (pendingUploads_ > 0 && prompts_.confirmEnd &&
        !prompts_.confirmEnd(pendingText(pendingUploads_, uploadedCount_, int(gSelectedIDs_.size()))))
        return;
    isActive_ = false;
    // Uploads still on their way are stopped, as the confirmation said.
    for (const DriveTask& t : running_) t.cancel();
    running_.clear();
    pendingUploads_ = 0;
    currentlyUploading_.reset();
    emit changed();

    // Deletions that failed during the session get one more try before the summary.
    const QStringList retry = failedDeletions_;
    failedDeletions_.clear();
    const std::optional<QString> token = retry.isEmpty() ? std::nullopt : accessToken();
    deletionFailuresAtEnd_ = token ? 0 : int(retry.size());
    if (token) {
        ending_ = true;
        endingDeletions_ = int(retry.size());
        deleteFiles(retry, *token);
        return;
    }
    finishEnd();
}

void GSelectService::finishEnd() {
    ending_ = false;
    if (shareLink_ && prompts_.copyToClipboard) prompts_.copyToClipboard(*shareLink_);
    const QString text = summaryText(sessionFolderName_, uploadedCount_, int(gSelectedIDs_.size()), failedCount_,
                                     deletionFailuresAtEnd_, shareLink_.has_value());
    const QString title = summaryTitle(uploadedCount_, failedCount_, deletionFailuresAtEnd_);
    const bool open = prompts_.summary && prompts_.summary(title, text, shareLink_.has_value());
    if (open && shareLink_) {
        const QUrl url(*shareLink_);
        if (url.isValid() && prompts_.openURL) prompts_.openURL(url);
    }
    emit changed();
}
