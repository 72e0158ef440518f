// The main window over a real folder: generated JPEGs opened through the folder loading, then
// keys and filter clicks.
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "app/BrowsingView.h"
#include "app/FilterControlsBar.h"
#include "app/FullscreenView.h"
#include "app/GridStatusBar.h"
#include "app/MainWindow.h"
#include "app/ToolbarButtonsView.h"
#include "app/ToolbarRow2Bar.h"
#include "input/KeyCaptureView.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

TEST(OpenFolder, DropAGeneratedFolderThenFilterAndGoFullscreen) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 6;
    spec.jpeg.size = QSize(64, 48);
    const Fixtures::FolderContents files = Fixtures::makeFolder(dir.path(), spec);
    ASSERT_EQ(files.jpgs.size(), 6);

    AppWindow shell;
    AppComposition& parts = *shell.parts;
    PhotoStore& store = parts.store();
    // The idle-time cache sweeper is told about the folder and asks the window's published flags.
    EXPECT_TRUE(parts.actions().background.prepareSweeperForFolder);
    EXPECT_TRUE(parts.actions().background.installSweeperProviders);
    MainWindow& window = *shell.window;
    window.resize(1440, 900);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(ShellTest::currentScreen(window), window.startupScreen());

    EXPECT_TRUE(window.handleDrop({QUrl::fromLocalFile(dir.path())}));
    QTRY_COMPARE_WITH_TIMEOUT(store.photoCount(), 6, 10000);
    QTRY_VERIFY(!store.isLoading());
    EXPECT_EQ(ShellTest::currentScreen(window), window.browsing());
    GridStatusBar* status = window.browsing()->split()->statusBar();
    EXPECT_EQ(status->totalLabel()->text(), QStringLiteral("전체: 6장"));

    // Search narrows the list after the typing pause; the match count follows.
    FilterControlsBar* filters = window.browsing()->row2()->filterControls();
    QTest::keyClicks(filters->searchEdit(), QStringLiteral("0003"));
    QTRY_COMPARE_WITH_TIMEOUT(filters->searchCountLabel()->text(), QStringLiteral("1"), 5000);
    QTest::mouseClick(filters->searchClearButton(), Qt::LeftButton);
    EXPECT_TRUE(store.searchText().isEmpty());

    // A star filter on an unrated folder leaves nothing to show; the store lifts it again.
    QTest::mouseClick(filters->starButton(5), Qt::LeftButton);
    QTRY_VERIFY(store.ratingFilters->isEmpty());

    // Focus a photo and go fullscreen with the keyboard, then back with Esc.
    const QList<QUuid> ids = ShellTest::photoIDs(store);
    ASSERT_EQ(ids.size(), 6);
    store.selectPhoto(ids[2], false, false);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(ShellTest::currentScreen(window), window.fullscreen());
    EXPECT_EQ(window.fullscreen()->counterText(), QStringLiteral("3 / 6"));
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(ShellTest::currentScreen(window), window.browsing());
}

// An empty folder opened from its parent's list: the parent's cell that holds the focus is no
// photo, so the counts say none is selected and the size reads "0장".
TEST(OpenFolder, AnEmptyFolderCountsNoPhotos) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 2;
    Fixtures::makeFolder(dir.path(), spec);
    const QString empty = dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));

    AppWindow shell;
    PhotoStore& store = shell.parts->store();
    MainWindow& window = *shell.window;
    window.resize(1440, 900);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.handleDrop({QUrl::fromLocalFile(empty)}));
    QTRY_COMPARE_WITH_TIMEOUT(store.folderURL.get(), std::optional<QString>(empty), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!store.isLoading(), 10000);
    GridStatusBar* status = window.browsing()->split()->statusBar();
    QTRY_COMPARE(status->totalLabel()->text(), QStringLiteral("전체: 0장"));
    // Whatever holds the focus (the parent's cell), it is not counted as a photo.
    EXPECT_FALSE(status->selectedLabel()->isVisible()) << status->selectedLabel()->text().toStdString();
    // A list of the parent's cell alone holds no photo: its size reads "0장".
    QTRY_VERIFY(status->folderSizeLabel()->isVisible());
    EXPECT_EQ(status->folderSizeLabel()->text(), QStringLiteral("0장"));
}
