#pragma once

#include <QString>

#include <optional>

class QWidget;

// The folder and archive choosers: thin wrappers over QFileDialog. Main thread.
namespace FolderOpenDialog {

// A folder chooser (one folder, no files) showing `message`; nothing when cancelled.
std::optional<QString> chooseFolder(QWidget* parent, const QString& message, const QString& startDirectory = {},
                                    const QString& acceptLabel = {});
// The open-folder command's chooser.
std::optional<QString> chooseFolderToOpen(QWidget* parent = nullptr);
// The chooser that asks for a volume whose folder could not be read.
std::optional<QString> chooseVolume(const QString& volumeRoot, const QString& volumeName, QWidget* parent = nullptr);

}  // namespace FolderOpenDialog
