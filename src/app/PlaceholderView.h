#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QWidget>
#include <functional>

class PhotoStore;

// Plain stand-ins for views whose areas are not built yet.
class PlaceholderView : public QWidget {
    Q_OBJECT
public:
    PlaceholderView(const QString& text, QWidget* parent = nullptr, int pixelSize = 15);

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

// The focused photo's name until the preview view lands.
class PreviewStandInView : public QWidget {
    Q_OBJECT
public:
    PreviewStandInView(PhotoStore& store, QWidget* parent = nullptr);
    void refresh();

private:
    PhotoStore& store_;
    class QLabel* icon_;
    class QLabel* name_;
};

// The folder pane until the folder browser lands: a narrow strip with an expand button, or a
// header with the open folder.
class FolderPaneStandInView : public QWidget {
    Q_OBJECT
public:
    FolderPaneStandInView(PhotoStore& store, std::function<bool()> isExpanded, std::function<void(bool)> setExpanded,
                          QWidget* parent = nullptr);
    void refresh();

private:
    PhotoStore& store_;
    std::function<bool()> isExpanded_;
    std::function<void(bool)> setExpanded_;
    QWidget* collapsed_;
    QWidget* expanded_;
    class QLabel* folder_;
};
