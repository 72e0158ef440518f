#include "BrowserFixture.h"
#include "browser/FilmstripView.h"
#include "grid/GridActions.h"
#include "grid/GridThumbnails.h"
#include "model/AppTheme.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"

#include <QAction>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A strip whose drags are handed to the test instead of the platform's drag loop.
class TestStrip : public FilmstripView {
public:
    using FilmstripView::FilmstripView;
    struct Drag {
        QList<QUrl> urls;
        QImage image;
    };
    QList<Drag> drags;
    std::function<void(QMimeData*)> duringDrag;
    // Titles of each menu shown, and the menus themselves while they live.
    QList<QStringList> shownMenus;
    QList<QPointer<QMenu>> menus;

protected:
    void execDrag(QDrag* drag) override {
        drags.append({drag->mimeData()->urls(), drag->pixmap().toImage()});
        if (duringDrag) duringDrag(drag->mimeData());
        drag->deleteLater();
    }
    void execMenu(QMenu* menu, const QPoint&) override {
        QStringList titles;
        for (QAction* a : menu->actions()) titles << a->text();
        shownMenus.append(titles);
        menus.append(menu);
    }
};

class FilmstripTest : public BrowserFixture {
protected:
    ~FilmstripTest() override {
        GridThumbnailSource::waitForIdle();
        strip.reset();
    }
    // Photos P000..P(n-1), after an optional folder "sub"; a pair at P001 (with its RAW).
    QList<PhotoItem> fill(int n, bool withFolder = false) {
        QList<PhotoItem> list;
        if (withFolder) list << PhotoItem{.jpgURL = QStringLiteral("/shoot/sub"), .isFolder = true};
        for (int i = 0; i < n; ++i) {
            PhotoItem p{.jpgURL = QStringLiteral("/shoot/P%1.JPG").arg(i, 3, 10, QLatin1Char('0'))};
            if (i == 1) p.rawURL = QStringLiteral("/shoot/P001.CR3");
            list << p;
        }
        return showInShoot(list);
    }
    TestStrip& makeStrip(int width = 700) {
        strip = std::make_unique<TestStrip>(*store, nullptr, thumbs.get());
        strip->resize(width, 200);
        strip->show();
        drain();
        strip->flushUpdates();
        return *strip;
    }
    void mouse(QEvent::Type type, const QPointF& pos, Qt::MouseButtons buttons, QWidget* w = nullptr) {
        QWidget* target = w ? w : strip.get();
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, pos, target->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    }
    // A press low in slot `slot` (away from the resize handle) and a move of `dx`.
    void pressAndMove(int slot, double dx) {
        const QPointF at(strip->slotRect(slot).center().x(), strip->slotRect(slot).bottom() - 10);
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(QEvent::MouseMove, at + QPointF(dx, 0), Qt::LeftButton);
    }
    void release() { mouse(QEvent::MouseButtonRelease, QPointF(1, 100), Qt::NoButton); }
    bool sendKey(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent e(QEvent::KeyPress, key, mods, text);
        QCoreApplication::sendEvent(strip.get(), &e);
        return e.isAccepted();
    }
    // Sends a drag over the strip at `pos` and drops it; whether the strip took it.
    bool dropAt(const QMimeData* mime, const QPoint& pos, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(strip.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(strip.get(), &move);
        QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::MoveAction, mime, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(strip.get(), &drop);
        return drop.isAccepted();
    }
    QStringList names() {
        QStringList out;
        for (const PhotoItem& p : store->filteredPhotos()) out << QFileInfo(p.jpgURL).fileName();
        return out;
    }
    QPoint inSlot(int slot, double fromLeft) {
        const QRect r = strip->slotRect(slot);
        return QPoint(r.left() + int(fromLeft), r.bottom() - 10);
    }

    std::unique_ptr<TestStrip> strip;
};

TEST_F(FilmstripTest, ResizeHandleKeepsTheHeightWithinLimitsAndStoresIt) {
    const auto shown = fill(10);
    auto& s = makeStrip();
    EXPECT_DOUBLE_EQ(s.stripHeight(), 120);
    EXPECT_EQ(s.height(), 120 + 18);
    QWidget* handle = s.findChild<QWidget*>(QStringLiteral("resizeHandle"));
    ASSERT_NE(handle, nullptr);
    mouse(QEvent::MouseButtonPress, QPointF(100, 5), Qt::LeftButton, handle);
    // Upward makes the strip taller; the handle's reports are relative to the last one.
    mouse(QEvent::MouseMove, QPointF(100, -25), Qt::LeftButton, handle);
    EXPECT_DOUBLE_EQ(s.stripHeight(), 150);
    EXPECT_TRUE(s.isResizing());
    EXPECT_DOUBLE_EQ(defaults->doubleValue("filmstripHeight"), 150);
    mouse(QEvent::MouseMove, QPointF(100, -2000), Qt::LeftButton, handle);
    EXPECT_DOUBLE_EQ(s.stripHeight(), 800);
    EXPECT_EQ(s.height(), 818);
    mouse(QEvent::MouseMove, QPointF(100, 3000), Qt::LeftButton, handle);
    EXPECT_DOUBLE_EQ(s.stripHeight(), 80);
    EXPECT_DOUBLE_EQ(defaults->doubleValue("filmstripHeight"), 80);
    // Clicks on cells do nothing during the resize and for 0.35 s after it.
    store->selectedPhotoID = shown[0].id;
    store->selectedPhotoIDs = QSet<QUuid>{shown[0].id};
    QTest::mouseClick(&s, Qt::LeftButton, Qt::NoModifier, s.slotRect(1).center());
    EXPECT_EQ(store->selectedPhotoID.get(), shown[0].id);
    mouse(QEvent::MouseButtonRelease, QPointF(100, 3000), Qt::NoButton, handle);
    EXPECT_FALSE(s.isResizing());
    clock.advanceForTesting(0.3);
    QTest::mouseClick(&s, Qt::LeftButton, Qt::NoModifier, s.slotRect(1).center());
    EXPECT_EQ(store->selectedPhotoID.get(), shown[0].id);
    clock.advanceForTesting(0.1);
    QTest::mouseClick(&s, Qt::LeftButton, Qt::NoModifier, s.slotRect(1).center());
    EXPECT_EQ(store->selectedPhotoID.get(), shown[1].id);
    // A new strip starts at the stored height, even one below the limits, until the first drag.
    TestStrip again(*store, nullptr, thumbs.get());
    EXPECT_DOUBLE_EQ(again.stripHeight(), 80);
    defaults->setDouble("filmstripHeight", 40);
    TestStrip low(*store, nullptr, thumbs.get());
    low.resize(700, 100);
    low.show();
    EXPECT_DOUBLE_EQ(low.stripHeight(), 40);
    EXPECT_EQ(low.visibleSlots(), 3);
    mouse(QEvent::MouseButtonPress, QPointF(100, 5), Qt::LeftButton, low.findChild<QWidget*>(QStringLiteral("resizeHandle")));
    mouse(QEvent::MouseMove, QPointF(100, 4), Qt::LeftButton, low.findChild<QWidget*>(QStringLiteral("resizeHandle")));
    EXPECT_DOUBLE_EQ(low.stripHeight(), 80);
    mouse(QEvent::MouseButtonRelease, QPointF(100, 4), Qt::NoButton, low.findChild<QWidget*>(QStringLiteral("resizeHandle")));
}

TEST_F(FilmstripTest, ScrollbarMovesTheFocusOrOnlyTheWindow) {
    const auto shown = fill(40);
    auto& s = makeStrip();
    store->selectedPhotoID = shown[39].id;
    store->selectedPhotoIDs = QSet<QUuid>{shown[39].id};
    drain();
    const QRect track(6, s.height() - 23, s.width() - 12, 9);
    QTest::mouseClick(&s, Qt::LeftButton, Qt::NoModifier, QPoint(track.left(), track.center().y()));
    EXPECT_EQ(store->selectedPhotoID.get(), shown[0].id);
    EXPECT_EQ(store->selectedPhotoIDs.get(), QSet<QUuid>{shown[0].id});
    EXPECT_EQ(s.windowStart(), 0);
    // With several selected the scrollbar moves only the window; a click on a cell re-attaches it.
    store->selectedPhotoIDs = QSet<QUuid>{shown[0].id, shown[1].id};
    drain();
    QTest::mouseClick(&s, Qt::LeftButton, Qt::NoModifier, QPoint(track.center().x(), track.center().y()));
    ASSERT_TRUE(s.viewportCenterIdx());
    EXPECT_NEAR(*s.viewportCenterIdx(), 19, 1);
    EXPECT_EQ(store->selectedPhotoID.get(), shown[0].id);
    const int start = s.windowStart();
    EXPECT_GT(start, 10);
    QTest::mouseClick(&s, Qt::LeftButton, Qt::NoModifier, s.slotRect(2).center());
    EXPECT_FALSE(s.viewportCenterIdx());
    EXPECT_EQ(store->selectedPhotoID.get(), shown[start + 2].id);
    // The background empties the selection and keeps the focus.
    QTest::mouseClick(&s, Qt::LeftButton, Qt::NoModifier, QPoint(s.slotRect(0).right() + 2, 60));
    EXPECT_TRUE(store->selectedPhotoIDs->isEmpty());
    EXPECT_EQ(store->selectedPhotoID.get(), shown[start + 2].id);
}

TEST_F(FilmstripTest, WheelOverTheWindowsBottomBandSteps) {
    const auto shown = fill(10);
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* above = new QWidget(&window);
    column->addWidget(above, 1);
    auto* s = new TestStrip(*store, &window, thumbs.get());
    column->addWidget(s);
    window.resize(700, 500);
    window.show();
    drain();
    store->selectedPhotoID = shown[0].id;
    store->selectedPhotoIDs = QSet<QUuid>{shown[0].id};
    drain();
    auto notchAt = [&](QWidget* w, int windowY) {
        const QPointF local = w->mapFrom(&window, QPoint(50, windowY));
        QWheelEvent wheel(local, w->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(w, &wheel);
        return wheel.isAccepted();
    };
    // 120 + 24 above the window's bottom edge still steps, even over the view above the strip.
    notchAt(above, 500 - 144);
    EXPECT_EQ(store->selectedPhotoID.get(), shown[1].id);
    notchAt(above, 500 - 145);
    EXPECT_EQ(store->selectedPhotoID.get(), shown[1].id);
    notchAt(s, 480);
    EXPECT_EQ(store->selectedPhotoID.get(), shown[2].id);
    // Hidden, the strip leaves the wheel alone.
    s->hide();
    notchAt(above, 490);
    EXPECT_EQ(store->selectedPhotoID.get(), shown[2].id);
}

TEST_F(FilmstripTest, DoubleClickOpensFoldersAndClicksPhotosTwice) {
    const auto shown = fill(3, true);
    auto& s = makeStrip();
    QTest::mouseDClick(&s, Qt::LeftButton, Qt::NoModifier, s.slotRect(0).center());
    ASSERT_EQ(folders.loads.size(), 1);
    EXPECT_EQ(folders.loads[0], qMakePair(QStringLiteral("/shoot/sub"), true));
    QTest::mouseDClick(&s, Qt::LeftButton, Qt::NoModifier, s.slotRect(1).center());
    EXPECT_EQ(folders.loads.size(), 1);
    EXPECT_EQ(store->selectedPhotoIDs.get(), QSet<QUuid>{shown[1].id});
}

TEST_F(FilmstripTest, DragOutCarriesTheSelectionOrThePressedPhotoAlone) {
    const auto shown = fill(5);
    QImage thumb(120, 80, QImage::Format_RGB32);
    thumb.fill(Qt::darkGreen);
    memory->setForTesting(shown[0].jpgURL, thumb);
    auto& s = makeStrip();
    store->selectedPhotoIDs = QSet<QUuid>{shown[0].id, shown[1].id, shown[3].id};
    store->selectedPhotoID = shown[0].id;
    drain();
    s.flushUpdates();
    ASSERT_EQ(s.windowStart(), 0);

    pressAndMove(0, 6);  // exactly the threshold: nothing yet
    EXPECT_TRUE(s.drags.isEmpty());
    mouse(QEvent::MouseMove, QPointF(s.slotRect(0).center().x() + 6.5, s.slotRect(0).bottom() - 10), Qt::LeftButton);
    mouse(QEvent::MouseMove, QPointF(s.slotRect(0).center().x() + 40, s.slotRect(0).bottom() - 10), Qt::LeftButton);
    release();
    ASSERT_EQ(s.drags.size(), 1);
    // The pair gives its JPG, then its RAW.
    EXPECT_EQ(s.drags[0].urls, (QList<QUrl>{QUrl::fromLocalFile("/shoot/P000.JPG"), QUrl::fromLocalFile("/shoot/P001.JPG"),
                                            QUrl::fromLocalFile("/shoot/P001.CR3"), QUrl::fromLocalFile("/shoot/P003.JPG")}));
    ASSERT_EQ(s.drags[0].image.size(), QSize(80, 80));
    EXPECT_EQ(QColor(s.drags[0].image.pixel(74, 4)).rgb(), QColor(10, 132, 255).rgb()) << "count pill";

    // An unselected photo goes alone and the selection stays; no thumbnail cached: no picture.
    pressAndMove(2, 20);
    release();
    ASSERT_EQ(s.drags.size(), 2);
    EXPECT_EQ(s.drags[1].urls, QList<QUrl>{QUrl::fromLocalFile("/shoot/P002.JPG")});
    EXPECT_TRUE(s.drags[1].image.isNull());
    EXPECT_EQ(store->selectedPhotoIDs->size(), 3);

    // One photo with a thumbnail: picture without the pill.
    store->selectedPhotoIDs = QSet<QUuid>{shown[0].id};
    pressAndMove(0, 20);
    release();
    ASSERT_EQ(s.drags.size(), 3);
    EXPECT_EQ(qAlpha(s.drags[2].image.pixel(74, 4)), 0);

    // A press close to the resize handle never drags.
    const QPointF high(s.slotRect(0).center().x(), s.slotRect(0).top() + 5);
    mouse(QEvent::MouseButtonPress, high, Qt::LeftButton);
    mouse(QEvent::MouseMove, high + QPointF(40, 0), Qt::LeftButton);
    release();
    EXPECT_EQ(s.drags.size(), 3);
}

// A photo's ID dragged as text over a photo cell: left of the cell's middle (cell width 76.8)
// marks before, right of it after; dropped, the photo takes the cell's place, or a selection
// holding it goes whole before or after the cell.
TEST_F(FilmstripTest, TextDragsOfAPhotoIdReorderByTheSideOfTheCell) {
    const auto shown = fill(5);
    auto& s = makeStrip();
    store->selectedPhotoID = shown[0].id;
    store->selectedPhotoIDs = QSet<QUuid>{shown[0].id};
    drain();
    s.flushUpdates();
    const auto markedSides = [&] {
        const QImage shot = s.grab().toImage();
        const QRect r = s.slotRect(3);
        return std::make_pair(shot.pixelColor(r.left() - 2, r.center().y()) == AppTheme::accent(),
                              shot.pixelColor(r.right() + 2, r.center().y()) == AppTheme::accent());
    };
    QMimeData text;
    text.setText(shown[0].id.toString(QUuid::WithoutBraces));
    QDragEnterEvent enter(inSlot(3, 30), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&s, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDragMoveEvent m30(inSlot(3, 30), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&s, &m30);
    EXPECT_EQ(markedSides(), std::make_pair(true, false));
    QDragMoveEvent m40(inSlot(3, 40), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&s, &m40);
    EXPECT_EQ(markedSides(), std::make_pair(false, true));
    QDropEvent drop(QPointF(inSlot(3, 40)), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&s, &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The dragged photo alone takes the target's place.
    EXPECT_EQ(names(), (QStringList{"P001.JPG", "P002.JPG", "P003.JPG", "P000.JPG", "P004.JPG"}));
    EXPECT_EQ(markedSides(), std::make_pair(false, false));

    // A selection of two goes whole before the target.
    store->selectedPhotoIDs = QSet<QUuid>{shown[3].id, shown[4].id};
    store->selectedPhotoID = shown[4].id;
    drain();
    s.flushUpdates();
    const int target = 0 - s.windowStart();  // P001 sits first
    text.setText(shown[4].id.toString(QUuid::WithoutBraces));
    EXPECT_TRUE(dropAt(&text, inSlot(target, 10)));
    EXPECT_EQ(names(), (QStringList{"P003.JPG", "P004.JPG", "P001.JPG", "P002.JPG", "P000.JPG"}));

    // The strip's own drag carries files: on a photo cell it reorders nothing.
    const QStringList before = names();
    int imports = 0;
    GridActions::shared().importEveryFile = [&](PhotoStore&, const QStringList&, bool) { ++imports; };
    s.duringDrag = [&](QMimeData* mime) { dropAt(mime, inSlot(2, 10)); };
    pressAndMove(0 - s.windowStart() + 1, 20);
    release();
    EXPECT_EQ(names(), before);
    EXPECT_EQ(imports, 1);
}

TEST_F(FilmstripTest, DropsNobodyDraggedHereMoveNothing) {
    const auto shown = fill(5);
    auto& s = makeStrip();
    const QStringList before = names();
    int imports = 0;
    GridActions::shared().importFiles = [&](PhotoStore&, const QStringList&, bool) { ++imports; };
    GridActions::shared().importEveryFile = [&](PhotoStore&, const QStringList&, bool) { ++imports; };
    // A copy of this strip's drag data made by someone else, after the drag ended.
    QMimeData* kept = nullptr;
    s.duringDrag = [&](QMimeData* mime) {
        kept = new QMimeData;
        for (const QString& f : mime->formats()) kept->setData(f, mime->data(f));
    };
    pressAndMove(0, 20);
    release();
    ASSERT_TRUE(kept);
    std::unique_ptr<QMimeData> replay(kept);
    replay->setUrls({});
    EXPECT_FALSE(dropAt(replay.get(), inSlot(3, 60)));
    // Text naming no listed photo, and an empty drop.
    QMimeData text;
    text.setText(QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_FALSE(dropAt(&text, inSlot(3, 60)));
    text.setText(QStringLiteral("P000.JPG"));
    EXPECT_FALSE(dropAt(&text, inSlot(3, 60)));
    QMimeData empty;
    EXPECT_FALSE(dropAt(&empty, inSlot(3, 60)));
    EXPECT_EQ(names(), before);
    EXPECT_EQ(store->sortMode.get(), SortMode::nameAsc);
    EXPECT_EQ(imports, 0);
}

TEST_F(FilmstripTest, FileDropsGoToTheFolderCellOrTheOpenFolder) {
    fill(3, true);
    auto& s = makeStrip();
    QList<QPair<QStringList, QString>> moves;
    QList<QPair<QStringList, bool>> imports;
    GridActions::shared().movePhotosToFolder = [&](PhotoStore&, const QStringList& f, const QString& d) { moves.append({f, d}); };
    GridActions::shared().importEveryFile = [&](PhotoStore&, const QStringList& f, bool move) { imports.append({f, move}); };
    auto mime = [](const QStringList& files) {
        auto* m = new QMimeData;
        QList<QUrl> urls;
        for (const QString& f : files) urls << QUrl::fromLocalFile(f);
        m->setUrls(urls);
        return std::unique_ptr<QMimeData>(m);
    };
    // Three files on the folder cell: one move, whatever modifier.
    const QStringList three{"/in/A.JPG", "/in/B.JPG", "/in/C.JPG"};
    EXPECT_TRUE(dropAt(mime(three).get(), inSlot(0, 30)));
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0], qMakePair(three, QStringLiteral("/shoot/sub")));
    // The folder onto its own cell, or its parent folder: nothing.
    dropAt(mime({"/shoot/sub"}).get(), inSlot(0, 30));
    dropAt(mime({"/shoot"}).get(), inSlot(0, 30));
    EXPECT_EQ(moves.size(), 1);
    // Elsewhere the files go into the open folder; Alt moves them.
    EXPECT_TRUE(dropAt(mime({"/in/D.JPG"}).get(), inSlot(2, 30), Qt::AltModifier));
    EXPECT_TRUE(dropAt(mime({"/in/E.JPG"}).get(), QPoint(s.width() - 3, 40)));
    ASSERT_EQ(imports.size(), 2);
    EXPECT_EQ(imports[0], qMakePair(QStringList{"/in/D.JPG"}, true));
    EXPECT_EQ(imports[1], qMakePair(QStringList{"/in/E.JPG"}, false));
}

TEST_F(FilmstripTest, FolderMenuHasTheClipboardSectionAndTrash) {
    const auto shown = fill(3, true);
    auto& s = makeStrip();
    store->selectedPhotoIDs = QSet<QUuid>{shown[1].id, shown[2].id};
    QSet<QUuid> trashed;
    GridActions::shared().requestDeleteOriginal = [&](PhotoStore&, const QSet<QUuid>& ids) { trashed = ids; };
    std::unique_ptr<QMenu> menu(s.buildContextMenu(0));
    ASSERT_TRUE(menu);
    // The right click selected the folder alone.
    EXPECT_EQ(store->selectedPhotoIDs.get(), QSet<QUuid>{shown[0].id});
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 7);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("파일 관리자에서 열기"));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_TRUE(actions[2]->text().startsWith(QStringLiteral("복사")));
    EXPECT_TRUE(actions[3]->text().startsWith(QStringLiteral("잘라내기")));
    EXPECT_TRUE(actions[4]->text().startsWith(QStringLiteral("붙여넣기")));
    EXPECT_TRUE(actions[5]->isSeparator());
    EXPECT_EQ(actions[6]->text(), QStringLiteral("휴지통으로 이동"));
    actions[6]->trigger();
    EXPECT_EQ(trashed, QSet<QUuid>{shown[0].id});
    // Photos get the photo menu, except while keys repeat.
    std::unique_ptr<QMenu> photoMenu(s.buildContextMenu(1));
    EXPECT_TRUE(photoMenu);
    store->isKeyRepeat = true;
    EXPECT_FALSE(std::unique_ptr<QMenu>(s.buildContextMenu(2)));
}

// The strip keeps no keys of its own: every press goes on to the window's key map (tested through
// the composed window, in every view).
TEST_F(FilmstripTest, KeysAreLeftToTheWindow) {
    const auto shown = fill(3);
    makeStrip();
    store->selectedPhotoID = shown[1].id;
    store->selectedPhotoIDs = QSet<QUuid>{shown[1].id};
    for (int key : {Qt::Key_X, Qt::Key_5, Qt::Key_Space, Qt::Key_P, Qt::Key_G, Qt::Key_Backspace, Qt::Key_Left})
        EXPECT_FALSE(sendKey(key)) << key;
    EXPECT_EQ(store->photos->at(*store->idx(shown[1].id)).rating, 0);
}

TEST_F(FilmstripTest, PhotoCellsOpenTheSharedPhotoMenuAfterTheRightClickSelection) {
    const auto shown = fill(5, true);  // shown[0] is the folder
    auto& s = makeStrip();
    store->selectedPhotoIDs = QSet<QUuid>{shown[2].id, shown[3].id};
    store->selectedPhotoID = shown[2].id;
    QList<QPair<QUuid, QSet<QUuid>>> asked;  // the photo, and the selection when the menu was asked for
    GridActions::shared().photoMenu = [&](PhotoStore& st, const PhotoItem& photo, QWidget* parent) {
        asked.append({photo.id, st.selectedPhotoIDs.get()});
        auto* menu = new QMenu(parent);
        menu->addAction(QStringLiteral("hooked"));
        return menu;
    };
    auto rightClick = [&](int index) {
        const QPoint pos = s.slotRect(index - s.windowStart()).center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, pos, s.mapToGlobal(pos));
        QCoreApplication::sendEvent(&s, &e);
    };
    // A photo of the multiple selection keeps it; the menu is shown and then deleted.
    rightClick(3);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], qMakePair(shown[3].id, (QSet<QUuid>{shown[2].id, shown[3].id})));
    ASSERT_EQ(s.shownMenus.size(), 1);
    EXPECT_EQ(s.shownMenus[0], QStringList{"hooked"});
    EXPECT_TRUE(s.menus[0].isNull());
    // A photo outside it becomes the only selected photo before the menu is built.
    rightClick(4);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1], qMakePair(shown[4].id, QSet<QUuid>{shown[4].id}));

    // No menu at all while keys repeat or the navigation bursts.
    for (bool repeat : {true, false}) {
        store->isKeyRepeat = repeat;
        store->isNavigationBurst = !repeat;
        rightClick(1);
    }
    store->isKeyRepeat = false;
    store->isNavigationBurst = false;
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(s.shownMenus.size(), 2);

    // Without the hook the strip's own photo menu comes up.
    GridActions::shared().photoMenu = nullptr;
    rightClick(1);
    ASSERT_EQ(s.shownMenus.size(), 3);
    EXPECT_TRUE(s.shownMenus[2].contains(QStringLiteral("G셀렉")));
    // Folder cells keep their own menu.
    GridActions::shared().photoMenu = [&](PhotoStore&, const PhotoItem& photo, QWidget*) {
        asked.append({photo.id, {}});
        return nullptr;
    };
    rightClick(0);
    EXPECT_EQ(asked.size(), 2);
    ASSERT_EQ(s.shownMenus.size(), 4);
    EXPECT_EQ(s.shownMenus[3].value(0), QStringLiteral("파일 관리자에서 열기"));
}

TEST_F(FilmstripTest, FolderCellDragsItsOwnFolderAlone) {
    const auto shown = fill(4, true);  // shown[0] is the folder
    store->photos.mutate([](QList<PhotoItem>& list) {
        list.append(PhotoItem{.jpgURL = QStringLiteral("/shoot/zother"), .isFolder = true});
    });
    auto& s = makeStrip();
    // The folder is part of a selection with photos: its own drag still carries the folder alone.
    store->selectedPhotoIDs = QSet<QUuid>{shown[0].id, shown[1].id, shown[2].id};
    store->selectedPhotoID = shown[1].id;
    drain();
    s.flushUpdates();
    ASSERT_EQ(s.windowStart(), 0);
    QList<QPair<QStringList, QString>> moves;
    int imports = 0;
    GridActions::shared().movePhotosToFolder = [&](PhotoStore&, const QStringList& f, const QString& d) { moves.append({f, d}); };
    GridActions::shared().importFiles = [&](PhotoStore&, const QStringList&, bool) { ++imports; };
    const QStringList before = names();
    const auto visible = store->filteredPhotos();
    auto indexOf = [&](const QString& path) {
        for (int i = 0; i < visible.size(); ++i)
            if (visible[i].jpgURL == path) return i;
        return -1;
    };
    const int folder = indexOf("/shoot/sub"), otherFolder = indexOf("/shoot/zother"), photo = indexOf("/shoot/P002.JPG");
    ASSERT_TRUE(folder >= 0 && otherFolder >= 0 && photo >= 0 && photo < s.visibleSlots());
    // Onto a photo cell (no reorder) or the strip's background it is handed to the open folder,
    // where it lies already; onto its own cell nothing happens; onto another folder cell it moves.
    s.duringDrag = [&](QMimeData* mime) {
        dropAt(mime, inSlot(photo, 10));
        dropAt(mime, QPoint(s.width() - 3, 40));
        dropAt(mime, inSlot(folder, 30));
        EXPECT_TRUE(dropAt(mime, inSlot(otherFolder, 30)));
    };
    pressAndMove(folder, 20);
    release();
    ASSERT_EQ(s.drags.size(), 1);
    EXPECT_EQ(s.drags[0].urls, QList<QUrl>{QUrl::fromLocalFile("/shoot/sub")});
    EXPECT_FALSE(s.drags[0].image.isNull());
    EXPECT_EQ(names(), before);
    EXPECT_EQ(imports, 2);
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0], qMakePair(QStringList{"/shoot/sub"}, QStringLiteral("/shoot/zother")));
    EXPECT_EQ(store->selectedPhotoIDs->size(), 3);
}

} // namespace
