// The keyboard after a mouse click, as a photographer uses it: a thumbnail clicked in the grid,
// then keys, in the normal layout and in the fullscreen view.
#include "ComposedApp.h"
#include "app/FullscreenView.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTemporaryDir>

namespace {

QString smallFolder(QTemporaryDir& dir, int count) {
    Fixtures::JpegSpec spec;
    spec.size = QSize(300, 200);
    for (int i = 1; i <= count; ++i)
        EXPECT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(1000 + i)), spec));
    return dir.path();
}

}  // namespace

// Keys the grid's own map does not use (undo, overlays, help) go on to the main key map.
TEST(KeyRoad, AfterAClickOnAThumbnailTheMainKeysStillWork) {
    QTemporaryDir dir;
    ComposedApp app(smallFolder(dir, 4), 4);
    app.clickThumbnail(1);
    ASSERT_EQ(QApplication::focusWidget(), app.grid());
    ASSERT_EQ(app.store().selectedPhotoID(), app.shown(1).id);

    app.type(Qt::Key_3);  // the grid rates by itself
    EXPECT_EQ(app.shown(1).rating, 3);
    app.type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(app.shown(1).rating, 0);

    const bool info = app.store().showMetadataOverlay();
    app.type(Qt::Key_I);
    EXPECT_NE(app.store().showMetadataOverlay(), info);
    PhotoPreviewView* preview = app.preview();
    ASSERT_NE(preview, nullptr);
    const bool histogram = preview->showHistogram();
    app.type(Qt::Key_H);
    EXPECT_NE(preview->showHistogram(), histogram);
    app.type(Qt::Key_Question, Qt::ShiftModifier);
    EXPECT_TRUE(app.store().showShortcutHelp());
    // The grid kept the keyboard for its own keys.
    EXPECT_EQ(QApplication::focusWidget(), app.grid());
}

// Fullscreen after a click: the key handler gets the keyboard, the information box and the
// neighbour strip lie over the photo, the photo is fitted on black, and a click keeps the keys.
TEST(KeyRoad, FullscreenAfterAClickShowsItsBoxesAndTakesKeys) {
    QTemporaryDir dir;
    ComposedApp app(smallFolder(dir, 5), 5);
    app.clickThumbnail(0);
    ASSERT_EQ(QApplication::focusWidget(), app.grid());
    // A zoom key in the normal layout zooms that preview only.
    app.type(Qt::Key_Equal, Qt::ControlModifier);
    ASSERT_NE(app.preview(), nullptr);
    EXPECT_FALSE(app.preview()->viewState().isFit());
    app.type(Qt::Key_F, Qt::ControlModifier);
    FullscreenView* full = app.window.fullscreen();
    ASSERT_EQ(app.window.currentScreen(), full);
    QTest::qWait(20);
    EXPECT_EQ(QApplication::focusWidget(), app.keys);

    app.type(Qt::Key_Right);
    EXPECT_EQ(app.store().selectedPhotoID(), app.shown(1).id);
    app.type(Qt::Key_4);
    EXPECT_EQ(app.shown(1).rating, 4);

    // Both boxes are on top of the preview where they are drawn.
    QTest::qWait(50);
    for (QWidget* box : {full->infoBox(), full->filmstrip()}) {
        ASSERT_TRUE(box->isVisible());
        EXPECT_EQ(full->childAt(box->geometry().center()), box);
    }
    ASSERT_EQ(full->cells().size(), 5);  // positions 0 to 4 around the second photo
    EXPECT_TRUE(full->cells().at(1).current);

    auto* preview = qobject_cast<PhotoPreviewView*>(full->preview());
    ASSERT_NE(preview, nullptr);
    // The screen-size preview, or the full resolution that the zoomed normal preview left in the cache.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->currentStage() >= PreviewStage::screen; }, 10000));
    EXPECT_TRUE(preview->viewState().isFit());
    EXPECT_EQ(preview->viewState().imageSize(), QSize(300, 200));
    const QImage shot = full->grab().toImage();
    EXPECT_EQ(shot.pixelColor(20, full->height() / 2), QColor(Qt::black));
    // Zoomed in, the navigator and the information box keep clear of the strip.
    app.store().showMetadataOverlay = true;
    for (int i = 0; i < 6 && !preview->isNavigatorVisible(); ++i) app.type(Qt::Key_Equal, Qt::ControlModifier);
    ASSERT_TRUE(preview->isNavigatorVisible());
    const QRect strip = full->filmstrip()->geometry();
    EXPECT_FALSE(preview->navigatorRect().adjusted(-3, -3, 3, 3).intersects(strip));
    EXPECT_FALSE(preview->metadataRect().intersects(strip));
    EXPECT_TRUE(preview->imageArea().contains(preview->navigatorRect()));
    preview->setZoomPreset(ZoomPreset::fit);

    // A click on the photo, then the keys go on working.
    QTest::mouseClick(preview, Qt::LeftButton, {}, preview->rect().center());
    QTest::qWait(20);
    app.type(Qt::Key_Left);
    EXPECT_EQ(app.store().selectedPhotoID(), app.shown(0).id);
    // A click on a strip cell moves the focus and leaves the keys with the key handler.
    const FullscreenView::Cell third = full->cells().at(2);
    QTest::mouseClick(full->filmstrip(), Qt::LeftButton, {}, third.rect.center() - full->filmstrip()->pos());
    EXPECT_EQ(app.store().selectedPhotoID(), third.id);
    QTest::qWait(20);
    app.type(Qt::Key_5);
    EXPECT_EQ(app.store().photos()[app.store().idx(third.id).value()].rating, 5);
}
