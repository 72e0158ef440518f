#include "input/RightClickSelection.h"

#include "input/InputFixture.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

TEST(RightClickSelection, KeepsASelectionTheEntryBelongsTo) {
    InputFixture fx;
    const QList<QUuid> ids = fx.load({0, 0, 0, 0});
    fx.select({ids[0], ids[1], ids[2]}, ids[0]);
    RightClickSelection::apply(*fx.store, ids[1]);
    EXPECT_EQ(fx.store->selectionCount(), 3);
    EXPECT_EQ(fx.store->selectedPhotoID.get(), ids[0]);

    RightClickSelection::apply(*fx.store, ids[3]);
    EXPECT_EQ(fx.store->selectedPhotoIDs.get(), QSet<QUuid>{ids[3]});
    EXPECT_EQ(fx.store->selectedPhotoID.get(), ids[3]);
}

TEST(RightClickSelection, OnlyRightPressesAreCaught) {
    QWidget cell;
    cell.resize(40, 40);
    int caught = 0;
    new RightClickSelector(&cell, [&] { ++caught; });
    cell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));

    QTest::mouseClick(&cell, Qt::LeftButton);
    QTest::mouseClick(&cell, Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseDClick(&cell, Qt::LeftButton);
    EXPECT_EQ(caught, 0);
    QTest::mouseClick(&cell, Qt::RightButton);
    EXPECT_EQ(caught, 1);
}

} // namespace
