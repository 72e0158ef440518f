#pragma once

#include "app/FilterRules.h"

#include <QWidget>

class PhotoStore;

// Chip of toolbar row 1 while several photos are selected: how many are selected and visible,
// and how many of those carry each star rating or none.
class SelectionInfoBadge : public QWidget {
    Q_OBJECT
public:
    explicit SelectionInfoBadge(PhotoStore& store, QWidget* parent = nullptr);
    void refresh();
    const FilterRules::SelectionCounts& counts() const { return counts_; }
    // The texts drawn, left to right ("3장 선택", "1:", "1", "미분류:", "2"...).
    QStringList drawnTexts() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PhotoStore& store_;
    FilterRules::SelectionCounts counts_;
};
