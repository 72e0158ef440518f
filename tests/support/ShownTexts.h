#pragma once

// What a part of the window shows, read as a person reads it: the texts of its shown labels, in
// the order they were made, how far its progress bar is filled, and a table's column by its title.
#include <QAbstractItemModel>
#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace Shown {

// The widgets of type W under `root` that show whenever `root` does, in reading order (rows top
// down, each left to right).
template <typename W>
QList<W*> inReadingOrder(const QWidget* root) {
    QList<W*> out;
    for (W* w : root->findChildren<W*>())
        if (w->isVisibleTo(root)) out << w;
    const auto at = [root](const QWidget* w) {
        const QPoint p = w->mapTo(root, QPoint(0, 0));
        return std::pair(p.y(), p.x());
    };
    std::stable_sort(out.begin(), out.end(), [&](const QWidget* a, const QWidget* b) { return at(a) < at(b); });
    return out;
}

// The non-empty texts of the labels under `root` that show whenever `root` does; a `name` keeps
// the labels of that object name only.
inline QStringList texts(const QWidget* root, const QString& name = {}) {
    QStringList out;
    for (const QLabel* l : root->findChildren<QLabel*>(name))
        if (l->isVisibleTo(root) && !l->text().isEmpty()) out << l->text();
    return out;
}

// The fill of the first progress bar under `root`, 0 to 1.
inline double fill(const QWidget* root) {
    const QProgressBar* bar = root->findChild<QProgressBar*>();
    if (!bar || bar->maximum() <= bar->minimum()) return 0;
    return double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum());
}

// The column of `model` whose header shows `title`; -1 when none does.
inline int column(const QAbstractItemModel* model, const QString& title) {
    for (int i = 0; model && i < model->columnCount(); ++i)
        if (model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() == title) return i;
    return -1;
}

// As a person reads the labels under `root`: each shown label's text, and the whole text its
// tooltip holds when the label shows a shortened one or paints the text itself.
inline QStringList read(const QWidget* root) {
    QStringList out;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root)) continue;
        if (!label->text().isEmpty()) out << label->text();
        if (!label->toolTip().isEmpty() && label->toolTip() != label->text()) out << label->toolTip();
    }
    return out;
}

}  // namespace Shown
