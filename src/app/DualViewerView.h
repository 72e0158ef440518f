#pragma once

#include "app/ShellSlots.h"

#include <QPointer>
#include <QWidget>

class PhotoStore;
class QLabel;
class QScreen;

// The second viewer window: the focused photo large on black, titled "Korvanel 뷰어".
class DualViewerView : public QWidget {
    Q_OBJECT
public:
    DualViewerView(PhotoStore& store, const ShellSlots& views, QWidget* parent = nullptr);

    // The second screen when there are two or more, else the primary one; null when none.
    static QScreen* chooseScreen();
    void refresh();
    // Keys typed in this window are the main window's: they go to its key map.
    void setKeyTarget(QWidget* window) { keyTarget_ = window; }

signals:
    void closing();

protected:
    void closeEvent(QCloseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;

private:
    PhotoStore& store_;
    QWidget* content_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QLabel* fallback_ = nullptr;
    QLabel* fallbackIcon_ = nullptr;
    QPointer<QWidget> keyTarget_;
};
