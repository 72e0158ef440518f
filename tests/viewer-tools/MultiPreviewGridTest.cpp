#include "support/BackgroundWork.h"
#include "viewer-tools/MultiPreviewGrid.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewNotifications.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

TEST(MultiGridLogic, ColumnsCellsAndDecodeSize) {
    const struct {
        int count;
        double w, h;
        int cols;
        double cellW, cellH;
    } cases[] = {
        {2, 1200, 800, 2, 598.5, 800},    // one column would be 3:1
        {4, 1200, 800, 2, 598.5, 398.5},
        {9, 1200, 800, 3, 398, 264.666666666666667},
        {1, 1800, 800, 1, 1800, 800},      // exactly 2.25 keeps one column
        {3, 300, 900, 1, 300, 298},
    };
    for (const auto& c : cases) {
        const auto g = MultiGridLogic::cellGrid(c.count, c.w, c.h);
        EXPECT_EQ(g.cols, c.cols) << c.count;
        EXPECT_NEAR(g.cellWidth, c.cellW, 1e-9) << c.count;
        EXPECT_NEAR(g.cellHeight, c.cellH, 1e-9) << c.count;
    }
    EXPECT_EQ(MultiGridLogic::decodeSize(300, 200, 2), 1600);
    EXPECT_EQ(MultiGridLogic::decodeSize(1000, 700, 2), 2000);
    EXPECT_EQ(MultiGridLogic::sizeKey("/s/A.JPG", 2000), QStringLiteral("/s/A.JPG.r2000"));
}

class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("d.json")));
        StoreServices services;
        services.defaults = defaults.get();
        store = std::make_unique<PhotoStore>(services);
    }
    QList<PhotoItem> photos(int n, bool files = false) {
        QList<PhotoItem> list;
        for (int i = 0; i < n; ++i) {
            const QString path = dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i, 2, 10, QLatin1Char('0')));
            if (files) {
                Fixtures::JpegSpec spec;
                spec.size = QSize(200, 150);
                EXPECT_TRUE(Fixtures::writeJpeg(path, spec));
            }
            list << PhotoItem{.jpgURL = path};
        }
        return list;
    }
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PhotoStore> store;
};

TEST_F(GridTest, OverflowCountsOnlySelectedPhotosThatResolve) {
    const QList<PhotoItem> list = photos(30);
    store->photos = list;
    store->sortMode = SortMode::nameAsc;
    const auto select = [&](int n, int stale) {
        QSet<QUuid> ids;
        for (int i = 0; i < n; ++i) ids.insert(list[i].id);
        for (int i = 0; i < stale; ++i) ids.insert(QUuid::createUuid());
        store->selectedPhotoIDs = ids;
        return MultiGridLogic::layout(*store, 9);
    };
    auto l = select(9, 0);
    EXPECT_EQ(l.shown.size(), 9);
    EXPECT_FALSE(l.overflow);
    l = select(10, 0);
    EXPECT_EQ(l.shown.size(), 8);
    EXPECT_EQ(l.remaining, 2);
    EXPECT_EQ(l.overflowPhoto->id, list[8].id);  // all visible, by name: the ninth
    l = select(30, 0);
    EXPECT_EQ(l.remaining, 22);
    l = select(9, 5);  // ids that do not resolve are not counted
    EXPECT_FALSE(l.overflow);
    EXPECT_EQ(l.shown.size(), 9);
    EXPECT_EQ(l.shown.first().id, list[0].id);  // list order
    l = select(0, 3);
    EXPECT_EQ(l.cellCount(), 0);
}

// The real grid: cells for the selection, their own decode under a size key, the overflow text,
// a click back to one photo and a reload after the photo is turned.
TEST_F(GridTest, CellsDecodeSelectAndReloadAfterRotation) {
    const QList<PhotoItem> list = photos(11, true);
    store->photos = list;
    QSet<QUuid> ids;
    for (const PhotoItem& p : list) ids.insert(p.id);
    store->selectedPhotoIDs = ids;
    MultiPreviewGrid grid(*store);
    grid.resize(1200, 800);
    grid.show();
    ASSERT_EQ(Shown::inReadingOrder<MultiPreviewCell>(&grid).size(), 8);
    EXPECT_EQ(grid.overflowText(), QStringLiteral("+3장"));
    EXPECT_FALSE(grid.overflowRect().isEmpty());
    MultiPreviewCell* first = Shown::inReadingOrder<MultiPreviewCell>(&grid).first();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->hiResImage().isNull(); }, 5000));
    EXPECT_EQ(first->requestedSize(), 1600);
    // Kept under the cell's size key (in memory, or on disk once memory was trimmed).
    const QString key = MultiGridLogic::sizeKey(first->photo().displayURL(), 1600);
    PreviewImageCache::shared().waitForDiskWork();
    EXPECT_TRUE(PreviewImageCache::shared().memoryContains(key) || PreviewImageCache::shared().diskFileExists(key));

    // Turning the photo's file drops the cell's image and decodes it again.
    QSignalSpy reloaded(first, &MultiPreviewCell::hiResLoaded);
    const QString other = Shown::inReadingOrder<MultiPreviewCell>(&grid)[5]->photo().jpgURL;
    NotificationCenter::defaultCenter().post(QLatin1String(PreviewNotifications::rotationInvalidate), other);
    BackgroundWork::finish();
    EXPECT_EQ(reloaded.size(), 0);  // another photo's file
    NotificationCenter::defaultCenter().post(QLatin1String(PreviewNotifications::rotationInvalidate), first->photo().jpgURL);
    ASSERT_TRUE(reloaded.wait(5000));

    const QUuid clicked = Shown::inReadingOrder<MultiPreviewCell>(&grid)[2]->photo().id;
    QTest::mouseClick(Shown::inReadingOrder<MultiPreviewCell>(&grid)[2], Qt::LeftButton);
    EXPECT_EQ(store->selectedPhotoIDs(), QSet<QUuid>{clicked});
    EXPECT_EQ(store->selectedPhotoID(), clicked);
    // The main window now shows the single preview instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown::inReadingOrder<MultiPreviewCell>(&grid).size() == 1; }, 5000)) << Shown::inReadingOrder<MultiPreviewCell>(&grid).size();
    EXPECT_EQ(Shown::inReadingOrder<MultiPreviewCell>(&grid).first()->photo().id, clicked);
}

}  // namespace
