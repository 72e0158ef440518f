// Develop adjustments through the real window: keys brighten the preview and badge the grid, the
// crop overlay crops the preview, the sidecar brings it back after a restart, the list's R resets
// and a move carries the record. No photo file changes.
#include "ShellTestSupport.h"
#include "adjustments/CropEditorView.h"
#include "adjustments/DevelopStore.h"
#include "adjustments/DoubleClickResetSliderView.h"
#include "adjustments/InlineCropOverlay.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "app/MainWindow.h"
#include "grid/GridActions.h"
#include "input/KeyCaptureView.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "preview/PhotoPreviewView.h"
#include "support/Fixtures.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

QByteArray digest(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

double meanLuma(const QImage& image) {
    if (image.isNull()) return -1;
    const QImage small = image.scaled(64, 64).convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < small.height(); ++y)
        for (int x = 0; x < small.width(); ++x) sum += qGray(small.pixel(x, y));
    return sum / (small.width() * small.height());
}

QUuid idOf(PhotoStore& store, const QString& file) {
    for (const PhotoItem& p : store.photos())
        if (p.jpgURL == file) return p.id;
    return {};
}

using ShellTest::shotDir;

// One running application on a folder.
struct Session {
    explicit Session(const QString& folder) {
        window->resize(1440, 900);
        shell.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(window->handleDrop({QUrl::fromLocalFile(folder)}));
    }
    PhotoStore& store() { return parts.store(); }
    PhotoPreviewView* preview() const {
        for (PhotoPreviewView* p : window->findChildren<PhotoPreviewView*>())
            if (!p->hideChrome() && p->isVisible()) return p;
        return nullptr;
    }
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        keys->setFocus();
        QTest::keyClick(keys, Qt::Key(key), mods);
    }
    AppWindow shell;
    AppComposition& parts = *shell.parts;
    std::unique_ptr<MainWindow>& window = shell.window;
    KeyCaptureView*& keys = shell.keys;
};

}  // namespace

TEST(DevelopEndToEnd, KeysCropOverlayRestartResetAndMove) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    spec.jpeg.size = QSize(1200, 800);
    spec.jpeg.content = Fixtures::Content::gradient;
    const Fixtures::FolderContents files = Fixtures::makeFolder(dir.path(), spec);
    ASSERT_EQ(files.jpgs.size(), 3);
    const QByteArray before = digest(files.jpgs[0]);
    DevelopStore& develop = DevelopStore::shared();
    // The grid look that carries the develop badge.
    UserDefaults::standard().setBool(QStringLiteral("useLazyVGrid"), true);
    const QString file = DevelopStore::keyFor(files.jpgs[0]);

    {
        Session app(dir.path());
        PhotoStore& store = app.store();
        QTRY_COMPARE_WITH_TIMEOUT(store.photoCount(), 3, 10000);
        QTRY_VERIFY(!store.isLoading());
        QTRY_VERIFY(store.selectedPhotoID().has_value());  // the load's own first selection comes first
        store.selectPhoto(idOf(store, files.jpgs[0]), false, false);
        QTRY_COMPARE(store.selectedPhoto()->jpgURL, files.jpgs[0]);
        QTRY_VERIFY_WITH_TIMEOUT(app.preview() && !app.preview()->displayedImage().isNull(), 10000);
        PhotoPreviewView* preview = app.preview();
        const double plain = meanLuma(preview->shownImageForTesting());
        QImage(app.window->grab().toImage()).save(shotDir() + QStringLiteral("/develop-0-plain.png"));

        // "]" three times: +0.3 EV, the preview brightens and the grid shows the badge.
        for (int i = 0; i < 3; ++i) app.press(Qt::Key_BracketRight);
        EXPECT_NEAR(develop.get(file).exposure, 0.3, 1e-9);
        QTRY_VERIFY_WITH_TIMEOUT(meanLuma(preview->shownImageForTesting()) > plain + 5, 5000);
        ASSERT_TRUE(GridActions::shared().hasDevelopAdjustments);
        EXPECT_TRUE(GridActions::shared().hasDevelopAdjustments(files.jpgs[0]));
        EXPECT_FALSE(GridActions::shared().hasDevelopAdjustments(files.jpgs[1]));
        Settled::onScreen(app.window.get());
        app.window->grab().toImage().save(shotDir() + QStringLiteral("/develop-1-brighter.png"));

        // C opens the overlay over the preview, on the picture with its colours as shown; a corner
        // drag, "1:1", Return.
        const double brighter = meanLuma(preview->shownImageForTesting());
        app.press(Qt::Key_C);
        QTRY_VERIFY(preview->cropOverlay() != nullptr);
        auto* overlay = qobject_cast<InlineCropOverlay*>(preview->cropOverlay());
        ASSERT_NE(overlay, nullptr);
        EXPECT_TRUE(overlay->isVisible());
        CropEditorView* editor = overlay->editor();
        EXPECT_NEAR(meanLuma(editor->image()), brighter, 2);
        Settled::onScreen(app.window.get());
        const double drawn = meanLuma(editor->grab(editor->imageRect().toRect()).toImage());
        EXPECT_LT(std::abs(drawn - brighter), std::abs(drawn - plain)) << drawn << " " << brighter << " " << plain;
        const QRectF R = editor->viewCropRect();
        QTest::mousePress(editor, Qt::LeftButton, {}, R.bottomRight().toPoint() - QPoint(3, 3));
        QTest::mouseMove(editor, R.bottomRight().toPoint() - QPoint(100, 60));
        QTest::mouseRelease(editor, Qt::LeftButton, {}, R.bottomRight().toPoint() - QPoint(100, 60));
        EXPECT_LT(overlay->draftRect().width(), 1.0);
        for (QAction* a : overlay->presetButton()->menu()->actions())
            if (a->text() == QStringLiteral("1:1")) a->trigger();
        EXPECT_EQ(overlay->draftAspectLabel(), QStringLiteral("1:1"));
        overlay->rotationSlider()->scrollStep(1, true);  // straighten +5 degrees
        Settled::onScreen(app.window.get());
        app.window->grab().toImage().save(shotDir() + QStringLiteral("/develop-2-crop-overlay.png"));
        app.press(Qt::Key_Return);
        QTRY_VERIFY(preview->cropOverlay() == nullptr);
        EXPECT_FALSE(preview->cropMode());
        const DevelopSettings cropped = develop.get(file);
        ASSERT_TRUE(cropped.cropRect);
        EXPECT_EQ(cropped.cropAspectLabel, QStringLiteral("1:1"));
        EXPECT_NEAR(cropped.exposure, 0.3, 1e-9);
        EXPECT_DOUBLE_EQ(cropped.cropRotation, 5);
        // The preview shows the square crop.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(preview->shownImageForTesting().width() - preview->shownImageForTesting().height()) <= 2, 5000);
        Settled::onScreen(app.window.get());
        app.window->grab().toImage().save(shotDir() + QStringLiteral("/develop-3-cropped.png"));
        develop.flushNow();
    }

    // A restart: memory and the user-defaults copies are gone, the folder's sidecar remains.
    ASSERT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/.korvanel_develop.json")));
    develop.invalidateMemoryForTesting(file);
    {
        Session app(dir.path());
        PhotoStore& store = app.store();
        QTRY_COMPARE_WITH_TIMEOUT(store.photoCount(), 3, 10000);
        QTRY_VERIFY(!store.isLoading());
        QTRY_VERIFY(store.selectedPhotoID().has_value());  // the load's own first selection comes first
        store.selectPhoto(idOf(store, files.jpgs[0]), false, false);
        QTRY_COMPARE(store.selectedPhoto()->jpgURL, files.jpgs[0]);
        QTRY_VERIFY_WITH_TIMEOUT(app.preview() && !app.preview()->shownImageForTesting().isNull(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(app.preview()->shownImageForTesting().width() - app.preview()->shownImageForTesting().height()) <= 2,
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(GridActions::shared().hasDevelopAdjustments(files.jpgs[0]), 5000);

        // Escape cancels a crop session: the record stays as it was.
        const DevelopSettings kept = develop.get(file);
        app.press(Qt::Key_C);
        QTRY_VERIFY(app.preview()->cropOverlay() != nullptr);
        app.press(Qt::Key_Escape);
        QTRY_VERIFY(app.preview()->cropOverlay() == nullptr);
        EXPECT_EQ(develop.get(file).toJSON(), kept.toJSON());

        // R: the focused photo's record is reset.
        app.press(Qt::Key_R);
        EXPECT_TRUE(develop.get(file).isDefault());
        QTRY_VERIFY_WITH_TIMEOUT(app.preview()->shownImageForTesting().size() == app.preview()->displayedImage().size(), 5000);

        // A move carries the record to the new place.
        DevelopSettings warm;
        warm.temperature = 40;
        develop.set(warm, files.jpgs[1]);
        const QString target = dir.path() + QStringLiteral("/picked");
        GridActions::shared().movePhotosToFolder(store, {files.jpgs[1]}, target);
        const QString moved = target + QLatin1Char('/') + QFileInfo(files.jpgs[1]).fileName();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(moved), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(develop.get(moved).temperature, 40.0, 5000);
        EXPECT_TRUE(develop.get(files.jpgs[1]).isDefault());
        develop.flushNow();
        EXPECT_TRUE(QFileInfo::exists(target + QStringLiteral("/.korvanel_develop.json")));
    }
    UserDefaults::standard().removeObject(QStringLiteral("useLazyVGrid"));
    // The photo itself never changed.
    EXPECT_EQ(digest(files.jpgs[0]), before);
}

// Copying and pasting adjustments say so over the photo, in the preview's own words, and say
// nothing when the key did nothing.
TEST(DevelopEndToEnd, CopyAndPasteSayWhatTheyDidOverThePhoto) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    spec.jpeg.size = QSize(600, 400);
    const Fixtures::FolderContents files = Fixtures::makeFolder(dir.path(), spec);
    ASSERT_EQ(files.jpgs.size(), 3);
    DevelopStore& develop = DevelopStore::shared();
    Session app(dir.path());
    PhotoStore& store = app.store();
    QTRY_COMPARE_WITH_TIMEOUT(store.photoCount(), 3, 10000);
    QTRY_VERIFY(!store.isLoading());
    QTRY_VERIFY(store.selectedPhotoID().has_value());
    const auto show = [&](int i) {
        store.selectPhoto(idOf(store, files.jpgs[i]), false, false);
        QTRY_COMPARE(store.selectedPhoto()->jpgURL, files.jpgs[i]);
        QTRY_VERIFY_WITH_TIMEOUT(app.preview() != nullptr, 10000);
    };
    QStringList said;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("korvanelAdjustmentToast"), Delivery::Direct,
        [&](const Notification& n) { said << n.object.toString(); });
    const auto copy = [&] { app.press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier); };
    const auto paste = [&] { app.press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier); };

    show(0);
    paste();  // nothing copied yet
    copy();   // nothing to copy
    EXPECT_EQ(said, QStringList());
    app.press(Qt::Key_BracketRight);
    copy();
    EXPECT_EQ(said, QStringList{QStringLiteral("보정값 복사됨")});
    EXPECT_EQ(app.preview()->toastText(), QStringLiteral("보정값 복사됨"));

    show(1);
    paste();
    EXPECT_EQ(said.last(), QStringLiteral("1장에 보정값 적용됨"));
    EXPECT_EQ(app.preview()->toastText(), QStringLiteral("1장에 보정값 적용됨"));
    EXPECT_NEAR(develop.get(files.jpgs[1]).exposure, 0.1, 1e-9);

    // R, then a copy of the reset photo: nothing said, the clipboard still holds the first record.
    app.press(Qt::Key_R);
    ASSERT_TRUE(develop.get(files.jpgs[1]).isDefault());
    copy();
    EXPECT_EQ(said.size(), 2);
    EXPECT_FALSE(store.toastMessage.get().contains(QStringLiteral("보정값")));
    show(2);
    paste();
    EXPECT_NEAR(develop.get(files.jpgs[2]).exposure, 0.1, 1e-9);
    EXPECT_EQ(said.size(), 3);
    NotificationCenter::defaultCenter().removeObserver(token);
    for (const QString& f : files.jpgs) develop.set(DevelopSettings(), f);
    develop.flushNow();
}

TEST(DevelopEndToEnd, TheCropOverlayLevelsProposesAndShowsWhereTheEyeGoes) {
    QTemporaryDir dir;
    // Sky over sea with the horizon turned 5 degrees counter-clockwise, and a bright boat.
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(QColor(30, 60, 110));
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(400, 300);
        p.rotate(-5);
        p.fillRect(QRectF(-1000, -1000, 2000, 1000), QColor(170, 200, 235));
        p.resetTransform();
        p.fillRect(QRectF(560, 380, 70, 40), QColor(230, 40, 30));
    }
    const QString file = dir.filePath(QStringLiteral("Sea/IMG_0001.JPG"));
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(picture.save(file, "JPG", 92));
    DevelopStore& develop = DevelopStore::shared();
    {
        Session app(QFileInfo(file).absolutePath());
        QTRY_VERIFY_WITH_TIMEOUT(app.store().selectedPhoto().has_value(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(app.preview() && !app.preview()->displayedImage().isNull(), 10000);
        app.press(Qt::Key_C);
        QTRY_VERIFY(app.preview()->cropOverlay() != nullptr);
        auto* overlay = qobject_cast<InlineCropOverlay*>(app.preview()->cropOverlay());
        ASSERT_NE(overlay, nullptr);
        ASSERT_TRUE(overlay->levelButton() && overlay->autoCropButton() && overlay->heatmapButton());

        // "수평 맞춤": the straighten read-out and the editor take the levelling turn.
        QTest::mouseClick(overlay->levelButton(), Qt::LeftButton);
        QLabel* readout = nullptr;
        for (QLabel* l : overlay->toolbar()->findChildren<QLabel*>())
            if (l->text().endsWith(QStringLiteral("°"))) readout = l;
        ASSERT_NE(readout, nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(readout->text() != QStringLiteral("+0.0°"), 60000);
        EXPECT_NEAR(readout->text().chopped(1).toDouble(), 5.0, 0.6) << readout->text().toStdString();
        EXPECT_NEAR(overlay->editor()->rotationDegrees(), 5.0, 0.6);
        EXPECT_TRUE(Shown::texts(overlay, QStringLiteral("assistMessage")).value(0).startsWith(QStringLiteral("수평선 기준 +")));

        // "자동 크롭": a proposal in the editor, inside the picture.
        const QRectF before = overlay->editor()->cropRect();
        QTest::mouseClick(overlay->autoCropButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(overlay->editor()->cropRect() != before, 60000);
        const QRectF proposed = overlay->editor()->cropRect();
        EXPECT_TRUE(QRectF(0, 0, 1, 1).adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(proposed));
        EXPECT_LT(proposed.width() * proposed.height(), 0.99);

        // "주목도": the heat map over the picture, and gone again.
        QTest::mouseClick(overlay->heatmapButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!overlay->editor()->overlayImage().isNull(), 60000);
        Settled::onScreen(app.window.get());
        app.window->grab().toImage().save(shotDir() + QStringLiteral("/develop-4-assists.png"));
        QTest::mouseClick(overlay->heatmapButton(), Qt::LeftButton);
        EXPECT_TRUE(overlay->editor()->overlayImage().isNull());

        // Crop keeps what the assists drafted.
        app.press(Qt::Key_Return);
        QTRY_VERIFY(app.preview()->cropOverlay() == nullptr);
        const DevelopSettings s = develop.get(file);
        EXPECT_NEAR(s.cropRotation, 5.0, 0.6);
        ASSERT_TRUE(s.cropRect.has_value());
        EXPECT_NEAR(s.cropRect->width(), proposed.width(), 1e-6);
        develop.flushNow();
    }
}
