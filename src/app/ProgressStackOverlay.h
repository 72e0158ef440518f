#pragma once

#include "app/ProgressStack.h"

#include <QHash>
#include <QList>
#include <QWidget>
#include <functional>

class PhotoStore;

// Floating progress panels at the bottom of the window, one per running kind of job.
class ProgressStackOverlay : public QWidget {
    Q_OBJECT
public:
    // `ordinal` counts the panels of the same kind (several backups stand one above the other).
    using PanelFactory = std::function<QWidget*(QWidget* parent, int ordinal)>;

    explicit ProgressStackOverlay(PhotoStore& store, QWidget* parent = nullptr);

    // A subsystem's own panel for a kind; until one is set a plain panel stands in.
    void setPanelFactory(ProgressStack::Kind kind, PanelFactory factory);
    // Inputs that do not come from the store (backups, smart cull, client upload).
    void setExternalInputs(std::function<void(ProgressStack::Inputs&)> fill);

    void refresh();
    QList<ProgressStack::Kind> shownKinds() const { return kinds_; }
    QList<QWidget*> panels() const { return panels_; }

public slots:
    // Places the stack at the bottom centre of the parent, 40 points above the edge; a panel that
    // was dragged keeps its offset ("dragOffset") from its place in the stack.
    void reposition();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makePanel(ProgressStack::Kind kind, int ordinal);

    PhotoStore& store_;
    QHash<int, PanelFactory> factories_;
    std::function<void(ProgressStack::Inputs&)> external_;
    QList<ProgressStack::Kind> kinds_;
    QList<QWidget*> panels_;
};

// The message banner at the bottom of the window. A short message lets the mouse through; a
// message kept until dismissed carries a close mark, and a click on the banner closes it.
class ToastOverlay : public QWidget {
    Q_OBJECT
public:
    explicit ToastOverlay(PhotoStore& store, QWidget* parent = nullptr);
    void refresh();
    QString text() const { return text_; }
    bool isShown() const { return shown_; }
    bool isKept() const { return kept_; }
    void reposition();
    QSize sizeHint() const override;
    // Where the close mark of a kept message is, in the banner's coordinates.
    QRect closeMarkRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The text's box: wrapped at what the window leaves free.
    QRect textBox() const;

    PhotoStore& store_;
    QString text_;
    bool shown_ = false;
    bool kept_ = false;
};
