#pragma once

#include "app/ShellActions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ClientSelectionDrive;
class PhotoStore;
class QWidget;

// "Drive에서 가져오기": finds the client's exchange file in the client session's Drive folder (or
// in a folder the person picks from the newest ones), applies it to the open list and opens the
// import result sheet. Nothing waits on the main thread: the token refresh (at most 5 s), the
// folder search and the download run in the background. Main thread.
namespace DriveSelectionImport {

struct Hooks {
    std::shared_ptr<ClientSelectionDrive> clientSelection;
    // Applies the downloaded file to the list (ShellActions::importSelectionFile).
    std::function<void(const QString& file, std::function<void(std::optional<SelectionImportOutcome>)> done)> apply;
    // The folder chooser: the index picked from the names, or nothing when cancelled.
    std::function<std::optional<int>(const QStringList& names)> chooseFolder;
    int refreshWaitMs = 5000;
};

// The standard chooser: "셀렉 결과를 가져올 폴더 선택" with a pop-up of the names.
std::optional<int> chooseFolderInAlert(const QStringList& names, QWidget* parent);

void importKorvanelFromDrive(PhotoStore& store, const Hooks& hooks);

}  // namespace DriveSelectionImport
