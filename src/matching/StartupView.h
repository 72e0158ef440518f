#pragma once

#include "matching/FileSyncPopupView.h"
#include "matching/RawMatchResult.h"
#include "matching/RawMatchResultView.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class PhotoStore;
class QLabel;
class QProgressDialog;

// What the start screen and its file-sync tools ask of the application.
struct StartupHooks {
    QString version;  // shown as "v<version>"
    // Loads `folder` as the open folder (saved marks restored) and calls `loaded` once its list is in.
    std::function<void(const QString& folder, std::function<void()> loaded)> loadFolder;
    // Applies an exchange file to the open list off the main thread, saves the marks, sets the
    // store's last import result; `done(ok)` runs on the main thread.
    std::function<void(const QString& file, std::function<void(bool ok)> done)> importSelection;
    // Shows a folder in the file manager.
    std::function<void(const QString& folder)> openFolder;
};

// The screen shown while no folder is open: the product's mark and version, the large file-sync
// card, and the viewer and tethering cards.
class StartupView : public QWidget {
    Q_OBJECT
public:
    StartupView(PhotoStore& store, StartupHooks hooks, QWidget* parent = nullptr);

    StartupHooks& hooks() { return hooks_; }
    QString versionText() const;

    // Card actions.
    void openViewer();
    void openTethering();
    void openFileSync();
    // The popup's tools (the popup closes itself first).
    void importKorvanelFile();
    void performRawMatch();

    // The last match copy's result and its sheet (none while closed).
    const RawMatchResult& rawMatchResult() const { return rawMatchResult_; }
    RawMatchResultView* resultSheet() const { return resultSheet_; }
    FileSyncPopupView* fileSyncPopup() const { return popup_; }

    // The folder the viewer card opens: the last folder, else the desktop folder (always the
    // desktop folder while "시작 시 마지막 폴더 자동 열기" is off).
    static QString lastFolderOrDesktop(PhotoStore& store);
    // The desktop folder, else the home folder.
    static QString desktopFolder();

protected:
    void hideEvent(QHideEvent*) override;

private:
    void runMatchCopy(const QString& jpg, const QString& raw, const QString& destination);
    void showResult(const RawMatchResult& result);

    PhotoStore& store_;
    StartupHooks hooks_;
    RawMatchResult rawMatchResult_;
    QPointer<FileSyncPopupView> popup_;
    QPointer<RawMatchResultView> resultSheet_;
    QPointer<QProgressDialog> progress_;
};
