#pragma once

#include "app/ShellActions.h"
#include "app/ShellSlots.h"

#include <QWidget>

class ActiveFilterBadge;
class ChipButton;
class CompactProgressView;
class PhotoStore;
class QLabel;
class QMenu;
class SelectionInfoBadge;

// The top bar: start screen and folder pane buttons, the open folder's path group, job progress,
// and the client, export and matching tools while photos are listed.
class ToolbarRow1Bar : public QWidget {
    Q_OBJECT
public:
    ToolbarRow1Bar(PhotoStore& store, const ShellActions& actions, const ShellSlots& views, QWidget* parent = nullptr);
    void refresh();

    ChipButton* startScreenButton() const { return home_; }
    ChipButton* folderBrowserButton() const { return sidebar_; }
    QWidget* pathGroup() const { return pathGroup_; }
    ChipButton* recursiveChip() const { return recursive_; }
    ActiveFilterBadge* activeFilterBadge() const { return badge_; }
    QWidget* loadingSpinner() const { return spinner_; }
    SelectionInfoBadge* selectionInfoBadge() const { return selectionBadge_; }
    CompactProgressView* thumbnailProgress() const { return thumbs_; }
    CompactProgressView* conversionProgress() const { return conversion_; }
    QWidget* toolGroup() const { return tools_; }
    QMenu* clientMenu() const { return clientMenu_; }
    QMenu* exportMenu() const { return exportMenu_; }
    ChipButton* matchingButton() const { return matching_; }

    // The start-screen steps: back to the start screen with an empty list.
    void goToStartScreen();

private:
    PhotoStore& store_;
    const ShellActions& actions_;
    ChipButton* home_ = nullptr;
    ChipButton* sidebar_ = nullptr;
    QWidget* pathGroup_ = nullptr;
    QLabel* pathFallback_ = nullptr;
    ChipButton* recursive_ = nullptr;
    ActiveFilterBadge* badge_ = nullptr;
    QWidget* spinner_ = nullptr;
    SelectionInfoBadge* selectionBadge_ = nullptr;
    CompactProgressView* thumbs_ = nullptr;
    CompactProgressView* conversion_ = nullptr;
    QWidget* tools_ = nullptr;
    QMenu* clientMenu_ = nullptr;
    QMenu* exportMenu_ = nullptr;
    ChipButton* matching_ = nullptr;
};
