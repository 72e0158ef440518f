#include "settings/SettingsHooks.h"

#include <QFileDialog>
#include <QMessageBox>

SettingsHooks& SettingsHooks::shared() {
    static SettingsHooks hooks;
    return hooks;
}

std::optional<QString> SettingsHooks::pickFolder(QWidget* parent, const QString& text) const {
    if (chooseFolder) return chooseFolder(parent, text);
    const QString dir = QFileDialog::getExistingDirectory(parent, text);
    if (dir.isEmpty()) return std::nullopt;
    return dir;
}

std::optional<QString> SettingsHooks::pickSaveFile(QWidget* parent, const QString& title, const QString& proposed) const {
    if (chooseSaveFile) return chooseSaveFile(parent, title, proposed);
    const QString file = QFileDialog::getSaveFileName(parent, title, proposed, QStringLiteral("텍스트 (*.txt)"));
    if (file.isEmpty()) return std::nullopt;
    return file;
}

void SettingsHooks::message(QWidget* parent, const QString& title, const QString& text) const {
    if (showMessage) {
        showMessage(parent, title, text);
        return;
    }
    QMessageBox::warning(parent, title, text);
}
