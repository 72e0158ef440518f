// The keyboard after a mouse click, as a photographer uses it: a thumbnail clicked in the grid,
// then keys, in the normal layout and in the fullscreen view.
#include "ComposedApp.h"
#include "RealInput.h"
#include "adjustments/DevelopStore.h"
#include "adjustments/KeyBindingStore.h"
#include "app/BrowsingView.h"
#include "app/ToolbarButtonsView.h"
#include "app/FilterControlsBar.h"
#include "app/FullscreenView.h"
#include "app/SheetRegistry.h"
#include "app/ShellTheme.h"
#include "app/ToolbarRow2Bar.h"
#include "browser/ListTableModel.h"
#include "browser/NativeTableListView.h"
#include "folders/FolderLoader.h"
#include "input/KeyBindings.h"
#include "input/QuickLookPanel.h"
#include "selection/RatingOperations.h"
#include "settings/SettingsView.h"
#include "settings/ShortcutsSettingsTab.h"
#include "support/Fixtures.h"
#include "support/ShownTexts.h"
#include "metadata/ToolTheme.h"
#include "viewer-tools/ShortcutHelpView.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

QString smallFolder(QTemporaryDir& dir, int count) {
    Fixtures::JpegSpec spec;
    spec.size = QSize(300, 200);
    for (int i = 1; i <= count; ++i)
        EXPECT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(1000 + i)), spec));
    return dir.path();
}

}  // namespace

// The grid clicked holds the keyboard with its own few keys; a click on the large photo hands the
// keys to the window's key handler, where undo, the overlays and the help answer.
TEST(KeyRoad, AfterAClickOnThePhotoTheMainKeysWork) {
    QTemporaryDir dir;
    ComposedApp app(smallFolder(dir, 4), 4);
    app.clickThumbnail(1);
    ASSERT_EQ(QApplication::focusWidget(), app.grid());
    ASSERT_EQ(app.store().selectedPhotoID(), app.shown(1).id);

    app.type(Qt::Key_3);  // the grid rates by itself
    EXPECT_EQ(app.shown(1).rating, 3);
    app.clickPreview();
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
}

// A folder opened while a button holds the keyboard (the start screen's, or one the focus fell to
// when that screen went) takes the arrows at once: the button used them to move its own focus. The
// search field being typed in keeps the keys when a folder opens.
TEST(KeyRoad, AFolderJustOpenedTakesTheArrowsFromAButtonButNotFromAField) {
    QTemporaryDir dir;
    const QString folder = smallFolder(dir, 4);
    ComposedApp app(QString(), 0);
    QAbstractButton* button = nullptr;
    for (QAbstractButton* b : app.window.findChildren<QAbstractButton*>())
        if (b->isVisible() && b->isEnabled()) button = b;
    ASSERT_NE(button, nullptr);
    button->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == button; }, 5000));
    ASSERT_TRUE(app.open(folder, 4));
    const QUuid first = app.store().selectedPhotoID().value();
    app.type(Qt::Key_Right);
    EXPECT_NE(app.store().selectedPhotoID(), first);
    EXPECT_EQ(app.store().selectedPhotoID(), app.shown(1).id);

    // The search field, and the grid with its own keys, keep the keyboard when a folder opens.
    QLineEdit* search = nullptr;
    for (QLineEdit* e : app.window.findChildren<QLineEdit*>())
        if (e->isVisible() && e->placeholderText() == QStringLiteral("검색")) search = e;
    ASSERT_NE(search, nullptr);
    app.clickThumbnail(0);
    int loads = 0;
    QObject::connect(&app.parts.folders(), &FolderLoader::folderLoaded, &app.window, [&] { ++loads; });
    for (QWidget* holder : {static_cast<QWidget*>(search), static_cast<QWidget*>(app.grid())}) {
        holder->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == holder; }, 5000));
        const int before = loads;
        ASSERT_TRUE(app.window.handleDrop({QUrl::fromLocalFile(folder)}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return loads > before; }, 10000));
        EXPECT_EQ(QApplication::focusWidget(), holder);
    }
}

// Fullscreen after a click: the key handler gets the keyboard, the information box and the
// neighbour strip lie over the photo, the photo is fitted on black, and a click keeps the keys.
TEST(KeyRoad, FullscreenAfterAClickShowsItsBoxesAndTakesKeys) {
    QTemporaryDir dir;
    ComposedApp app(smallFolder(dir, 5), 5);
    app.clickThumbnail(0);
    ASSERT_EQ(QApplication::focusWidget(), app.grid());
    app.clickPreview();
    // A zoom key in the normal layout zooms that preview only.
    app.type(Qt::Key_Equal, Qt::ControlModifier);
    ASSERT_NE(app.preview(), nullptr);
    EXPECT_FALSE(app.preview()->viewState().isFit());
    app.type(Qt::Key_F, Qt::ControlModifier);
    FullscreenView* full = app.window.fullscreen();
    ASSERT_EQ(ShellTest::currentScreen(app.window), full);
    const auto keysHaveFocus = [&] { return QTest::qWaitFor([&] { return QApplication::focusWidget() == app.keys; }, 5000); };
    EXPECT_TRUE(keysHaveFocus()) << QApplication::focusWidget();

    app.type(Qt::Key_Right);
    EXPECT_EQ(app.store().selectedPhotoID(), app.shown(1).id);
    app.type(Qt::Key_4);
    EXPECT_EQ(app.shown(1).rating, 4);

    // Both boxes are on top of the preview where they are drawn.
    (void)QTest::qWaitFor([&] {
        for (QWidget* box : {full->infoBox(), full->filmstrip()})
            if (!box->isVisible() || full->childAt(box->geometry().center()) != box) return false;
        return true;
    }, 5000);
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
    app.type(Qt::Key_I);  // the information box
    ASSERT_TRUE(app.store().showMetadataOverlay());
    for (int i = 0; i < 6 && !preview->isNavigatorVisible(); ++i) app.type(Qt::Key_Equal, Qt::ControlModifier);
    ASSERT_TRUE(preview->isNavigatorVisible());
    const QRect strip = full->filmstrip()->geometry();
    EXPECT_FALSE(preview->navigatorRect().adjusted(-3, -3, 3, 3).intersects(strip));
    EXPECT_FALSE(preview->metadataRect().intersects(strip));
    EXPECT_TRUE(preview->imageArea().contains(preview->navigatorRect()));
    preview->setZoomPreset(ZoomPreset::fit);

    // A click on the photo, then the keys go on working.
    QTest::mouseClick(preview, Qt::LeftButton, {}, preview->rect().center());
    EXPECT_TRUE(keysHaveFocus()) << QApplication::focusWidget();
    app.type(Qt::Key_Left);
    EXPECT_EQ(app.store().selectedPhotoID(), app.shown(0).id);
    // A click on a strip cell moves the focus and leaves the keys with the key handler.
    const FullscreenView::Cell third = full->cells().at(2);
    QTest::mouseClick(full->filmstrip(), Qt::LeftButton, {}, third.rect.center() - full->filmstrip()->pos());
    EXPECT_EQ(app.store().selectedPhotoID(), third.id);
    EXPECT_TRUE(keysHaveFocus()) << QApplication::focusWidget();
    app.type(Qt::Key_5);
    EXPECT_EQ(app.store().photos()[app.store().idx(third.id).value()].rating, 5);
}

namespace {

// The photo the quick look panel shows, by file name.
QString shownInQuickLook() {
    QuickLookPanel* panel = QuickLookPanel::instance();
    if (!panel || !panel->isVisible() || !panel->previewView()->photo()) return {};
    return QFileInfo(panel->previewView()->photo()->jpgURL).fileName();
}

}  // namespace

// Quick look follows the keys: after Right, Space marks the photo the panel shows.
TEST(KeyRoad, QuickLookShowsThePhotoTheKeysActOn) {
    QTemporaryDir dir;
    ComposedApp app(smallFolder(dir, 4), 4);
    app.clickThumbnail(0);
    app.clickPreview();
    app.type(Qt::Key_P);
    ASSERT_TRUE(QTest::qWaitFor([] { return !shownInQuickLook().isEmpty(); }, 5000));
    EXPECT_EQ(shownInQuickLook(), QFileInfo(app.shown(0).jpgURL).fileName());
    app.type(Qt::Key_Right);
    app.type(Qt::Key_Space);
    EXPECT_EQ(app.shown(1).rating, 5);
    EXPECT_EQ(app.shown(0).rating, 0);
    EXPECT_EQ(shownInQuickLook(), QFileInfo(app.shown(1).jpgURL).fileName());
    app.type(Qt::Key_P);
    EXPECT_FALSE(QuickLookPanel::instance()->isVisible());
}

// Escape closes quick look first even when it lands in the main window (typed right after P,
// before the window manager hands the panel the keyboard): over the grid nothing else happens,
// over fullscreen the fullscreen view stays until the next Escape.
TEST(KeyRoad, EscapeInTheMainWindowClosesQuickLookFirst) {
    QTemporaryDir dir;
    ComposedApp app(smallFolder(dir, 4), 4);
    app.clickThumbnail(1);
    app.clickPreview();
    for (const bool fullscreen : {false, true}) {
        SCOPED_TRACE(fullscreen ? "over fullscreen" : "over the grid");
        if (fullscreen) {
            app.type(Qt::Key_F, Qt::ControlModifier);
            ASSERT_TRUE(app.window.showFullscreen());
        }
        app.type(Qt::Key_P);
        ASSERT_TRUE(QTest::qWaitFor([] { return !shownInQuickLook().isEmpty(); }, 5000));
        QTest::keyClick(app.keys, Qt::Key_Escape);
        EXPECT_FALSE(QuickLookPanel::instance()->isVisible());
        EXPECT_EQ(app.window.showFullscreen(), fullscreen);
        QTest::keyClick(app.keys, Qt::Key_Escape);
        EXPECT_FALSE(app.window.showFullscreen());
        EXPECT_EQ(app.store().selectedPhotoID(), app.shown(1).id);
    }
}

// The dual viewer comes to the front with the keyboard, without a minimise button: the keys go on
// culling in it without a click, and in the main window once it is clicked again.
TEST(KeyRoad, TheDualViewerTakesTheKeysAndTheyCull) {
    QTemporaryDir dir;
    ComposedApp app(smallFolder(dir, 4), 4);
    app.clickThumbnail(1);
    app.clickPreview();
    app.type(Qt::Key_D);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.window.dualWindow() && app.window.dualWindow()->isVisible(); }, 5000));
    DualViewerView* dual = app.window.dualWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dual));
    ASSERT_TRUE(QTest::qWaitForWindowActive(dual));
    EXPECT_FALSE(dual->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(dual->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(dual->windowFlags() & Qt::WindowMaximizeButtonHint);
    // As the keyboard delivers a key: to the active window's focus.
    const auto typed = [](int key) {
        QWidget* target = QApplication::focusWidget();
        if (!target) target = QApplication::activeWindow();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, Qt::Key(key));
    };
    typed(Qt::Key_3);
    EXPECT_EQ(app.shown(1).rating, 3);
    typed(Qt::Key_Right);
    typed(Qt::Key_4);
    EXPECT_EQ(app.shown(2).rating, 4);
    // The main window, activated again, culls as before.
    app.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app.window));
    typed(Qt::Key_Right);
    typed(Qt::Key_2);
    EXPECT_EQ(app.shown(3).rating, 2);
    typed(Qt::Key_D);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.window.dualWindow() == nullptr; }, 5000));
}

// A sort from the menu and a filter from the star buttons keep the photo being looked at, in the
// grid and in the list.
TEST(KeyRoad, SortAndFilterKeepTheFocusedPhoto) {
    QTemporaryDir dir;
    ComposedApp app(smallFolder(dir, 6), 6);
    // Rated in name order, the order each pass starts from.
    app.store().sortMode = SortMode::nameAsc;
    QCoreApplication::processEvents();
    for (int i : {1, 3, 4}) RatingOperations::setRating(app.store(), 3, app.shown(i).id);
    for (ViewMode mode : {ViewMode::grid, ViewMode::list}) {
        app.store().viewMode = mode;
        app.store().sortMode = SortMode::nameAsc;
        app.store().ratingFilters = QSet<int>();
        QCoreApplication::processEvents();
        // A click on a photo rated 3, in the view on screen.
        const QUuid focus = app.shown(3).id;
        if (mode == ViewMode::list) {
            auto* list = app.window.findChild<NativeTableListView*>();
            ASSERT_TRUE(list && QTest::qWaitFor([&] { return list->isVisible(); }, 10000));
            list->refreshIfNeeded();
            const QModelIndex cell = list->listModel().index(list->listModel().rowOf(focus).value(), 1);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(cell).center());
        } else {
            app.clickThumbnail(3);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().selectedPhotoID() == focus; }, 10000));
        QMenu* sort = app.window.browsing()->row2()->sortMenu();
        for (QAction* a : sort->actions())
            if (a->text() == rawValue(SortMode::nameDesc)) a->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(app.store().sortMode(), SortMode::nameDesc);
        EXPECT_EQ(app.store().selectedPhotoID(), focus) << rawValue(mode).toStdString();
        QTest::mouseClick(app.window.browsing()->row2()->filterControls()->starButton(3), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(app.store().filteredPhotos().size() < 6, 5000);
        QCoreApplication::processEvents();
        EXPECT_EQ(app.store().selectedPhotoID(), focus) << rawValue(mode).toStdString();
        // The keys act on it.
        app.type(Qt::Key_5);
        EXPECT_EQ(app.store().photos()[app.store().idx(focus).value()].rating, 5);
        RatingOperations::setRating(app.store(), 3, focus);
    }
}

// Fullscreen's information box holds the photo's name and its place in the list, not its marks;
// the keys still mark the photo on screen and the box follows the next one.
TEST(KeyRoad, FullscreenInformationBoxShowsTheNameAndTheCounter) {
    QTemporaryDir dir;
    ComposedApp app(smallFolder(dir, 3), 3);
    app.clickThumbnail(1);
    app.clickPreview();
    app.type(Qt::Key_F, Qt::ControlModifier);
    FullscreenView* full = app.window.fullscreen();
    ASSERT_EQ(ShellTest::currentScreen(app.window), full);
    const QUuid photo = app.store().selectedPhotoID().value();
    const QString name = QFileInfo(app.store().photos()[app.store().idx(photo).value()].jpgURL).fileName();
    const QSize before = full->infoBox()->size();
    app.type(Qt::Key_4);
    app.type(Qt::Key_6);
    const PhotoItem& marked = app.store().photos()[app.store().idx(photo).value()];
    EXPECT_EQ(marked.rating, 4);
    EXPECT_EQ(marked.colorLabel, ColorLabel::red);
    EXPECT_EQ(full->fileNameText(), name);
    EXPECT_EQ(full->counterText(), QStringLiteral("2 / 3"));
    EXPECT_EQ(full->infoBox()->size(), before);
    // Nothing of the marks is drawn in the box: no gold star, no red dot.
    const QImage box = full->infoBox()->grab().toImage();
    auto has = [&box](QColor c) {
        for (int y = 0; y < box.height(); ++y)
            for (int x = 0; x < box.width(); ++x) {
                const QColor p = box.pixelColor(x, y);
                if (std::abs(p.red() - c.red()) < 30 && std::abs(p.green() - c.green()) < 30 && std::abs(p.blue() - c.blue()) < 30)
                    return true;
            }
        return false;
    };
    EXPECT_FALSE(has(ShellTheme::labelColor(int(ColorLabel::red))));
    EXPECT_FALSE(has(ShellTheme::starGold()));
    app.type(Qt::Key_Right);
    EXPECT_TRUE(QTest::qWaitFor([&] { return full->counterText() == QStringLiteral("3 / 3"); }, 5000))
        << full->counterText().toStdString();
}

// "?" shows the most used keys in two columns: "탐색" and "선별" on the left, "보기" and "파일" on
// the right, fifteen rows in all, each key text as the key table holds it now and in one column of
// its own, so a section's descriptions start on one line.
TEST(KeyRoad, TheHelpSheetListsTheMostUsedKeysInTwoColumns) {
    QTemporaryDir dir;
    ComposedApp app(smallFolder(dir, 2), 2);
    app.clickThumbnail(0);
    app.clickPreview();
    app.type(Qt::Key_Question, Qt::ShiftModifier);
    ShortcutHelpView* help = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (help = qobject_cast<ShortcutHelpView*>(app.window.sheets().currentDialog())); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));

    // Column by column, left to right; in each, sections and rows top to bottom.
    QList<QWidget*> columns = help->findChildren<QWidget*>(QStringLiteral("column"));
    ASSERT_EQ(columns.size(), 2);
    std::sort(columns.begin(), columns.end(), [](QWidget* a, QWidget* b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
    const auto top = [](QWidget* w) { return w->mapToGlobal(QPoint()).y(); };
    QStringList shown;
    for (int c = 0; c < columns.size(); ++c) {
        QList<QWidget*> sections = columns[c]->findChildren<QWidget*>(QStringLiteral("section"));
        std::sort(sections.begin(), sections.end(), [&](QWidget* a, QWidget* b) { return top(a) < top(b); });
        for (QWidget* section : sections) {
            QList<QLabel*> keys = section->findChildren<QLabel*>(QStringLiteral("key"));
            QList<QLabel*> descriptions = section->findChildren<QLabel*>(QStringLiteral("description"));
            ASSERT_EQ(keys.size(), descriptions.size());
            std::sort(keys.begin(), keys.end(), [&](QLabel* a, QLabel* b) { return top(a) < top(b); });
            std::sort(descriptions.begin(), descriptions.end(), [&](QLabel* a, QLabel* b) { return top(a) < top(b); });
            for (int i = 0; i < keys.size(); ++i) {
                shown << QStringLiteral("%1 %2: %3 = %4")
                             .arg(c == 0 ? QStringLiteral("left") : QStringLiteral("right"), section->property("title").toString(),
                                  keys[i]->text(), descriptions[i]->text());
                EXPECT_EQ(descriptions[i]->mapToGlobal(QPoint()).x(), descriptions[0]->mapToGlobal(QPoint()).x()) << keys[i]->text().toStdString();
                EXPECT_EQ(keys[i]->width(), keys[0]->width());
            }
        }
    }
    const QStringList expected{
        "left 탐색: ← → ↑ ↓ = 사진 이동",        "left 탐색: Shift + 방향키 = 범위 선택", "left 탐색: Ctrl + 방향키 = 개별 선택",
        "left 선별: 1 ~ 5 = 별점 매기기",        "left 선별: 0 = 별점 제거",            "left 선별: Space = 스페이스 셀렉",
        "left 선별: G = G셀렉 (Drive)",          "right 보기: H = 히스토그램",          "right 보기: Ctrl + / Ctrl - = 확대 / 축소",
        "right 보기: Ctrl + 0 = 화면 맞춤",      "right 보기: C = 비교 모드",           "right 파일: Ctrl + O = 폴더 열기",
        "right 파일: Ctrl + E = 내보내기",       "right 파일: Ctrl + Z = 실행 취소",     "right 파일: ? = 단축키 도움말"};
    EXPECT_EQ(shown, expected) << shown.join('\n').toStdString();
    EXPECT_EQ(help->size(), QSize(ToolTheme::px(520), ToolTheme::px(380)));
    ShellTest::shoot(help, QStringLiteral("shortcut-help"));

    // Escape closes it, and the help key opens it again.
    QTest::keyClick(help, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app.store().showShortcutHelp(); }, 5000));
    app.type(Qt::Key_Question, Qt::ShiftModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return qobject_cast<ShortcutHelpView*>(app.window.sheets().currentDialog()) != nullptr; }, 5000));
    if (QDialog* again = app.window.sheets().currentDialog()) again->reject();
}

// A remapped key changes the key handling and the settings' list at once; a chord a fixed
// key holds is refused, naming what holds it.
TEST(KeyRoad, ARemappedKeyChangesEveryPlaceAndAClashIsRefused) {
    QTemporaryDir dir;
    ComposedApp app(smallFolder(dir, 2), 2);
    KeyBindingStore::shared().resetAll();
    app.clickThumbnail(0);
    app.type(Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShellTest::settingsWindow(app.window) != nullptr; }, 5000));
    SettingsView* settings = ShellTest::settingsWindow<SettingsView>(app.window);
    auto* tab = settings->findChild<ShortcutsSettingsTab*>();
    ASSERT_NE(tab, nullptr);
    settings->tabs()->setCurrentWidget(tab->parentWidget() && settings->tabs()->indexOf(tab) < 0 ? tab->parentWidget() : tab);
    QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("subTabCustom")), Qt::LeftButton);
    ShortcutsCustomView* custom = tab->customView();
    ASSERT_NE(custom, nullptr);
    using A = KeyBindingStore::Action;
    auto* change = custom->findChild<QPushButton*>(QStringLiteral("change_") + KeyBindingStore::rawValue(A::exposureDown));
    ASSERT_NE(change, nullptr);
    // "1" rates: refused, and the rating is named.
    QTest::mouseClick(change, Qt::LeftButton);
    QTest::keyClick(custom, Qt::Key_1);
    EXPECT_FALSE(KeyBindingStore::shared().overrides().contains(A::exposureDown));
    const QString message = Shown::texts(custom, QStringLiteral("shortcutMessage")).join(QLatin1Char('\n'));
    EXPECT_TRUE(message.contains(QStringLiteral("'별점 매기기'"))) << message.toStdString();
    // Q is free.
    QTest::mouseClick(change, Qt::LeftButton);
    QTest::keyClick(custom, Qt::Key_Q);
    ASSERT_TRUE(KeyBindingStore::shared().overrides().contains(A::exposureDown));
    QTest::mouseClick(tab->findChild<QPushButton*>(QStringLiteral("subTabList")), Qt::LeftButton);
    QStringList listed;
    for (QLabel* l : tab->listView()->findChildren<QLabel*>()) listed << l->text();
    EXPECT_TRUE(listed.contains(QStringLiteral("Q / ]"))) << listed.join('|').toStdString();
    settings->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ShellTest::settingsWindow(app.window) == nullptr; }, 5000));
    app.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app.window));
    app.clickThumbnail(0);
    app.clickPreview();
    const QString file = app.shown(0).jpgURL;
    app.type(Qt::Key_Q);
    EXPECT_DOUBLE_EQ(DevelopStore::shared().get(file).exposure, -0.1);
    app.type(Qt::Key_BracketLeft);  // no longer bound
    EXPECT_DOUBLE_EQ(DevelopStore::shared().get(file).exposure, -0.1);
    KeyBindingStore::shared().resetAll();
    DevelopStore::shared().set(DevelopSettings{}, file);
}

// "이름 변경 (1장)" from one photo's menu, with the star filter listing that photo alone, renames
// that photo, not the whole shoot.
TEST(KeyRoad, RenameFromOnePhotosMenuTakesThatPhoto) {
    QTemporaryDir dir;
    ComposedApp app(smallFolder(dir, 5), 5);
    app.clickThumbnail(2);
    const QString file = app.shown(2).jpgURL;
    app.type(Qt::Key_3);
    QTest::mouseClick(app.window.browsing()->row2()->filterControls()->starButton(3), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.rowOfShown(0) >= 0 && app.rowOfShown(1) < 0; }, 5000));
    ASSERT_EQ(app.shown(0).jpgURL, file);
    ThumbnailCollectionView* grid = app.grid();
    QString chosen;
    grid->flushUpdates();
    const QPoint at = grid->itemViewportRect(app.rowOfShown(0)).center();
    const bool opened = RealInput::whenMenuOpens(
        [&] {
            QContextMenuEvent right(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(grid->viewport(), &right);
        },
        [&](QMenu* menu) {
            for (QAction* a : menu->actions())
                if (a->text().startsWith(QStringLiteral("이름 변경"))) {
                    chosen = a->text();
                    menu->close();
                    a->trigger();
                    return;
                }
            menu->close();
        },
        5000);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chosen.isEmpty(); }, 5000));
    EXPECT_EQ(chosen, QStringLiteral("이름 변경 (1장)"));
    QDialog* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = app.window.sheets().currentDialog()) != nullptr; }, 5000));
    auto* count = sheet->findChild<QLabel*>(QStringLiteral("previewCount"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), QStringLiteral("1개 파일 이름 변경 예정"));
    sheet->reject();
}
