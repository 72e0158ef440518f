#pragma once

#include <QDialog>

class MemoryCardBackupService;
class QLabel;
class QPushButton;
class QWidget;

// The sheet that offers the backup of a detected card: its name, how many media files it holds
// (counted by the service on a worker), and the choice of the destination folder. Keeps nothing.
class MemoryCardBackupPromptView : public QDialog {
    Q_OBJECT
public:
    explicit MemoryCardBackupPromptView(MemoryCardBackupService& backup, QWidget* parent = nullptr);

    QPushButton* chooseButton() const { return choose_; }
    QPushButton* cancelButton() const { return cancel_; }

public slots:
    // "폴더 선택...": asks for the folder; a chosen one closes the sheet and starts the backup.
    void selectBackupFolder();

private:
    void refresh();

    MemoryCardBackupService& backup_;
    QLabel* volume_ = nullptr;
    QWidget* countRow_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* choose_ = nullptr;
};
