#include "GridFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {
QList<PhotoItem> photos(int n) {
    QList<PhotoItem> list;
    for (int i = 0; i < n; ++i) {
        PhotoItem p;
        p.jpgURL = QStringLiteral("/s/P%1.JPG").arg(i);
        list << p;
    }
    return list;
}
} // namespace

TEST(PhotoGridModel, PassesTheModelTesterThroughResetsAndRowChanges) {
    PhotoGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QList<PhotoItem> list = photos(20);
    EXPECT_TRUE(model.apply(list, 1, false));
    list[3].rating = 4;
    EXPECT_FALSE(model.apply(list, 2, false));
    model.setSelection({list[2].id}, list[2].id);
    EXPECT_TRUE(model.apply(photos(5), 3, false));
    EXPECT_TRUE(model.apply({}, 4, false));
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(PhotoGridModel, SameEntriesReportOnlyRowsThatDrawDifferently) {
    PhotoGridModel model;
    QList<PhotoItem> list = photos(50);
    model.apply(list, 1, false);
    QSignalSpy redrawn(&model, &PhotoGridModel::rowsRedrawn);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    list[7].rating = 3;
    list[8].colorLabel = ColorLabel::red;
    list[30].keywords = {QStringLiteral("not drawn")};
    EXPECT_FALSE(model.apply(list, 2, false));
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(redrawn.count(), 1);
    EXPECT_EQ(redrawn.at(0).at(0).toInt(), 7);
    EXPECT_EQ(redrawn.at(0).at(1).toInt(), 8);
    EXPECT_EQ(model.photoAt(7)->rating, 3);

    // A new order resets.
    std::swap(list[0], list[1]);
    EXPECT_TRUE(model.apply(list, 3, false));
    EXPECT_EQ(reset.count(), 1);
}

TEST(PhotoGridModel, SelectionChangesTouchFewRowsOrAll) {
    PhotoGridModel model;
    const QList<PhotoItem> list = photos(60);
    model.apply(list, 1, false);
    QSignalSpy redrawn(&model, &PhotoGridModel::rowsRedrawn);
    model.setSelection({list[5].id}, list[5].id);
    ASSERT_EQ(redrawn.count(), 1);
    EXPECT_EQ(redrawn.at(0).at(0).toInt(), 5);
    redrawn.clear();
    model.setSelection({list[6].id}, list[6].id);  // old and new focus
    ASSERT_EQ(redrawn.count(), 1);
    EXPECT_EQ(redrawn.at(0).at(0).toInt(), 5);
    EXPECT_EQ(redrawn.at(0).at(1).toInt(), 6);
    redrawn.clear();
    QSet<QUuid> thirty;
    for (int i = 10; i < 40; ++i) thirty.insert(list[i].id);
    model.setSelection(thirty, list[10].id);
    ASSERT_EQ(redrawn.count(), 1);
    EXPECT_EQ(redrawn.at(0).at(0).toInt(), 0);
    EXPECT_EQ(redrawn.at(0).at(1).toInt(), 59);
    EXPECT_TRUE(model.data(model.index(12), PhotoGridModel::SelectedRole).toBool());
    EXPECT_TRUE(model.data(model.index(10), PhotoGridModel::FocusedRole).toBool());
}

TEST(PhotoGridModel, ThumbnailSourceFollowsRawPreference) {
    PhotoGridModel model;
    QList<PhotoItem> list = photos(2);
    list[0].rawURL = QStringLiteral("/s/P0.CR2");
    list[1].rawURL = list[1].jpgURL;
    model.apply(list, 1, true);
    EXPECT_EQ(model.sourceAt(0), QStringLiteral("/s/P0.CR2"));
    EXPECT_EQ(model.sourceAt(1), list[1].jpgURL);
    EXPECT_TRUE(model.apply(list, 1, false));  // the preference changes every source
    EXPECT_EQ(model.sourceAt(0), list[0].jpgURL);
    EXPECT_EQ(model.rowsOfSource(list[0].jpgURL), QList<int>{0});
}

TEST(PhotoGridModel, ParentRowTooltipTellsHowToOpenIt) {
    PhotoGridModel model;
    QList<PhotoItem> list = photos(1);
    PhotoItem parent;
    parent.jpgURL = QStringLiteral("/");
    parent.isFolder = parent.isParentFolder = true;
    list.prepend(parent);
    model.apply(list, 1, false);
    EXPECT_EQ(model.data(model.index(0), Qt::ToolTipRole).toString(),
              QStringLiteral("클릭: 선택 / 더블클릭: 이동 / Enter: 이동"));
    EXPECT_EQ(model.data(model.index(1), Qt::ToolTipRole).toString(), QStringLiteral("/s/P0.JPG"));
}
