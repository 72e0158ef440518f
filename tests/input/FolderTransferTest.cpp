#include "input/FolderTransfer.h"

#include "input/FileClipboard.h"
#include "input/InputFixture.h"
#include "platform/NotificationCenter.h"
#include "support/Fixtures.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct RecordingLoads : FolderLoading {
    QStringList loads;
    void loadFolder(const QString& folder, bool) override { loads << folder; }
};

class FolderTransferTest : public ::testing::Test {
protected:
    FolderTransferTest() {
        fx.services.folderLoading = &loads;
        fx.store = std::make_unique<PhotoStore>(fx.services);
        fx.store->folderURL = fx.folder();
        QGuiApplication::clipboard()->clear();
        token = NotificationCenter::defaultCenter().addObserver(QStringLiteral("FolderTreeNeedsRefresh"), Delivery::Direct,
                                                                [this](const Notification&) { ++treeRefreshes; });
    }
    ~FolderTransferTest() override { NotificationCenter::defaultCenter().removeObserver(token); }
    QString make(const QString& rel, const QByteArray& bytes) {
        const QString p = fx.dir.filePath(rel);
        EXPECT_TRUE(Fixtures::writeText(p, bytes));
        return p;
    }
    QString folder(const QString& rel) {
        QDir().mkpath(fx.dir.filePath(rel));
        return fx.dir.filePath(rel);
    }
    bool finished() {
        return QTest::qWaitFor([&] { return !fx.store->bgExportActive.get(); }, 10000);
    }
    QString toast() const { return fx.store->toastMessage.get(); }

    RecordingLoads loads;
    InputFixture fx;
    int treeRefreshes = 0;
    ObserverToken token = 0;
};

TEST_F(FolderTransferTest, PasteOntoTheSourceFolderMovesNothing) {
    const QString a = make(QStringLiteral("other/A.JPG"), "a");
    FileClipboard::cutPath(a);
    FolderTransfer::pasteFilesToFolder(folder("other"), *fx.store);
    ASSERT_TRUE(finished());
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_EQ(toast(), QStringLiteral("✂️ 이동 완료 — 0개 → other"));
    EXPECT_TRUE(fx.store->pasteUndoStack.isEmpty());
    EXPECT_EQ(treeRefreshes, 1);
}

TEST_F(FolderTransferTest, IntoAnotherFolderRefreshesTheTreeOnlyAndIntoTheOpenOneReloads) {
    const QString a = make(QStringLiteral("other/A.JPG"), "a");
    fx.load({1, 2});
    const QList<PhotoItem> before = fx.store->photos.get();
    FolderTransfer::performFileTransferToFolder({a}, folder("elsewhere"), false, *fx.store, true);
    ASSERT_TRUE(finished());
    EXPECT_TRUE(QFileInfo::exists(fx.dir.filePath("elsewhere/A.JPG")));
    EXPECT_TRUE(loads.loads.isEmpty());
    EXPECT_EQ(fx.store->photos->size(), before.size());
    EXPECT_EQ(treeRefreshes, 1);
    EXPECT_EQ(toast(), QStringLiteral("📋 복사 완료 — 1개 → elsewhere"));
    ASSERT_EQ(fx.store->pasteUndoStack.size(), 1);
    EXPECT_EQ(fx.store->pasteUndoStack[0].destFolder, fx.dir.filePath("elsewhere"));

    FolderTransfer::performFileTransferToFolder({a}, fx.folder() + QStringLiteral("/"), false, *fx.store, true);
    ASSERT_TRUE(finished());
    EXPECT_EQ(loads.loads.size(), 1);
    EXPECT_EQ(treeRefreshes, 2);
}

TEST_F(FolderTransferTest, DropMovesAndLeavesTheClipboard) {
    const QString a = make(QStringLiteral("other/A.JPG"), "a");
    const QString copied = make(QStringLiteral("other/C.JPG"), "c");
    QGuiApplication::clipboard()->setMimeData(FileClipboard::makeMimeData({copied}, false));
    const QSet<QUuid> marked{QUuid::createUuid()};
    fx.store->pendingCutPhotoIDs = marked;
    FolderTransfer::performFileTransferToFolder({a}, folder("dropped"), true, *fx.store, false);
    EXPECT_EQ(fx.store->bgExportLabel.get(), QStringLiteral("잘라내기"));
    ASSERT_TRUE(finished());
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_TRUE(QFileInfo::exists(fx.dir.filePath("dropped/A.JPG")));
    EXPECT_EQ(FileClipboard::clipboardPaths(), QStringList{copied});
    EXPECT_EQ(fx.store->pendingCutPhotoIDs.get(), marked);
    EXPECT_EQ(fx.store->pasteUndoStack.last().kind, QStringLiteral("cut"));
    EXPECT_EQ(toast(), QStringLiteral("✂️ 이동 완료 — 1개 → dropped"));
}

TEST_F(FolderTransferTest, OwnCutPastedIntoAFolderClearsTheClipboard) {
    const QString a = make(QStringLiteral("other/A.JPG"), "a");
    FileClipboard::cutPath(a);
    fx.store->pendingCutPhotoIDs = QSet<QUuid>{QUuid::createUuid()};
    FolderTransfer::pasteFilesToFolder(folder("target"), *fx.store);
    ASSERT_TRUE(finished());
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_FALSE(FileClipboard::hasFiles());
    EXPECT_TRUE(fx.store->pendingCutPhotoIDs->isEmpty());
}

TEST_F(FolderTransferTest, AnEmptyListStillEndsInASummary) {
    FolderTransfer::performFileTransferToFolder({}, folder("target"), false, *fx.store, true);
    ASSERT_TRUE(finished());
    EXPECT_EQ(toast(), QStringLiteral("📋 복사 완료 — 0개 → target"));
    EXPECT_EQ(treeRefreshes, 1);
}

TEST_F(FolderTransferTest, MenuCopiesCutsAndPastesTheFolder) {
    const QString shoot = folder("Shoot");
    auto actions = [&] {
        auto menu = std::make_unique<QMenu>();
        FolderTransfer::folderTreeCopyCutPasteMenu(*menu, shoot, *fx.store);
        return menu;
    };
    QGuiApplication::clipboard()->setText(QStringLiteral("only text"));
    std::unique_ptr<QMenu> menu = actions();
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("복사  Ctrl+C"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("잘라내기  Ctrl+X"));
    EXPECT_EQ(items[2]->text(), QStringLiteral("여기에 붙여넣기  Ctrl+V"));
    EXPECT_FALSE(items[2]->isEnabled());

    const QSet<QUuid> marked{QUuid::createUuid()};
    fx.store->pendingCutPhotoIDs = marked;
    items[0]->trigger();
    EXPECT_EQ(FileClipboard::clipboardPaths(), QStringList{shoot});
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(FileClipboard::cutMarkerType));
    EXPECT_EQ(fx.store->pendingCutPhotoIDs.get(), marked);
    items[1]->trigger();
    EXPECT_TRUE(FileClipboard::holdsCut());
    EXPECT_TRUE(actions()->actions()[2]->isEnabled());
}

} // namespace
