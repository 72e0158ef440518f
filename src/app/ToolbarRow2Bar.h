#pragma once

#include "app/ShellActions.h"

#include <QWidget>
#include <functional>

class ChipButton;
class FilterControlsBar;
class PhotoStore;
class QMenu;
class QAction;

// The second row: filters and the sort menu on the left, view buttons and the more menu on the right.
class ToolbarRow2Bar : public QWidget {
    Q_OBJECT
public:
    ToolbarRow2Bar(PhotoStore& store, const ShellActions& actions, QWidget* parent = nullptr);
    void refresh();

    FilterControlsBar* filterControls() const { return filters_; }
    ChipButton* sortButton() const { return sort_; }
    QMenu* sortMenu() const { return sortMenu_; }
    QAction* rangeAction() const { return rangeAction_; }
    QAction* rangeClearAction() const { return rangeClear_; }
    // The quality filter (analysis grades, picks, near-duplicates), inside the sort menu.
    QMenu* qualityMenu() const { return qualityMenu_; }
    ChipButton* layoutButton() const { return layout_; }
    ChipButton* fullscreenButton() const { return fullscreen_; }
    ChipButton* dualViewerButton() const { return dual_; }
    ChipButton* compareButton() const { return compare_; }
    ChipButton* moreButton() const { return more_; }
    QMenu* moreMenu() const { return moreMenu_; }
    QWidget* leftPart() const { return left_; }

    // Runs the range dialog; tests replace the modal run.
    std::function<void()> showRangeFilterDialog;
    void runRangeFilterDialog();

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void pressCompare();
    void rebuildMoreMenu();
    void updateLeftWidth();

    PhotoStore& store_;
    const ShellActions& actions_;
    QWidget* left_ = nullptr;
    FilterControlsBar* filters_ = nullptr;
    ChipButton* sort_ = nullptr;
    QMenu* sortMenu_ = nullptr;
    QList<QAction*> sortActions_;
    QAction* rangeAction_ = nullptr;
    QAction* rangeClear_ = nullptr;
    QMenu* qualityMenu_ = nullptr;
    QList<QAction*> qualityActions_;
    ChipButton* layout_ = nullptr;
    ChipButton* fullscreen_ = nullptr;
    ChipButton* dual_ = nullptr;
    ChipButton* compare_ = nullptr;
    ChipButton* more_ = nullptr;
    QMenu* moreMenu_ = nullptr;
};
