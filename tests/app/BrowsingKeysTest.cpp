// The keys of the grid, the table list and the filmstrip, driven through the composed window: each
// answers its own keys and no others; the list steps through its own rows with the store's
// navigation (held-key bursts, one shift anchor shared with the grid); a click that selects in the
// strip hands the keys to the window.
#include "ComposedApp.h"
#include "adjustments/DevelopStore.h"
#include "app/BrowsingView.h"
#include "app/GridStatusBar.h"
#include "app/ToolbarButtonsView.h"
#include "app/ToolbarRow2Bar.h"
#include "browser/FilmstripView.h"
#include "browser/ListTableModel.h"
#include "browser/NativeTableListView.h"
#include "app/SheetRegistry.h"
#include "drive/GSelectService.h"
#include "input/QuickLookPanel.h"
#include "input/KeyboardMap.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "support/Fixtures.h"
#include "support/ShownTexts.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// IMG_1001.JPG … written one minute apart (no capture date: the file time orders them).
QString shootBrowsingKeys(QTemporaryDir& dir, int count) {
    Fixtures::JpegSpec spec;
    spec.size = QSize(300, 200);
    const QDateTime base(QDate(2024, 5, 1), QTime(10, 0));
    for (int i = 1; i <= count; ++i) {
        const QString path = dir.filePath(QStringLiteral("IMG_%1.JPG").arg(1000 + i));
        EXPECT_TRUE(Fixtures::writeJpeg(path, spec));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        EXPECT_TRUE(file.setFileTime(base.addSecs(60 * i), QFileDevice::FileModificationTime));
    }
    return dir.path();
}

// The list mode from the status bar's button, its rows sorted by date, oldest first, with the
// header (the store's own order stays newest first).
NativeTableListView* showListOldestFirst(ComposedApp& app) {
    QTest::mouseClick(app.window.browsing()->split()->statusBar()->listModeButton(), Qt::LeftButton);
    NativeTableListView* list = nullptr;
    if (!QTest::qWaitFor([&] { return (list = app.window.findChild<NativeTableListView*>()) && list->isVisible(); }, 10000))
        return nullptr;
    QHeaderView* header = list->horizontalHeader();
    const int date = Shown::column(header->model(), QStringLiteral("수정일"));
    for (int i = 0; i < 3 && !(header->sortIndicatorSection() == date && header->sortIndicatorOrder() == Qt::AscendingOrder); ++i)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(date) + header->sectionSize(date) / 2, header->height() / 2));
    list->refreshIfNeeded();
    return list;
}

// The rows the table shows selected, in order.
QList<int> selectedRows(NativeTableListView* list) {
    QList<int> rows;
    for (const QModelIndex& index : list->selectionModel()->selectedRows()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

QList<int> rowRange(int first, int last) {
    QList<int> rows;
    for (int r = first; r <= last; ++r) rows << r;
    return rows;
}

// The table row of the focused photo.
int focusRow(ComposedApp& app, NativeTableListView* list) {
    const auto focus = app.store().selectedPhotoID();
    return focus ? list->listModel().rowOf(*focus).value_or(-1) : -1;
}

// Puts back the view mode, the layout and the table's sort these tests change in the settings,
// for the tests that run after them in the same process.
auto restoreBrowsing(ComposedApp& app) {
    return qScopeGuard([&app] {
        app.store().viewMode = ViewMode::grid;
        app.store().setLayoutMode(LayoutMode::gridPreview);
        app.store().defaults().removeObject(QString::fromLatin1(NativeTableListView::autosaveKey));
    });
}

// The layout with the filmstrip, chosen with the toolbar's layout button; the strip once shown.
FilmstripView* showStrip(ComposedApp& app) {
    QTest::mouseClick(app.window.browsing()->row2()->layoutButton(), Qt::LeftButton);
    FilmstripView* strip = nullptr;
    const bool shown = QTest::qWaitFor([&] {
        for (FilmstripView* s : app.window.findChildren<FilmstripView*>())
            if (s->isVisible()) strip = s;
        return strip != nullptr;
    }, 10000);
    if (shown) strip->flushUpdates();
    return strip;
}

// `paths` dragged over the strip's background and dropped there; whether the strip took them.
bool dropOnBackground(FilmstripView* strip, const QStringList& paths, Qt::KeyboardModifiers mods = {}) {
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& f : paths) urls << QUrl::fromLocalFile(f);
    mime.setUrls(urls);
    const QPoint background(strip->width() - 3, strip->height() / 2);
    if (strip->indexAt(background).has_value()) return false;
    QDragEnterEvent enter(background, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent hover(background, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &hover);
    QDropEvent drop(QPointF(background), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, mods);
    QApplication::sendEvent(strip, &drop);
    return drop.isAccepted();
}

// What the strip's cells show, folders as "name/", in name order.
QStringList stripCells(ComposedApp& app, FilmstripView* strip) {
    strip->flushUpdates();
    QStringList out;
    const QList<PhotoItem> list = app.store().filteredPhotos();
    for (int slot = 0; slot < strip->visibleSlots(); ++slot) {
        const auto i = strip->indexAt(strip->slotRect(slot).center());
        if (!i || *i >= list.size() || list[*i].isParentFolder) continue;
        out << QFileInfo(list[*i].jpgURL).fileName() + (list[*i].isFolder ? "/" : "");
    }
    out.sort();
    return out;
}

// The strip's background between the cell in `slot` and the next one.
QPoint stripBackground(FilmstripView* strip, int slot) {
    const QRect cell = strip->slotRect(slot);
    return QPoint(cell.right() + 3, cell.center().y());
}

// What a key may change, as the window shows it.
struct Seen {
    std::optional<QUuid> focus;
    QSet<QUuid> selection;
    QHash<QUuid, QList<int>> marks;  // rating, label, pick, G of every photo
    QSet<QUuid> cut;
    double exposure = 0;             // of the focused photo
    int zoom = 0;
    bool histogram = false, clipping = false, metadata = false, help = false, pen = false, dual = false,
         quickLook = false, fullscreen = false, signIn = false;
    QString dialog;
    bool operator==(const Seen&) const = default;
    int rating(const QUuid& id) const { return marks.value(id).value(0); }
    int label(const QUuid& id) const { return marks.value(id).value(1); }
    bool pick(const QUuid& id) const { return marks.value(id).value(2); }
    bool g(const QUuid& id) const { return marks.value(id).value(3); }
};

Seen seen(ComposedApp& app) {
    PhotoStore& store = app.store();
    Seen s;
    s.focus = store.selectedPhotoID();
    s.selection = store.selectedPhotoIDs();
    s.cut = store.pendingCutPhotoIDs();
    for (const PhotoItem& p : store.photos())
        s.marks.insert(p.id, {p.rating, int(p.colorLabel), p.isSpacePicked, p.isGSelected});
    if (const auto focus = store.selectedPhoto()) s.exposure = DevelopStore::shared().get(focus->jpgURL).exposure;
    // The main window's preview hears the overlay keys also while the list hides it.
    for (PhotoPreviewView* v : app.window.findChildren<PhotoPreviewView*>())
        if (!v->hideChrome()) {
            s.zoom = v->viewState().zoomPercent();
            s.histogram = v->showHistogram();
            s.clipping = v->showClipping();
            break;
        }
    s.metadata = store.showMetadataOverlay();
    s.help = store.showShortcutHelp();
    s.pen = store.showClientPenOverlay();
    s.dual = store.showDualViewer();
    s.quickLook = QuickLookPanel::instance() && QuickLookPanel::instance()->isVisible();
    s.fullscreen = app.window.showFullscreen();
    s.signIn = GSelectService::shared().showSetupSheet();
    if (QDialog* d = app.window.sheets().currentDialog()) s.dialog = QString::fromLatin1(d->metaObject()->className());
    return s;
}

// A key pressed where the keyboard is, and what it must do; without `acts` nothing may change.
struct KeyCase {
    const char* what;
    int key;
    Qt::KeyboardModifiers mods;
    std::function<bool(const Seen& before, const Seen& after)> acts;
};

// Each key in turn, with `holder` keeping the keyboard throughout.
void pressEach(ComposedApp& app, QWidget* holder, const QList<KeyCase>& cases) {
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(QApplication::focusWidget(), holder);
        const Seen before = seen(app);
        app.type(c.key, c.mods);
        QCoreApplication::processEvents();
        const Seen after = seen(app);
        if (c.acts)
            EXPECT_TRUE(c.acts(before, after));
        else
            EXPECT_TRUE(after == before) << "a key the view has no row for changed the window";
    }
    EXPECT_EQ(QApplication::focusWidget(), holder);
}

// A click on a photo of the strip selects it and hands the keys to the window; then a click on
// the strip's background (one photo selected: the selection empties) or on that photo again (one
// of several selected) leaves the focus on it and gives the keys to the strip.
void giveStripTheKeys(ComposedApp& app, FilmstripView* strip, int photo, Qt::KeyboardModifiers mods = {}) {
    const int slot = app.rowOfShown(photo) - strip->windowStart();
    QTest::mouseClick(strip, Qt::LeftButton, mods, strip->slotRect(slot).center());
    QTRY_COMPARE_WITH_TIMEOUT(app.store().selectedPhotoID(), app.shown(photo).id, 10000);
    ComposedApp::settle();
    ASSERT_EQ(QApplication::focusWidget(), app.keys);
    const bool several = app.store().selectedPhotoIDs().size() > 1;
    QTest::mouseClick(strip, Qt::LeftButton, {}, several ? strip->slotRect(slot).center() : stripBackground(strip, slot));
    ComposedApp::settle();
    ASSERT_EQ(QApplication::focusWidget(), strip);
    ASSERT_EQ(app.store().selectedPhotoID(), app.shown(photo).id);
}

// Keys of the main window's map that none of the three views answers.
const QList<KeyCase> mainOnlyKeys = {
    {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, {}},  {"]", Qt::Key_BracketRight, {}, {}},
    {"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, {}}, {"Ctrl+F", Qt::Key_F, Qt::ControlModifier, {}},
    {"D", Qt::Key_D, {}, {}},                          {"F", Qt::Key_F, {}, {}},
    {"C", Qt::Key_C, {}, {}},                          {"?", Qt::Key_Question, Qt::ShiftModifier, {}},
    {"Ctrl+D", Qt::Key_D, Qt::ControlModifier, {}},   {"Ctrl+E", Qt::Key_E, Qt::ControlModifier, {}},
};

// Ctrl+X with Shift held still cuts the focused photo.
KeyCase cutWithShift(const QUuid& photo) {
    return {"Ctrl+Shift+X", Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier,
            [photo](const Seen&, const Seen& a) { return a.cut.contains(photo); }};
}

}  // namespace

// After a click the grid holds the keyboard and answers only its own keys: digits by their
// character whatever else is held, Space, the arrows and Ctrl+A; the main map's other keys, and
// Shift+3 ("#"), do nothing.
TEST(GridKeys, TheGridAnswersItsOwnKeysAndNoOthers) {
    QTemporaryDir dir;
    constexpr int kPhotos = 5;
    ComposedApp app(shootBrowsingKeys(dir, kPhotos), kPhotos);
    const auto restore = restoreBrowsing(app);
    app.clickThumbnail(1);
    ASSERT_EQ(QApplication::focusWidget(), app.grid());
    const QUuid photo = app.shown(1).id;
    QList<KeyCase> cases = {
        {"3", Qt::Key_3, {}, [&](const Seen&, const Seen& a) { return a.rating(photo) == 3; }},
        {"Shift+3", Qt::Key_NumberSign, Qt::ShiftModifier, {}},
        {"Alt+7", Qt::Key_7, Qt::AltModifier, [&](const Seen&, const Seen& a) { return a.label(photo) == int(ColorLabel::yellow); }},
        {"Space", Qt::Key_Space, {}, [&](const Seen&, const Seen& a) { return a.rating(photo) == 5; }},
        {"I", Qt::Key_I, {}, {}},
        {"H", Qt::Key_H, {}, {}},
        {"Shift+H", Qt::Key_H, Qt::ShiftModifier, {}},
        {"P", Qt::Key_P, {}, {}},
        {"G", Qt::Key_G, {}, {}},
    };
    cases += mainOnlyKeys;
    cases += QList<KeyCase>{
        {"Right", Qt::Key_Right, {}, [&](const Seen&, const Seen& a) { return a.focus == app.shown(2).id; }},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, [&](const Seen&, const Seen& a) { return a.selection.size() >= kPhotos; }},
        cutWithShift(app.shown(2).id),
    };
    pressEach(app, app.grid(), cases);
}

// After a click in the list the table holds the keyboard and answers its own keys: the digits by
// their character, R, G, H, Shift+H, I (Alt held or not) and the arrows; Shift with any other letter
// and the main map's other keys do nothing.
TEST(ListKeys, TheListAnswersItsOwnKeysAndNoOthers) {
    QTemporaryDir dir;
    constexpr int kPhotos = 5;
    ComposedApp app(shootBrowsingKeys(dir, kPhotos), kPhotos);
    const auto restore = restoreBrowsing(app);
    NativeTableListView* list = showListOldestFirst(app);
    ASSERT_NE(list, nullptr);
    const QUuid photo = app.shown(1).id;
    const int row = list->listModel().rowOf(photo).value();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->listModel().index(row, 1)).center());
    QTRY_COMPARE_WITH_TIMEOUT(app.store().selectedPhotoID(), std::optional<QUuid>(photo), 10000);
    // Something for R to reset.
    DevelopSettings adjusted;
    adjusted.exposure = 1.0;
    DevelopStore::shared().set(adjusted, app.shown(1).jpgURL);
    QList<KeyCase> cases = {
        {"3", Qt::Key_3, {}, [&](const Seen&, const Seen& a) { return a.rating(photo) == 3; }},
        {"Shift+3", Qt::Key_NumberSign, Qt::ShiftModifier, {}},
        {"Ctrl+4", Qt::Key_4, Qt::ControlModifier, [&](const Seen&, const Seen& a) { return a.rating(photo) == 4; }},
        {"H", Qt::Key_H, {}, [](const Seen& b, const Seen& a) { return a.histogram != b.histogram; }},
        {"Shift+H", Qt::Key_H, Qt::ShiftModifier, [](const Seen& b, const Seen& a) { return a.clipping != b.clipping; }},
        {"I", Qt::Key_I, {}, [](const Seen& b, const Seen& a) { return a.metadata != b.metadata; }},
        {"Alt+I", Qt::Key_I, Qt::AltModifier, [](const Seen& b, const Seen& a) { return a.metadata != b.metadata; }},
        {"Shift+I", Qt::Key_I, Qt::ShiftModifier, {}},
        {"Shift+P", Qt::Key_P, Qt::ShiftModifier, {}},
        {"Ctrl+P", Qt::Key_P, Qt::ControlModifier, {}},
        {"Shift+G", Qt::Key_G, Qt::ShiftModifier, {}},
        {"G", Qt::Key_G, {}, [&](const Seen& b, const Seen& a) { return a.g(photo) != b.g(photo) && !a.signIn; }},
        {"Shift+R", Qt::Key_R, Qt::ShiftModifier, {}},
        {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, {}},
        {"Alt+R", Qt::Key_R, Qt::AltModifier, [](const Seen& b, const Seen& a) { return b.exposure != 0 && a.exposure == 0; }},
    };
    cases += mainOnlyKeys;
    cases += QList<KeyCase>{
        cutWithShift(photo),
        {"Down", Qt::Key_Down, {}, [&](const Seen&, const Seen& a) { return a.focus && *a.focus != photo; }},
    };
    pressEach(app, list, cases);
}

// Where the strip holds the keyboard it answers only its own keys: the digits by their character,
// Space, P, G and X; the arrows, Return, Ctrl+A and the main map's other keys do nothing.
TEST(FilmstripKeys, TheStripAnswersItsOwnKeysAndNoOthers) {
    QTemporaryDir dir;
    constexpr int kPhotos = 5;
    ComposedApp app(shootBrowsingKeys(dir, kPhotos), kPhotos);
    const auto restore = restoreBrowsing(app);
    FilmstripView* strip = showStrip(app);
    ASSERT_NE(strip, nullptr);
    giveStripTheKeys(app, strip, 1);
    if (HasFatalFailure()) return;
    const QUuid photo = app.shown(1).id;
    QList<KeyCase> cases = {
        {"Space", Qt::Key_Space, {}, [&](const Seen&, const Seen& a) { return a.rating(photo) == 5; }},
        {"Ctrl+2", Qt::Key_2, Qt::ControlModifier, [&](const Seen&, const Seen& a) { return a.rating(photo) == 2; }},
        {"Shift+3", Qt::Key_NumberSign, Qt::ShiftModifier, {}},
        {"8", Qt::Key_8, {}, [&](const Seen&, const Seen& a) { return a.label(photo) == int(ColorLabel::green); }},
        {"P", Qt::Key_P, {}, [&](const Seen&, const Seen& a) { return a.pick(photo) && !a.quickLook; }},
        {"X", Qt::Key_X, {}, [&](const Seen&, const Seen& a) { return a.g(photo) && !a.signIn; }},
        {"Ctrl+G", Qt::Key_G, Qt::ControlModifier, [&](const Seen&, const Seen& a) { return !a.g(photo); }},
        {"Shift+P", Qt::Key_P, Qt::ShiftModifier, [&](const Seen& b, const Seen& a) { return a.pick(photo) != b.pick(photo) && !a.quickLook; }},
        cutWithShift(photo),
        {"Right", Qt::Key_Right, {}, {}},
        {"Return", Qt::Key_Return, {}, {}},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, {}},
        {"I", Qt::Key_I, {}, {}},
        {"H", Qt::Key_H, {}, {}},
    };
    cases += mainOnlyKeys;
    pressEach(app, strip, cases);
}

// Shift-clicks and Shift+arrows each range from an anchor of their own: an arrow never moves the
// clicks' anchor, and a click never moves the arrows'.
TEST(GridKeys, ClicksAndArrowsKeepTheirOwnShiftAnchors) {
    QTemporaryDir dir;
    constexpr int kPhotos = 8;
    ComposedApp app(shootBrowsingKeys(dir, kPhotos), kPhotos);
    const auto restore = restoreBrowsing(app);
    ThumbnailCollectionView* grid = app.grid();
    const auto shiftClick = [&](int place) {
        grid->flushUpdates();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ShiftModifier, grid->itemViewportRect(app.rowOfShown(place)).center());
    };
    const auto places = [&](int from, int to) {
        QSet<QUuid> ids;
        for (int p = from; p <= to; ++p) ids.insert(app.shown(p).id);
        return ids;
    };
    app.clickThumbnail(1);
    struct Step {
        const char* what;
        std::function<void()> act;
        int focus;
        int from, to;  // grid places selected
    };
    const Step steps[] = {
        {"Shift-click 4: from the photo clicked", [&] { shiftClick(4); }, 4, 1, 4},
        {"Shift+Right: from the focus, not from the click", [&] { app.type(Qt::Key_Right, Qt::ShiftModifier); }, 5, 4, 5},
        {"Shift-click 0: still from the photo clicked", [&] { shiftClick(0); }, 0, 0, 1},
        {"Shift+Right: still from where the arrows began", [&] { app.type(Qt::Key_Right, Qt::ShiftModifier); }, 1, 1, 4},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(app.store().selectedPhotoID(), app.shown(s.focus).id) << s.what;
        EXPECT_EQ(app.store().selectedPhotoIDs(), places(s.from, s.to)) << s.what;
    }
}

// A range begun with Shift+arrows in the grid goes on in the list from the same photo, though
// the list shows the photos in the other order; plain and Ctrl arrows step through the rows, and
// the range ended in the list goes on in the grid from the list's anchor.
TEST(ListKeys, ArrowsStepThroughTheRowsAndTheShiftAnchorIsTheGrids) {
    QTemporaryDir dir;
    constexpr int kPhotos = 8;
    ComposedApp app(shootBrowsingKeys(dir, kPhotos), kPhotos);
    const auto restore = restoreBrowsing(app);
    app.clickThumbnail(2);
    ASSERT_EQ(QApplication::focusWidget(), app.grid());
    app.type(Qt::Key_Right, Qt::ShiftModifier);
    app.type(Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(app.store().selectedPhotoID(), app.shown(4).id);
    ASSERT_EQ(app.store().selectionCount(), 3);

    NativeTableListView* list = showListOldestFirst(app);
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 10000)) << "the list did not take the keys";
    // The table's rows as the photos' places in the grid, shown selected.
    const auto rowsOf = [&](const QList<int>& places) {
        QList<int> rows;
        for (int p : places) rows << list->listModel().rowOf(app.shown(p).id).value_or(-1);
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    // The table's order is the grid's turned round: a step up in the table is a step on in the grid.
    ASSERT_EQ(rowsOf({4, 3, 2}), rowRange(rowsOf({4}).first(), rowsOf({4}).first() + 2));
    ASSERT_EQ(selectedRows(list), rowsOf({2, 3, 4}));

    struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        int focus;             // grid place
        QList<int> selected;   // grid places
    };
    const Step steps[] = {
        {Qt::Key_Up, Qt::ShiftModifier, 5, {2, 3, 4, 5}},  // grows away from the grid's anchor (place 2)
        {Qt::Key_Down, Qt::ShiftModifier, 4, {2, 3, 4}},   // and shrinks back toward it
        {Qt::Key_Down, Qt::ShiftModifier, 3, {2, 3}},
        {Qt::Key_Down, Qt::NoModifier, 2, {2}},            // a plain step drops the range
        {Qt::Key_Up, Qt::NoModifier, 3, {3}},
        {Qt::Key_Left, Qt::NoModifier, 4, {4}},            // Left and Right step by rows too
        {Qt::Key_Right, Qt::NoModifier, 3, {3}},
        {Qt::Key_Up, Qt::ControlModifier, 4, {3, 4}},      // Ctrl adds the row stepped to
        {Qt::Key_Up, Qt::NoModifier, 5, {5}},
        {Qt::Key_Up, Qt::ShiftModifier, 6, {5, 6}},        // a new anchor: place 5
    };
    for (const Step& s : steps) {
        app.type(s.key, s.mods);
        const QString what = QStringLiteral("key %1 mods %2").arg(s.key, 0, 16).arg(int(s.mods), 0, 16);
        EXPECT_EQ(app.store().selectedPhotoID(), app.shown(s.focus).id) << what.toStdString();
        EXPECT_EQ(selectedRows(list), rowsOf(s.selected)) << what.toStdString();
        EXPECT_EQ(list->currentIndex().row(), rowsOf({s.focus}).first()) << what.toStdString();
    }

    // Back in the grid, Shift+Right extends from the list's anchor: the photo of row 2 (grid place 5).
    QTest::mouseClick(app.window.browsing()->split()->statusBar()->gridModeButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.grid()->isVisible() && app.grid()->hasFocus(); }, 10000));
    ASSERT_EQ(app.store().selectedPhotoID(), app.shown(6).id);
    app.type(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(app.store().selectedPhotoID(), app.shown(5).id);
    const QSet<QUuid> justTheAnchor{app.shown(5).id};
    EXPECT_EQ(app.store().selectedPhotoIDs(), justTheAnchor);
}

// A held arrow in the list is a navigation burst like one in the grid (the picture work waits
// for it) and ends on the row as many steps down as the key repeated; letting go ends the burst.
TEST(ListKeys, AHeldArrowIsABurstAndEndsOnTheRightRow) {
    ManualClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir dir;
    constexpr int kPhotos = 14;
    ComposedApp app(shootBrowsingKeys(dir, kPhotos), kPhotos);
    const auto restore = restoreBrowsing(app);
    NavigationTiming::shared().resetForTesting();  // no arrow key of an earlier test counts as this one's
    NativeTableListView* list = showListOldestFirst(app);
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->listModel().index(1, 1)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return focusRow(app, list) == 1; }, 10000));
    ASSERT_TRUE(list->hasFocus());

    auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent e(type, Qt::Key_Down, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(list, &e);
    };
    send(QEvent::KeyPress, false);
    clock.advanceForTesting(0.5);  // the keyboard's delay before it repeats
    EXPECT_EQ(focusRow(app, list), 2);
    constexpr int kRepeats = 9;
    for (int k = 0; k < kRepeats; ++k) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
        clock.advanceForTesting(1.0 / 30);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(app.store().isNavigationBurst);
    EXPECT_TRUE(PhotoStore::navigationBusy.load());
    EXPECT_EQ(focusRow(app, list), 2 + kRepeats);
    EXPECT_EQ(selectedRows(list), QList<int>{2 + kRepeats});
    EXPECT_EQ(list->currentIndex().row(), 2 + kRepeats);
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(list->listModel().index(2 + kRepeats, 1))));

    send(QEvent::KeyRelease, false);
    EXPECT_FALSE(app.store().isNavigationBurst);
    EXPECT_FALSE(PhotoStore::navigationBusy.load());
    EXPECT_EQ(focusRow(app, list), 2 + kRepeats);
}

// The list sorted by its rating column, highest first: a mark that sends the focused row to the
// other end of the list takes the list there, so the photo just marked stays in sight.
TEST(ListKeys, AMarkThatMovesTheFocusedRowBringsTheListAlong) {
    QTemporaryDir dir;
    constexpr int kPhotos = 40;
    ComposedApp app(shootBrowsingKeys(dir, kPhotos), kPhotos);
    const auto restore = restoreBrowsing(app);
    QTest::mouseClick(app.window.browsing()->split()->statusBar()->listModeButton(), Qt::LeftButton);
    NativeTableListView* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = app.window.findChild<NativeTableListView*>()) && list->isVisible(); }, 10000));
    QHeaderView* header = list->horizontalHeader();
    const int rating = Shown::column(header->model(), QStringLiteral("별점"));
    for (int i = 0; i < 3 && !(header->sortIndicatorSection() == rating && header->sortIndicatorOrder() == Qt::DescendingOrder); ++i)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(rating) + header->sectionSize(rating) / 2, header->height() / 2));
    ASSERT_EQ(header->sortIndicatorSection(), rating);
    list->refreshIfNeeded();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    const int last = list->listModel().rowCount() - 1;
    const QRect row = list->visualRect(list->listModel().index(last, 0));
    ASSERT_TRUE(list->viewport()->rect().contains(row.center()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    const QUuid marked = list->listModel().photoAt(last)->id;
    ASSERT_EQ(app.store().selectedPhotoID(), marked);
    app.type(Qt::Key_5);
    list->refreshIfNeeded();
    int top = 0;  // the first photo's row, under the folder rows
    while (list->listModel().photoAt(top)->isFolder || list->listModel().photoAt(top)->isParentFolder) ++top;
    ASSERT_EQ(focusRow(app, list), top);
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(list->listModel().index(top, 0))));
}

// A click on a photo in the strip (plain, Ctrl, Shift) selects it and hands the keyboard to the
// window's key handler, now and still a turn later, so the next arrow moves on from it.
TEST(FilmstripKeys, AClickInTheStripHandsTheKeysToTheWindow) {
    QTemporaryDir dir;
    constexpr int kPhotos = 8;
    ComposedApp app(shootBrowsingKeys(dir, kPhotos), kPhotos);
    const auto restore = restoreBrowsing(app);
    FilmstripView* strip = showStrip(app);
    ASSERT_NE(strip, nullptr);

    struct Click {
        int photo;
        Qt::KeyboardModifiers mods;
        QList<int> selected;
    };
    const Click clicks[] = {
        {2, Qt::NoModifier, {2}},
        {3, Qt::ControlModifier, {2, 3}},
        {5, Qt::ShiftModifier, {3, 4, 5}},  // from the click anchor (the Ctrl click dropped the old one)
        {1, Qt::NoModifier, {1}},
    };
    for (const Click& c : clicks) {
        const int index = app.rowOfShown(c.photo);
        QTest::mouseClick(strip, Qt::LeftButton, c.mods, strip->slotRect(index - strip->windowStart()).center());
        EXPECT_EQ(QApplication::focusWidget(), app.keys) << "click on " << c.photo;
        ComposedApp::settle();
        QSet<QUuid> expected;
        for (int p : c.selected) expected.insert(app.shown(p).id);
        EXPECT_EQ(app.store().selectedPhotoIDs(), expected) << "click on " << c.photo;
        EXPECT_EQ(app.store().selectedPhotoID(), app.shown(c.photo).id);
        EXPECT_EQ(QApplication::focusWidget(), app.keys) << "click on " << c.photo;
    }

    app.type(Qt::Key_Right);
    EXPECT_EQ(app.store().selectedPhotoID(), app.shown(2).id);
    EXPECT_EQ(QApplication::focusWidget(), app.keys);
}

// A right click on a photo in the strip selects it for its menu and, as a left click does, hands the
// keyboard to the window: once the menu is closed, the next arrow moves on from that photo.
TEST(FilmstripKeys, ARightClickInTheStripHandsTheKeysToTheWindow) {
    QTemporaryDir dir;
    constexpr int kPhotos = 8;
    ComposedApp app(shootBrowsingKeys(dir, kPhotos), kPhotos);
    const auto restore = restoreBrowsing(app);
    FilmstripView* strip = showStrip(app);
    ASSERT_NE(strip, nullptr);

    // The photo's menu, closed as soon as it is up (it runs its own loop).
    bool menuShown = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closer, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuShown = true;
            menu->close();
        }
    });
    closer.start(20);
    // The right button pressed, the menu asked for as the platform asks on that press, released.
    const QPoint at = strip->slotRect(app.rowOfShown(3) - strip->windowStart()).center();
    QTest::mousePress(strip, Qt::RightButton, {}, at);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, strip->mapToGlobal(at));
    QApplication::sendEvent(strip, &click);
    QTest::mouseRelease(strip, Qt::RightButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menuShown && !QApplication::activePopupWidget(); }, 20000));
    closer.stop();
    // The window active again once its menu is gone, as the window manager makes it.
    app.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app.window, 20000));
    ComposedApp::settle();
    EXPECT_EQ(app.store().selectedPhotoID(), app.shown(3).id);
    EXPECT_EQ(QApplication::focusWidget(), app.keys);

    app.type(Qt::Key_Right);
    EXPECT_EQ(app.store().selectedPhotoID(), app.shown(4).id);
    EXPECT_EQ(QApplication::focusWidget(), app.keys);
}

// In the strip P flips the pick and G or X the G mark, of the focused photo or of every selected
// one, with or without Shift; neither opens a panel nor asks to sign in. In the list G flips each
// selected photo's G mark on its own.
TEST(FilmstripKeys, PAndGFlipTheMarksOfTheFocusOrTheSelection) {
    QTemporaryDir dir;
    constexpr int kPhotos = 6;
    ComposedApp app(shootBrowsingKeys(dir, kPhotos), kPhotos);
    const auto restore = restoreBrowsing(app);
    FilmstripView* strip = showStrip(app);
    ASSERT_NE(strip, nullptr);
    const auto click = [&](int photo, Qt::KeyboardModifiers mods = {}) { giveStripTheKeys(app, strip, photo, mods); };
    const auto picks = [&] {
        QList<int> out;
        for (int i = 0; i < kPhotos; ++i)
            if (app.shown(i).isSpacePicked) out << i;
        return out;
    };
    const auto gMarks = [&] {
        QList<int> out;
        for (int i = 0; i < kPhotos; ++i)
            if (app.shown(i).isGSelected) out << i;
        return out;
    };
    struct Step {
        const char* what;
        int key;
        Qt::KeyboardModifiers mods;
        QList<int> picks, gMarks;
    };
    click(1);
    const Step single[] = {
        {"P", Qt::Key_P, {}, {1}, {}},
        {"Shift+P", Qt::Key_P, Qt::ShiftModifier, {}, {}},
        {"X", Qt::Key_X, {}, {}, {1}},
        {"G", Qt::Key_G, {}, {}, {}},
    };
    for (const Step& s : single) {
        app.type(s.key, s.mods);
        EXPECT_EQ(picks(), s.picks) << s.what;
        EXPECT_EQ(gMarks(), s.gMarks) << s.what;
    }
    click(3, Qt::ShiftModifier);
    app.type(Qt::Key_X);  // photo 1 had none: all three get one
    app.type(Qt::Key_P);
    EXPECT_EQ(picks(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(gMarks(), (QList<int>{1, 2, 3}));
    EXPECT_FALSE(QuickLookPanel::instance() && QuickLookPanel::instance()->isVisible());
    EXPECT_FALSE(GSelectService::shared().showSetupSheet());

    // The list: of two photos clicked, one has the mark; G swaps them.
    QTest::mouseClick(app.window.browsing()->row2()->layoutButton(), Qt::LeftButton);
    QTRY_COMPARE(app.store().layoutMode(), LayoutMode::gridPreview);
    QTest::mouseClick(app.window.browsing()->split()->statusBar()->listModeButton(), Qt::LeftButton);
    NativeTableListView* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = app.window.findChild<NativeTableListView*>()) && list->isVisible(); }, 10000));
    list->refreshIfNeeded();
    for (const auto& [photo, mods] : {std::pair{3, Qt::KeyboardModifiers{}}, std::pair{4, Qt::KeyboardModifiers{Qt::ControlModifier}}}) {
        const int row = list->listModel().rowOf(app.shown(photo).id).value();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualRect(list->listModel().index(row, 1)).center());
    }
    QTRY_COMPARE_WITH_TIMEOUT(app.store().selectedPhotoIDs(), (QSet<QUuid>{app.shown(3).id, app.shown(4).id}), 10000);
    ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(list));
    app.type(Qt::Key_G);
    EXPECT_EQ(gMarks(), (QList<int>{1, 2, 4}));
    EXPECT_FALSE(GSelectService::shared().showSetupSheet());
    EXPECT_EQ(app.window.sheets().currentDialog(), nullptr);
}

// The list opens on its own order, newest first, whatever order the toolbar gives the grid, and
// keeps it when the toolbar's order changes.
TEST(ListKeys, TheListOpensNewestFirstWhateverTheToolbarsOrder) {
    QTemporaryDir dir;
    constexpr int kPhotos = 4;
    ComposedApp app(shootBrowsingKeys(dir, kPhotos), kPhotos);
    const auto restore = restoreBrowsing(app);
    const auto sortBy = [&](SortMode mode) {
        for (QAction* a : app.window.browsing()->row2()->sortMenu()->actions())
            if (a->text() == rawValue(mode)) a->trigger();
        QCoreApplication::processEvents();
        ASSERT_EQ(app.store().sortMode(), mode);
    };
    sortBy(SortMode::nameAsc);
    QTest::mouseClick(app.window.browsing()->split()->statusBar()->listModeButton(), Qt::LeftButton);
    NativeTableListView* list = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (list = app.window.findChild<NativeTableListView*>()) && list->isVisible(); }, 10000));
    const QStringList newestFirst{"IMG_1004.JPG", "IMG_1003.JPG", "IMG_1002.JPG", "IMG_1001.JPG"};
    const auto rows = [&] {
        list->refreshIfNeeded();
        QStringList out;
        for (int r = 0; r < list->listModel().rowCount(); ++r)
            if (!list->listModel().photoAt(r)->isParentFolder) out << list->listModel().data(list->listModel().index(r, 0)).toString();
        return out;
    };
    EXPECT_EQ(rows(), newestFirst);
    sortBy(SortMode::nameDesc);
    EXPECT_EQ(rows(), newestFirst);
}

// Files and folders dropped on the strip's background come into the open folder, files whatever
// their kind and folders with everything in them; a name the folder has already is left alone,
// and the folder is read again.
TEST(FilmstripDrops, EveryFileAndFolderDroppedOnTheStripComesIntoTheOpenFolder) {
    QTemporaryDir dir, elsewhere;
    constexpr int kPhotos = 3;
    const QString shoot = shootBrowsingKeys(dir, kPhotos);
    const auto make = [&](const QString& name) {
        const QString path = elsewhere.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (name.endsWith(".JPG")) return Fixtures::writeJpeg(path);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("call the client") > 0;
    };
    for (const char* name : {"notes.txt", "NEW_1.JPG", "NEW_2.JPG", "IMG_1001.JPG", "Trip/T_1.JPG", "Trip/T_1.xmp",
                             "Trip/Day 2/T_2.JPG", "again/Trip/OTHER.JPG"})
        ASSERT_TRUE(make(QString::fromLatin1(name))) << name;
    const QByteArray own = Fixtures::readBytes(shoot + "/IMG_1001.JPG");

    ComposedApp app(shoot, kPhotos);
    const auto restore = restoreBrowsing(app);
    FilmstripView* strip = showStrip(app);
    ASSERT_NE(strip, nullptr);
    struct Drop {
        const char* what;
        QStringList dropped;  // under `elsewhere`
        QStringList arrived;  // under the shoot afterwards
        QStringList cells;    // the strip's cells afterwards, in any order
        const char* toast;
    };
    const Drop drops[] = {
        {"files of every kind, one name taken", {"notes.txt", "NEW_1.JPG", "NEW_2.JPG", "IMG_1001.JPG"},
         {"notes.txt", "NEW_1.JPG", "NEW_2.JPG"}, {"IMG_1001.JPG", "IMG_1002.JPG", "IMG_1003.JPG", "NEW_1.JPG", "NEW_2.JPG"},
         "3장 복사 완료"},
        {"a folder with photos", {"Trip"}, {"Trip/T_1.JPG", "Trip/T_1.xmp", "Trip/Day 2/T_2.JPG"},
         {"Trip/", "IMG_1001.JPG", "IMG_1002.JPG", "IMG_1003.JPG", "NEW_1.JPG", "NEW_2.JPG"}, "폴더 1개 복사 완료"},
        {"a folder whose name is taken", {"again/Trip"}, {}, {"Trip/", "IMG_1001.JPG", "IMG_1002.JPG", "IMG_1003.JPG", "NEW_1.JPG", "NEW_2.JPG"},
         "0장 복사 완료"},
    };
    for (const Drop& d : drops) {
        SCOPED_TRACE(d.what);
        app.toasts.clear();
        QStringList paths;
        for (const QString& f : d.dropped) paths << elsewhere.filePath(f);
        EXPECT_TRUE(dropOnBackground(strip, paths));
        QStringList wanted = d.cells;
        wanted.sort();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return app.toastsWith(QString::fromUtf8(d.toast)) > 0 && !app.store().fileMoveActive() && !app.store().isLoading() &&
                   stripCells(app, strip) == wanted;
        }, 30000)) << stripCells(app, strip).join(", ").toStdString() << " | " << app.toasts.join(" | ").toStdString();
        for (const QString& f : d.arrived) EXPECT_TRUE(QFileInfo::exists(shoot + "/" + f)) << f.toStdString();
        for (const QString& f : d.dropped) EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(f))) << f.toStdString();  // copied
    }
    EXPECT_EQ(Fixtures::readBytes(shoot + "/IMG_1001.JPG"), own);
    EXPECT_FALSE(QFileInfo::exists(shoot + "/Trip/OTHER.JPG"));
    EXPECT_FALSE(QFileInfo::exists(shoot + "/Trip (1)"));
}

// A shoot of one photo on a disk of its own (a tmpfs of `size`); other folders of the test go
// beside it in `dir`, on another disk.
struct ShootOnItsOwnDisk {
    explicit ShootOnItsOwnDisk(const char* size)
        : disk(shoot, size), ready(disk.mounted() && Fixtures::writeJpeg(shoot + "/IMG_1001.JPG")) {}
    QTemporaryDir dir;
    const QString shoot = dir.filePath("shoot");
    SmallDisk disk;
    const bool ready;
};

// A folder that does not fit on the open folder's disk leaves no half copy there, stays whole where
// it was, and the window says why.
TEST(FilmstripDrops, AFolderThatDoesNotFitLeavesNoHalfCopyAndSaysWhy) {
    ShootOnItsOwnDisk own("size=256k");
    REQUIRE_POSSIBLE(own.ready, "a shoot on a tmpfs of its own (" << qPrintable(own.disk.why()) << ")");
    const QString shoot = own.shoot, big = own.dir.filePath("elsewhere/Big");
    ASSERT_TRUE(QDir().mkpath(big));
    for (quint32 i = 1; i <= 3; ++i)
        ASSERT_TRUE(Fixtures::writeJpeg(big + QStringLiteral("/B_%1.JPG").arg(i),
                                        {.size = {640, 480}, .content = Fixtures::Content::noise, .quality = 95, .seed = i}));

    ComposedApp app(shoot, 1);
    const auto restore = restoreBrowsing(app);
    FilmstripView* strip = showStrip(app);
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(dropOnBackground(strip, {big}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.toastsWith(QStringLiteral("실패")) > 0 && !app.store().fileMoveActive(); }, 30000))
        << app.toasts.join(" | ").toStdString();
    const QString message = app.store().toastMessage();
    EXPECT_TRUE(message.contains(QStringLiteral("Big — 폴더를 복사하지 못했습니다 (디스크 공간이 부족합니다). 원본은 그대로 있습니다")))
        << message.toStdString();
    EXPECT_EQ(QDir(shoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"IMG_1001.JPG"});
    EXPECT_EQ(QDir(big).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.store().isLoading() && stripCells(app, strip) == QStringList{"IMG_1001.JPG"}; }, 20000));
}

// A folder moved in from another disk goes back whole on Ctrl+Z: copied back off the window's
// thread with the progress counting its files, then taken from the open folder, marks and all.
TEST(FilmstripDrops, AFolderMovedInFromAnotherDiskGoesBackWholeOnCtrlZ) {
    ShootOnItsOwnDisk own("size=4m");
    REQUIRE_POSSIBLE(own.ready, "a shoot on a tmpfs of its own (" << qPrintable(own.disk.why()) << ")");
    const QString shoot = own.shoot, roll = own.dir.filePath("elsewhere/Roll");
    ASSERT_TRUE(QDir().mkpath(roll + "/Day 2"));
    for (const char* name : {"R_1.JPG", "Day 2/R_2.JPG"})
        ASSERT_TRUE(Fixtures::writeJpeg(roll + "/" + QString::fromLatin1(name)));
    ASSERT_TRUE(Fixtures::writeSidecar(roll + "/R_1.xmp", {.rating = 4}));
    const QStringList files{"R_1.JPG", "R_1.xmp", "Day 2/R_2.JPG"};
    QHash<QString, QByteArray> bytes;
    for (const QString& f : files) bytes.insert(f, Fixtures::readBytes(roll + "/" + f));

    ComposedApp app(shoot, 1);
    const auto restore = restoreBrowsing(app);
    FilmstripView* strip = showStrip(app);
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(dropOnBackground(strip, {roll}, Qt::AltModifier));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return app.toastsWith(QStringLiteral("폴더 1개 이동 완료 (Ctrl+Z 되돌리기)")) > 0 && !app.store().fileMoveActive() &&
               !app.store().isLoading() && stripCells(app, strip) == QStringList{"IMG_1001.JPG", "Roll/"};
    }, 30000)) << app.toasts.join(" | ").toStdString();
    ASSERT_FALSE(QFileInfo::exists(roll));

    app.toasts.clear();
    app.type(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return app.toastsWith(QStringLiteral("이동 되돌리기")) > 0 && !app.store().fileMoveActive() && !app.store().isLoading() &&
               stripCells(app, strip) == QStringList{"IMG_1001.JPG"};
    }, 30000)) << app.toasts.join(" | ").toStdString();
    EXPECT_EQ(app.store().toastMessage(), QStringLiteral("1개 이동 되돌리기 완료")) << app.store().toastMessage().toStdString();
    EXPECT_EQ(app.store().fileMoveTotal(), int(files.size()));
    for (const QString& f : files) EXPECT_EQ(Fixtures::readBytes(roll + "/" + f), bytes.value(f)) << f.toStdString();
    EXPECT_EQ(QDir(shoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"IMG_1001.JPG"});
}
