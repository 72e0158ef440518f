#include "app/ShellLayout.h"

#include <gtest/gtest.h>

using namespace ShellLayout;

TEST(ShellLayout, RootScreenFollowsModeListAndLoad) {
    struct Case { bool teth, viewer, photos, loading, fullscreen; RootScreen expected; };
    const Case cases[] = {
        {false, false, false, false, false, RootScreen::startup},
        {false, false, false, true, false, RootScreen::browsing},
        {false, false, true, false, false, RootScreen::browsing},
        {false, true, false, false, false, RootScreen::browsing},
        {false, true, false, false, true, RootScreen::fullscreen},
        {false, false, false, false, true, RootScreen::startup},
        {true, true, true, true, true, RootScreen::tethering},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rootScreen(c.teth, c.viewer, c.photos, c.loading, c.fullscreen), c.expected);
}

TEST(ShellLayout, BrowsingAndPreviewContent) {
    EXPECT_EQ(browsingContent(true, true), BrowsingContent::loading);
    EXPECT_EQ(browsingContent(false, true), BrowsingContent::filmstrip);
    EXPECT_EQ(browsingContent(false, false), BrowsingContent::split);
    EXPECT_EQ(previewContent(2, true, false), PreviewContent::multiGrid);
    EXPECT_EQ(previewContent(1, true, false), PreviewContent::preview);
    EXPECT_EQ(previewContent(0, false, false), PreviewContent::placeholder);
    // The filmstrip layout keeps the single preview even with several photos selected.
    EXPECT_EQ(previewContent(3, true, true), PreviewContent::preview);
}

TEST(ShellLayout, FolderPaneWidthAndResizePreview) {
    EXPECT_EQ(folderPaneWidth(false, 400), 36);
    EXPECT_EQ(folderPaneWidth(true, 600), 560);
    EXPECT_EQ(folderPaneWidth(true, 100), 120);
    EXPECT_EQ(folderPaneWidth(true, 250), 250);
    EXPECT_EQ(folderResizePreview(250, 1000), 560);
    EXPECT_EQ(folderResizePreview(250, -1000), 120);
    EXPECT_EQ(folderResizePreview(250, 30), 280);
}

TEST(ShellLayout, SplitArithmetic) {
    EXPECT_DOUBLE_EQ(gridColumnWidth(1000, 0.35), 350);
    EXPECT_DOUBLE_EQ(gridColumnWidth(1000, 0.05), 300);
    EXPECT_DOUBLE_EQ(gridColumnWidth(1000, 0.9), 700);
    EXPECT_DOUBLE_EQ(multiGridHeight(900, 0.7), 630);
    EXPECT_DOUBLE_EQ(multiGridHeight(200, 0.7), 150);
}

TEST(ShellLayout, DividerDragClampsAndDropsSmallSteps) {
    EXPECT_DOUBLE_EQ(*dividerRatio(1000, 0.35, 5000), 0.55);
    EXPECT_DOUBLE_EQ(*dividerRatio(1000, 0.35, -5000), 0.1);
    EXPECT_DOUBLE_EQ(*dividerRatio(1000, 0.35, 100), 0.45);
    EXPECT_FALSE(dividerRatio(1000, 0.35, 7).has_value()); // 0.007 is below the step
    EXPECT_TRUE(dividerRatio(1000, 0.35, 8).has_value());
    EXPECT_FALSE(dividerRatio(1000, 0.55, 50).has_value()); // already at the end
    EXPECT_FALSE(dividerRatio(0, 0.35, 50).has_value());
}

TEST(ShellLayout, ToolbarAndProgressWidths) {
    EXPECT_DOUBLE_EQ(row2LeftMaxWidth(2000, 0.35), 700);
    EXPECT_DOUBLE_EQ(row2LeftMaxWidth(600, 0.35), 300);
    EXPECT_DOUBLE_EQ(compactProgressFill(30, 120), 20);
    EXPECT_DOUBLE_EQ(compactProgressFill(30, 0), 0);
    EXPECT_DOUBLE_EQ(loadingFillWidth(0.5), 150);
    EXPECT_DOUBLE_EQ(loadingFillWidth(0), 0);
    EXPECT_DOUBLE_EQ(loadingFillWidth(1), 300);
}

TEST(ShellLayout, FullscreenFilmstripWindow) {
    struct Case { int n, c, first, last; };
    const Case cases[] = {{10, 0, 0, 3}, {10, 9, 6, 9}, {10, 5, 2, 8}, {1, 0, 0, 0}, {3, 1, 0, 2}};
    for (const Case& c : cases) {
        const CellWindow w = filmstripWindow(c.n, c.c);
        EXPECT_EQ(w.first, c.first) << c.n << " " << c.c;
        EXPECT_EQ(w.last, c.last) << c.n << " " << c.c;
    }
    EXPECT_TRUE(filmstripWindow(0, 0).isEmpty());
}

TEST(ShellLayout, DualViewerCentredOnScreen) {
    EXPECT_EQ(dualViewerFrame(QRect(0, 0, 1920, 1080)), QRect(360, 140, 1200, 800));
    EXPECT_EQ(dualViewerFrame(QRect(1920, 0, 2560, 1440)), QRect(1920 + 680, 320, 1200, 800));
}

TEST(ShellLayout, DefaultWindowSize) {
    EXPECT_EQ(defaultWindowSize(QSize(1440, 900)), QSize(1368, 855));
    EXPECT_EQ(defaultWindowSize(std::nullopt), QSize(1368, 855));
}
