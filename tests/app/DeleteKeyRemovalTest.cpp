// Delete through the real window: list removal, and the Trash after its confirmation, each taken
// back with Ctrl+Z.
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "app/MainWindow.h"
#include "app/SheetRegistry.h"
#include "input/KeyCaptureView.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class DeleteKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        Fixtures::FolderSpec spec;
        spec.jpgOnly = 4;
        spec.jpeg.size = QSize(32, 24);
        files = Fixtures::makeFolder(dir.path(), spec);
        ASSERT_EQ(files.jpgs.size(), 4);

        ASSERT_NE(keys, nullptr);
        window->resize(1280, 800);
        shell.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(window->handleDrop({QUrl::fromLocalFile(dir.path())}));
        QTRY_COMPARE_WITH_TIMEOUT(parts.store().photoCount(), 4, 10000);
        QTRY_VERIFY(!parts.store().isLoading());
        ids = ShellTest::photoIDs(parts.store());
        ASSERT_EQ(ids.size(), 4);
    }
    void TearDown() override {
        UserDefaults::standard().removeObject(QStringLiteral("deleteOriginalFile"));
        window.reset();
    }

    PhotoStore& store() { return parts.store(); }
    const PhotoItem& item(int i) { return store().photos()[store().idx(ids[i]).value()]; }
    void pressOn(int i, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        store().selectPhoto(ids[i], false, false);
        keys->setFocus();
        QTest::keyClick(keys, Qt::Key(key), mods);
    }

    QTemporaryDir dir;
    Fixtures::FolderContents files;
    AppWindow shell;
    AppComposition& parts = *shell.parts;
    std::unique_ptr<MainWindow>& window = shell.window;
    KeyCaptureView*& keys = shell.keys;
    QList<QUuid> ids;
};

TEST_F(DeleteKeyTest, RemovesFromTheListAndKeepsTheFile) {
    UserDefaults::standard().setBool(QStringLiteral("deleteOriginalFile"), false);
    const QString path = item(1).jpgURL;
    pressOn(1, Qt::Key_Delete);

    EXPECT_FALSE(store().idx(ids[1]).has_value());
    EXPECT_EQ(store().selectedPhotoID(), ids[2]);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(window->sheets().currentDialog(), nullptr);

    QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(store().idx(ids[1]).has_value());
    EXPECT_EQ(*store().idx(ids[1]), *store().idx(ids[0]) + 1);
}

TEST_F(DeleteKeyTest, TrashesAfterTheConfirmationAndUndoBringsTheFileBack) {
    UserDefaults::standard().setBool(QStringLiteral("deleteOriginalFile"), true);
    const QString kept = item(0).jpgURL;
    const QString trashed = item(2).jpgURL;

    // Cancel: nothing moves.
    pressOn(0, Qt::Key_Backspace);
    QTRY_VERIFY(window->sheets().currentDialog() != nullptr);
    QAbstractButton* cancel = ShellTest::buttonWithText(window->sheets().currentDialog(), QStringLiteral("취소"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    QTRY_VERIFY(window->sheets().currentDialog() == nullptr);
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(store().idx(ids[0]).has_value());
    EXPECT_TRUE(store().pendingDeleteIDs.isEmpty());

    pressOn(2, Qt::Key_Delete);
    QTRY_VERIFY(window->sheets().currentDialog() != nullptr);
    QAbstractButton* trash = ShellTest::buttonWithText(window->sheets().currentDialog(), QStringLiteral("휴지통으로 이동"));
    ASSERT_NE(trash, nullptr);
    trash->click();
    QTRY_VERIFY(!QFileInfo::exists(trashed));
    EXPECT_FALSE(store().idx(ids[2]).has_value());
    EXPECT_EQ(store().selectedPhotoID(), ids[3]);
    ASSERT_FALSE(store().undoStack.isEmpty());
    EXPECT_EQ(store().undoStack.last().action, QStringLiteral("파일 삭제"));
    QTRY_VERIFY(window->sheets().currentDialog() == nullptr);

    keys->setFocus();
    QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(QFileInfo::exists(trashed));
    EXPECT_TRUE(store().idx(ids[2]).has_value());
}

}  // namespace
