#include "app/DriveSelectionImport.h"

#include "drive/ClientSelectionDrive.h"
#include "drive/GoogleDriveService.h"
#include "drive/KeychainService.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "store/LastingMessage.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace DriveSelectionImport {

namespace {

// An expired token reads like "nothing there"; every other failure says what Drive answered.
QString failureText(const DriveError& error, const QString& emptyText) {
    if (error.kind == DriveError::Kind::api && error.code == 401) return emptyText;
    if (error.kind == DriveError::Kind::api && error.code > 0) return QStringLiteral("Drive 오류: %1").arg(error.code);
    return QStringLiteral("Drive 오류: ") + error.description();
}

void fetchAndApply(QPointer<PhotoStore> store, const Hooks& hooks, const QString& folderId, const QString& token) {
    store->showToastMessage(QStringLiteral("Drive에서 .korvanel 파일 검색 중..."));
    const auto apply = hooks.apply;
    hooks.clientSelection->checkForKorvanelInDrive(
        folderId, token, [store, apply](std::optional<QString> path, std::optional<DriveError> error) {
            MainQueue::async([store, apply, path, error] {
                if (!store) {
                    if (path) QFile::remove(*path);
                    return;
                }
                const QString none = QStringLiteral("Drive에 .korvanel 파일이 없습니다");
                if (!path) {
                    LastingMessage::show(*store, error ? failureText(*error, none) : none);
                    return;
                }
                if (!apply) {
                    QFile::remove(*path);
                    return;
                }
                const QString file = *path;
                apply(file, [store, file](std::optional<SelectionImportOutcome> outcome) {
                    QFile::remove(file);
                    if (store && outcome) store->showKorvanelImportSheet = true;
                });
            });
        });
}

void searchFolders(QPointer<PhotoStore> store, const Hooks& hooks, const QString& token) {
    store->showToastMessage(QStringLiteral("Drive에서 클라이언트 셀렉 폴더 검색 중..."));
    GoogleDriveService::searchFiles(
        QStringLiteral("mimeType='application/vnd.google-apps.folder' and trashed=false"), token,
        [store, hooks, token](std::optional<QList<GoogleDriveService::FileEntry>> folders, std::optional<DriveError> error) {
            MainQueue::async([store, hooks, token, folders, error] {
                if (!store) return;
                const QString none = QStringLiteral("Drive에 폴더가 없습니다");
                if (!folders || folders->isEmpty()) {
                    LastingMessage::show(*store, error ? failureText(*error, none) : none);
                    return;
                }
                QStringList names;
                for (const auto& f : *folders) names << f.name;
                const std::optional<int> picked = hooks.chooseFolder ? hooks.chooseFolder(names) : std::nullopt;
                if (!picked || *picked < 0 || *picked >= folders->size() || !store) return;
                fetchAndApply(store, hooks, folders->at(*picked).id, token);
            });
        },
        QStringLiteral("createdTime desc"), 20);
}

}  // namespace

std::optional<int> chooseFolderInAlert(const QStringList& names, QWidget* parent) {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("셀렉 결과를 가져올 폴더 선택"),
                    QStringLiteral("셀렉 결과를 가져올 폴더 선택"), QMessageBox::NoButton, parent);
    box.setInformativeText(QStringLiteral("Google Drive에서 클라이언트 셀렉 폴더를 선택하세요"));
    auto* popup = new QComboBox(&box);
    popup->addItems(names);
    popup->setFixedSize(350, 28);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addWidget(popup, grid->rowCount(), 0, 1, grid->columnCount());
    QAbstractButton* take = box.addButton(QStringLiteral("가져오기"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("취소"), QMessageBox::RejectRole);
    box.setDefaultButton(qobject_cast<QPushButton*>(take));
    box.exec();
    if (box.clickedButton() != take) return std::nullopt;
    return popup->currentIndex();
}

void importKorvanelFromDrive(PhotoStore& store, const Hooks& hooks) {
    if (!hooks.clientSelection) return;
    if (!hooks.clientSelection->driveFolderID()) hooks.clientSelection->restoreLastSession();
    const std::optional<QString> stored = KeychainService::readWithMigration(
        QString::fromLatin1(KeychainService::accessTokenItem), QString::fromLatin1(KeychainService::legacyAccessTokenKey));
    if (!stored || stored->isEmpty()) {
        store.showToastMessage(QStringLiteral("Google Drive 로그인이 필요합니다"));
        return;
    }
    // The refreshed token when it comes within the wait, else the stored one.
    struct Wait {
        QString token;
        bool went = false;
        DriveTask refresh;
    };
    auto wait = std::make_shared<Wait>();
    wait->token = *stored;
    QPointer<PhotoStore> weak(&store);
    auto go = [weak, hooks, wait] {
        if (wait->went) return;
        wait->went = true;
        if (!weak) return;
        if (const auto folder = hooks.clientSelection->driveFolderID())
            fetchAndApply(weak, hooks, *folder, wait->token);
        else
            searchFolders(weak, hooks, wait->token);
    };
    QTimer::singleShot(hooks.refreshWaitMs, &store, go);
    wait->refresh = GoogleDriveService::refreshAccessToken([wait, go](std::optional<QString> token, std::optional<DriveError>) {
        MainQueue::async([wait, go, token] {
            if (wait->went) return;
            if (token) wait->token = *token;
            go();
        });
    });
}

}  // namespace DriveSelectionImport
