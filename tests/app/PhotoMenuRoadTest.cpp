// The right-click menus of the grid, the list and the filmstrip, opened by real right clicks: the
// menu belongs to the entry under the pointer wherever in it the click lands, and a folder gets
// the photo menu built for it in the grid and the list.
#include "ComposedApp.h"
#include "RealInput.h"
#include "app/SheetRegistry.h"
#include "app/BrowsingView.h"
#include "app/GridStatusBar.h"
#include "app/ToolbarButtonsView.h"
#include "browser/FilmstripView.h"
#include "browser/ListTableModel.h"
#include "browser/NativeTableListView.h"
#include "metadata/MetadataEditorSheet.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

// Eight photos and a subfolder.
QString shootPhotoMenu(QTemporaryDir& dir) {
    Fixtures::JpegSpec spec;
    spec.size = QSize(120, 80);
    for (int i = 1; i <= 8; ++i)
        EXPECT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(1000 + i)), spec));
    EXPECT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("sub/IN_SUB.JPG")), spec));
    return dir.path();
}

enum class Where { grid, list, filmstrip };
const char* name(Where w) { return w == Where::grid ? "grid" : w == Where::list ? "list" : "filmstrip"; }

// The view showing the open folder in `where`, switched to as a person does, and the rectangle
// (in the returned widget's coordinates) of the entry at `row` of the visible list.
struct PhotoMenuShown {
    QWidget* widget = nullptr;
    QRect rect;
};

// Scrolls `view` until `rectOf()` lies inside its viewport; the rectangle then.
QRect scrolledInto(QAbstractScrollArea* view, const std::function<QRect()>& rectOf) {
    QRect r = rectOf();
    const QRect area = view->viewport()->rect();
    if (!area.contains(r)) {
        QScrollBar* bar = view->verticalScrollBar();
        bar->setValue(bar->value() + r.top() - std::max(0, (area.height() - r.height()) / 2));
        QCoreApplication::processEvents();
        r = rectOf();
    }
    // A wide row is clicked where it shows.
    r = QRect(std::max(r.left(), area.left()), r.top(), std::min(r.right(), area.right()) - std::max(r.left(), area.left()), r.height());
    EXPECT_TRUE(area.contains(r)) << "the entry cannot be brought into view: " << r.y() << "+" << r.height() << " in "
                                  << area.height() << " at " << view->verticalScrollBar()->value() << "/"
                                  << view->verticalScrollBar()->maximum();
    return r;
}

PhotoMenuShown showEntry(ComposedApp& app, Where where, int row) {
    if (where == Where::list) {
        RealInput::click(app.window.browsing()->split()->statusBar()->listModeButton(), QPoint(5, 5));
        NativeTableListView* list = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (list = app.window.findChild<NativeTableListView*>()) && list->isVisible(); }, 10000));
        if (!list) return {};
        list->refreshIfNeeded();
        const QUuid id = app.store().filteredPhotos().at(row).id;
        const auto r = list->listModel().rowOf(id);
        EXPECT_TRUE(r.has_value());
        return {list->viewport(), scrolledInto(list, [&] { return list->visualRect(list->listModel().index(r.value_or(0), 0)); })};
    }
    if (where == Where::filmstrip) {
        app.store().setLayoutMode(LayoutMode::filmstrip);
        FilmstripView* strip = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            for (FilmstripView* s : app.window.findChildren<FilmstripView*>())
                if (s->isVisible()) strip = s;
            return strip != nullptr;
        }, 10000));
        if (!strip) return {};
        strip->flushUpdates();
        return {strip, strip->slotRect(row - strip->windowStart())};
    }
    ThumbnailCollectionView* grid = app.grid();
    grid->flushUpdates();
    return {grid->viewport(), scrolledInto(grid, [&] { return grid->itemViewportRect(row); })};
}

// The window as a folder opens in it, whatever an earlier session left open around the photos.
void plainLayout(ComposedApp& app) {
    app.window.browsing()->setFolderBrowserExpanded(false);
    app.store().viewMode = ViewMode::grid;
    app.store().setLayoutMode(LayoutMode::gridPreview);
}

int rowNamed(ComposedApp& app, const QString& fileName) {
    const QList<PhotoItem> list = app.store().filteredPhotos();
    for (int r = 0; r < list.size(); ++r)
        if (QFileInfo(list[r].jpgURL).fileName() == fileName) return r;
    return -1;
}

bool offers(const QStringList& items, const QString& prefix) {
    return std::any_of(items.cbegin(), items.cend(), [&](const QString& t) { return t.startsWith(prefix); });
}

}  // namespace

// A right click near the top, in the middle or near the bottom of an entry opens the menu of that
// entry, with it selected: the commands act on the photo under the pointer.
TEST(PhotoMenuRoad, ARightClickAnywhereInAnEntryOpensThatEntrysMenu) {
    QTemporaryDir dir;
    ComposedApp app(shootPhotoMenu(dir), 8, QSize(1280, 900));
    plainLayout(app);
    for (const Where where : {Where::grid, Where::list, Where::filmstrip}) {
        SCOPED_TRACE(name(where));
        for (const char* file : {"IMG_1003.JPG", "IMG_1006.JPG"}) {
            const int row = rowNamed(app, QString::fromLatin1(file));
            ASSERT_GE(row, 0);
            const PhotoMenuShown shown = showEntry(app, where, row);
            ASSERT_NE(shown.widget, nullptr);
            const QRect r = shown.rect;
            for (const QPoint at : {QPoint(r.center().x(), r.top() + 2), r.center(), QPoint(r.center().x(), r.bottom() - 2)}) {
                SCOPED_TRACE(std::string(file) + " at y " + std::to_string(at.y() - r.top()));
                const QStringList items = RealInput::rightClickMenu(shown.widget, at);
                EXPECT_TRUE(offers(items, QStringLiteral("이름 변경 (1장)"))) << items.join('|').toStdString();
                ASSERT_TRUE(app.store().selectedPhotoID().has_value());
                EXPECT_EQ(QFileInfo(app.store().selectedPhoto()->jpgURL).fileName(), QString::fromLatin1(file));
                EXPECT_EQ(app.store().selectedPhotoIDs().size(), 1);
            }
        }
        plainLayout(app);
    }
}

// In the grid and the list a folder's right click selects it and opens the photo menu built for
// it, counting one entry; the strip's folder cell has the folder's own menu. With a folder and a
// photo selected, the photo's menu counts both. The toolbar's editor with only a folder selected
// says there is nothing to edit instead of saving nothing.
TEST(PhotoMenuRoad, AFolderGetsThePhotoMenuInTheGridAndTheListAndItsOwnInTheStrip) {
    QTemporaryDir dir;
    ComposedApp app(shootPhotoMenu(dir), 8, QSize(1280, 900));
    plainLayout(app);
    const int folderRow = rowNamed(app, QStringLiteral("sub"));
    ASSERT_GE(folderRow, 0);
    const QUuid folder = app.store().filteredPhotos().at(folderRow).id;
    for (const Where where : {Where::grid, Where::list, Where::filmstrip}) {
        SCOPED_TRACE(name(where));
        const PhotoMenuShown shown = showEntry(app, where, folderRow);
        ASSERT_NE(shown.widget, nullptr);
        const QStringList items = RealInput::rightClickMenu(shown.widget, shown.rect.center());
        ASSERT_FALSE(items.isEmpty());
        if (where == Where::filmstrip) {
            EXPECT_TRUE(items.contains(QStringLiteral("파일 관리자에서 열기"))) << items.join('|').toStdString();
            for (const char* photoCommand : {"메타데이터 편집", "이름 변경", "회전", "RAW → JPG 변환", "내보내기", "별점", "컬러 라벨",
                                             "G셀렉", "새 폴더로 이동", "Camera Raw"})
                EXPECT_FALSE(offers(items, QString::fromUtf8(photoCommand))) << photoCommand;
        } else {
            for (const char* counted : {"메타데이터 편집 (1장)", "이름 변경 (1장)", "회전 (1장)", "내보내기 (1장)"})
                EXPECT_TRUE(items.contains(QString::fromUtf8(counted))) << counted << ": " << items.join('|').toStdString();
            EXPECT_FALSE(offers(items, QStringLiteral("선택된 파일 없음"))) << items.join('|').toStdString();
            EXPECT_FALSE(offers(items, QStringLiteral("이 사진과 비슷한 사진 찾기"))) << items.join('|').toStdString();
            EXPECT_EQ(app.store().selectedPhotoIDs(), QSet<QUuid>{folder});
        }
        plainLayout(app);
    }

    // A photo, then the folder with Ctrl (the focus on the folder): the photo's menu counts both.
    ThumbnailCollectionView* grid = app.grid();
    grid->flushUpdates();
    const int photoRow = rowNamed(app, QStringLiteral("IMG_1004.JPG"));
    RealInput::click(grid->viewport(), grid->itemViewportRect(photoRow).center());
    RealInput::click(grid->viewport(), grid->itemViewportRect(folderRow).center(), Qt::ControlModifier);
    ASSERT_EQ(app.store().selectedPhotoIDs().size(), 2);
    ASSERT_EQ(app.store().selectedPhotoID(), folder);
    const QStringList items = RealInput::rightClickMenu(grid->viewport(), grid->itemViewportRect(photoRow).center());
    for (const char* counted : {"메타데이터 편집 (2장)", "이름 변경 (2장)", "회전 (2장)", "내보내기 (2장)"})
        EXPECT_TRUE(items.contains(QString::fromUtf8(counted))) << counted << ": " << items.join('|').toStdString();
    ASSERT_TRUE(ShellTest::chooseFromContextMenu(grid->viewport(), grid->itemViewportRect(photoRow).center(),
                                                 QStringLiteral("메타데이터 편집*")));
    MetadataEditorSheet* editor = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (editor = qobject_cast<MetadataEditorSheet*>(app.window.sheets().currentDialog())); }, 10000));
    QStringList shownTexts;
    for (QLabel* l : editor->findChildren<QLabel*>()) shownTexts << l->text();
    // The editor takes the photo alone: a folder has no metadata to edit.
    EXPECT_TRUE(shownTexts.contains(QStringLiteral("(1장)"))) << shownTexts.join('|').toStdString();
    editor->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.window.sheets().currentDialog() == nullptr; }, 10000));

    // Only the folder selected: the toolbar's editor does not open and says why.
    RealInput::click(grid->viewport(), grid->itemViewportRect(folderRow).center());
    ASSERT_TRUE(ShellTest::chooseFromToolbarMenu(app.window.browsing()->row1()->exportMenu(), QStringLiteral("메타데이터 편집")));
    EXPECT_EQ(app.toastsWith(QStringLiteral("메타데이터를 편집할 사진을 선택하세요")), 1);
    EXPECT_FALSE(app.store().showMetadataEditor());
}
