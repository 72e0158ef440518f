#include "GridFixture.h"

#include "grid/FolderPreviewCache.h"
#include "grid/GridActions.h"
#include "grid/ThumbnailCollectionItemView.h"
#include "support/Fixtures.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QDir>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

// The grid painted with real thumbnails of real JPEG files (EXIF thumbnails), with badges,
// stars and the selection. KORVANEL_GRID_SHOT=<file.png> keeps the picture for a look.
TEST(GridScreenshot, PaintsCachedThumbnailsIntoTheirCells) {
    GridFixture fx;
    PhotoStore& store = fx.makeStore();
    const QString folder = fx.dir.filePath(QStringLiteral("shoot"));
    QList<PhotoItem> list;
    for (int i = 0; i < 12; ++i) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(640, 480);
        spec.content = Fixtures::Content::gradient;
        spec.color = QColor::fromHsv((i * 30) % 360, 180, 220);
        spec.meta.thumbnail = QSize(160, 120);
        const QString path = folder + QStringLiteral("/IMG_%1.JPG").arg(1000 + i);
        ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
        PhotoItem p;
        p.jpgURL = path;
        p.rating = i % 6;
        p.isSpacePicked = i == 3;
        p.isGSelected = i == 4;
        p.colorLabel = i == 5 ? ColorLabel::red : ColorLabel::none;
        if (i == 2) p.rawURL = folder + QStringLiteral("/IMG_1002.CR2");
        list << p;
        // The thumbnail as the pipeline makes it, put where the grid looks first.
        const QImage thumb = ThumbnailLoader::extractThumbnail(path, 140);
        ASSERT_FALSE(thumb.isNull()) << path.toStdString();
        fx.memory->setForTesting(path, thumb);
    }
    store.folderURL = folder;
    store.photos = list;
    store.thumbnailSize = 160;
    const QList<PhotoItem> shown = store.filteredPhotos();
    store.selectedPhotoIDs = QSet<QUuid>{shown[1].id, shown[6].id};
    store.selectedPhotoID = shown[6].id;

    auto& grid = fx.makeGrid(16 + 4 * 192, 520);
    grid.setStyleSheet(QStringLiteral("background: #1e1e1e;"));
    fx.drain();
    const QPixmap shot = grid.grab();
    const QImage image = shot.toImage();
    // The centre of every cell's picture shows the photo's colour, not the grey placeholder.
    const auto vis = grid.visibleItems();
    ASSERT_TRUE(vis);
    for (int row = vis->first; row <= std::min(vis->second, 7); ++row) {
        const QRect cell = grid.itemViewportRect(row);
        const QColor c = image.pixelColor(grid.viewport()->mapTo(&grid, QPoint(cell.center().x(), cell.top() + 50)));
        EXPECT_GT(c.saturation(), 60) << "row " << row;
    }
    if (const QByteArray out = qgetenv("KORVANEL_GRID_SHOT"); !out.isEmpty()) shot.save(QString::fromLocal8Bit(out));
}

// The alternative look: folder cells with previews and their lines, the client chip and border,
// and the develop badge. KORVANEL_GRID_SHOT_LAZY=<file.png> keeps the picture.
TEST(GridScreenshot, AlternativeLookPaintsFolderPreviewsAndMarks) {
    GridFixture fx;
    PhotoStore& store = fx.makeStore();
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), true);
    GridActions::shared() = GridActions{};
    const QString folder = fx.dir.filePath(QStringLiteral("shoot"));
    QList<PhotoItem> list;
    for (const char* name : {"album", "empty", "nested"}) {
        PhotoItem f;
        f.jpgURL = folder + QLatin1Char('/') + QLatin1String(name);
        f.isFolder = true;
        ASSERT_TRUE(QDir().mkpath(f.jpgURL));
        list << f;
    }
    for (int i = 0; i < 4; ++i) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(120, 90);
        spec.content = Fixtures::Content::solid;
        spec.color = QColor(220, 40, 40);
        ASSERT_TRUE(Fixtures::writeJpeg(folder + QStringLiteral("/album/A%1.JPG").arg(i), spec));
    }
    ASSERT_TRUE(QDir().mkpath(folder + "/nested/x"));
    ASSERT_TRUE(QDir().mkpath(folder + "/nested/y"));
    for (int i = 0; i < 3; ++i) {
        PhotoItem p;
        p.jpgURL = folder + QStringLiteral("/IMG_%1.JPG").arg(i);
        list << p;
    }
    list[3].clientSelected = true;
    list[3].clientName = QStringLiteral("민지");
    list[3].clientPenDrawingsJSON = QStringLiteral("[]");
    list[4].aiCategory = QStringLiteral("웨딩");
    list[4].aiScore = 82;
    list[5].sceneTag = QStringLiteral("풍경");
    list[5].colorLabel = ColorLabel::green;
    list[5].rating = 5;
    const QString developed = list[4].jpgURL;
    GridActions::shared().hasDevelopAdjustments = [developed](const QString& path) { return path == developed; };
    store.folderURL = folder;
    store.photos = list;
    store.thumbnailSize = 160;

    QSignalSpy ready(&FolderPreviewCache::shared(), &FolderPreviewCache::entryReady);
    auto& grid = fx.makeGrid(16 + 4 * 192, 520);
    grid.setStyleSheet(QStringLiteral("background: #1e1e1e;"));
    grid.viewport()->repaint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() >= 3; }, 5000));
    fx.drain();
    const QImage image = grid.grab().toImage();
    auto at = [&](const QPoint& viewportPoint) { return image.pixelColor(grid.viewport()->mapTo(&grid, viewportPoint)); };

    const auto rowOf = [&](const QString& path) {
        for (int r = 0; r < grid.gridModel().rowCount(); ++r)
            if (grid.gridModel().photoAt(r)->jpgURL == path) return r;
        return -1;
    };
    const auto parts = [&](int row) {
        const QRect cell = grid.itemViewportRect(row);
        return ThumbnailCollectionViewItem::layoutParts(cell.width(), cell.height(), 160).picture.translated(cell.topLeft());
    };
    // The album's mosaic shows its red photos a little below the picture's middle.
    const QRectF album = parts(rowOf(folder + "/album"));
    const QColor mosaic = at(QPoint(int(album.center().x()) - 10, int(album.center().y() + 0.12 * 0.85 * album.width()) - 5));
    EXPECT_GT(mosaic.red(), 150);
    EXPECT_LT(mosaic.green(), 100);
    // The develop badge: amber at the bottom centre of that photo's picture.
    const QRectF dev = parts(rowOf(developed));
    const QColor amber = at(QPoint(int(dev.center().x()) + 8, int(dev.bottom()) - 11));
    EXPECT_GT(amber.red(), 200);
    EXPECT_GT(amber.green(), 150);
    EXPECT_LT(amber.blue(), 80);
    // No badge on the photo without adjustments.
    const QRectF plain = parts(rowOf(list[5].jpgURL));
    EXPECT_LT(at(QPoint(int(plain.center().x()) + 8, int(plain.bottom()) - 11)).green(), 150);

    if (const QByteArray out = qgetenv("KORVANEL_GRID_SHOT_LAZY"); !out.isEmpty()) image.save(QString::fromLocal8Bit(out));
    GridActions::shared() = GridActions{};
}
