#pragma once

#include "app/FilterRules.h"

#include <QWidget>

class PhotoStore;

// Chip of toolbar row 1 while several photos are selected: how many are selected and visible,
// and how many of those carry each star rating or none. The painted counts are also its
// accessible description, for screen readers.
class SelectionInfoBadge : public QWidget {
    Q_OBJECT
public:
    explicit SelectionInfoBadge(PhotoStore& store, QWidget* parent = nullptr);
    void refresh();
    const FilterRules::SelectionCounts& counts() const { return counts_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PhotoStore& store_;
    FilterRules::SelectionCounts counts_;
};
