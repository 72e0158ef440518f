#include "GridFixture.h"

#include "grid/GridActions.h"
#include "grid/PhotoContextMenuView.h"

#include <QInputDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

TEST(PhotoContextMenu, NewFolderPromptOffersMoveAndCancelWithAPlaceholder) {
    std::unique_ptr<QInputDialog> dialog(PhotoContextMenu::newFolderDialog(nullptr));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("새 폴더로 이동"));
    EXPECT_EQ(dialog->labelText(), QStringLiteral("폴더 이름을 입력하세요"));
    EXPECT_EQ(dialog->okButtonText(), QStringLiteral("이동"));
    EXPECT_EQ(dialog->cancelButtonText(), QStringLiteral("취소"));
    auto* field = dialog->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("새 폴더"));
    EXPECT_TRUE(dialog->textValue().isEmpty());
}

TEST(PhotoContextMenu, MoveToNewFolderTakesOneNameInsideTheOpenFolder) {
    GridFixture f;
    f.makeStore();
    const auto shown = f.fill(2, true);
    f.store->folderURL = f.dir.path();  // the new folder is really made
    f.store->selectedPhotoIDs = QSet<QUuid>{shown[1].id, shown[2].id};  // a folder and a photo
    QList<QPair<QStringList, QString>> moves;
    GridActions::shared().movePhotosToFolder = [&](PhotoStore&, const QStringList& files, const QString& dest) {
        moves.append({files, dest});
    };
    struct Case {
        const char* typed;
        const char* dest;  // nullptr: nothing moves
    };
    const Case cases[] = {
        {"  picks\t", "/picks"}, {"   ", nullptr}, {"../out", nullptr},
        {"a/b", nullptr},              {"..", nullptr},  {".", nullptr},
    };
    for (const Case& c : cases) {
        moves.clear();
        PhotoContextMenu::moveToNewFolder(*f.store, QString::fromUtf8(c.typed));
        if (!c.dest) {
            EXPECT_TRUE(moves.isEmpty()) << c.typed;
            continue;
        }
        ASSERT_EQ(moves.size(), 1) << c.typed;
        EXPECT_EQ(moves[0].first, QStringList{QStringLiteral("/shoot/P000.JPG")});
        EXPECT_EQ(moves[0].second, f.dir.path() + QString::fromUtf8(c.dest));
    }
    GridActions::shared() = GridActions{};
}
