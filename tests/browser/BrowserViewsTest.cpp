#include "BrowserFixture.h"
#include "browser/FilmstripView.h"
#include "browser/ListCellView.h"
#include "browser/ListTableModel.h"
#include "browser/NativeTableListView.h"
#include "browser/ThumbnailGridView.h"
#include "grid/GridActions.h"
#include "grid/GridThumbnails.h"
#include "grid/PhotoContextMenuView.h"
#include "grid/ThumbnailCollectionView.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "store/PhotoStore.h"
#include "support/ShownTexts.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QContextMenuEvent>
#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class BrowserTest : public BrowserFixture {
protected:
    ~BrowserTest() override {
        GridThumbnailSource::waitForIdle();
        widgets.clear();
    }
    QList<PhotoItem> fill(int n, bool withFolder = false) {
        QList<PhotoItem> list;
        if (withFolder) {
            PhotoItem sub;
            sub.jpgURL = QStringLiteral("/shoot/sub");
            sub.isFolder = true;
            list << sub;
        }
        for (int i = 0; i < n; ++i) {
            PhotoItem p;
            p.jpgURL = QStringLiteral("/shoot/P%1.JPG").arg(i, 3, 10, QLatin1Char('0'));
            p.rating = i % 4;
            p.jpgFileSize = 1000 * (n - i);
            p.fileModDate = QDateTime::fromMSecsSinceEpoch(1700000000000LL + 60000LL * i, Qt::UTC);
            list << p;
        }
        return showInShoot(list);
    }
    template <typename W>
    W& keep(W* w) {
        widgets.emplace_back(w);
        return *w;
    }
    QStringList column0(const ListTableModel& m) {
        QStringList out;
        for (int r = 0; r < m.rowCount(); ++r) out << m.data(m.index(r, 0)).toString();
        return out;
    }

    std::vector<std::unique_ptr<QWidget>> widgets;
};

} // namespace

TEST_F(BrowserTest, ListSortsByClickedColumnsKeepingFoldersOnTop) {
    fill(4, true);
    auto& list = keep(new NativeTableListView(*store, nullptr, thumbs.get()));
    QAbstractItemModelTester tester(&list.listModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    list.resize(900, 400);
    list.show();
    drain();
    // Initial order: the list's own, newest first, whatever order the toolbar names.
    EXPECT_EQ(column0(list.listModel()), (QStringList{"sub", "P003.JPG", "P002.JPG", "P001.JPG", "P000.JPG"}));
    QHeaderView* header = list.horizontalHeader();
    EXPECT_EQ(header->sortIndicatorSection(), Shown::column(header->model(), QStringLiteral("수정일")));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    auto clickHeader = [&](int section) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
        drain();
    };
    clickHeader(Shown::column(header->model(), QStringLiteral("크기")));
    const QStringList bySize = column0(list.listModel());
    EXPECT_EQ(bySize.first(), QStringLiteral("sub"));
    clickHeader(Shown::column(header->model(), QStringLiteral("크기")));
    const QStringList bySizeOtherWay = column0(list.listModel());
    QStringList reversed = bySizeOtherWay;
    EXPECT_EQ(reversed.first(), QStringLiteral("sub"));
    std::reverse(reversed.begin() + 1, reversed.end());
    EXPECT_EQ(reversed, bySize);
    // The store's own order is untouched.
    EXPECT_EQ(store->sortMode.get(), SortMode::nameAsc);
    // Another order chosen in the toolbar is the grid's: the list keeps its own.
    store->sortMode = SortMode::nameDesc;
    drain();
    EXPECT_EQ(column0(list.listModel()), bySizeOtherWay);
    EXPECT_EQ(header->sortIndicatorSection(), Shown::column(header->model(), QStringLiteral("크기")));
}

// The resolution, camera and lens columns stay hidden: a right click on the header offers nothing.
// The widths and the order a person gives the columns are kept for the next list.
TEST_F(BrowserTest, ListKeepsItsHiddenColumnsHiddenAndItsLayout) {
    fill(2);
    auto& list = keep(new NativeTableListView(*store, nullptr, thumbs.get()));
    list.resize(900, 400);
    list.show();
    drain();
    QHeaderView* header = list.horizontalHeader();
    for (const char* title : {"해상도", "카메라", "렌즈"})
        EXPECT_TRUE(list.isColumnHidden(Shown::column(header->model(), QString::fromUtf8(title)))) << title;
    const QPoint at(header->sectionViewportPosition(0) + 10, header->height() / 2);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
    QApplication::sendEvent(header->viewport(), &click);
    drain();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(list.findChildren<QMenu*>().isEmpty());
    const int size = Shown::column(header->model(), QStringLiteral("크기"));
    header->resizeSection(size, 100);
    // A new list reads the saved layout.
    auto& again = keep(new NativeTableListView(*store, nullptr, thumbs.get()));
    EXPECT_EQ(again.columnWidth(size), 100);
    EXPECT_TRUE(again.isColumnHidden(Shown::column(header->model(), QStringLiteral("렌즈"))));
}

// The list's keys are the window's key map's (tested through the composed window); here the
// selection mirroring both ways.
TEST_F(BrowserTest, ListMirrorsSelection) {
    const auto shown = fill(5, true);
    auto& list = keep(new NativeTableListView(*store, nullptr, thumbs.get()));
    list.resize(900, 400);
    list.show();
    drain();
    const int row = *list.listModel().rowOf(shown[2].id);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, list.visualRect(list.listModel().index(row, 1)).center());
    EXPECT_EQ(store->selectedPhotoIDs.get(), QSet<QUuid>{shown[2].id});
    EXPECT_EQ(store->selectedPhotoID.get(), shown[2].id);
    store->selectedPhotoIDs = QSet<QUuid>{shown[3].id, shown[4].id};
    drain();
    EXPECT_EQ(list.selectionModel()->selectedRows().size(), 2);
    // A key pressed in the list is left to the window.
    const int rating = store->photos->at(*store->idx(shown[3].id)).rating;
    QKeyEvent press(QEvent::KeyPress, rating == 4 ? Qt::Key_3 : Qt::Key_4, Qt::NoModifier);
    QCoreApplication::sendEvent(&list, &press);
    EXPECT_FALSE(press.isAccepted());
    EXPECT_EQ(store->photos->at(*store->idx(shown[3].id)).rating, rating);
}

TEST_F(BrowserTest, FilmstripScrollsByWheelAndClicksSelect) {
    const auto shown = fill(30);
    auto& strip = keep(new FilmstripView(*store, nullptr, thumbs.get()));
    strip.resize(700, 120);
    strip.show();
    store->selectedPhotoID = shown[0].id;
    drain();
    strip.flushUpdates();
    EXPECT_EQ(strip.windowStart(), 0);
    // Two wheel notches down: the focus moves two entries on and the window follows.
    for (int i = 0; i < 2; ++i) {
        QWheelEvent wheel(QPointF(50, 50), strip.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&strip, &wheel);
    }
    EXPECT_EQ(store->selectedPhotoID.get(), shown[2].id);
    for (int i = 0; i < 20; ++i) strip.step(1);
    drain();
    EXPECT_EQ(store->selectedPhotoID.get(), shown[22].id);
    EXPECT_EQ(strip.windowStart(), 22 - strip.visibleSlots() / 2);
    // A click on a cell selects it; Shift-click selects the range; the wheel then only moves the window.
    const int firstIndex = strip.windowStart();
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::NoModifier, strip.slotRect(0).center());
    EXPECT_EQ(store->selectedPhotoID.get(), shown[firstIndex].id);
    drain();
    // The window now centres on the clicked photo.
    const int slot = firstIndex + 2 - strip.windowStart();
    QTest::mouseClick(&strip, Qt::LeftButton, Qt::ShiftModifier, strip.slotRect(slot).center());
    drain();
    EXPECT_EQ(store->selectedPhotoIDs->size(), 3);
    const auto focus = store->selectedPhotoID.get();
    strip.step(3);
    EXPECT_EQ(store->selectedPhotoID.get(), focus);
    ASSERT_TRUE(strip.viewportCenterIdx());
}

TEST_F(BrowserTest, GridViewSwitchesBetweenGridListAndEmptyState) {
    auto& host = keep(new ThumbnailGridView(*store));
    // Nothing open: the grid's empty state, in the default look too.
    EXPECT_EQ(host.current(), static_cast<QWidget*>(host.grid()));
    ASSERT_TRUE(host.grid()->emptyState());
    EXPECT_EQ(host.grid()->emptyState()->text, QStringLiteral("폴더를 선택하세요"));
    fill(3);
    drain();
    EXPECT_EQ(host.current(), static_cast<QWidget*>(host.grid()));
    store->viewMode = ViewMode::list;
    drain();
    ASSERT_TRUE(host.list());
    EXPECT_EQ(host.current(), static_cast<QWidget*>(host.list()));
    std::unique_ptr<QWidget> strip(createFilmstripView(*store, nullptr));
    EXPECT_TRUE(qobject_cast<FilmstripView*>(strip.get()));

    // An empty list in list mode shows the same empty state.
    store->photos = {};
    drain();
    EXPECT_EQ(host.current(), static_cast<QWidget*>(host.grid()));
    ASSERT_TRUE(host.grid()->emptyState());
    EXPECT_EQ(host.grid()->emptyState()->symbol, QStringLiteral("photo.on.rectangle.angled"));
    EXPECT_EQ(host.grid()->emptyState()->text, QStringLiteral("표시할 이미지가 없습니다"));

    // With the alternative look an empty list stays in the grid, which draws its own empty state.
    defaults->setBool(QStringLiteral("useLazyVGrid"), true);
    store->viewMode = ViewMode::grid;
    drain();
    EXPECT_EQ(host.current(), static_cast<QWidget*>(host.grid()));
}

TEST_F(BrowserTest, ListRefusesFilesFromOtherApplications) {
    auto& host = keep(new ThumbnailGridView(*store));
    host.resize(600, 400);
    host.show();
    int imports = 0;
    GridActions::shared().importFiles = [&](PhotoStore&, const QStringList&, bool) { ++imports; };
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dir.filePath("X.JPG"))});
    auto offer = [&](QWidget* target) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    };
    struct Case {
        const char* name;
        ViewMode mode;
        int photos;
        bool taken;
    };
    const Case cases[] = {
        {"grid with photos", ViewMode::grid, 3, true},
        {"list with photos", ViewMode::list, 3, false},
        {"empty state in list mode", ViewMode::list, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->viewMode = c.mode;
        fill(c.photos);
        drain();
        const int before = imports;
        EXPECT_EQ(offer(&host), c.taken);
        EXPECT_EQ(imports - before, c.taken ? 1 : 0);
        EXPECT_EQ(host.acceptsFileDrops(), c.taken);
    }
    // Straight onto the list's own surface: refused there and by its host.
    store->viewMode = ViewMode::list;
    fill(3);
    drain();
    ASSERT_EQ(host.current(), static_cast<QWidget*>(host.list()));
    const int before = imports;
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(host.list()->viewport(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_EQ(imports, before);
}

TEST_F(BrowserTest, FilmstripDropsMoveIntoFolderCellsOrImport) {
    const QString shoot = dir.filePath("shoot");
    QDir().mkpath(shoot + "/sub");
    QFile f(dir.filePath("X.JPG"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    PhotoItem sub;
    sub.jpgURL = shoot + "/sub";
    sub.isFolder = true;
    PhotoItem photo;
    photo.jpgURL = shoot + "/P.JPG";
    store->folderURL = shoot;
    store->photos = QList<PhotoItem>{sub, photo};
    auto& strip = keep(new FilmstripView(*store, nullptr, thumbs.get()));
    strip.resize(700, 120);
    strip.show();
    drain();
    strip.flushUpdates();
    QStringList imported;
    GridActions::shared().importFiles = [&](PhotoStore&, const QStringList& files, bool) { imported = files; };
    auto dropAt = [&](const QList<QUrl>& urls, const QPoint& pos) {
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&strip, &enter);
        if (!enter.isAccepted()) return;
        QDropEvent drop(QPointF(pos), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&strip, &drop);
    };
    const int folderSlot = *strip.indexAt(strip.slotRect(0).center()) == 0 ? 0 : 1;
    dropAt({}, strip.slotRect(folderSlot).center());  // an empty drop moves nothing
    EXPECT_TRUE(imported.isEmpty());
    dropAt({QUrl::fromLocalFile(dir.filePath("X.JPG"))}, strip.slotRect(1 - folderSlot).center());
    EXPECT_EQ(imported, QStringList{dir.filePath("X.JPG")});
    dropAt({QUrl::fromLocalFile(dir.filePath("X.JPG"))}, strip.slotRect(folderSlot).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(shoot + "/sub/X.JPG"); }, 5000));
    EXPECT_FALSE(QFile::exists(dir.filePath("X.JPG")));
}

TEST_F(BrowserTest, GSelectMarksOfThePhotoMenuGoThroughTheMarkOperation) {
    const auto shown = fill(3, true);  // shown[0] is the folder
    int saves = 0;
    store->services().saveRatings = [&] { ++saves; };
    auto menuItem = [&] {
        std::unique_ptr<QMenu> menu(PhotoContextMenu::build(*store, store->photos->at(*store->idx(shown[1].id)),
                                                            PhotoContextMenu::Host::list, nullptr));
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("G셀렉 해제")) return a->trigger();
        ADD_FAILURE() << "no G-Select item";
    };
    const std::pair<const char*, std::function<void()>> callers[] = {
        {"photo menu", menuItem},
    };
    auto at = [&](int i) { return store->photos->at(*store->idx(shown[i].id)); };
    for (const auto& [name, run] : callers) {
        SCOPED_TRACE(name);
        store->photos.mutate([](QList<PhotoItem>& l) {
            for (PhotoItem& p : l) p.isGSelected = false;
        });
        store->updatePhoto(shown[1].id, [](PhotoItem& p) { p.isGSelected = true; });
        store->selectedPhotoIDs = QSet<QUuid>{shown[0].id, shown[1].id, shown[2].id};
        store->selectedPhotoID = shown[1].id;
        drain();
        const qsizetype undoBefore = store->undoStack.size();
        const int savesBefore = saves;
        run();
        // Each photo flips on its own; the folder keeps its flag; one undo step and a save.
        EXPECT_FALSE(at(1).isGSelected);
        EXPECT_TRUE(at(2).isGSelected);
        EXPECT_FALSE(at(0).isGSelected);
        ASSERT_EQ(store->undoStack.size(), undoBefore + 1);
        EXPECT_EQ(store->undoStack.last().photoIDs, (QSet<QUuid>{shown[1].id, shown[2].id}));
        EXPECT_EQ(saves, savesBefore + 1);
    }
}

namespace {
// Pixels of a painted cell that differ from its top-left corner (the empty background).
int markedPixels(const QImage& image) {
    int n = 0;
    const QRgb bg = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) != bg;
    return n;
}
QImage paintCell(ListCellView& cell, const QModelIndex& index, const QSize& size) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    QStyleOptionViewItem opt;
    opt.rect = QRect(QPoint(), size);
    opt.palette = QApplication::palette();
    cell.paint(&p, opt, index);
    return image;
}
} // namespace

TEST_F(BrowserTest, ListCellsShowFolderSymbolsWideThumbnailsAndNoFolderStars) {
    QList<PhotoItem> rows;
    PhotoItem up;
    up.jpgURL = QStringLiteral("/");
    up.isParentFolder = true;
    PhotoItem sub;
    sub.jpgURL = QStringLiteral("/shoot/sub");
    sub.isFolder = true;
    sub.rating = 5;
    PhotoItem photo;
    photo.jpgURL = QStringLiteral("/shoot/A.JPG");
    photo.rating = 5;
    rows << up << sub << photo;
    ListTableModel model;
    model.setThumbnailSource(thumbs.get());
    model.reload(rows);
    memory->setForTesting(photo.thumbnailSourceURL(false), QImage(300, 200, QImage::Format_RGB32));
    const int nameCol = Shown::column(&model, QStringLiteral("이름"));
    const int ratingCol = Shown::column(&model, QStringLiteral("별점"));

    // Folders and the parent row get their symbols; a photo's thumbnail fills the 50 x 34 frame.
    for (int row : {0, 1}) {
        const QPixmap symbol = model.data(model.index(row, nameCol), Qt::DecorationRole).value<QPixmap>();
        ASSERT_FALSE(symbol.isNull()) << row;
        EXPECT_GT(markedPixels(symbol.toImage()), 50) << row;
    }
    EXPECT_NE(model.data(model.index(0, nameCol), Qt::DecorationRole).value<QPixmap>().toImage(),
              model.data(model.index(1, nameCol), Qt::DecorationRole).value<QPixmap>().toImage());
    const QPixmap thumb = model.data(model.index(2, nameCol), Qt::DecorationRole).value<QPixmap>();
    EXPECT_EQ(thumb.size(), QSize(50, 33));

    // A folder row shows no stars at all, even with a rating on the entry; a photo shows them.
    ListCellView cell(*store);
    EXPECT_EQ(markedPixels(paintCell(cell, model.index(1, ratingCol), QSize(85, 40))), 0);
    EXPECT_EQ(markedPixels(paintCell(cell, model.index(0, ratingCol), QSize(85, 40))), 0);
    EXPECT_GT(markedPixels(paintCell(cell, model.index(2, ratingCol), QSize(85, 40))), 100);
}

TEST_F(BrowserTest, ListNameCellPutsThePickFlagRightOfTheGSelectMark) {
    const QRect cell(0, 0, 320, 40);
    const auto plain = ListCellView::nameLayout(cell, false, false);
    const auto both = ListCellView::nameLayout(cell, true, true);
    EXPECT_EQ(plain.thumbnail, QRect(17, 3, 50, 34));
    EXPECT_EQ(plain.name, QRect(73, 12, 239, 16));
    EXPECT_EQ(both.name.width(), plain.name.width() - 34);
    EXPECT_EQ(both.spBadge, QRect(300, 14, 12, 12));
    EXPECT_EQ(both.gBadge, QRect(282, 13, 14, 14));
    EXPECT_LT(both.gBadge.right(), both.spBadge.left());
    EXPECT_LT(both.name.right(), both.gBadge.left());
    // A narrow column still leaves the name some room.
    EXPECT_EQ(ListCellView::nameLayout(QRect(0, 0, 100, 40), true, true).name.width(), 30);
}

TEST_F(BrowserTest, ListClicksAndOutsideSelectionsNeverScrollButArrowKeysDo) {
    const auto shown = fill(60);
    auto& list = keep(new NativeTableListView(*store, nullptr, thumbs.get()));
    list.resize(900, 300);
    list.show();
    drain();
    QScrollBar* bar = list.verticalScrollBar();
    ASSERT_EQ(bar->value(), 0);
    // A selection made elsewhere, far below the visible rows.
    const QUuid far = list.listModel().photoAt(50)->id;
    store->selectedPhotoIDs = QSet<QUuid>{far};
    store->selectedPhotoID = far;
    drain();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(list.selectionModel()->isRowSelected(50, {}));
    // A click on the half-visible last row.
    const QModelIndex bottom = list.indexAt(QPoint(100, list.viewport()->height() - 3));
    ASSERT_TRUE(bottom.isValid());
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, list.viewport()->height() - 3));
    drain();
    EXPECT_EQ(store->selectedPhotoID.get(), list.listModel().photoAt(bottom.row())->id);
    EXPECT_EQ(bar->value(), 0);
    // The key map's arrows step through the list's rows and bring the focus into view.
    for (int i = 0; i < 3; ++i) list.moveSelection(1, false, false);
    drain();
    EXPECT_GT(bar->value(), 0);
    EXPECT_EQ(store->selectedPhotoID.get(), list.listModel().photoAt(bottom.row() + 3)->id);
}

TEST_F(BrowserTest, ListColumnsKeepTheirOwnWidthBounds) {
    fill(2);
    auto& list = keep(new NativeTableListView(*store, nullptr, thumbs.get()));
    struct Case {
        const char* column;
        int asked;
        int expected;
    };
    const Case cases[] = {
        {"이름", 1000, 600}, {"이름", 100, 200}, {"수정일", 50, 100}, {"수정일", 500, 200},
        {"크기", 10, 60},    {"크기", 100, 100}, {"별점", 300, 120},  {"종류", 70, 80},
    };
    for (const Case& c : cases) {
        const int col = Shown::column(list.horizontalHeader()->model(), QString::fromUtf8(c.column));
        list.horizontalHeader()->resizeSection(col, c.asked);
        EXPECT_EQ(list.columnWidth(col), c.expected) << c.column << " " << c.asked;
    }
}

namespace {
class DragList : public NativeTableListView {
public:
    using NativeTableListView::NativeTableListView;
    QList<QList<QUrl>> drags;
    void drag() { startDrag(Qt::CopyAction | Qt::MoveAction); }

protected:
    Qt::DropAction execDrag(QDrag* drag) override {
        drags << drag->mimeData()->urls();
        drag->deleteLater();
        return Qt::IgnoreAction;  // cancelled
    }
};
} // namespace

TEST_F(BrowserTest, ListReloadsTheFolderAfterEveryDragEvenACancelledOne) {
    const auto shown = fill(3);
    auto& list = keep(new DragList(*store, nullptr, thumbs.get()));
    store->selectedPhotoIDs = QSet<QUuid>{shown[1].id};
    drain();
    list.drag();
    ASSERT_EQ(list.drags.size(), 1);
    EXPECT_TRUE(folders.loads.isEmpty());
    clock.advanceForTesting(0.25);
    EXPECT_TRUE(folders.loads.isEmpty());
    clock.advanceForTesting(0.1);
    ASSERT_EQ(folders.loads.size(), 1);
    EXPECT_EQ(folders.loads[0], qMakePair(QStringLiteral("/shoot"), true));
    // With no folder open nothing is read again.
    store->folderURL = std::nullopt;
    list.drag();
    clock.advanceForTesting(1);
    EXPECT_EQ(folders.loads.size(), 1);
}

TEST_F(BrowserTest, FilmstripWheelAddsUpSmallNotchesAndStepsFromTheFocus) {
    const auto shown = fill(30);
    auto& strip = keep(new FilmstripView(*store, nullptr, thumbs.get()));
    strip.resize(700, 120);
    strip.show();
    store->selectedPhotoID = shown[0].id;
    store->selectedPhotoIDs = QSet<QUuid>{shown[0].id};
    drain();
    // Eight eighth-notches without pixel deltas, as X11 touchpads send them: one step.
    for (int i = 0; i < 8; ++i) {
        QWheelEvent wheel(QPointF(50, 50), strip.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -15),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&strip, &wheel);
    }
    EXPECT_EQ(store->selectedPhotoID.get(), shown[1].id);
    // A window moved away during a multiple selection does not decide where one photo steps to.
    store->selectedPhotoIDs = QSet<QUuid>{shown[1].id, shown[2].id, shown[3].id};
    strip.step(10);
    ASSERT_TRUE(strip.viewportCenterIdx());
    store->selectedPhotoIDs = QSet<QUuid>{shown[1].id};
    strip.step(1);
    EXPECT_EQ(store->selectedPhotoID.get(), shown[2].id);
}

// The list never asks for a thumbnail to be made: a photo found in neither cache keeps an empty
// thumbnail, drawn again and again.
TEST_F(BrowserTest, ListNeverAsksForAThumbnailToBeMade) {
    const auto shown = fill(5);
    auto& list = keep(new NativeTableListView(*store, nullptr, thumbs.get()));
    list.resize(900, 400);
    list.show();
    drain();
    const int nameCol = Shown::column(list.horizontalHeader()->model(), QStringLiteral("이름"));
    for (int pass = 0; pass < 2; ++pass) {
        list.viewport()->repaint();
        GridThumbnailSource::waitForIdle();
        drain();
        for (int r = 0; r < list.listModel().rowCount(); ++r)
            EXPECT_TRUE(list.listModel().data(list.listModel().index(r, nameCol), Qt::DecorationRole).isNull()) << r;
    }
    EXPECT_EQ(thumbs->requestCount(), 0);
    for (const PhotoItem& p : shown) EXPECT_FALSE(thumbs->isRequested(p.thumbnailSourceURL(false)));
}
