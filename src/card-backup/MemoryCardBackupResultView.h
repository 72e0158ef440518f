#pragma once

#include <QDialog>

class MemoryCardBackupService;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The sheet with the outcome of a backup: counters, the failed files, and the way on (finish,
// eject the card, or wait for the next card). Keeps nothing.
class MemoryCardBackupResultView : public QDialog {
    Q_OBJECT
public:
    explicit MemoryCardBackupResultView(MemoryCardBackupService& backup, QWidget* parent = nullptr);

    QString symbolName() const { return symbol_; }
    QScrollArea* failedList() const { return failedList_; }
    QPushButton* finishButton() const { return finish_; }
    QPushButton* ejectButton() const { return eject_; }
    QPushButton* nextCardButton() const { return next_; }

private:
    void build();

    MemoryCardBackupService& backup_;
    QVBoxLayout* column_ = nullptr;
    QString symbol_;
    QScrollArea* failedList_ = nullptr;
    QPushButton* finish_ = nullptr;
    QPushButton* eject_ = nullptr;
    QPushButton* next_ = nullptr;
};
