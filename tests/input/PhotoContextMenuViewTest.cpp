#include "input/PhotoContextMenuView.h"

#include "input/FileClipboard.h"
#include "input/InputFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

QAction* find(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
        if (a->menu())
            if (QAction* inner = find(a->menu(), text)) return inner;
    }
    return nullptr;
}

TEST(PhotoContextMenuView, ActsOnTheSelectionItBelongsTo) {
    InputFixture fx;
    const QList<QUuid> ids = fx.load({0, 0, 0, 0, 0, 0});
    fx.store->updatePhoto(ids[0], [](PhotoItem& p) { p.colorLabel = ColorLabel::red; });
    fx.select({ids[0], ids[1], ids[2], ids[3], ids[4]}, ids[0]);
    QGuiApplication::clipboard()->setText(QStringLiteral("text only"));

    PhotoContextMenuView menu(*fx.store, fx.at(ids[0]), {});
    ASSERT_TRUE(find(&menu, QStringLiteral("내보내기 (5장)")));
    EXPECT_FALSE(find(&menu, QStringLiteral("붙여넣기  Ctrl+V"))->isEnabled());
    EXPECT_TRUE(find(&menu, QStringLiteral("빨강 (6)"))->isChecked());
    EXPECT_FALSE(find(&menu, QStringLiteral("이 사진과 비슷한 사진 찾기")));

    find(&menu, QStringLiteral("★★★"))->trigger();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fx.at(ids[i]).rating, 3);
    EXPECT_EQ(fx.at(ids[5]).rating, 0);

    find(&menu, QStringLiteral("라벨 해제"))->trigger();
    EXPECT_EQ(fx.at(ids[0]).colorLabel, ColorLabel::none);

    find(&menu, QStringLiteral("파일명 복사"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().split('\n').size(), 5);

    find(&menu, QStringLiteral("목록에서 제거"))->trigger();
    EXPECT_EQ(fx.store->photosToRemove->size(), 5);
    EXPECT_TRUE(fx.store->showDeleteConfirm.get());

    // Another photo outside the selection: the menu counts it alone; paste sees files now.
    FileClipboard::cutSelection(*fx.store);
    PhotoContextMenuView lone(*fx.store, fx.at(ids[5]), {});
    EXPECT_TRUE(find(&lone, QStringLiteral("내보내기 (1장)")));
    EXPECT_TRUE(find(&lone, QStringLiteral("붙여넣기  Ctrl+V"))->isEnabled());
}

} // namespace
