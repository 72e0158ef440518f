// Pictures of the composed application on a generated shoot, written into the build folder so its
// look can be checked by eye, and checked here for what must be on them: painted thumbnails, a
// photo in the preview, the fullscreen boxes.
#include "ComposedApp.h"
#include "ShellTestSupport.h"
#include "app/BrowsingView.h"
#include "app/FullscreenView.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using ShellTest::shotDir;

QImage saveScreenshot(QWidget& w, const QString& name) {
    Settled::onScreen(&w);
    const QImage image = w.grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(shotDir() + QLatin1Char('/') + name));
    return image;
}

// A shoot with names as cameras and photographers make them, Hangul and underscores included.
void writeShootScreenshot(const QString& dir) {
    const QStringList names{QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0002.JPG"),
                            QStringLiteral("웨딩_본식_0003.JPG"), QStringLiteral("IMG_0004.JPG"),
                            QStringLiteral("스냅_A_0005.JPG"), QStringLiteral("IMG_0006.JPG"),
                            QStringLiteral("IMG_0007.JPG"), QStringLiteral("IMG_0008.JPG")};
    for (int i = 0; i < names.size(); ++i) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(1500, 1000);
        spec.color = QColor::fromHsv((i * 45) % 360, 150, 200);
        spec.meta.make = QStringLiteral("Korvanel");
        spec.meta.model = QStringLiteral("K1");
        spec.meta.exposureTime = 1.0 / 250;
        spec.meta.fNumber = 2.8;
        spec.meta.iso = 400;
        EXPECT_TRUE(Fixtures::writeJpeg(dir + QLatin1Char('/') + names[i], spec));
    }
    EXPECT_TRUE(Fixtures::writeText(dir + QStringLiteral("/IMG_0009.JPG"), QByteArray()));
    // A minute apart in the order written, so the newest-first order does not hang on the clock.
    const QDateTime base = QDateTime::currentDateTime().addSecs(-3600);
    for (int i = 0; i <= names.size(); ++i) {
        QFile file(dir + QLatin1Char('/') + (i < names.size() ? names[i] : QStringLiteral("IMG_0009.JPG")));
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(base.addSecs(60 * i), QFileDevice::FileModificationTime));
    }
}

// Share of a region's pixels that differ from its first pixel (a flat fill gives 0).
double varied(const QImage& image, const QRect& region) {
    const QRect r = region.intersected(image.rect());
    if (r.isEmpty()) return 0;
    const QRgb first = image.pixel(r.topLeft());
    int differ = 0;
    for (int y = r.top(); y <= r.bottom(); y += 2)
        for (int x = r.left(); x <= r.right(); x += 2)
            if (image.pixel(x, y) != first) ++differ;
    return double(differ) / ((r.width() / 2 + 1) * (r.height() / 2 + 1));
}

}  // namespace

TEST(Screenshots, MainWindowAtTwoSizes) {
    QTemporaryDir dir;
    writeShootScreenshot(dir.path());
    for (const QSize size : {QSize(1440, 900), QSize(1024, 700)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        ComposedApp app(dir.path(), 9, size);
        app.window.browsing()->setFolderBrowserExpanded(true);

        // Newest first: the empty file written last leads; the photos follow.
        int broken = -1;
        for (int i = 0; i < 9; ++i)
            if (app.shown(i).jpgURL.endsWith(QStringLiteral("IMG_0009.JPG"))) broken = i;
        ASSERT_EQ(broken, 0);
        app.store().selectPhoto(app.shown(1).id, false, false);

        // Every thumbnail of the grid painted from its file, the focused photo in the preview.
        ThumbnailCollectionView* grid = app.grid();
        ASSERT_NE(grid, nullptr);
        for (int i = 1; i < 9; ++i) {
            const QString path = app.shown(i).jpgURL;
            ASSERT_TRUE(QTest::qWaitFor([&] { return !app.parts.actions().cachedThumbnail(path).isNull(); }, 10000))
                << path.toStdString();
        }
        PhotoPreviewView* preview = app.preview();
        ASSERT_NE(preview, nullptr);
        // The screen-size preview or better: the second window finds the full resolution that the
        // first one loaded still in the shared cache and shows it at once.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return preview->currentStage() == PreviewStage::screen || preview->currentStage() == PreviewStage::full;
        }, 10000)) << int(preview->currentStage().value_or(PreviewStage::first)) << " at " << tag.toStdString();
        grid->flushUpdates();
        const QImage shot = saveScreenshot(app.window, QStringLiteral("browsing-%1.png").arg(tag));
        const double k = double(shot.width()) / app.window.width();
        for (int i = 1; i < 5; ++i) {
            const QRect cell = grid->itemViewportRect(app.rowOfShown(i));
            const QPoint at = grid->viewport()->mapTo(&app.window, cell.topLeft());
            const QRect picture(QPoint(int(at.x() * k), int(at.y() * k)), QSize(int(cell.width() * k), int(cell.height() * k) / 2));
            EXPECT_GT(varied(shot, picture), 0.3) << "cell " << i << " at " << tag.toStdString();
        }
        const QRect area = preview->imageArea();
        const QPoint origin = preview->mapTo(&app.window, area.topLeft());
        EXPECT_GT(varied(shot, QRect(QPoint(int(origin.x() * k), int(origin.y() * k)),
                                     QSize(int(area.width() * k), int(area.height() * k)))),
                  0.2);

        // Keyboard navigation to the second photo, then 100 %.
        app.press(Qt::Key_Right);
        app.clickButton("previewActualButton");
        // Full resolution, or a preview that already holds every pixel of the photo.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return preview->viewState().zoomPercent() == 100 && preview->currentStage() != PreviewStage::first &&
                   preview->displayedImage().width() >= preview->viewState().imageSize().width();
        }, 10000)) << int(preview->currentStage().value_or(PreviewStage::first)) << " zoom " << preview->viewState().zoomPercent()
                   << " shown " << preview->displayedImage().width() << " of " << preview->viewState().imageSize().width()
                   << " " << preview->photo()->jpgURL.toStdString();
        saveScreenshot(app.window, QStringLiteral("photo-100-%1.png").arg(tag));

        // Fullscreen with the information box and the neighbour strip.
        app.type(Qt::Key_F, Qt::ControlModifier);
        FullscreenView* full = app.window.fullscreen();
        ASSERT_EQ(ShellTest::currentScreen(app.window), full);
        app.type(Qt::Key_I);  // the information box
        ASSERT_TRUE(app.store().showMetadataOverlay());
        saveScreenshot(app.window, QStringLiteral("fullscreen-%1.png").arg(tag));
        EXPECT_EQ(full->childAt(full->infoBox()->geometry().center()), full->infoBox());
        EXPECT_EQ(full->childAt(full->filmstrip()->geometry().center()), full->filmstrip());
        app.type(Qt::Key_Escape);

        // The broken file.
        app.store().selectPhoto(app.shown(broken).id, false, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !app.preview()->failureReason().isEmpty(); }, 10000));
        saveScreenshot(app.window, QStringLiteral("broken-%1.png").arg(tag));

        app.store().setLayoutMode(LayoutMode::filmstrip);
        saveScreenshot(app.window, QStringLiteral("filmstrip-%1.png").arg(tag));
        app.store().setLayoutMode(LayoutMode::gridPreview);

        app.store().isDarkMode = false;
        saveScreenshot(app.window, QStringLiteral("light-%1.png").arg(tag));
        app.store().isDarkMode = true;
    }
}
