#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>

class PhotoStore;

// Plain stand-ins for views whose areas are not built yet.
class PlaceholderView : public QWidget {
    Q_OBJECT
public:
    PlaceholderView(const QString& text, QWidget* parent = nullptr, int pixelSize = 15);
    QString text() const;

private:
    class QLabel* label_;
};

// A simple tile list of the visible photos, standing in for the thumbnail grid: it shows names and
// stars and selects on click (Ctrl and Shift as usual).
class PlaceholderGridView : public QListView {
    Q_OBJECT
public:
    PlaceholderGridView(PhotoStore& store, QWidget* parent = nullptr);
    void refresh();

protected:
    void mousePressEvent(QMouseEvent* e) override;

private:
    PhotoStore& store_;
    class PlaceholderGridModel* model_;
};
