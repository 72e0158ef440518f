// Thumbnails in the composed application's grid as a photographer sees them: fresh after a
// photo was replaced, sharp in large cells, without the camera's letterbox bars.
#include "ComposedApp.h"
#include "browser/FilmstripView.h"
#include "grid/ThumbnailCollectionItemView.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "support/Fixtures.h"
#include "thumbnails/AsyncThumbnailView.h"
#include "thumbnails/BrokenFiles.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

bool writePhotoThumbnail(const QString& path, QColor color, QSize size) {
    Fixtures::JpegSpec spec;
    spec.size = size;
    spec.content = Fixtures::Content::solid;
    spec.color = color;
    QFile::remove(path);
    return Fixtures::writeJpeg(path, spec);
}

QColor centreOf(const QImage& image) { return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2); }

bool isBlueThumbnail(const QColor& c) { return c.isValid() && c.blue() > 150 && c.red() < 100; }
bool isGreen(const QColor& c) { return c.isValid() && c.green() > 150 && c.red() < 100 && c.blue() < 100; }

}  // namespace

// A photo replaced under the same name gets a new thumbnail when its folder is opened again, in
// this run (memory) and in a later one (disk).
TEST(ThumbnailRoad, AReplacedPhotoShowsItsNewPicture) {
    QTemporaryDir shoot, other;
    const QString photo = shoot.filePath(QStringLiteral("IMG_0001.JPG"));
    ASSERT_TRUE(writePhotoThumbnail(photo, Qt::red, QSize(300, 200)));
    ASSERT_TRUE(writePhotoThumbnail(other.filePath(QStringLiteral("IMG_0100.JPG")), Qt::gray, QSize(300, 200)));
    ComposedApp app(shoot.path(), 1);
    const auto& cached = app.parts.actions().cachedThumbnail;
    ASSERT_TRUE(QTest::qWaitFor([&] { return centreOf(cached(photo)).red() > 150; }, 10000));

    auto reopen = [&] {
        ASSERT_TRUE(app.window.handleDrop({QUrl::fromLocalFile(other.path())}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().folderURL() == other.path() && !app.store().isLoading(); }, 10000));
        ASSERT_TRUE(app.window.handleDrop({QUrl::fromLocalFile(shoot.path())}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().folderURL() == shoot.path() && !app.store().isLoading(); }, 10000));
    };
    ASSERT_TRUE(writePhotoThumbnail(photo, Qt::blue, QSize(320, 200)));
    reopen();
    EXPECT_TRUE(QTest::qWaitFor([&] { return isBlueThumbnail(centreOf(cached(photo))); }, 10000)) << centreOf(cached(photo)).name().toStdString();

    // A later run: nothing in memory, the disk cache asked by path.
    ThumbnailCache::shared().removeAll();
    ASSERT_TRUE(writePhotoThumbnail(photo, Qt::green, QSize(330, 200)));
    reopen();
    EXPECT_TRUE(QTest::qWaitFor([&] { return isGreen(centreOf(cached(photo))); }, 10000)) << centreOf(cached(photo)).name().toStdString();
}

// A 3:2 photo with the camera's 160 x 120 EXIF thumbnail: the grid's thumbnail has the photo's
// shape, and large cells get one decoded from the photo at their size.
TEST(ThumbnailRoad, LargeCellsGetASharperThumbnailOfThePhotosShape) {
    QTemporaryDir shoot;
    Fixtures::JpegSpec spec;
    spec.size = QSize(3000, 2000);
    spec.meta.thumbnail = QSize(160, 120);
    const QString photo = shoot.filePath(QStringLiteral("IMG_0001.JPG"));
    ASSERT_TRUE(Fixtures::writeJpeg(photo, spec));
    ComposedApp app(QString(), 0);
    app.store().thumbnailSize = 80;
    ASSERT_TRUE(app.window.handleDrop({QUrl::fromLocalFile(shoot.path())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().photoCount() == 1 && !app.store().isLoading(); }, 10000));
    const auto& cached = app.parts.actions().cachedThumbnail;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cached(photo).isNull(); }, 10000));
    QImage thumb = cached(photo);
    EXPECT_NEAR(double(thumb.width()) / thumb.height(), 1.5, 0.03) << thumb.width() << "x" << thumb.height();

    app.store().thumbnailSize = 250;
    app.grid()->flushUpdates();
    app.grid()->viewport()->repaint();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        app.grid()->viewport()->repaint();
        return std::max(cached(photo).width(), cached(photo).height()) >= 250;
    }, 10000)) << cached(photo).width();
    thumb = cached(photo);
    EXPECT_NEAR(double(thumb.width()) / thumb.height(), 1.5, 0.03);
}

// In the filmstrip layout every cell's box is a thumbnail view that loads its own file: each box
// on show fills with its photo's picture, also where the grid had never drawn it.
TEST(ThumbnailRoad, FilmstripBoxesLoadTheirOwnThumbnails) {
    QTemporaryDir dir;
    for (int i = 1; i <= 12; ++i)
        ASSERT_TRUE(writePhotoThumbnail(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(100 + i)), i % 2 ? Qt::blue : Qt::green,
                               QSize(300, 200)));
    ComposedApp app(dir.path(), 12);
    app.store().setLayoutMode(LayoutMode::filmstrip);
    // The layout is remembered: the next window of this process opens in the grid again.
    const auto remembered = qScopeGuard(
        [] { UserDefaults::standard().removeObject(QString::fromLatin1(PhotoStore::layoutModeKey)); });
    FilmstripView* strip = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (strip = app.window.findChild<FilmstripView*>()) && strip->isVisible(); }, 5000));
    strip->flushUpdates();
    strip->repaint();
    auto boxes = [&] {
        QList<AsyncThumbnailView*> out;
        for (AsyncThumbnailView* v : strip->findChildren<AsyncThumbnailView*>())
            if (v->isVisible()) out << v;
        return out;
    };
    ASSERT_GE(boxes().size(), 8);
    QSet<QString> files;
    for (AsyncThumbnailView* v : boxes()) files << v->url();
    EXPECT_TRUE(files.contains(app.shown(0).jpgURL));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (AsyncThumbnailView* v : boxes())
            if (v->image().isNull()) return false;
        return true;
    }, 10000));
    for (AsyncThumbnailView* v : boxes()) {
        const QColor c = centreOf(v->grab().toImage());
        EXPECT_TRUE(isBlueThumbnail(c) || isGreen(c)) << v->url().toStdString() << " " << c.name().toStdString();
    }
}

// A colour label set with its key shows on the photo's grid cell, as a dot of the label's colour
// at the top left of the picture, in either grid look; unlabelled cells show none.
TEST(ThumbnailRoad, AColourLabelSetWithItsKeyShowsOnTheGridCell) {
    for (const bool lazyLook : {false, true}) {
        QTemporaryDir dir;  // a fresh shoot: the label is kept with the files
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(writePhotoThumbnail(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(100 + i)), Qt::gray, QSize(400, 300)));
        UserDefaults::standard().setBool(QStringLiteral("useLazyVGrid"), lazyLook);
        ComposedApp app(dir.path(), 3);
        app.store().selectPhoto(app.shown(1).id, false, false);
        app.press(Qt::Key_6);
        ASSERT_EQ(app.shown(1).colorLabel, ColorLabel::red);
        ThumbnailCollectionView* grid = app.grid();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app.parts.actions().cachedThumbnail(app.shown(2).jpgURL).isNull(); }, 10000));
        grid->flushUpdates();
        const QImage shot = grid->viewport()->grab().toImage();
        const double k = double(shot.width()) / grid->viewport()->width();
        // Pixels of the label's red in the top-left quarter of a cell's picture.
        auto reds = [&](int i) {
            const QRect cell = grid->itemViewportRect(app.rowOfShown(i));
            const QRectF picture = ThumbnailCollectionViewItem::layoutParts(cell.width(), cell.height(),
                                                                            app.store().thumbnailSize(), lazyLook)
                                       .picture.translated(cell.topLeft());
            int n = 0;
            for (int y = int(picture.top() * k); y < int(picture.center().y() * k); ++y)
                for (int x = int(picture.left() * k); x < int(picture.center().x() * k); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    if (c.red() > 220 && c.green() < 110 && c.blue() < 100) ++n;
                }
            return n;
        };
        EXPECT_GT(reds(1), 40) << "lazy look " << lazyLook;
        EXPECT_EQ(reds(0), 0) << "lazy look " << lazyLook;
        EXPECT_EQ(reds(2), 0) << "lazy look " << lazyLook;
    }
    UserDefaults::standard().removeObject(QStringLiteral("useLazyVGrid"));
}

// Photos changed on disk while their folder is open (one written over, one replaced by a rename
// onto its name) show their new picture without reopening: the thumbnail, the preview on screen,
// its full resolution and the EXIF read from the file.
TEST(ThumbnailRoad, APhotoChangedOnDiskShowsItsNewPictureEverywhere) {
    QTemporaryDir shoot, elsewhere;
    const QString written = shoot.filePath(QStringLiteral("IMG_0001.JPG"));
    const QString renamed = shoot.filePath(QStringLiteral("IMG_0002.JPG"));
    ASSERT_TRUE(writePhotoThumbnail(written, Qt::red, QSize(3000, 2000)));
    ASSERT_TRUE(writePhotoThumbnail(renamed, Qt::red, QSize(3000, 2000)));
    ComposedApp app(shoot.path(), 2);
    const auto& cached = app.parts.actions().cachedThumbnail;
    for (const QString& p : {written, renamed})
        ASSERT_TRUE(QTest::qWaitFor([&] { return centreOf(cached(p)).red() > 150; }, 10000));
    app.clickThumbnail(0);
    PhotoPreviewView* preview = app.preview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return centreOf(preview->displayedImage()).red() > 150; }, 10000));
    preview->setZoomPreset(ZoomPreset::p100);  // the full resolution is decoded and kept
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->currentStage() == PreviewStage::full; }, 10000));
    preview->setZoomPreset(ZoomPreset::fit);

    // Another program writes over the first, and saves the second through a rename.
    Fixtures::JpegSpec spec;
    spec.size = QSize(3000, 2000);
    spec.content = Fixtures::Content::solid;
    spec.color = Qt::blue;
    spec.meta.model = QStringLiteral("K2");
    const QByteArray blue = [&] {
        const QString staged = elsewhere.filePath(QStringLiteral("staged.jpg"));
        EXPECT_TRUE(Fixtures::writeJpeg(staged, spec));
        return Fixtures::readBytes(staged);
    }();
    {
        QFile f(written);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(blue), blue.size());
    }
    const QString temp = shoot.filePath(QStringLiteral(".IMG_0002.JPG.tmp"));
    ASSERT_TRUE(Fixtures::writeText(temp, blue));
    ASSERT_EQ(::rename(QFile::encodeName(temp).constData(), QFile::encodeName(renamed).constData()), 0);

    for (const QString& p : {written, renamed})
        EXPECT_TRUE(QTest::qWaitFor([&] { return isBlueThumbnail(centreOf(cached(p))); }, 20000)) << p.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return isBlueThumbnail(centreOf(preview->displayedImage())); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const PhotoItem& p = app.shown(0);
        return p.exifData && p.exifData->cameraModel == QStringLiteral("K2");
    }, 20000));
    // At 100 % the new file, not the kept full resolution of the old one.
    preview->setZoomPreset(ZoomPreset::p100);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return preview->currentStage() == PreviewStage::full && isBlueThumbnail(centreOf(preview->displayedImage()));
    }, 20000)) << centreOf(preview->displayedImage()).name().toStdString();
    // The grid's cell draws it.
    ThumbnailCollectionView* grid = app.grid();
    grid->flushUpdates();
    const QImage shot = grid->viewport()->grab().toImage();
    const QPoint cell = grid->itemViewportRect(app.rowOfShown(1)).center() * shot.devicePixelRatio();
    EXPECT_TRUE(isBlueThumbnail(shot.pixelColor(cell))) << shot.pixelColor(cell).name().toStdString();
}

// Another program deletes a photo while its folder is open and later puts a new one under its name
// (a second export, a copy from the card): the new photo shows its own picture and camera, in the
// grid and the preview, not what was kept of the deleted one. Also when both happen in one check.
TEST(ThumbnailRoad, APhotoCopiedOntoADeletedPhotosNameShowsItsOwnPicture) {
    for (const bool oneCheck : {false, true}) {
        SCOPED_TRACE(oneCheck ? "deleted and copied in one check" : "deleted, listed without it, then copied");
        ManualClock clock;
        ScopedClock scoped(clock);
        QTemporaryDir shoot, elsewhere;
        const QString photo = shoot.filePath(QStringLiteral("IMG_0001.JPG"));
        ASSERT_TRUE(writePhotoThumbnail(photo, Qt::red, QSize(1200, 800)));
        ASSERT_TRUE(writePhotoThumbnail(shoot.filePath(QStringLiteral("IMG_0002.JPG")), Qt::red, QSize(1200, 800)));
        ComposedApp app(shoot.path(), 2);
        const auto& cached = app.parts.actions().cachedThumbnail;
        ASSERT_TRUE(QTest::qWaitFor([&] { return centreOf(cached(photo)).red() > 150; }, 10000));
        app.clickThumbnail(0);
        PhotoPreviewView* preview = app.preview();
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return centreOf(preview->displayedImage()).red() > 150; }, 10000));
        app.clickThumbnail(1);
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().selectedPhotoID.get() == app.shown(1).id; }, 10000));

        ASSERT_TRUE(QFile::remove(photo));
        // What a failed check saw: a centre colour, or that nothing was there.
        const auto seen = [](const QImage& image) {
            return image.isNull() ? std::string("no picture") : centreOf(image).name().toStdString();
        };
        auto check = [&](auto done) {
            return QTest::qWaitFor([&] {
                clock.advanceForTesting(0.25);
                return done();
            }, 20000);
        };
        if (!oneCheck) {
            ASSERT_TRUE(check([&] { return app.store().photoCount() == 1; }));
        }
        Fixtures::JpegSpec spec;
        spec.size = QSize(1200, 800);
        spec.content = Fixtures::Content::solid;
        spec.color = Qt::blue;
        spec.meta.model = QStringLiteral("K2");
        const QString staged = elsewhere.filePath(QStringLiteral("staged.jpg"));
        ASSERT_TRUE(Fixtures::writeJpeg(staged, spec));
        ASSERT_TRUE(QFile::copy(staged, photo));

        ASSERT_TRUE(check([&] {
            const QList<PhotoItem> photos = app.store().photos;
            return app.store().photoCount() == 2 && std::any_of(photos.begin(), photos.end(), [&](const PhotoItem& p) {
                       return p.jpgURL == photo && p.exifData && p.exifData->cameraModel == QStringLiteral("K2");
                   });
        })) << "the new photo's camera " << [&] {
            std::string out;
            for (const PhotoItem& p : app.store().photos.get())
                out += p.jpgURL.toStdString() + (p.exifData ? " model=" + p.exifData->cameraModel.value_or(QString()).toStdString() : " no exif") + "; ";
            return out;
        }();
        EXPECT_TRUE(check([&] { return isBlueThumbnail(centreOf(cached(photo))); })) << seen(cached(photo));
        int shownAt = -1;
        for (int i = 0; i < 2; ++i)
            if (app.shown(i).jpgURL == photo) shownAt = i;
        ASSERT_GE(shownAt, 0);
        ThumbnailCollectionView* grid = app.grid();
        EXPECT_TRUE(check([&] {
            grid->flushUpdates();
            const QImage shot = grid->viewport()->grab().toImage();
            return isBlueThumbnail(shot.pixelColor(grid->itemViewportRect(app.rowOfShown(shownAt)).center() * shot.devicePixelRatio()));
        })) << "the grid's cell";
        app.clickThumbnail(shownAt);
        EXPECT_TRUE(check([&] { return isBlueThumbnail(centreOf(preview->displayedImage())); }))
            << seen(preview->displayedImage());

        // Replaced again while it is the photo on screen, with the sidebar open.
        ASSERT_TRUE(app.openSidebar());
        const auto camera = [&] { return app.sidebarValue(QStringLiteral("카메라")); };
        ASSERT_TRUE(check([&] { return camera() == QStringLiteral("K2"); })) << camera().toStdString();
        spec.color = Qt::green;
        spec.meta.model = QStringLiteral("K3");
        ASSERT_TRUE(Fixtures::writeJpeg(elsewhere.filePath(QStringLiteral("third.jpg")), spec));
        ASSERT_TRUE(QFile::remove(photo));
        ASSERT_TRUE(QFile::copy(elsewhere.filePath(QStringLiteral("third.jpg")), photo));
        EXPECT_TRUE(check([&] { return camera() == QStringLiteral("K3"); })) << camera().toStdString();
    }
}

// Photos of extreme shapes, a few pixels across and a thousand or more long, JPEG and PNG: each
// grid cell shows its photo as a line of its colour, across the middle of the picture box the
// long way, as thin as the shape asks and at least a pixel, not an empty cell or a broken file;
// in a later run too, from the disk cache.
TEST(ThumbnailRoad, APhotoOfAnExtremeShapeShowsAsALineInItsCell) {
    struct Case {
        const char* name;
        QSize size;
    };
    const Case cases[] = {
        {"A_TALL.JPG", QSize(8, 1201)},
        {"B_WIDE.JPG", QSize(4000, 3)},
        {"C_TALL.PNG", QSize(3, 1201)},
        {"D_WIDE.PNG", QSize(4000, 3)},
    };
    QTemporaryDir shoot, other;
    ASSERT_TRUE(writePhotoThumbnail(other.filePath(QStringLiteral("IMG_0100.JPG")), Qt::gray, QSize(300, 200)));
    for (const Case& c : cases) {
        const QString path = shoot.filePath(QString::fromLatin1(c.name));
        const QImage red = Fixtures::makeImage(c.size, Fixtures::Content::solid, Qt::red);
        if (path.endsWith(QLatin1String(".PNG")))
            ASSERT_TRUE(red.save(path, "PNG")) << c.name;
        else
            ASSERT_TRUE(writePhotoThumbnail(path, Qt::red, c.size)) << c.name;
    }
    ComposedApp app(shoot.path(), 4);
    ThumbnailCollectionView* grid = app.grid();
    ASSERT_NE(grid, nullptr);
    const bool lazyLook = app.store().defaults().boolValue(QStringLiteral("useLazyVGrid"));
    // The rows and columns of the cell's picture box that hold the photo's red, as drawn.
    struct Drawn {
        QRect box;
        QSet<int> rows, columns;
    };
    auto drawn = [&](int i) {
        grid->flushUpdates();
        const QImage shot = grid->viewport()->grab().toImage();
        const double k = shot.devicePixelRatio();
        const QRect cell = grid->itemViewportRect(app.rowOfShown(i));
        const QRectF picture = ThumbnailCollectionViewItem::layoutParts(cell.width(), cell.height(),
                                                                        app.store().thumbnailSize(), lazyLook)
                                   .picture.translated(cell.topLeft());
        Drawn out;
        out.box = QRectF(picture.topLeft() * k, picture.size() * k).toRect();
        for (int y = out.box.top(); y <= out.box.bottom(); ++y)
            for (int x = out.box.left(); x <= out.box.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90) {
                    out.rows.insert(y);
                    out.columns.insert(x);
                }
            }
        return out;
    };
    auto middle = [](const QSet<int>& s) { return s.isEmpty() ? 0.0 : (*std::min_element(s.begin(), s.end()) + *std::max_element(s.begin(), s.end())) / 2.0; };
    auto showsLines = [&] {
        for (int i = 0; i < 4; ++i) {
            const QString path = app.shown(i).jpgURL;
            const QString name = QFileInfo(path).fileName();
            SCOPED_TRACE(name.toStdString());
            const bool wide = name.contains(QLatin1String("WIDE"));
            // The long way: most of the box; across: a line of a pixel or two, in the middle.
            auto isLine = [&](const Drawn& d) {
                const QSet<int>& along = wide ? d.columns : d.rows;
                const QSet<int>& across = wide ? d.rows : d.columns;
                const int length = wide ? d.box.width() : d.box.height();
                const double centre = wide ? d.box.center().y() : d.box.center().x();
                return along.size() >= length * 8 / 10 && !across.isEmpty() && across.size() <= 3 &&
                       std::abs(middle(across) - centre) <= 2;
            };
            Drawn last;
            EXPECT_TRUE(QTest::qWaitFor([&] { return isLine(last = drawn(i)); }, 20000))
                << "box " << last.box.width() << "x" << last.box.height() << ", red in " << last.rows.size() << " rows and "
                << last.columns.size() << " columns";
            EXPECT_FALSE(BrokenFiles::shared().knownReason(path).has_value());
        }
    };
    showsLines();

    // A later run: nothing in memory, the folder opened again.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int i = 0; i < 4; ++i)
            if (!DiskThumbnailCache::shared().hasCurrentThumb(app.shown(i).jpgURL)) return false;
        return true;
    }, 20000));
    ASSERT_TRUE(app.window.handleDrop({QUrl::fromLocalFile(other.path())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().folderURL() == other.path() && !app.store().isLoading(); }, 10000));
    ThumbnailCache::shared().removeAll();
    ASSERT_TRUE(app.open(shoot.path(), 4));
    showsLines();
}
