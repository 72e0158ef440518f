#include "folders/FolderOpenDialog.h"

#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QTimer>

namespace FolderOpenDialog {

std::optional<QString> chooseFolder(QWidget* parent, const QString& message, const QString& startDirectory,
                                    const QString& acceptLabel) {
    // Without a parent given, the window the user is in: the dialog stays over it, and it gets
    // the keys back afterwards.
    if (!parent) parent = QApplication::activeWindow();
    QPointer<QWidget> owner(parent ? parent->window() : nullptr);
    QFileDialog dialog(parent, message, startDirectory);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (!acceptLabel.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    const int answer = dialog.exec();
    // Keys go to the window again once the dialog is gone, also where no window manager hands
    // the focus back to it (once the dialog's own window is down).
    if (owner)
        QTimer::singleShot(0, owner, [owner] {
            if (owner->isVisible() && !QApplication::activeModalWidget()) owner->activateWindow();
        });
    if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
}

std::optional<QString> chooseFolderToOpen(QWidget* parent) {
    return chooseFolder(parent, QStringLiteral("사진이 있는 폴더를 선택하세요 (jpg/raw 하위 폴더도 자동 스캔)"),
                        PhotoStore::dialogStartFolder(UserDefaults::standard()));
}

std::optional<QString> chooseVolume(const QString& volumeRoot, const QString& volumeName, QWidget* parent) {
    return chooseFolder(parent, QStringLiteral("'") + volumeName + QStringLiteral("' 볼륨에 접근합니다. 열기를 눌러주세요."),
                        volumeRoot, QStringLiteral("열기"));
}

}  // namespace FolderOpenDialog
