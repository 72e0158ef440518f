// Runs that cannot do all they were asked say so where they were started, with each file left
// as it was and why.
#include "ComposedApp.h"
#include "app/SheetRegistry.h"
#include "export/BatchRenameView.h"
#include "grid/ThumbnailCollectionView.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Position among the shown photos of the one whose file is `name`.
int shownIndexOf(ComposedApp& app, const QString& name) {
    for (int i = 0;; ++i) {
        const int row = app.rowOfShown(i);
        if (row < 0) return -1;
        if (QFileInfo(app.store().filteredPhotos().at(row).jpgURL).fileName() == name) return i;
    }
}

}  // namespace

// IMG_0001.JPG and IMG_0002.JPG, the two selected, renamed by "{seq}" to 0001.JPG and 0002.JPG,
// which are there already: the preview marks the clashes before the run, and the run names the
// photos it left and why; having renamed nothing, it leaves no undo, an earlier batch's neither.
TEST(FailureReasons, ARenameOntoATakenNameIsMarkedBeforeAndExplainedAfter) {
    QTemporaryDir dir;
    const QStringList files{QStringLiteral("0001.JPG"), QStringLiteral("0002.JPG"), QStringLiteral("IMG_0001.JPG"), QStringLiteral("IMG_0002.JPG")};
    for (const QString& name : files) ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(name)));
    ComposedApp app(dir.path(), 4);
    app.store().sortMode = SortMode::nameAsc;  // the batch numbers the photos in list order
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownIndexOf(app, QStringLiteral("IMG_0002.JPG")) == 3; }, 5000));
    app.clickThumbnail(2);
    ThumbnailCollectionView* grid = app.grid();
    grid->flushUpdates();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, grid->itemViewportRect(app.rowOfShown(3)).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().selectedPhotoIDs->size() == 2; }, 5000));
    ASSERT_TRUE(app.chooseFromPhotoMenu(3, QStringLiteral("이름 변경 (2장)")));
    BatchRenameView* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = qobject_cast<BatchRenameView*>(app.window.sheets().currentDialog())); }, 5000));
    ASSERT_EQ(sheet->builtPattern(), QStringLiteral("{seq}"));

    const QString taken = QStringLiteral("같은 이름의 파일이 이미 있습니다");
    QStringList renamed, tips;
    const auto read = [&] {
        renamed.clear(), tips.clear();
        for (QLabel* l : sheet->findChildren<QLabel*>(QStringLiteral("previewRenamed")))
            if (l->isVisibleTo(sheet)) renamed << l->text(), tips << l->toolTip();
        return renamed == QStringList{QStringLiteral("⚠ 0001.JPG"), QStringLiteral("⚠ 0002.JPG")};
    };
    EXPECT_TRUE(QTest::qWaitFor(read, 5000)) << renamed.join('|').toStdString();
    EXPECT_EQ(tips, (QStringList{taken, taken}));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("previewCount"))->text(), QStringLiteral("0개 파일 이름 변경 예정"));
    auto* clashes = sheet->findChild<QLabel*>(QStringLiteral("previewClashes"));
    ASSERT_NE(clashes, nullptr);
    EXPECT_EQ(clashes->text(), QStringLiteral("2개는 이름을 바꿀 수 없어 그대로 둡니다:\nIMG_0001.JPG → 0001.JPG: ") + taken +
                                   QStringLiteral("\nIMG_0002.JPG → 0002.JPG: ") + taken);
    ShellTest::shoot(sheet, QStringLiteral("rename-clash-preview"));

    // An earlier batch's record: this run, renaming nothing, takes its place.
    app.store().lastRenameMap = {RenameRecord{dir.filePath(QStringLiteral("OLD.JPG")), dir.filePath(QStringLiteral("0001.JPG"))}};
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("renameButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->resultMessage().has_value(); }, 15000));
    EXPECT_EQ(*sheet->resultMessage(), QStringLiteral("성공 0, 실패 2"));
    auto* details = sheet->findChild<QLabel*>(QStringLiteral("resultDetails"));
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(details->text(), QStringLiteral("IMG_0001: 이름 충돌\nIMG_0002: 이름 충돌"));
    EXPECT_TRUE(app.store().lastRenameMap.isEmpty());
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("undoButton"))->isVisible());
    ShellTest::shoot(sheet, QStringLiteral("rename-clash-result"));
    for (const QString& name : files) EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << name.toStdString();
    sheet->reject();
}
