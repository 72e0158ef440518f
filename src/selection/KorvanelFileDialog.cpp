#include "selection/KorvanelFileDialog.h"

#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace KorvanelFileDialog {

namespace {
const QString filter = QStringLiteral("Korvanel (*.korvanel)");
}

KorvanelFileService::ChooseSaveURL savePanel(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    return [owner](const QString& proposedName) -> std::optional<QString> {
        QFileDialog dialog(owner, QStringLiteral("셀렉 내보내기"),
                           PhotoStore::dialogStartFolder(UserDefaults::standard()), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("korvanel"));
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("저장"));
        dialog.setToolTip(QStringLiteral("셀렉 파일을 저장합니다"));
        dialog.selectFile(proposedName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first();
    };
}

KorvanelFileService::ChooseOpenURL openPanel(QWidget* parent) {
    QPointer<QWidget> owner(parent);
    return [owner]() -> std::optional<QString> {
        QFileDialog dialog(owner, QStringLiteral("셀렉 가져오기"),
                           PhotoStore::dialogStartFolder(UserDefaults::standard()), filter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setToolTip(QStringLiteral(".korvanel 파일을 선택하세요"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first();
    };
}

} // namespace KorvanelFileDialog
