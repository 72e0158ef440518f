#include "GridFixture.h"

#include "support/Fixtures.h"
#include "thumbnails/ThumbnailLoader.h"

#include <QDir>
#include <QPixmap>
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
        fx.memory->set(path, thumb);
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
