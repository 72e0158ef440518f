#pragma once

#include <QPointer>

#include "store/PhotoStore.h"
#include <QWidget>

#include <optional>

class PhotoPreviewView;
class QLabel;
class QStackedWidget;

// A floating viewer of one file, opened and closed by the P key: a photo in the preview view, a
// folder by its icon and name. While open it follows the focused entry, so the keys typed here
// (they go to the main window's key map) act on the photo it shows. One panel per process. Main
// thread.
class QuickLookPanel : public QWidget {
    Q_OBJECT
public:
    // Nothing focused: nothing happens, also while the panel is open. Otherwise the panel takes
    // the focused entry's main file (a folder entry's folder) and closes when it is showing, else
    // opens on it over `anchor`'s window. Keys the panel does not use go to `anchor`.
    static void toggle(PhotoStore& store, QWidget* anchor);
    // Closes the panel when it is open and gives the keyboard back.
    static void close();
    // The panel, once a toggle made it; else nullptr.
    static QuickLookPanel* instance();

    // The file shown; only toggle() sets it.
    const std::optional<QString>& currentURL() const { return currentURL_; }
    // One item while a file is set, whatever index is asked for.
    int numberOfPreviewItems() const { return currentURL_ ? 1 : 0; }
    std::optional<QString> previewItem(int) const { return currentURL_; }

    PhotoPreviewView* previewView() const { return preview_; }
    // The folder page's name line (shown for folders).
    QLabel* folderNameLabel() const { return folderName_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    explicit QuickLookPanel(QWidget* parent);
    void reloadData();
    void followFocus();
    void hideAndGiveBackKeys();

    std::optional<QString> currentURL_;
    QPointer<QWidget> anchor_;
    QPointer<PhotoStore> store_;
    QStackedWidget* pages_ = nullptr;
    PhotoPreviewView* preview_ = nullptr;
    QWidget* folderPage_ = nullptr;
    QLabel* folderIcon_ = nullptr;
    QLabel* folderName_ = nullptr;
};
