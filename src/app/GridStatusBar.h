#pragma once

#include <QWidget>

class ChipButton;
class PhotoStore;
class QFrame;
class QLabel;
class QSlider;

// The bar under the grid: view-mode switch, thumbnail-size slider, selection and total counts,
// what the filters leave shown, folder size, and what the count leaves out (files whose names
// cannot be read).
class GridStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit GridStatusBar(PhotoStore& store, QWidget* parent = nullptr);
    void refresh();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    // Whether the counts leave room for the slider changed.
    bool updateRoom();

public:
    ChipButton* gridModeButton() const { return gridMode_; }
    ChipButton* listModeButton() const { return listMode_; }
    QSlider* sizeSlider() const { return slider_; }
    QLabel* selectedLabel() const { return selected_; }
    QLabel* totalLabel() const { return total_; }
    QLabel* folderSizeLabel() const { return size_; }
    QLabel* skippedLabel() const { return skipped_; }

private:
    PhotoStore& store_;
    ChipButton* gridMode_ = nullptr;
    ChipButton* listMode_ = nullptr;
    QWidget* sliderGroup_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* selected_ = nullptr;
    QLabel* slash_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* sizeDot_ = nullptr;
    QWidget* right_ = nullptr;
    QLabel* photoSmall_ = nullptr;
    QLabel* photoLarge_ = nullptr;
    QLabel* drive_ = nullptr;
    QLabel* skipped_ = nullptr;
    bool roomForSlider_ = true;
};

// Fills the browsing column while a folder loads: spinner, status line, bar and percentage.
class LoadingView : public QWidget {
    Q_OBJECT
public:
    explicit LoadingView(PhotoStore& store, QWidget* parent = nullptr);
    void refresh();
    double fillWidth() const;
    QString percentText() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    PhotoStore& store_;
    double progress_ = 0;
    QString status_;
    int spinTimer_ = 0;
    int spinPhase_ = 0;
};
