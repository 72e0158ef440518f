// The adjustment slider, the crop rectangle editor's geometry and the in-preview crop overlay,
// driven through their real widgets.
#include "adjustments/CropEditorView.h"
#include "adjustments/CropGeometry.h"
#include "adjustments/DevelopStore.h"
#include "adjustments/DoubleClickResetSliderView.h"
#include "adjustments/InlineCropOverlay.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using CropGeometry::Handle;

namespace {

void expectRect(const QRectF& got, const QRectF& want, double eps = 1e-9) {
    EXPECT_NEAR(got.x(), want.x(), eps);
    EXPECT_NEAR(got.y(), want.y(), eps);
    EXPECT_NEAR(got.width(), want.width(), eps);
    EXPECT_NEAR(got.height(), want.height(), eps);
}

int activityCount = 0;

class ActivityCounter {
public:
    ActivityCounter() {
        activityCount = 0;
        token_ = NotificationCenter::defaultCenter().addObserver(QStringLiteral("korvanelAdjustmentActivity"), Delivery::Direct,
                                                                 [](const Notification&) { ++activityCount; });
    }
    ~ActivityCounter() { NotificationCenter::defaultCenter().removeObserver(token_); }

private:
    ObserverToken token_;
};

}  // namespace

TEST(DoubleClickResetSlider, PressDragScrollAndDoubleClick) {
    ActivityCounter activity;
    DoubleClickResetSlider slider(-45, 45, 0, 0.5, 5);
    slider.resize(200, DoubleClickResetSlider::fixedHeight);
    slider.show();
    QSignalSpy edited(&slider, &DoubleClickResetSlider::valueEdited);

    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(150, 10));  // 0.75 of the width
    EXPECT_DOUBLE_EQ(slider.value(), 22.5);
    EXPECT_TRUE(slider.isDragging());
    EXPECT_EQ(activityCount, 1);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(150, 10));
    EXPECT_FALSE(slider.isDragging());
    EXPECT_EQ(activityCount, 1);  // releasing posts nothing

    struct Case {
        double x, value;
    };
    for (const Case c : {Case{0.75 * 200 + 0.1 / 90 * 200, 22.5}, Case{(67.8 / 90) * 200, 23}, Case{-30, -45}}) {
        slider.updateValue(c.x, 200);
        EXPECT_DOUBLE_EQ(slider.value(), c.value) << c.x;
    }
    slider.updateValue(10, 0);  // not laid out: unchanged
    EXPECT_DOUBLE_EQ(slider.value(), -45);

    slider.setValue(0);
    QWheelEvent tiny(QPointF(50, 10), QPointF(50, 10), {}, QPoint(0, 6), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &tiny);
    EXPECT_DOUBLE_EQ(slider.value(), 0);
    slider.scrollStep(1, false);
    EXPECT_DOUBLE_EQ(slider.value(), 0.5);
    slider.scrollStep(-1, true);
    EXPECT_DOUBLE_EQ(slider.value(), -4.5);
    slider.setValue(44.5);
    QWheelEvent up(QPointF(50, 10), QPointF(50, 10), {}, QPoint(0, 120), Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&slider, &up);
    EXPECT_DOUBLE_EQ(slider.value(), 45);
    EXPECT_TRUE(up.isAccepted());

    QTest::mouseDClick(&slider, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_DOUBLE_EQ(slider.value(), 0);
    EXPECT_DOUBLE_EQ(edited.last().first().toDouble(), 0);

    // Halves round away from zero.
    DoubleClickResetSlider half(-1, 1, 0, 0.5, 1);
    half.updateValue(0.625 * 100, 100);  // 0.25
    EXPECT_DOUBLE_EQ(half.value(), 0.5);
    half.updateValue(0.375 * 100, 100);  // -0.25
    EXPECT_DOUBLE_EQ(half.value(), -0.5);
    // No step: unsnapped, and a scroll without Shift stays put (yet counts as activity).
    DoubleClickResetSlider free(0, 10, 0, 0, 2);
    free.updateValue(33, 100);
    EXPECT_DOUBLE_EQ(free.value(), 3.3);
    const int before = activityCount;
    free.scrollStep(1, false);
    EXPECT_DOUBLE_EQ(free.value(), 3.3);
    EXPECT_EQ(activityCount, before + 1);
}

TEST(CropGeometry, HandlesDragsAndClamps) {
    const QSizeF img(300, 200);  // 3:2
    expectRect(CropGeometry::imageRect(img, QSizeF(600, 600)), QRectF(0, 100, 600, 400));
    expectRect(CropGeometry::imageRect(img, QSizeF(300, 400)), QRectF(0, 100, 300, 200));
    EXPECT_TRUE(CropGeometry::imageRect(QSizeF(), QSizeF(300, 400)).isEmpty());

    const QRectF R(100, 100, 200, 200);
    EXPECT_EQ(CropGeometry::handleAt(QPointF(110, 110), R), Handle::topLeft);
    EXPECT_EQ(CropGeometry::handleAt(QPointF(200, 95), R), Handle::top);
    EXPECT_EQ(CropGeometry::handleAt(QPointF(296, 200), R), Handle::trailing);
    EXPECT_EQ(CropGeometry::handleAt(QPointF(200, 200), R), Handle::move);
    // 16 points inside an edge: outside the edge band, inside the move margin.
    EXPECT_FALSE(CropGeometry::handleAt(QPointF(200, 116), R));
    // Narrow rectangles have no move area.
    EXPECT_FALSE(CropGeometry::handleAt(QPointF(119, 200), QRectF(100, 100, 38, 200)));

    const QRectF start(0.2, 0.2, 0.5, 0.5);
    // topLeft past the bottom-right corner flips the rectangle; no side under 0.05.
    const QRectF flipped = CropGeometry::clampNormalized(
        CropGeometry::applyDrag(start, Handle::topLeft, 0.7, 0.7, std::nullopt, img), std::nullopt, img);
    expectRect(flipped, QRectF(0.7, 0.7, 0.2, 0.2));
    // move stops at the edges.
    expectRect(CropGeometry::applyDrag(start, Handle::move, 0.9, -0.9, std::nullopt, img), QRectF(0.5, 0, 0.5, 0.5));
    // Under a 3:2 lock on a 3:2 picture width equals height; a 1:1 lock gives 2/3.
    const QRectF locked = CropGeometry::applyDrag(start, Handle::bottomRight, 0.1, 0, 1.5, img);
    EXPECT_NEAR(locked.width(), locked.height(), 1e-12);
    const QRectF square = CropGeometry::applyDrag(start, Handle::trailing, 0.1, 0, 1.0, img);
    EXPECT_NEAR(square.width(), square.height() * 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(square.center().y(), start.center().y(), 1e-12);  // leading/trailing keep the vertical centre
    // bottomRight straight left under a lock: the unchanged height wins.
    expectRect(CropGeometry::applyDrag(QRectF(0.2, 0.2, 0.5, 0.5), Handle::bottomRight, -0.1, 0, 1.5, img),
               QRectF(0.2, 0.2, 0.5, 0.5));
    // A locked rectangle near an edge shrinks about its centre.
    const QRectF shrunk = CropGeometry::clampNormalized(QRectF(0.7, 0.4, 0.4, 0.4), 1.5, img);
    EXPECT_NEAR(shrunk.center().x(), 0.9, 1e-12);
    EXPECT_NEAR(shrunk.width(), shrunk.height(), 1e-12);
    EXPECT_LE(shrunk.right(), 1 + 1e-12);
    // Free clamp stays inside: x 0.97 with width 0.05 moves to 0.95.
    expectRect(CropGeometry::clampNormalized(QRectF(0.97, 0.5, 0.01, 0.2), std::nullopt, img), QRectF(0.95, 0.5, 0.05, 0.2));
    // Shift locks the current shape.
    EXPECT_NEAR(*CropGeometry::effectivePixelAspect(std::nullopt, QRectF(0, 0, 0.5, 0.25), img), 3.0, 1e-12);
    EXPECT_EQ(*CropGeometry::effectivePixelAspect(0.8, QRectF(0, 0, 0.5, 0.25), img), 0.8);
}

TEST(CropEditorView, DragsEmitOncePerEventAndOwnerValuesStaySilent) {
    CropEditorView editor;
    editor.resize(600, 500);
    QImage img(300, 200, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    editor.setImage(img);
    editor.show();
    QSignalSpy edited(&editor, &CropEditorView::cropEdited);
    editor.setCropRect(QRectF(0.1, 0.1, 0.8, 0.8));
    editor.setRotationDegrees(3);
    EXPECT_EQ(edited.count(), 0);

    const QRectF R = editor.viewCropRect();
    QTest::mousePress(&editor, Qt::LeftButton, {}, R.topLeft().toPoint() + QPoint(2, 2));
    EXPECT_EQ(editor.activeHandle(), Handle::topLeft);
    QTest::mouseMove(&editor, R.topLeft().toPoint() + QPoint(62, 42));
    QTest::mouseMove(&editor, R.topLeft().toPoint() + QPoint(122, 82));
    EXPECT_EQ(edited.count(), 2);
    QTest::mouseRelease(&editor, Qt::LeftButton, {}, R.topLeft().toPoint() + QPoint(122, 82));
    EXPECT_FALSE(editor.activeHandle());
    EXPECT_NEAR(editor.cropRect().x(), 0.1 + 120.0 / 600, 1e-9);
    EXPECT_NEAR(editor.cropRect().y(), 0.1 + 80.0 / 400, 1e-9);
    const QImage shot = editor.grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::black));  // outside the fitted picture
}

namespace {

class CropOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.json"));
        store = std::make_unique<DevelopStore>(*defaults);
        image = QImage(300, 200, QImage::Format_RGB32);  // 3:2
        image.fill(QColor(90, 120, 150));
        file = dir.path() + QStringLiteral("/a.jpg");
    }
    std::unique_ptr<InlineCropOverlay> open() {
        auto overlay = std::make_unique<InlineCropOverlay>(file, image, *store, [this] { ++dismissed; });
        overlay->resize(900, 600);
        return overlay;
    }
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DevelopStore> store;
    QImage image;
    QString file;
    int dismissed = 0;
};

}  // namespace

TEST_F(CropOverlayTest, OpensFromTheStoredRecordAndAppliesPresets) {
    auto overlay = open();
    EXPECT_EQ(overlay->draftRect(), QRectF(0, 0, 1, 1));
    EXPECT_EQ(overlay->draftAspectLabel(), QStringLiteral("Original"));
    EXPECT_EQ(overlay->displayLabel(), QStringLiteral("원본"));
    EXPECT_EQ(overlay->presetButton()->text(), QStringLiteral("원본"));
    EXPECT_DOUBLE_EQ(*overlay->currentAspectRatio(), 1.5);

    overlay->selectPreset(QStringLiteral("1:1"));
    const QRectF square = overlay->draftRect();
    EXPECT_NEAR(square.x(), 1.0 / 6, 1e-12);
    EXPECT_NEAR(square.width(), 2.0 / 3, 1e-12);
    EXPECT_NEAR(square.height(), 1, 1e-12);
    overlay->selectPreset(QStringLiteral("Original"));
    overlay->selectPreset(QStringLiteral("16:9"));
    const QRectF wide = overlay->draftRect();
    EXPECT_NEAR(wide.y(), 0.078125, 1e-12);
    EXPECT_NEAR(wide.height(), 0.84375, 1e-12);
    overlay->selectPreset(QStringLiteral("Free"));
    EXPECT_EQ(overlay->draftRect(), wide);
    EXPECT_FALSE(overlay->currentAspectRatio());

    EXPECT_EQ(InlineCropOverlay::rotationText(0), QStringLiteral("+0.0°"));
    EXPECT_EQ(InlineCropOverlay::rotationText(-12.5), QStringLiteral("-12.5°"));

    DevelopSettings stored;
    stored.cropRect = QRectF(0.1, 0.1, 0.5, 0.5);
    stored.cropAspectLabel = QStringLiteral("7:3 custom");
    stored.cropRotation = 2.5;
    store->set(stored, file);
    auto again = open();
    EXPECT_EQ(again->draftRect(), QRectF(0.1, 0.1, 0.5, 0.5));
    EXPECT_EQ(again->displayLabel(), QStringLiteral("7:3 custom"));
    EXPECT_FALSE(again->currentAspectRatio());
    EXPECT_DOUBLE_EQ(again->rotationSlider()->value(), 2.5);
}

TEST_F(CropOverlayTest, CropStoresTheDraftAndTheFullFrameMeansNoCrop) {
    auto overlay = open();
    overlay->selectPreset(QStringLiteral("Free"));
    overlay->rotationSlider()->scrollStep(1, true);  // +5 degrees
    // Near the full frame: no rectangle, no label, only the rotation.
    overlay->editor()->setCropRect(QRectF(0.005, 0.005, 0.99, 0.99));
    emit overlay->editor()->cropEdited(QRectF(0.005, 0.005, 0.99, 0.99));
    overlay->confirmCrop();
    EXPECT_EQ(dismissed, 1);
    DevelopSettings s = store->get(file);
    EXPECT_FALSE(s.cropRect);
    EXPECT_FALSE(s.cropAspectLabel);
    EXPECT_DOUBLE_EQ(s.cropRotation, 5);

    auto exact = open();
    emit exact->editor()->cropEdited(QRectF(0, 0, 0.98, 1));
    QTest::mouseClick(exact->cropButton(), Qt::LeftButton);
    s = store->get(file);
    ASSERT_TRUE(s.cropRect);
    EXPECT_EQ(*s.cropRect, QRectF(0, 0, 0.98, 1));
    EXPECT_EQ(s.cropAspectLabel, QStringLiteral("Original"));
}

TEST_F(CropOverlayTest, CancelPutsBackOnlyTheCropFields) {
    DevelopSettings stored;
    stored.cropRect = QRectF(0.2, 0.2, 0.6, 0.6);
    stored.cropRotation = -1;
    store->set(stored, file);
    auto overlay = open();
    emit overlay->editor()->cropEdited(QRectF(0.3, 0.3, 0.2, 0.2));
    // Exposure changed meanwhile by the keyboard stays.
    DevelopSettings meanwhile = store->get(file);
    meanwhile.exposure = 0.7;
    meanwhile.cropRect = QRectF(0.4, 0.4, 0.1, 0.1);
    store->set(meanwhile, file);
    QTest::mouseClick(overlay->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed, 1);
    const DevelopSettings s = store->get(file);
    EXPECT_DOUBLE_EQ(s.exposure, 0.7);
    EXPECT_EQ(s.cropRect, stored.cropRect);
    EXPECT_DOUBLE_EQ(s.cropRotation, -1);
}
