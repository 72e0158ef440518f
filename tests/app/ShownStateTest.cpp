// What the window shows follows the list it shows: a clip's player leaves with the clip when the
// focus moves to a folder or into an empty folder, and the folder's size text is right again once
// a removal is undone.
#include "ComposedApp.h"
#include "app/FilterControlsBar.h"
#include "app/GridStatusBar.h"
#include "app/ToolbarButtonsView.h"
#include "app/SelectionInfoBadgeView.h"
#include "app/ToolbarRow1Bar.h"
#include "browser/ListSorting.h"
#include "browser/NativeTableListView.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"
#include "support/VideoFixtures.h"
#include "video/VideoPlayerView.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

VideoPlayerView* shownPlayer(ComposedApp& app) {
    for (VideoPlayerView* v : app.window.findChildren<VideoPlayerView*>())
        if (v->isVisible()) return v;
    return nullptr;
}

int rowOfShownState(ComposedApp& app, const QString& path) {
    const QList<PhotoItem> list = app.store().filteredPhotos();
    for (int r = 0; r < list.size(); ++r)
        if (list[r].jpgURL == path) return r;
    return -1;
}

// The size the status bar shows, as on screen.
QString sizeText(ComposedApp& app) {
    QLabel* label = app.window.findChildren<GridStatusBar*>().value(0)->folderSizeLabel();
    return label && label->isVisible() ? label->text() : QString();
}

}  // namespace

TEST(ShownState, AClipsPlayerLeavesWhenTheFocusGoesToAFolderOrIntoAnEmptyOne) {
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("A001.mp4"));
    ASSERT_TRUE(VideoFixtures::write(clip, {}));
    const QString empty = dir.filePath(QStringLiteral("empty"));
    ASSERT_TRUE(QDir().mkpath(empty));
    ComposedApp app(dir.path(), 1, QSize(1440, 900));
    ThumbnailCollectionView* grid = app.grid();
    grid->flushUpdates();
    const auto click = [&](const QString& path, bool twice) {
        const QPoint at = grid->itemViewportRect(rowOfShownState(app, path)).center();
        if (twice) QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        else QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    };

    // Shown, then the folder cell chosen with a click: the player goes.
    click(clip, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownPlayer(app) != nullptr; }, 20000));
    click(empty, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().selectedPhoto() && app.store().selectedPhoto()->isFolder; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownPlayer(app) == nullptr; }, 20000));

    // Shown again, then the empty folder opened: nothing of the clip stays.
    click(clip, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownPlayer(app) != nullptr; }, 20000));
    click(empty, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().folderURL() == empty && !app.store().isLoading(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownPlayer(app) == nullptr; }, 20000));
}

TEST(ShownState, TheSizeTextIsRightAgainAfterARemovalIsUndone) {
    QTemporaryDir dir;
    for (int i = 1; i <= 3; ++i) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(400 * i, 300 * i);
        ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i)), spec));
    }
    UserDefaults::standard().setBool(QStringLiteral("deleteOriginalFile"), false);
    ComposedApp app(dir.path(), 3, QSize(1440, 900));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sizeText(app).isEmpty(); }, 20000));
    const QString before = sizeText(app);

    // The largest photo taken off the list with Delete: the size drops; Ctrl+Z: it is back.
    app.store().selectPhoto(app.store().filteredPhotos().at(rowOfShownState(app, dir.filePath(QStringLiteral("IMG_3.JPG")))).id, false, false);
    app.press(Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == 2; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sizeText(app) != before; }, 20000)) << before.toStdString();
    app.keys->setFocus();
    QTest::keyClick(app.keys, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == 3; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return sizeText(app) == before; }, 20000)) << sizeText(app).toStdString() << " for " << before.toStdString();
    UserDefaults::standard().removeObject(QStringLiteral("deleteOriginalFile"));
}

// What counts the selection counts photos: a folder cell chosen with them, or the parent-folder
// cell the focus rests on in a folder without photos, is none. The "selected only" chip, the
// selection badge and the compare key agree.
TEST(ShownState, TheSelectionsCountsArePhotosNeverFolderCells) {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty"));
    const QString onlyFolders = dir.filePath(QStringLiteral("folders"));
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(QDir().mkpath(onlyFolders + QStringLiteral("/a")) && QDir().mkpath(onlyFolders + QStringLiteral("/b")));
    ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_0001.JPG"))));
    ComposedApp app(dir.path(), 1, QSize(1440, 900));
    ChipButton* chip = app.window.findChild<FilterControlsBar*>()->selectedOnlyButton();
    ASSERT_NE(chip, nullptr);
    ThumbnailCollectionView* grid = app.grid();
    grid->flushUpdates();
    const auto click = [&](const QString& path, Qt::KeyboardModifiers mods) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, grid->itemViewportRect(rowOfShownState(app, path)).center());
    };
    click(dir.filePath(QStringLiteral("IMG_0001.JPG")), Qt::NoModifier);
    click(empty, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().selectionCount() == 2; }, 5000));
    EXPECT_EQ(chip->label(), QStringLiteral("1"));
    EXPECT_EQ(chip->toolTip(), QStringLiteral("선택한 1장만 표시"));
    EXPECT_FALSE(app.window.findChild<ToolbarRow1Bar*>()->selectionInfoBadge()->isVisible());
    app.keys->setFocus();
    QTest::keyClick(app.keys, Qt::Key_C);  // compare: one photo is no comparison
    EXPECT_FALSE(app.store().showCompare());

    for (const QString& folder : {empty, onlyFolders}) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(app.open(folder, 0));
        EXPECT_EQ(chip->label(), QStringLiteral("0"));
        EXPECT_EQ(chip->toolTip(), QStringLiteral("선택된 사진 없음"));
        QTest::mouseClick(chip, Qt::LeftButton);
        EXPECT_FALSE(app.store().showOnlySelected());
    }
}

// One file reads one size wherever the window shows it: the sidebar, the list and the status
// bar count in the same unit (1024 bytes to the kilobyte, as the list and the copy panels do); the
// sidebar says it in megabytes.
TEST(ShownState, OneFileReadsOneSizeInTheSidebarTheListAndTheStatusBar) {
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("IMG_0001.JPG"));
    ASSERT_TRUE(Fixtures::writeJpeg(photo));
    {
        // 951,000 bytes: 929 KB, where 1000-byte units would say 951 KB.
        QFile file(photo);
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_TRUE(file.write(QByteArray(951'000 - file.size(), '\0')) > 0);
    }
    ASSERT_EQ(QFileInfo(photo).size(), 951'000);
    ComposedApp app(dir.path(), 1, QSize(1440, 900));
    ASSERT_TRUE(app.openSidebar());
    app.clickThumbnail(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.sidebarValue(QStringLiteral("크기")) == QStringLiteral("0.9 MB"); }, 20000))
        << app.sidebarValue(QStringLiteral("크기")).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sizeText(app) == QStringLiteral("929 KB"); }, 20000)) << sizeText(app).toStdString();

    QTest::mouseClick(app.window.browsing()->split()->statusBar()->listModeButton(), Qt::LeftButton);
    NativeTableListView* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = app.window.findChild<NativeTableListView*>()) && list->isVisible(); }, 10000));
    list->refreshIfNeeded();
    QString listed;
    const std::optional<int> row = list->listModel().rowOf(app.shown(0).id);
    ASSERT_TRUE(row.has_value());
    for (int c = 0; c < list->listModel().columnCount(); ++c)
        if (ListSorting::allColumns().at(c).id == QLatin1String("size"))
            listed = list->listModel().data(list->listModel().index(*row, c)).toString();
    EXPECT_EQ(listed, QStringLiteral("929 KB"));
}
