#pragma once

#include "app/ShellActions.h"

#include <QDialog>
#include <QSet>
#include <QUuid>

class PhotoStore;
class QMessageBox;
class QPushButton;
class UserDefaults;

// The main window's alerts and confirmations, and the Trash steps behind the Trash confirmation.
namespace ShellAlerts {

QMessageBox* makeImportResultAlert(const QString& title, const QString& message, QWidget* parent);
QMessageBox* makeOrganizePrompt(PhotoStore& store, const ShellActions& actions, QWidget* parent);
QMessageBox* makeUpToDateAlert(const QString& currentVersion, QWidget* parent);
QMessageBox* makeRemoveFromListConfirm(PhotoStore& store, const ShellActions& actions, QWidget* parent);
QMessageBox* makeTrashConfirm(PhotoStore& store, const ShellActions& actions, QWidget* parent);

// Trashes the pending entries: folders through deleteFolders (which reloads the list), photos
// chosen from the list as it was before that reload; the pending set ends empty.
void runTrashSteps(PhotoStore& store, const ShellActions& actions);

// Asks before trashing only when the user stored "skipDeleteConfirm" as false.
void requestDeleteOriginal(PhotoStore& store, const QSet<QUuid>& ids, const ShellActions& actions,
                           UserDefaults& defaults);

} // namespace ShellAlerts

// Report of the last AI classification run, with a retry for failed photos.
class AIClassifyResultSheet : public QDialog {
    Q_OBJECT
public:
    AIClassifyResultSheet(PhotoStore& store, const ShellActions& actions, QWidget* parent = nullptr);
    QPushButton* closeButton() const { return close_; }
    QPushButton* retryButton() const { return retry_; }

private:
    QPushButton* close_ = nullptr;
    QPushButton* retry_ = nullptr;
};
