#pragma once

#include "app/ShellActions.h"
#include "app/ShellSlots.h"

#include <QList>
#include <QRect>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

class ChipButton;
class PhotoStore;
struct PhotoItem;

// The focused photo over the whole window on black, with an information box, a close button and a
// short filmstrip of the neighbouring photos.
class FullscreenView : public QWidget {
    Q_OBJECT
public:
    FullscreenView(PhotoStore& store, const ShellActions& actions, const ShellSlots& views,
                   std::function<void()> close, QWidget* parent = nullptr);

    void refresh();

    // What is drawn, for checks.
    std::optional<QUuid> currentPhotoID() const { return currentID_; }
    QString fileNameText() const { return fileName_; }
    QString counterText() const { return counter_; }
    int scoreBand() const { return scoreBand_; } // -1 none, 0 red, 1 orange, 2 green
    struct Cell {
        QUuid id;
        int position = 0;
        bool current = false;
        QRect rect;
        QColor border; // invalid: none
    };
    QList<Cell> cells() const { return cells_; }
    ChipButton* closeButton() const { return close_; }

    // The information box and the filmstrip lie over the preview in widgets of their own.
    QWidget* infoBox() const { return info_; }
    QWidget* filmstrip() const { return strip_; }
    QWidget* preview() const { return preview_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutCells();
    void layoutOverlays();
    void paintInfo(QPainter& p, const QRect& box);
    void paintStrip(QPainter& p);
    QSize infoSize() const;
    void giveKeysToKeyHandler();

    PhotoStore& store_;
    const ShellActions& actions_;
    QWidget* preview_ = nullptr;
    QWidget* info_ = nullptr;
    QWidget* strip_ = nullptr;
    ChipButton* close_ = nullptr;
    std::optional<QUuid> currentID_;
    QString fileName_;
    QString counter_;
    QString score_;
    int scoreBand_ = -1;
    QList<Cell> cells_;
    QList<QString> cellPaths_;
    QRect stripRect_;
};
