// A key changes only what the photographer sees, driven through the composed window: a view that
// shows one photo marks that photo alone, a filter or a search that hides selected photos takes
// them out of the selection, a held mark key acts once, a Shift range never starts from a photo of
// an earlier visit, a photo another program took away is never marked, and a held arrow keeps
// its repeats however late the main thread gets to them.
#include "ComposedApp.h"
#include "adjustments/DevelopStore.h"
#include "app/BrowsingView.h"
#include "app/DualViewerView.h"
#include "app/FilterControlsBar.h"
#include "app/GridStatusBar.h"
#include "app/ToolbarButtonsView.h"
#include "app/ToolbarRow2Bar.h"
#include "browser/FilmstripView.h"
#include "browser/ListTableModel.h"
#include "browser/NativeTableListView.h"
#include "folders/FolderLoader.h"
#include "grid/PhotoGridModel.h"
#include "input/FileClipboard.h"
#include "input/KeyboardMap.h"
#include "input/KeyBindings.h"
#include "input/QuickLookPanel.h"
#include "model/ExifService.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "support/Fixtures.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest/QSpontaneKeyEvent>

#include <climits>

namespace {

// IMG_<first> … IMG_<first + count - 1>.JPG, small.
QString shootShownPhotoKeys(const QString& folder, int count, int first = 1001) {
    Fixtures::FolderSpec spec;
    spec.jpgOnly = count;
    spec.firstNumber = first;
    spec.jpeg.size = QSize(240, 160);
    Fixtures::makeFolder(folder, spec);
    return folder;
}

QString nameOf(const PhotoItem& p) { return QFileInfo(p.jpgURL).completeBaseName(); }

// The composed window on a shoot listed by name, first photo first.
struct ShownPhotoKeysSession {
    explicit ShownPhotoKeysSession(const QString& folder, int count) : app(QString(), 0) {
        app.store().sortMode = SortMode::nameAsc;
        EXPECT_TRUE(app.open(folder, count));
    }
    ~ShownPhotoKeysSession() {
        QuickLookPanel::close();
        QGuiApplication::clipboard()->clear();
        app.store().sortMode = SortMode::dateDesc;
        app.store().viewMode = ViewMode::grid;
        app.store().setLayoutMode(LayoutMode::gridPreview);
    }
    PhotoStore& store() { return app.store(); }
    std::optional<PhotoItem> find(const QString& name) {
        for (const PhotoItem& p : store().photos())
            if (!p.isFolder && !p.isParentFolder && nameOf(p) == name) return p;
        return std::nullopt;
    }
    QUuid id(const QString& name) { return find(name).value().id; }
    int rating(const QString& name) { return find(name).value().rating; }
    ColorLabel label(const QString& name) { return find(name).value().colorLabel; }
    QString focus() {
        const auto f = store().selectedPhoto();
        return f ? nameOf(*f) : QString();
    }
    QStringList selection() {
        QStringList names;
        for (const PhotoItem& p : store().photos())
            if (store().selectedPhotoIDs->contains(p.id)) names << nameOf(p);
        names.sort();
        return names;
    }
    int shownPhotos() {
        int n = 0;
        for (const PhotoItem& p : store().filteredPhotos()) n += !p.isFolder && !p.isParentFolder;
        return n;
    }
    int place(const QString& name) {
        const QList<PhotoItem> shown = store().filteredPhotos();
        for (int i = 0; i < shown.size(); ++i)
            if (nameOf(shown[i]) == name) return i;
        return -1;
    }
    void click(const QString& name, Qt::KeyboardModifiers mods = {}) {
        ThumbnailCollectionView* grid = app.grid();
        ASSERT_TRUE(grid && QTest::qWaitFor([&] { return grid->isVisible(); }, 10000));
        grid->flushUpdates();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, grid->itemViewportRect(place(name)).center());
    }
    FilmstripView* strip() {
        FilmstripView* shown = nullptr;
        QTest::qWaitFor([&] {
            for (FilmstripView* s : app.window.findChildren<FilmstripView*>())
                if (s->isVisible()) shown = s;
            return shown != nullptr;
        }, 10000);
        if (shown) shown->flushUpdates();
        return shown;
    }
    void clickInStrip(const QString& name, Qt::KeyboardModifiers mods = {}) {
        FilmstripView* s = strip();
        ASSERT_NE(s, nullptr);
        QTest::mouseClick(s, Qt::LeftButton, mods, s->slotRect(place(name) - s->windowStart()).center());
    }
    QWidget* keyTarget() {
        if (QWidget* f = QApplication::focusWidget()) return f;
        if (QWidget* w = QApplication::activeWindow()) return w;
        return &app.window;
    }
    void type(int key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(keyTarget(), Qt::Key(key), mods);
        QCoreApplication::processEvents();
    }

    ComposedApp app;
};

FilterControlsBar* filtersOf(ShownPhotoKeysSession& s) { return s.app.window.browsing()->row2()->filterControls(); }

// ---- one photo shown ------------------------------------------------------------------------------

enum class ShownPhotoKeysWhere { grid, strip, backFromFullscreen, fullscreen, quickLook, dualViewer, filmstripLargeView };

struct ViewCase {
    const char* name;
    ShownPhotoKeysWhere where;
    bool actsOnSelection;  // every selected photo is on screen there
    bool trashes = false;  // Delete asks for the Trash there, whatever the removal setting
};

// Goes to the view with IMG_1002 and IMG_1004 selected, IMG_1004 focused.
void enter(ShownPhotoKeysSession& s, ShownPhotoKeysWhere where) {
    const bool strip = where == ShownPhotoKeysWhere::strip || where == ShownPhotoKeysWhere::filmstripLargeView;
    if (strip) {
        QTest::mouseClick(s.app.window.browsing()->row2()->layoutButton(), Qt::LeftButton);
        ASSERT_NE(s.strip(), nullptr);
        s.clickInStrip(QStringLiteral("IMG_1002"));
        s.clickInStrip(QStringLiteral("IMG_1004"), Qt::ControlModifier);
        // A plain click within the selection only moves the focus, and the strip keeps the keys.
        if (where == ShownPhotoKeysWhere::strip) {
            ComposedApp::settle();
            s.clickInStrip(QStringLiteral("IMG_1004"));
            ComposedApp::settle();
            ASSERT_EQ(QApplication::focusWidget(), s.strip());
        }
    } else {
        s.click(QStringLiteral("IMG_1002"));
        s.click(QStringLiteral("IMG_1004"), Qt::ControlModifier);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.selection() == QStringList({"IMG_1002", "IMG_1004"}); }, 10000));
    ASSERT_EQ(s.focus(), QStringLiteral("IMG_1004"));
    if (!strip && where != ShownPhotoKeysWhere::grid) {
        // The grid answers only its own few keys: the window's key handler takes them over.
        s.app.escapeFromSearch();
    }
    switch (where) {
    case ShownPhotoKeysWhere::grid:
    case ShownPhotoKeysWhere::strip: break;
    case ShownPhotoKeysWhere::backFromFullscreen:
        s.type(Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(s.app.window.showFullscreen());
        s.type(Qt::Key_Escape);
        ASSERT_FALSE(s.app.window.showFullscreen());
        // The preview column shows both selected photos beside the grid.
        ASSERT_TRUE(s.app.window.browsing()->split()->multiGrid()->isVisible());
        break;
    case ShownPhotoKeysWhere::fullscreen:
        s.type(Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(s.app.window.showFullscreen());
        break;
    case ShownPhotoKeysWhere::quickLook: {
        s.type(Qt::Key_P);
        QuickLookPanel* panel = QuickLookPanel::instance();
        ASSERT_TRUE(panel && panel->isVisible());
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
        break;
    }
    case ShownPhotoKeysWhere::dualViewer: {
        s.type(Qt::Key_D);
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.app.window.dualWindow() != nullptr; }, 10000));
        DualViewerView* dual = s.app.window.dualWindow();
        dual->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dual));
        QTest::mouseClick(dual, Qt::LeftButton, {}, dual->rect().center());
        break;
    }
    case ShownPhotoKeysWhere::filmstripLargeView: {
        PhotoPreviewView* large = s.app.preview();
        ASSERT_NE(large, nullptr);
        QTest::mouseClick(large, Qt::LeftButton, {}, large->imageArea().center());
        ASSERT_EQ(QApplication::focusWidget(), s.app.keys);
        break;
    }
    }
    ASSERT_EQ(s.selection(), QStringList({"IMG_1002", "IMG_1004"})) << "entering the view changed the selection";
}

void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }

class OnePhotoViews : public ::testing::TestWithParam<ViewCase> {};

// Two photos selected, then a view: where one photo is shown, a mark, a label, a copy and Delete
// take that photo alone; where the selection is on screen, all of it. Delete in the grid and the
// strip moves the files to the Trash, elsewhere it takes them off the list.
TEST_P(OnePhotoViews, KeysActOnThePhotosOnScreen) {
    const ViewCase c = GetParam();
    QTemporaryDir dir;
    ShownPhotoKeysSession s(shootShownPhotoKeys(dir.path(), 6), 6);
    s.store().defaults().setBool(QStringLiteral("deleteOriginalFile"), false);
    enter(s, c.where);
    if (::testing::Test::HasFatalFailure()) return;
    const QString shown = QStringLiteral("IMG_1004"), other = QStringLiteral("IMG_1002");

    s.type(Qt::Key_2);
    EXPECT_EQ(s.rating(shown), 2);
    EXPECT_EQ(s.rating(other), c.actsOnSelection ? 2 : 0);
    s.type(Qt::Key_7);
    EXPECT_EQ(s.label(shown), ColorLabel::yellow);
    EXPECT_EQ(s.label(other), c.actsOnSelection ? ColorLabel::yellow : ColorLabel::none);
    s.type(Qt::Key_C, Qt::ControlModifier);
    QStringList copied;
    for (const QString& path : FileClipboard::clipboardPaths()) copied << QFileInfo(path).completeBaseName();
    copied.sort();
    EXPECT_EQ(copied, c.actsOnSelection ? QStringList({other, shown}) : QStringList{shown});

    s.store().defaults().setBool(QStringLiteral("skipDeleteConfirm"), true);
    const QString shownFile = s.find(shown).value().jpgURL, otherFile = s.find(other).value().jpgURL;
    s.type(Qt::Key_Delete);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.find(shown); }, 10000)) << "Delete did not take the photo shown";
    QCoreApplication::processEvents();
    EXPECT_EQ(!s.find(other), c.actsOnSelection);
    EXPECT_EQ(s.store().photoCount(), c.actsOnSelection ? 4 : 5);
    EXPECT_NE(QFileInfo::exists(shownFile), c.trashes);
    EXPECT_NE(QFileInfo::exists(otherFile), c.trashes && c.actsOnSelection);
}

INSTANTIATE_TEST_SUITE_P(Views, OnePhotoViews,
                         ::testing::Values(ViewCase{"grid", ShownPhotoKeysWhere::grid, true, true},
                                           ViewCase{"strip", ShownPhotoKeysWhere::strip, true, true},
                                           ViewCase{"backFromFullscreen", ShownPhotoKeysWhere::backFromFullscreen, true},
                                           ViewCase{"fullscreen", ShownPhotoKeysWhere::fullscreen, false},
                                           ViewCase{"quickLook", ShownPhotoKeysWhere::quickLook, false},
                                           ViewCase{"dualViewer", ShownPhotoKeysWhere::dualViewer, false},
                                           ViewCase{"filmstripLargeView", ShownPhotoKeysWhere::filmstripLargeView, true}),
                         [](const ::testing::TestParamInfo<ViewCase>& info) { return std::string(info.param.name); });

// ---- filters and searches -------------------------------------------------------------------------

struct HideCase {
    const char* name;
    std::function<void(ShownPhotoKeysSession&)> prepare;  // before the range is selected
    std::function<void(ShownPhotoKeysSession&)> hide;     // leaves IMG_1006 alone on screen
    std::function<void(ShownPhotoKeysSession&)> show;     // shows every photo again
};

void PrintTo(const HideCase& c, std::ostream* os) { *os << c.name; }

class HiddenSelection : public ::testing::TestWithParam<HideCase> {};

// A range selected, then a search or a filter that shows another photo only: the hidden photos
// leave the selection and the focus, so the preview is empty and a key marks nothing; once the
// filter goes, nothing of before comes back.
TEST_P(HiddenSelection, LeavesTheSelectionAndTheFocus) {
    QTemporaryDir dir;
    ShownPhotoKeysSession s(shootShownPhotoKeys(dir.path(), 8), 8);
    if (GetParam().prepare) GetParam().prepare(s);
    s.click(QStringLiteral("IMG_1003"));
    s.click(QStringLiteral("IMG_1004"), Qt::ShiftModifier);
    ASSERT_EQ(s.selection(), QStringList({"IMG_1003", "IMG_1004"}));

    GetParam().hide(s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.store().photoCount() == 8 && s.shownPhotos() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.focus().isEmpty(); }, 10000)) << s.focus().toStdString();
    EXPECT_TRUE(s.selection().isEmpty());
    PhotoPreviewView* preview = s.app.preview();
    EXPECT_TRUE(!preview || !preview->photo());

    s.type(Qt::Key_6);
    for (const char* name : {"IMG_1003", "IMG_1004", "IMG_1006"})
        EXPECT_EQ(s.label(QString::fromLatin1(name)), ColorLabel::none) << name;

    GetParam().show(s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.shownPhotos() == 8; }, 10000));
    EXPECT_TRUE(s.focus().isEmpty());
    EXPECT_TRUE(s.selection().isEmpty());
    s.click(QStringLiteral("IMG_1001"));
    s.type(Qt::Key_4);
    EXPECT_EQ(s.rating(QStringLiteral("IMG_1001")), 4);
    EXPECT_EQ(s.rating(QStringLiteral("IMG_1004")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, HiddenSelection,
    ::testing::Values(
        HideCase{"search", {},
                 [](ShownPhotoKeysSession& s) { QTest::keyClicks(filtersOf(s)->searchEdit(), QStringLiteral("1006")); },
                 [](ShownPhotoKeysSession& s) { QTest::mouseClick(filtersOf(s)->searchClearButton(), Qt::LeftButton); }},
        HideCase{"stars",
                 [](ShownPhotoKeysSession& s) {
                     s.click(QStringLiteral("IMG_1006"));
                     s.type(Qt::Key_3);
                 },
                 [](ShownPhotoKeysSession& s) { QTest::mouseClick(filtersOf(s)->starButton(3), Qt::LeftButton); },
                 [](ShownPhotoKeysSession& s) { QTest::mouseClick(filtersOf(s)->starClearButton(), Qt::LeftButton); }}),
    [](const ::testing::TestParamInfo<HideCase>& info) { return std::string(info.param.name); });

// Photos leaving what is shown take the focus to the photo now at its place: several rated out of
// a star filter at once leave it on the photo that took the focus's row; the last match of a
// search deleted leaves no focus on a photo the search hides, so the next key marks nothing.
TEST(LeavingTheView, TheFocusGoesToTheNextPhotoShown) {
    QTemporaryDir dir;
    ShownPhotoKeysSession s(shootShownPhotoKeys(dir.path(), 10), 10);
    for (const char* name : {"IMG_1002", "IMG_1004", "IMG_1006", "IMG_1008", "IMG_1010"}) {
        s.click(QString::fromLatin1(name));
        s.type(Qt::Key_3);
    }
    QTest::mouseClick(filtersOf(s)->starButton(3), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.shownPhotos() == 5; }, 10000));
    s.click(QStringLiteral("IMG_1002"));
    s.click(QStringLiteral("IMG_1006"), Qt::ShiftModifier);
    ASSERT_EQ(s.selection(), QStringList({"IMG_1002", "IMG_1004", "IMG_1006"}));
    s.type(Qt::Key_1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.shownPhotos() == 2; }, 10000));
    // The photo now at the focus's place, or the last one when the list ends before it.
    EXPECT_EQ(s.focus(), QStringLiteral("IMG_1010"));
    EXPECT_EQ(s.selection(), QStringList{"IMG_1010"});
    QTest::mouseClick(filtersOf(s)->starClearButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.shownPhotos() == 10; }, 10000));

    QTest::keyClicks(filtersOf(s)->searchEdit(), QStringLiteral("1005"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.shownPhotos() == 1 && s.focus().isEmpty(); }, 10000));
    s.click(QStringLiteral("IMG_1005"));
    s.store().defaults().setBool(QStringLiteral("skipDeleteConfirm"), true);
    s.type(Qt::Key_Delete);  // in the grid: to the Trash
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.store().photoCount() == 9; }, 10000));
    for (const PhotoItem& p : s.store().photos())
        if (!p.isFolder && !p.isParentFolder) EXPECT_NE(nameOf(p), s.focus());  // at most the parent row
    s.type(Qt::Key_4);
    for (const PhotoItem& p : s.store().photos()) EXPECT_NE(p.rating, 4) << nameOf(p).toStdString();
}

// The keys do what the help sheet says: Shift+I and Alt+I are the video's marker keys, so on a
// photo they leave the information box alone (I toggles it); a copy or a cut of files puts them on
// the clipboard without a word.
TEST(HelpSheetKeys, MarkerKeysLeaveThePhotosBoxAndCopiesSayWhatTheyTook) {
    QTemporaryDir dir;
    ShownPhotoKeysSession s(shootShownPhotoKeys(dir.path(), 4), 4);
    s.store().showMetadataOverlay = false;
    s.click(QStringLiteral("IMG_1002"));
    s.app.clickPreview();
    s.type(Qt::Key_I, Qt::ShiftModifier);
    s.type(Qt::Key_I, Qt::AltModifier);
    EXPECT_FALSE(s.store().showMetadataOverlay());
    s.type(Qt::Key_I);
    EXPECT_TRUE(s.store().showMetadataOverlay());

    const QStringList seen = s.app.toasts;
    s.type(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(FileClipboard::clipboardPaths(), QStringList{s.find(QStringLiteral("IMG_1002"))->jpgURL});
    s.click(QStringLiteral("IMG_1003"), Qt::ShiftModifier);
    s.type(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(s.store().pendingCutPhotoIDs->size(), 2);
    EXPECT_EQ(s.app.toasts, seen);

    // The list shows no photo, so the window says what the adjustment keys did; a paste with
    // nothing copied and a copy of an unadjusted photo do nothing and say nothing.
    s.click(QStringLiteral("IMG_1002"));
    s.store().viewMode = ViewMode::list;
    // The list in name order, chosen with its header (it opens newest first).
    NativeTableListView* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = s.app.window.findChild<NativeTableListView*>()) && list->isVisible(); }, 10000));
    QHeaderView* header = list->horizontalHeader();
    const int byName = Shown::column(header->model(), QStringLiteral("이름"));
    for (int i = 0; i < 3 && !(header->sortIndicatorSection() == byName && header->sortIndicatorOrder() == Qt::AscendingOrder); ++i)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(byName) + header->sectionSize(byName) / 2, header->height() / 2));
    list->refreshIfNeeded();
    const QString file = s.find(QStringLiteral("IMG_1002"))->jpgURL;
    s.type(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    s.type(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(s.app.toastsWith(QStringLiteral("보정값")), 0) << s.app.toasts.join('|').toStdString();
    DevelopSettings adjusted;
    adjusted.exposure = 0.5;
    DevelopStore::shared().set(adjusted, file);
    s.type(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(s.app.toastsWith(QStringLiteral("보정값 복사됨")), 1) << s.app.toasts.join('|').toStdString();
    s.type(Qt::Key_Down);
    ASSERT_EQ(s.focus(), QStringLiteral("IMG_1003"));
    s.type(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(s.app.toastsWith(QStringLiteral("1장에 보정값 적용됨")), 1) << s.app.toasts.join('|').toStdString();
    const QString pastedOn = s.find(QStringLiteral("IMG_1003"))->jpgURL;
    EXPECT_DOUBLE_EQ(DevelopStore::shared().get(pastedOn).exposure, 0.5);
    // R in the list resets the adjustments of every selected photo.
    s.type(Qt::Key_Up, Qt::ShiftModifier);
    ASSERT_EQ(s.selection(), QStringList({"IMG_1002", "IMG_1003"}));
    s.type(Qt::Key_R);
    EXPECT_TRUE(DevelopStore::shared().get(file).isDefault());
    EXPECT_TRUE(DevelopStore::shared().get(pastedOn).isDefault());
    // With nothing selected to take them, the paste says so with its count.
    s.store().selectedPhotoIDs = QSet<QUuid>();
    s.store().selectedPhotoID = std::nullopt;
    s.type(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(s.app.toastsWith(QStringLiteral("0장에 보정값 적용됨")), 1) << s.app.toasts.join('|').toStdString();
    for (const QString& f : {file, pastedOn}) DevelopStore::shared().set(DevelopSettings{}, f);
}

// Switching between the list and the grid opens the other view on the focused photo, wherever it
// stood in the view left.
TEST(ViewSwitch, ListAndGridOpenOnTheFocusedPhoto) {
    QTemporaryDir dir;
    constexpr int kPhotos = 160;
    ShownPhotoKeysSession s(shootShownPhotoKeys(dir.path(), kPhotos), kPhotos);
    GridStatusBar* bar = s.app.window.browsing()->split()->statusBar();
    const auto gridShows = [&](const QString& name) {
        ThumbnailCollectionView* grid = s.app.grid();
        grid->flushUpdates();
        return grid->isVisible() && grid->viewport()->rect().intersects(grid->itemViewportRect(s.place(name)));
    };
    const auto listShows = [&](NativeTableListView* list, const QString& name) {
        list->refreshIfNeeded();
        const auto row = list->listModel().rowOf(s.id(name));
        return list->isVisible() && row && list->viewport()->rect().intersects(list->visualRect(list->listModel().index(*row, 1)));
    };

    s.click(QStringLiteral("IMG_1001"));
    QTest::mouseClick(bar->listModeButton(), Qt::LeftButton);
    NativeTableListView* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = s.app.window.findChild<NativeTableListView*>()) && list->isVisible(); }, 10000));
    // The last photo, clicked at the bottom of the list.
    list->scrollToBottom();
    list->refreshIfNeeded();
    const QString last = QStringLiteral("IMG_%1").arg(1000 + kPhotos);
    const QModelIndex lastRow = list->listModel().index(*list->listModel().rowOf(s.id(last)), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(lastRow).center());
    ASSERT_EQ(s.focus(), last);

    QTest::mouseClick(bar->gridModeButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gridShows(last); }, 10000)) << "the grid did not open on " << last.toStdString();

    // Halfway down the grid, the photo in the middle of its screen, then the list: neither where
    // the list was left (its end) nor its top shows that photo.
    ThumbnailCollectionView* grid = s.app.grid();
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
    grid->flushUpdates();
    QString middle;
    const auto rows = grid->visibleItems();
    ASSERT_TRUE(rows);
    int nearest = INT_MAX;
    for (int row = rows->first; row <= rows->second; ++row) {
        const QRect cell = grid->itemViewportRect(row);
        const int off = (cell.center() - grid->viewport()->rect().center()).manhattanLength();
        const PhotoItem* p = grid->gridModel().photoAt(row);
        if (p && grid->viewport()->rect().contains(cell) && off < nearest) {
            nearest = off;
            middle = nameOf(*p);
        }
    }
    ASSERT_FALSE(middle.isEmpty());
    ASSERT_GT(s.place(middle), kPhotos / 4);
    ASSERT_LT(s.place(middle), kPhotos * 3 / 4);
    s.click(middle);
    ASSERT_EQ(s.focus(), middle);
    QTest::mouseClick(bar->listModeButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return listShows(list, middle); }, 10000))
        << "the list did not open on " << middle.toStdString();
}

// ---- held keys ------------------------------------------------------------------------------------

struct HeldCase {
    const char* name;
    int key;
    quint32 place;  // the key's X key code
    std::function<bool(ShownPhotoKeysSession&)> actedOnce;  // the key's effect as after one press
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

class HeldKeys : public ::testing::TestWithParam<HeldCase> {};

// A mark or switch key held down: the first press acts, the auto-repeats that follow do not (an
// even number of toggles would take the mark off again). However the repeats come: flagged as
// repeats, or as X sends them, a release and a press with one timestamp that Qt on xcb need not
// flag.
TEST_P(HeldKeys, ActOnce) {
    const HeldCase c = GetParam();
    for (const bool flagged : {true, false}) {
        SCOPED_TRACE(flagged ? "repeats flagged" : "repeats as X sends them");
        QTemporaryDir dir;
        ShownPhotoKeysSession s(shootShownPhotoKeys(dir.path(), 4), 4);
        s.store().showMetadataOverlay = false;
        s.click(QStringLiteral("IMG_1002"));
        // A key the grid has no row for is held over the large photo, where the window's keys are.
        KeyStroke stroke;
        stroke.key = c.key;
        if (!KeyBindings::match(stroke, KeyboardMap::contextOf(s.store()), KeyBindings::View::grid)) s.app.clickPreview();
        const QString text = c.key == Qt::Key_Space ? QStringLiteral(" ") : QKeySequence(c.key).toString().toLower();
        quint64 time = 7'000'000;
        const auto send = [&](QEvent::Type type, bool repeat) {
            QKeyEvent e(type, c.key, Qt::NoModifier, flagged ? 0 : c.place, 0, 0, text, repeat && flagged);
            e.setTimestamp(time);
            QSpontaneKeyEvent::setSpontaneous(&e);
            qApp->notify(s.keyTarget(), &e);
        };
        send(QEvent::KeyPress, false);
        time += 500;
        for (int i = 0; i < 25; ++i, time += 33) {
            send(QEvent::KeyRelease, true);
            send(QEvent::KeyPress, true);
        }
        send(QEvent::KeyRelease, false);
        QCoreApplication::processEvents();
        EXPECT_TRUE(c.actedOnce(s));
        EXPECT_EQ(s.selection(), QStringList{"IMG_1002"});
        QuickLookPanel::close();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HeldKeys,
    ::testing::Values(
        HeldCase{"rating", Qt::Key_4, 13, [](ShownPhotoKeysSession& s) { return s.rating(QStringLiteral("IMG_1002")) == 4; }},
        HeldCase{"label", Qt::Key_7, 16, [](ShownPhotoKeysSession& s) { return s.label(QStringLiteral("IMG_1002")) == ColorLabel::yellow; }},
        HeldCase{"pick", Qt::Key_Space, 65, [](ShownPhotoKeysSession& s) { return s.rating(QStringLiteral("IMG_1002")) == 5; }},
        HeldCase{"overlay", Qt::Key_I, 31, [](ShownPhotoKeysSession& s) { return s.store().showMetadataOverlay(); }},
        HeldCase{"quickLook", Qt::Key_P, 33,
                 [](ShownPhotoKeysSession&) { return QuickLookPanel::instance() && QuickLookPanel::instance()->isVisible(); }}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// A held arrow whose repeats reach a busy window all at once: each repeat spaced by the keyboard
// moves one photo, judged by the events' own timestamps; repeats truly closer than 16 ms are
// still dropped.
TEST(HeldArrow, RepeatsQueuedBehindABusyWindowStillMove) {
    struct Row {
        int gapMs;
        int moves;  // the press and the repeats kept
    };
    const Row rows[] = {{33, 16}, {10, 9}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.gapMs);
        ManualClock clock;
        ScopedClock scoped(clock);
        QTemporaryDir dir;
        ShownPhotoKeysSession s(shootShownPhotoKeys(dir.path(), 30), 30);
        NavigationTiming::shared().resetForTesting();
        s.click(QStringLiteral("IMG_1001"));
        QWidget* grid = s.keyTarget();
        ASSERT_EQ(grid, s.app.grid());
        const auto post = [&](QEvent::Type type, bool repeat, quint64 at) {
            auto* e = new QKeyEvent(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
            e->setTimestamp(at);
            QCoreApplication::postEvent(grid, e);
        };
        const quint64 t0 = 5'000'000;
        post(QEvent::KeyPress, false, t0);
        for (int k = 0; k < 15; ++k) {
            const quint64 at = t0 + 500 + quint64(k * row.gapMs);
            post(QEvent::KeyRelease, true, at);
            post(QEvent::KeyPress, true, at);
        }
        post(QEvent::KeyRelease, false, t0 + 500 + 15 * quint64(row.gapMs));
        // The clock stands still while the window works through the queue, as on a busy machine.
        QCoreApplication::processEvents();
        EXPECT_EQ(s.focus(), QStringLiteral("IMG_%1").arg(1001 + row.moves));
        EXPECT_FALSE(s.store().isKeyRepeat);
    }
}

// ---- anchors --------------------------------------------------------------------------------------

// A Shift range after a trip to another folder and back starts from the photo clicked there, or
// from the focus the folder opened with: never from where a range began on the earlier visit.
TEST(ShiftAnchor, AFolderRoundTripForgetsTheOldAnchor) {
    QTemporaryDir dirA, dirB;
    const QString a = shootShownPhotoKeys(dirA.path(), 8), b = shootShownPhotoKeys(dirB.path(), 3, 2001);
    ShownPhotoKeysSession s(a, 8);
    const auto roundTrip = [&] {
        s.click(QStringLiteral("IMG_1001"));
        s.type(Qt::Key_Right);  // a plain step: the arrows' range starts anew
        s.type(Qt::Key_Right, Qt::ShiftModifier);
        s.type(Qt::Key_Right, Qt::ShiftModifier);
        ASSERT_EQ(s.selection(), QStringList({"IMG_1002", "IMG_1003", "IMG_1004"}));
        ASSERT_TRUE(s.app.open(b, 3));
        ASSERT_TRUE(s.app.open(a, 8));
        ASSERT_TRUE(QTest::qWaitFor([&] { return s.focus() == QStringLiteral("IMG_1001"); }, 10000));
    };

    roundTrip();
    if (HasFatalFailure()) return;
    s.click(QStringLiteral("IMG_1007"));
    s.type(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(s.selection(), QStringList({"IMG_1006", "IMG_1007"}));
    s.click(QStringLiteral("IMG_1005"), Qt::ShiftModifier);  // from the focus: the click left no anchor
    EXPECT_EQ(s.selection(), QStringList({"IMG_1005", "IMG_1006"}));

    roundTrip();
    if (HasFatalFailure()) return;
    s.type(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(s.selection(), QStringList({"IMG_1001", "IMG_1002"}));
}

// ---- files taken away by another program ------------------------------------------------------------

// The focused photo deleted in a file manager: the focus goes to the first photo shown when the
// folder is read again. A mark key pressed before that reload marks nothing, writes no sidecar
// and brings the reload forward.
TEST(FilesTakenAway, TheFocusGoesToTheFirstPhotoAndNoKeyMarksTheMissingPhoto) {
    QTemporaryDir dir, elsewhere;
    ShownPhotoKeysSession s(shootShownPhotoKeys(dir.path(), 6), 6);
    const auto path = [&](const QString& name) { return dir.filePath(name + QStringLiteral(".JPG")); };

    s.click(QStringLiteral("IMG_1003"));
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("IMG_1003"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.find(QStringLiteral("IMG_1003")) && !s.store().isLoading(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.focus().isEmpty(); }, 10000));
    EXPECT_EQ(s.focus(), QStringLiteral("IMG_1001"));

    // IMG_1004 is gone too; the key comes while the watcher waits for the folder to settle.
    s.click(QStringLiteral("IMG_1004"));
    ASSERT_TRUE(QFile::rename(path(QStringLiteral("IMG_1004")), elsewhere.filePath(QStringLiteral("IMG_1004.JPG"))));
    // The watcher has seen it go; its reload of the folder follows seconds later.
    FolderWatcherService& watcher = s.app.parts.folders().folderWatcher();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !watcher.knownFilesForTesting().contains(QStringLiteral("IMG_1004.JPG")); }, 10000));
    const int toasts = s.app.toastsWith(QStringLiteral("옮기거나 지운"));
    s.type(Qt::Key_3);
    if (const auto gone = s.find(QStringLiteral("IMG_1004"))) EXPECT_EQ(gone->rating, 0);
    EXPECT_GT(s.app.toastsWith(QStringLiteral("옮기거나 지운")), toasts);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.find(QStringLiteral("IMG_1004")) && !s.store().isLoading(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.focus().isEmpty(); }, 10000));
    EXPECT_EQ(s.focus(), QStringLiteral("IMG_1001"));
    EXPECT_EQ(s.rating(QStringLiteral("IMG_1005")), 0);
    s.store().flushPendingRatings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.app.parts.marksSettled(); }, 20000));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("IMG_1004.xmp"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("IMG_1004.XMP"))));
}

// ---- undo --------------------------------------------------------------------------------------

// Undo takes back the newest step, whichever kind: a mark made after a paste goes first.
TEST(Undo, AMarkAfterAPasteIsTakenBackBeforeThePaste) {
    QTemporaryDir dir;
    ShownPhotoKeysSession s(shootShownPhotoKeys(dir.path(), 4), 4);
    QTemporaryDir elsewhere;
    const QString source = elsewhere.filePath(QStringLiteral("IMG_9001.JPG"));
    ASSERT_TRUE(Fixtures::writeJpeg(source));
    const QString copy = dir.filePath(QStringLiteral("IMG_9001.JPG"));
    s.click(QStringLiteral("IMG_1001"));
    QGuiApplication::clipboard()->setMimeData(FileClipboard::makeMimeData({source}, false));
    s.type(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.find(QStringLiteral("IMG_9001")) && !s.store().isLoading() &&
                                             !s.store().bgExportActive(); }, 30000));
    s.click(QStringLiteral("IMG_1003"));
    s.type(Qt::Key_4);
    ASSERT_EQ(s.rating(QStringLiteral("IMG_1003")), 4);

    const qsizetype pastes = s.store().pasteUndoStack.size();
    ASSERT_GE(pastes, 1);
    s.app.clickPreview();
    s.type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(s.rating(QStringLiteral("IMG_1003")), 0);
    // The paste still waits its turn (taking it back would run in the background, long after a
    // look at the file).
    EXPECT_EQ(s.store().pasteUndoStack.size(), pastes) << "the undo took the paste before the mark made after it";
    EXPECT_TRUE(QFileInfo::exists(copy));
    s.type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(copy); }, 20000));
}

// Undoing a mark keeps the focus and the selection where they are, also where the photo it
// changes is another one, hidden by a filter or not on screen in a one-photo view.
TEST(Undo, AMarkIsTakenBackWhereverTheFocusIs) {
    QTemporaryDir dir;
    ShownPhotoKeysSession s(shootShownPhotoKeys(dir.path(), 6), 6);
    const QString sidecar = dir.filePath(QStringLiteral("IMG_1002.xmp"));
    s.click(QStringLiteral("IMG_1005"));
    s.type(Qt::Key_3);
    s.click(QStringLiteral("IMG_1003"));
    s.type(Qt::Key_3);
    s.click(QStringLiteral("IMG_1002"));
    s.type(Qt::Key_2);
    QTest::mouseClick(filtersOf(s)->starButton(3), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.shownPhotos() == 2; }, 10000));
    const QString focus = s.focus();
    const QSet<QUuid> selection = s.store().selectedPhotoIDs;

    // The photo the filter hides is changed out of sight, and the toast counts it.
    s.app.escapeFromSearch();
    s.type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(s.rating(QStringLiteral("IMG_1002")), 0);
    EXPECT_EQ(s.app.toastsWith(QStringLiteral("별점 변경 되돌리기 완료 — 필터나 검색에 가려진 1장 포함")), 1);
    EXPECT_EQ(s.focus(), focus);
    EXPECT_EQ(s.store().selectedPhotoIDs.get(), selection);
    s.store().flushPendingRatings();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.app.parts.marksSettled(); }, 20000));
    // Taken back before its save: the mark never reached a sidecar.
    EXPECT_EQ(ExifService::readSidecarMarks(sidecar).value_or(ExifService::SidecarMarks{}).rating.value_or(0), 0);

    // A mark that keeps its photo in the filter, then another photo chosen: the focus stays there.
    s.click(QStringLiteral("IMG_1003"));
    s.type(Qt::Key_4);
    s.click(QStringLiteral("IMG_1005"));
    s.app.clickPreview();
    s.type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(s.rating(QStringLiteral("IMG_1003")), 3);
    EXPECT_EQ(s.focus(), QStringLiteral("IMG_1005"));
    EXPECT_EQ(s.store().selectedPhotoIDs->size(), 1);

    // Fullscreen: a mark, a step to the next photo, and the undo takes the mark back there.
    QTest::mouseClick(filtersOf(s)->starClearButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.shownPhotos() == 6; }, 10000));
    s.click(QStringLiteral("IMG_1002"));
    s.app.clickPreview();
    s.type(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(s.app.window.showFullscreen());
    s.type(Qt::Key_5);
    s.type(Qt::Key_Right);
    ASSERT_EQ(s.focus(), QStringLiteral("IMG_1003"));
    s.type(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(s.rating(QStringLiteral("IMG_1002")), 0);
    EXPECT_EQ(s.focus(), QStringLiteral("IMG_1003"));
    s.type(Qt::Key_Escape);
}

}  // namespace
