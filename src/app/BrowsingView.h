#pragma once

#include "app/ShellActions.h"
#include "app/ShellSlots.h"

#include <QWidget>
#include <optional>

class DragHandle;
class GridStatusBar;
class LoadingView;
class PhotoStore;
class QStackedWidget;
class ToolbarRow1Bar;
class ToolbarRow2Bar;

// The grid column, the divider handle and the preview column, sized from the split ratios.
class SplitView : public QWidget {
    Q_OBJECT
public:
    SplitView(PhotoStore& store, const ShellSlots& views, QWidget* parent = nullptr);
    void refresh();
    int gridColumnWidth() const;
    QWidget* gridColumn() const { return gridColumn_; }
    DragHandle* dragHandle() const { return handle_; }
    GridStatusBar* statusBar() const { return status_; }
    QWidget* multiGrid() const { return multi_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();

    PhotoStore& store_;
    QWidget* gridColumn_ = nullptr;
    GridStatusBar* status_ = nullptr;
    DragHandle* handle_ = nullptr;
    QWidget* previewColumn_ = nullptr;
    QWidget* multi_ = nullptr;
    bool hasMultiGrid_ = false;
    QWidget* preview_ = nullptr;
    QWidget* placeholder_ = nullptr;
    std::optional<double> dragStartRatio_;
};

// The folder pane with its resize strip and guide line, and the browsing column.
class BrowsingView : public QWidget {
    Q_OBJECT
public:
    BrowsingView(PhotoStore& store, const ShellActions& actions, const ShellSlots& views, QWidget* parent = nullptr);

    void refresh();
    // Re-reads colours after the appearance changed.
    void refreshAppearance();
    ToolbarRow1Bar* row1() const { return row1_; }
    ToolbarRow2Bar* row2() const { return row2_; }
    SplitView* split() const { return split_; }
    LoadingView* loading() const { return loading_; }
    QWidget* folderPane() const { return folderPane_; }
    QWidget* resizeStrip() const { return strip_; }
    QWidget* guideLine() const { return guide_; }
    QWidget* filmstripLayout() const { return filmstrip_; }
    QStackedWidget* contentStack() const { return content_; }

    bool folderBrowserExpanded() const { return expanded_; }
    void setFolderBrowserExpanded(bool expanded);
    double folderBrowserWidth() const { return width_; }
    std::optional<double> resizePreviewWidth() const { return previewWidth_; }
    // The strip's drag, as its gesture reports it.
    void stripDragged(double translation);
    void stripDragEnded();

protected:
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyPaneWidth();
    void placeGuide();

    PhotoStore& store_;
    ToolbarRow1Bar* row1_ = nullptr;
    ToolbarRow2Bar* row2_ = nullptr;
    QWidget* mainRow_ = nullptr;
    QWidget* paneGroup_ = nullptr;
    QWidget* folderPane_ = nullptr;
    QWidget* strip_ = nullptr;
    QWidget* guide_ = nullptr;
    QStackedWidget* content_ = nullptr;
    LoadingView* loading_ = nullptr;
    QWidget* filmstrip_ = nullptr;
    QWidget* filmstripPreview_ = nullptr;
    QWidget* filmstripPlaceholder_ = nullptr;
    SplitView* split_ = nullptr;
    class QPropertyAnimation* paneAnimation_ = nullptr;
    bool expanded_ = false;
    double width_ = 250;
    std::optional<double> startWidth_;
    std::optional<double> previewWidth_;
    bool stripPressed_ = false;
    bool stripDragging_ = false;
    QPointF stripPressPos_;
};
