#pragma once

#include "fileops/FloatingProgressBar.h"

class PhotoStore;
class QLabel;
class QProgressBar;
class QPushButton;

// The speed samples of a transfer as an area and a line, scaled to the 90th percentile, with
// elapsed time, speed, remaining time and average speed along the bottom.
class TransferSpeedGraph : public QWidget {
    Q_OBJECT
public:
    explicit TransferSpeedGraph(PhotoStore& store, QWidget* parent = nullptr);

    // The figures as drawn: elapsed, speed, remaining, average ("" when not shown).
    struct Figures {
        QString elapsed;
        QString speed;
        QString remaining;
        QString average;
    };
    Figures figures() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PhotoStore& store_;
};

// The detailed window of a copy or move between folders (paste, cut and drops onto folders):
// where the files go, the current file, a live speed graph, the byte and file counters and a
// cancel button. It only reads the store's transfer fields; its one write is the cancel flag.
class TransferProgressView : public FloatingProgressBar {
    Q_OBJECT
public:
    explicit TransferProgressView(PhotoStore& store, QWidget* parent = nullptr);

    QString iconName() const { return iconName_; }
    QPushButton* cancelButton() const { return cancel_; }
    TransferSpeedGraph* graph() const { return graph_; }

public slots:
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PhotoStore& store_;
    QString iconName_;
    QLabel* kind_;
    QLabel* title_;
    QWidget* badge_;
    QLabel* badgeText_;
    QLabel* counter_;
    QLabel* source_;
    QLabel* destination_;
    QLabel* folderIcon_;
    QLabel* folder_;
    QLabel* chevron_;
    QLabel* fileIcon_;
    QLabel* file_;
    TransferSpeedGraph* graph_;
    QProgressBar* bar_;
    QLabel* bytes_;
    QLabel* percent_;
    QPushButton* cancel_;
};
