// Runs that cannot do all they were asked say so where they were started, with each file left
// as it was and why.
#include "ComposedApp.h"
#include "app/SheetRegistry.h"
#include "export/BatchRenameView.h"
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

// IMG_0001.JPG renamed by "{seq}" to 0001.JPG, which is there already: the preview marks the
// clash before the run, and the run names the photo it left and why; having renamed nothing, it
// leaves no undo, an earlier batch's neither.
TEST(FailureReasons, ARenameOntoATakenNameIsMarkedBeforeAndExplainedAfter) {
    QTemporaryDir dir;
    for (const char* name : {"0001.JPG", "IMG_0001.JPG"}) ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QLatin1String(name))));
    ComposedApp app(dir.path(), 2);
    ASSERT_TRUE(app.chooseFromPhotoMenu(shownIndexOf(app, QStringLiteral("IMG_0001.JPG")), QStringLiteral("이름 변경*")));
    BatchRenameView* sheet = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (sheet = qobject_cast<BatchRenameView*>(app.window.sheets().currentDialog())); }, 5000));
    ASSERT_EQ(sheet->builtPattern(), QStringLiteral("{seq}"));

    const QString clash = QStringLiteral("IMG_0001.JPG → 0001.JPG: 같은 이름의 파일이 이미 있습니다");
    auto* renamed = sheet->findChild<QLabel*>(QStringLiteral("previewRenamed"));
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->text(), QStringLiteral("⚠ 0001.JPG"));
    EXPECT_EQ(renamed->toolTip(), QStringLiteral("같은 이름의 파일이 이미 있습니다"));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("previewCount"))->text(), QStringLiteral("0개 파일 이름 변경 예정"));
    auto* clashes = sheet->findChild<QLabel*>(QStringLiteral("previewClashes"));
    ASSERT_NE(clashes, nullptr);
    EXPECT_EQ(clashes->text(), QStringLiteral("1개는 이름을 바꿀 수 없어 그대로 둡니다:\n") + clash);
    ShellTest::shoot(sheet, QStringLiteral("rename-clash-preview"));

    // An earlier batch's record: this run, renaming nothing, takes its place.
    app.store().lastRenameMap = {RenameRecord{dir.filePath(QStringLiteral("OLD.JPG")), dir.filePath(QStringLiteral("0001.JPG"))}};
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("renameButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->resultMessage().has_value(); }, 15000));
    EXPECT_EQ(*sheet->resultMessage(), QStringLiteral("성공 0, 실패 1"));
    auto* details = sheet->findChild<QLabel*>(QStringLiteral("resultDetails"));
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(details->text(), QStringLiteral("IMG_0001: 이름 충돌"));
    EXPECT_TRUE(app.store().lastRenameMap.isEmpty());
    EXPECT_FALSE(sheet->findChild<QPushButton*>(QStringLiteral("undoButton"))->isVisible());
    ShellTest::shoot(sheet, QStringLiteral("rename-clash-result"));
    for (const char* name : {"0001.JPG", "IMG_0001.JPG"}) EXPECT_TRUE(QFileInfo::exists(dir.filePath(QLatin1String(name)))) << name;
    sheet->reject();
}
