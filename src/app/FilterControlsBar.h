#pragma once

#include "model/ColorLabel.h"

#include <QAbstractButton>
#include <QList>
#include <QSet>
#include <QWidget>
#include <functional>

class ChipButton;
class PhotoStore;
class QLabel;
class QLineEdit;

// Filter hooks the filter controls call outside the store.
struct FilterHooks {
    // Removes the references and matches of the running visual search.
    std::function<void()> clearVisualSearch;
};

// A round colour dot of the label filter.
class ColorDotButton : public QAbstractButton {
    Q_OBJECT
public:
    ColorDotButton(int labelIndex, QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    int labelIndex() const { return label_; }
    QSize sizeHint() const override { return QSize(20, 20); }
    Qt::KeyboardModifiers pressModifiers() const { return modifiers_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    int label_;
    bool on_ = false;
    Qt::KeyboardModifiers modifiers_;
};

// The selection-only button, star strip, colour-label strip and search field of toolbar row 2.
class FilterControlsBar : public QWidget {
    Q_OBJECT
public:
    FilterControlsBar(PhotoStore& store, FilterHooks hooks = {}, QWidget* parent = nullptr);

    void refresh();

    ChipButton* selectedOnlyButton() const { return selectedOnly_; }
    ChipButton* starButton(int value) const { return stars_.value(value - 1); }
    ChipButton* starClearButton() const { return starClear_; }
    ColorDotButton* labelButton(int labelIndex) const { return dots_.value(labelIndex - 1); }
    ChipButton* labelClearButton() const { return labelClear_; }
    QLineEdit* searchEdit() const { return search_; }
    QLabel* searchCountLabel() const { return searchCount_; }
    ChipButton* searchClearButton() const { return searchClear_; }
    // Stars drawn lit at the last refresh.

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pressStar(int value, Qt::KeyboardModifiers mods);
    void pressLabel(int labelIndex, Qt::KeyboardModifiers mods);

    PhotoStore& store_;
    FilterHooks hooks_;
    ChipButton* selectedOnly_ = nullptr;
    QList<ChipButton*> stars_;
    ChipButton* starClear_ = nullptr;
    QList<ColorDotButton*> dots_;
    ChipButton* labelClear_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* searchCount_ = nullptr;
    ChipButton* searchClear_ = nullptr;
    QSet<int> drawnStars_;
    QSet<int> drawnLabels_;
    int drawnSelectedCount_ = 0;
};

// Summary chip of the filters in force; a press clears them all.
class ActiveFilterBadge : public QAbstractButton {
    Q_OBJECT
public:
    ActiveFilterBadge(PhotoStore& store, FilterHooks hooks = {}, QWidget* parent = nullptr);
    void refresh();
    // Present at all (the row hides it otherwise).
    bool shouldShow() const;
    int visibleCount() const { return visibleCount_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void clearAll();

    PhotoStore& store_;
    FilterHooks hooks_;
    QList<int> stars_;
    QList<int> labels_;
    bool onlySelected_ = false;
    bool visual_ = false;
    int visibleCount_ = 0;
};

// Converting between the store's label set and label indexes (ColorLabel order).
QSet<int> labelIndexes(const QSet<ColorLabel>& labels);
QSet<ColorLabel> labelsFromIndexes(const QSet<int>& indexes);
