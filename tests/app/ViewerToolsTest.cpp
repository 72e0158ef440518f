// The metadata editor and the viewer tools in the running application: opened by the toolbar,
// the keys and the menus of the composed window, on photos loaded from disk.
#include "RealInput.h"
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "app/BrowsingView.h"
#include "app/MainWindow.h"
#include "app/SheetRegistry.h"
#include "app/ToolbarRow1Bar.h"
#include "app/ToolbarButtonsView.h"
#include "app/ToolbarRow2Bar.h"
#include "input/KeyCaptureView.h"
#include "metadata/MetadataEditorSheet.h"
#include "preview/PhotoPreviewView.h"
#include "selection/XMPService.h"
#include "support/Fixtures.h"
#include "support/ShownTexts.h"
#include "viewer-tools/CompareView.h"
#include "viewer-tools/HistogramOverlay.h"
#include "viewer-tools/MultiPreviewGrid.h"
#include "viewer-tools/PhotoMapView.h"
#include "viewer-tools/ShortcutHelpView.h"
#include "viewer-tools/SlideshowView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

class ViewerToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fixtures::FolderSpec spec;
        spec.jpgOnly = 5;
        spec.jpeg.size = QSize(160, 120);
        spec.jpeg.meta.gps = Fixtures::Gps{37.5665, 126.978};
        files = Fixtures::makeFolder(dir.path(), spec);
        ASSERT_TRUE(Fixtures::writeText(dir.filePath(QStringLiteral("IMG_9999.JPG")), "broken"));
        store = &parts.store();
        window->resize(1280, 800);
        shell.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The list's EXIF summaries (the map's places) are read only outside fast-cull mode, a saved
        // setting an earlier window may have left on.
        store->fastCullingMode = false;
        ASSERT_TRUE(window->handleDrop({QUrl::fromLocalFile(dir.path())}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return store->photoCount() == 6 && !store->isLoading(); }, 10000));
        // The load focuses its first photo a moment later.
        ASSERT_TRUE(QTest::qWaitFor([&] { return store->selectedPhotoID().has_value(); }, 5000));
        store->sortMode = SortMode::nameAsc;
        // The list takes the new order a moment later.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            QStringList names;
            for (const PhotoItem& p : store->filteredPhotos())
                if (!p.isFolder && !p.isParentFolder) names << QFileInfo(p.jpgURL).fileName();
            QStringList sorted = names;
            sorted.sort();
            return names.size() == 6 && names == sorted;
        }, 5000));
        for (const PhotoItem& p : store->filteredPhotos())
            if (!p.isFolder && !p.isParentFolder) ids << p.id;
    }
    void TearDown() override {
        if (QDialog* d = window ? window->sheets().currentDialog() : nullptr) d->reject();
        window.reset();
    }
    template <typename T>
    T* openSheet(const QString& key) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->sheets().currentKey() == key; }, 3000)) << key.toStdString();
        return qobject_cast<T*>(window->sheets().currentDialog());
    }
    // The list's EXIF summaries come in the background after the load.
    bool waitForExif() {
        return QTest::qWaitFor([&] {
            for (const PhotoItem& p : store->photos())
                if (p.jpgURL.endsWith(QStringLiteral(".JPG")) && !p.jpgURL.contains(QStringLiteral("9999")) && !p.exifData)
                    return false;
            return true;
        }, 10000);
    }
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        keys->setFocus();
        QTest::keyClick(keys, Qt::Key(key), mods);
    }
    // The toolbar's more button clicked, then its item `text`.
    bool chooseFromMoreMenu(const QString& text) {
        QWidget* more = window->browsing()->row2()->moreButton();
        return RealInput::chooseFromMenuOpenedBy([&] { RealInput::click(more, more->rect().center()); }, text);
    }

    QTemporaryDir dir;
    Fixtures::FolderContents files;
    AppWindow shell;
    AppComposition& parts = *shell.parts;
    PhotoStore* store = nullptr;
    std::unique_ptr<MainWindow>& window = shell.window;
    KeyCaptureView*& keys = shell.keys;
    QList<QUuid> ids;
};

// The toolbar's "메타데이터 편집" on three selected photos opens the batch editor; a typed title
// reaches the three files and the list.
TEST_F(ViewerToolsTest, ToolbarOpensTheBatchEditor) {
    store->selectPhoto(ids[0], false, false);
    store->selectPhoto(ids[1], true, false);
    store->selectPhoto(ids[2], true, false);
    ASSERT_EQ(store->selectedPhotoIDs().size(), 3);
    QMenu* menu = window->browsing()->row1()->exportMenu();
    menu->actions().last()->trigger();
    auto* sheet = openSheet<MetadataEditorSheet>(QStringLiteral("showMetadataEditor"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isLoaded(); }, 5000));
    EXPECT_EQ(sheet->saveButton()->text(), QStringLiteral("일괄 적용 (3장)"));
    auto* title = sheet->findChild<QLineEdit*>(QStringLiteral("field_title"));
    title->setFocus();
    title->insert(QStringLiteral("결혼식"));
    QSignalSpy finished(sheet, &MetadataEditorSheet::saveFinished);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(10000));
    for (int i = 0; i < 3; ++i) {
        const PhotoItem& p = store->photos()[store->idx(ids[i]).value()];
        EXPECT_EQ(p.iptcTitle, QStringLiteral("결혼식"));
        EXPECT_EQ(XMPService::readIPTCMetadata(p.jpgURL)->title, QStringLiteral("결혼식"));
    }
    EXPECT_TRUE(XMPService::readIPTCMetadata(store->photos()[store->idx(ids[3]).value()].jpgURL)->title.isEmpty());
    for (QMessageBox* box : sheet->findChildren<QMessageBox*>()) box->buttons().first()->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store->showMetadataEditor(); }, 3000));
}

// "c" with two photos selected opens compare; the arrow keys step it through the list.
TEST_F(ViewerToolsTest, CompareKeyAndArrowKeys) {
    store->selectPhoto(ids[0], false, false);
    store->selectPhoto(ids[1], true, false);
    press(Qt::Key_C);
    auto* compare = openSheet<CompareView>(QStringLiteral("showCompare"));
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare->currentPhotos().size(), 2);
    EXPECT_EQ(compare->currentPhotos()[0].id, ids[0]);
    QTest::keyClick(compare, Qt::Key_Right);
    EXPECT_EQ(compare->currentPhotos()[0].id, ids[1]);
    EXPECT_EQ(compare->currentPhotos()[1].id, ids[2]);
    QTest::keyClick(compare, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store->showCompare(); }, 3000));
}

// The more menu's slideshow plays the visible photos and passes over the broken file; Escape
// leaves it playing, its close button ends it.
TEST_F(ViewerToolsTest, SlideshowFromTheMoreMenu) {
    QMenu* more = window->browsing()->row2()->moreMenu();
    QAction* slideshow = nullptr;
    for (QAction* a : more->actions())
        if (a->text() == QStringLiteral("슬라이드쇼")) slideshow = a;
    ASSERT_NE(slideshow, nullptr);
    slideshow->trigger();  // the menu is rebuilt meanwhile: its actions are not used again
    auto* show = openSheet<SlideshowView>(QStringLiteral("showSlideshow"));
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->photos().size(), 6);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !show->image().isNull(); }, 5000));
    show->goTo(4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return show->currentIndex() == 4; }, 5000));
    show->next();  // the broken IMG_9999 is last: the show wraps to the first photo
    ASSERT_TRUE(QTest::qWaitFor([&] { return show->currentIndex() == 0; }, 5000));
    // Escape is no key of the show; its close button ends it.
    QTest::keyClick(show, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(show->isVisible());
    EXPECT_TRUE(store->showSlideshow());
    auto* close = show->findChild<QToolButton*>(QStringLiteral("close"));
    ASSERT_NE(close, nullptr);
    // The controls hide while the show plays; the pointer crossing the view's edge brings them back.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(show, &leave);
    ASSERT_TRUE(close->isVisible());
    RealInput::click(close, close->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store->showSlideshow(); }, 3000));
}

// The map of the loaded photos: a pin click selects its photo, the sheet stays, and the map goes
// back to its fitted region from where the wheel took it.
TEST_F(ViewerToolsTest, MapPinSelectsItsPhoto) {
    ASSERT_TRUE(waitForExif());
    ASSERT_TRUE(chooseFromMoreMenu(QStringLiteral("GPS 지도")));
    auto* map = openSheet<PhotoMapView>(QStringLiteral("showMap"));
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(map));
    EXPECT_EQ(Shown::texts(map, QStringLiteral("counts")), QStringList{QStringLiteral("GPS 사진: 5장 / 전체: 6장")});
    // The pins are placed once the map has its size.
    ASSERT_TRUE(QTest::qWaitFor([&] { return map->canvas()->pinPositionForTesting(ids[2]).has_value(); }, 5000));
    const MapLogic::Region fitted = map->canvas()->visibleRegion();
    // The photographer zooms in over the pins; the map follows the wheel.
    RealInput::turnWheel(map->canvas()->viewport(), *map->canvas()->pinPositionForTesting(ids[2]), 3);
    ASSERT_LT(map->canvas()->visibleRegion().spanLongitude, fitted.spanLongitude * 0.9);
    const auto at = map->canvas()->pinPositionForTesting(ids[2]);
    // Five pins on one place: the topmost takes the click, and it becomes the only selection.
    QTest::mouseClick(map->canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, *at);
    ASSERT_TRUE(store->selectedPhotoID().has_value());
    EXPECT_EQ(store->selectedPhotoIDs().size(), 1);
    EXPECT_TRUE(map->isVisible());
    // The new selection updates the map, which goes back to the region fitted to its pins.
    const MapLogic::Region shown = map->canvas()->visibleRegion();
    EXPECT_NEAR(shown.centerLatitude, fitted.centerLatitude, 1e-6);
    EXPECT_NEAR(shown.centerLongitude, fitted.centerLongitude, 1e-6);
    EXPECT_NEAR(shown.spanLongitude, fitted.spanLongitude, 1e-6);
}

// "?" opens the shortcut help; any key closes it.
TEST_F(ViewerToolsTest, ShortcutHelpClosesOnAnyKey) {
    store->selectPhoto(ids[0], false, false);
    press(Qt::Key_Question, Qt::ShiftModifier);
    auto* help = openSheet<ShortcutHelpView>(QStringLiteral("showShortcutHelp"));
    ASSERT_NE(help, nullptr);
    QTest::keyClick(help, Qt::Key_A);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store->showShortcutHelp(); }, 3000));
}

// Two or more selected photos: the preview column shows the grid; H puts the live histogram over
// the single preview.
TEST_F(ViewerToolsTest, MultiGridAndHistogramInThePreviewColumn) {
    store->selectPhoto(ids[0], false, false);
    store->selectPhoto(ids[1], true, false);
    store->selectPhoto(ids[2], true, false);
    SplitView* split = window->browsing()->split();
    EXPECT_TRUE(split->multiGrid()->isVisible());
    auto* grid = qobject_cast<MultiPreviewGrid*>(split->multiGrid());
    ASSERT_NE(grid, nullptr);
    const QList<MultiPreviewCell*> cells = Shown::inReadingOrder<MultiPreviewCell>(grid);
    ASSERT_EQ(cells.size(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (MultiPreviewCell* c : cells)
            if (c->hiResImage().isNull()) return false;
        return true;
    }, 5000));
    QTest::mouseClick(cells[1], Qt::LeftButton);
    EXPECT_FALSE(split->multiGrid()->isVisible());

    press(Qt::Key_H);
    auto* preview = split->findChild<PhotoPreviewView*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->showHistogram());
    auto* overlay = qobject_cast<HistogramOverlay*>(preview->histogramOverlay());
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->face() == HistogramOverlay::Face::panel; }, 5000));
    EXPECT_TRUE(overlay->isVisible());
    press(Qt::Key_H);
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->histogramOverlay() == nullptr; }, 5000));
}

}  // namespace

namespace {

// The second viewer window: the focused photo without chrome; a folder row or no focus shows the
// hint instead.
TEST_F(ViewerToolsTest, DualViewerFollowsTheFocus) {
    store->selectPhoto(ids[1], false, false);
    QWidget* button = window->browsing()->row2()->dualViewerButton();
    RealInput::click(button, button->rect().center());
    DualViewerView* dual = window->dualWindow();
    ASSERT_NE(dual, nullptr);
    auto* preview = dual->findChild<PhotoPreviewView*>();
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->hideChrome());
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->isVisibleTo(dual); }, 5000)) << Shown::texts(dual).join(" | ").toStdString();
    ASSERT_TRUE(preview->photo());
    EXPECT_EQ(preview->photo()->id, ids[1]);
    for (const PhotoItem& p : store->photos())
        if (p.isFolder || p.isParentFolder) store->selectPhoto(p.id, false, false);
    EXPECT_FALSE(preview->isVisibleTo(dual));
    EXPECT_TRUE(Shown::texts(dual).contains(QStringLiteral("메인 뷰어에서 사진을 선택하세요")));
    dual->close();
}

// Pictures of the tools in the composed window, written next to the test program for a look by eye.
TEST_F(ViewerToolsTest, Screenshots) {
    const QString out = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(out);
    const auto save = [&](QWidget* w, const char* name) {
        Settled::onScreen(w);
        EXPECT_TRUE(w->grab().save(out + QLatin1Char('/') + QLatin1String(name)));
    };
    ASSERT_TRUE(waitForExif());

    store->selectPhoto(ids[0], false, false);
    for (int i = 1; i < 4; ++i) store->selectPhoto(ids[i], true, false);
    save(window.get(), "tools-grid.png");

    store->selectPhoto(ids[2], false, false);
    press(Qt::Key_H);
    PhotoPreviewView* preview = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        preview = window->browsing()->split()->findChild<PhotoPreviewView*>();
        return preview && preview->histogramOverlay();
    }, 5000));
    auto* overlay = qobject_cast<HistogramOverlay*>(preview->histogramOverlay());
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->face() == HistogramOverlay::Face::panel; }, 5000));
    save(window.get(), "tools-histogram.png");
    press(Qt::Key_H);

    store->selectPhoto(ids[0], false, false);
    for (int i = 1; i < 4; ++i) store->selectPhoto(ids[i], true, false);
    window->browsing()->row1()->exportMenu()->actions().last()->trigger();  // "메타데이터 편집"
    auto* editor = openSheet<MetadataEditorSheet>(QStringLiteral("showMetadataEditor"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->isLoaded(); }, 5000));
    editor->findChild<QLineEdit*>(QStringLiteral("field_keywords"))->insert(QStringLiteral("결혼식, 야외, 인물"));
    save(editor, "tools-editor.png");
    editor->reject();

    store->selectPhoto(ids[0], false, false);
    for (int i = 1; i < 3; ++i) store->selectPhoto(ids[i], true, false);
    press(Qt::Key_C);
    auto* compare = openSheet<CompareView>(QStringLiteral("showCompare"));
    ASSERT_NE(compare, nullptr);
    compare->resize(1200, 800);
    save(compare, "tools-compare.png");
    compare->reject();

    ASSERT_TRUE(chooseFromMoreMenu(QStringLiteral("GPS 지도")));
    auto* map = openSheet<PhotoMapView>(QStringLiteral("showMap"));
    ASSERT_NE(map, nullptr);
    QTest::mouseClick(map->canvas()->viewport(), Qt::LeftButton, Qt::NoModifier, *map->canvas()->pinPositionForTesting(ids[0]));
    map->canvas()->showRegion(MapLogic::Region{36, 127.5, 14, 20});
    save(map, "tools-map.png");
    map->reject();

    press(Qt::Key_Question, Qt::ShiftModifier);
    auto* help = openSheet<ShortcutHelpView>(QStringLiteral("showShortcutHelp"));
    ASSERT_NE(help, nullptr);
    save(help, "tools-help.png");
    help->reject();
}

}  // namespace
