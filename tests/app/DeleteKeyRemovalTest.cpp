// Delete through the real window: list removal, and the Trash (asking first only when the settings
// say so), each taken back with Ctrl+Z; a Trash that refuses a photo or cannot give it back says
// which and why.
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "app/MainWindow.h"
#include "app/SheetRegistry.h"
#include "input/KeyCaptureView.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QDir>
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
        UserDefaults::standard().removeObject(QStringLiteral("skipDeleteConfirm"));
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

// With every photo gone the row the list begins with (the parent folder's) takes the focus, so
// the arrows still start somewhere.
TEST_F(DeleteKeyTest, RemovingEveryPhotoFocusesTheRowTheListBeginsWith) {
    UserDefaults::standard().setBool(QStringLiteral("deleteOriginalFile"), false);
    keys->setFocus();
    QTest::keyClick(keys, Qt::Key_A, Qt::ControlModifier);
    QTRY_COMPARE(store().selectedPhotoIDs().size(), 4);
    QTest::keyClick(keys, Qt::Key_Delete);
    QTRY_COMPARE(store().photoCount(), 0);
    ASSERT_FALSE(store().photos().isEmpty());
    const PhotoItem& first = store().photos().first();
    EXPECT_TRUE(first.isParentFolder);
    EXPECT_EQ(store().selectedPhotoID(), first.id);
    EXPECT_EQ(store().selectedPhotoIDs(), QSet<QUuid>{first.id});
}

TEST_F(DeleteKeyTest, TrashesAfterTheConfirmationAndUndoBringsTheFileBack) {
    UserDefaults::standard().setBool(QStringLiteral("deleteOriginalFile"), true);
    UserDefaults::standard().setBool(QStringLiteral("skipDeleteConfirm"), false);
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

// With the question never answered in the settings, the photo goes at once and Ctrl+Z brings it back.
TEST_F(DeleteKeyTest, AFreshInstallTrashesWithoutAsking) {
    UserDefaults::standard().setBool(QStringLiteral("deleteOriginalFile"), true);
    UserDefaults::standard().removeObject(QStringLiteral("skipDeleteConfirm"));
    const QString trashed = item(1).jpgURL;
    pressOn(1, Qt::Key_Backspace);
    QTRY_VERIFY(!QFileInfo::exists(trashed));
    EXPECT_EQ(window->sheets().currentDialog(), nullptr);
    EXPECT_FALSE(store().showDeleteOriginalConfirm());
    EXPECT_FALSE(store().idx(ids[1]).has_value());

    keys->setFocus();
    QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
    QTRY_VERIFY(QFileInfo::exists(trashed));
    EXPECT_TRUE(store().idx(ids[1]).has_value());
}

// A photo trashed, then another folder opened: Ctrl+Z there still brings the file back into its
// folder and says so, and that folder lists it when opened again.
TEST_F(DeleteKeyTest, TheTrashIsUndoneAfterAnotherFolderIsOpened) {
    UserDefaults::standard().setBool(QStringLiteral("deleteOriginalFile"), true);
    UserDefaults::standard().setBool(QStringLiteral("skipDeleteConfirm"), false);
    const QString trashed = item(1).jpgURL;
    pressOn(1, Qt::Key_Delete);
    QTRY_VERIFY(window->sheets().currentDialog() != nullptr);
    QAbstractButton* trash = ShellTest::buttonWithText(window->sheets().currentDialog(), QStringLiteral("휴지통으로 이동"));
    ASSERT_NE(trash, nullptr);
    trash->click();
    QTRY_VERIFY(!QFileInfo::exists(trashed));
    QTRY_VERIFY(window->sheets().currentDialog() == nullptr);

    QTemporaryDir other;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 2;
    spec.jpeg.size = QSize(32, 24);
    Fixtures::makeFolder(other.path(), spec);
    ASSERT_TRUE(window->handleDrop({QUrl::fromLocalFile(other.path())}));
    QTRY_COMPARE_WITH_TIMEOUT(store().folderURL(), QDir::cleanPath(other.path()), 10000);
    QTRY_VERIFY(!store().isLoading());

    const int listed = store().photoCount();
    keys->setFocus();
    QTest::keyClick(keys, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(QFileInfo::exists(trashed));
    EXPECT_EQ(store().toastMessage(), QStringLiteral("1장 삭제 되돌리기 완료"));
    EXPECT_EQ(store().photoCount(), listed);  // the other folder's list stays as it is

    ASSERT_TRUE(window->handleDrop({QUrl::fromLocalFile(dir.path())}));
    QTRY_COMPARE_WITH_TIMEOUT(store().photoCount(), 4, 10000);
}

// Delete on a write-protected card: the message names the photo and why, and it stays listed.
// Trashed once the card is writable, then another file takes its name: Ctrl+Z says it stayed in the
// Trash instead of calling the undo done.
TEST_F(DeleteKeyTest, ATrashThatCannotTakeOrGiveBackThePhotoSaysWhichAndWhy) {
    UserDefaults::standard().setBool(QStringLiteral("deleteOriginalFile"), true);
    UserDefaults::standard().setBool(QStringLiteral("skipDeleteConfirm"), true);
    const QString card = dir.filePath(QStringLiteral("card"));
    MOUNT_SMALL_DISK(disk, card, "size=1m");
    const QString path = card + QStringLiteral("/IMG_0001.JPG");
    ASSERT_TRUE(Fixtures::writeJpeg(path, {.size = QSize(32, 24)}));
    ASSERT_TRUE(Fixtures::writeJpeg(card + QStringLiteral("/IMG_0002.JPG"), {.size = QSize(32, 24)}));
    ASSERT_TRUE(window->handleDrop({QUrl::fromLocalFile(card)}));
    QTRY_VERIFY_WITH_TIMEOUT(store().photoCount() == 2 && !store().isLoading(), 10000);
    // Both photos share a capture time: the list's order between them is not this test's matter.
    QUuid id;
    for (const QUuid& listed : ShellTest::photoIDs(store()))
        if (store().photos()[store().idx(listed).value()].jpgURL == path) id = listed;
    ASSERT_FALSE(id.isNull());
    const auto press = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        keys->setFocus();
        QTest::keyClick(keys, Qt::Key(key), mods);
    };

    ASSERT_TRUE(disk.setReadOnly(true));
    store().selectPhoto(id, false, false);
    press(Qt::Key_Delete);
    QTRY_VERIFY(store().toastMessage().contains(QStringLiteral("IMG_0001.JPG")));
    EXPECT_EQ(store().toastMessage(),
              QStringLiteral("0장 휴지통으로 이동, 1개 파일 이동 실패 (목록에 남김)\nIMG_0001.JPG — 읽기 전용 디스크입니다"));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(store().idx(id).has_value());

    ASSERT_TRUE(disk.setReadOnly(false));
    store().selectPhoto(id, false, false);
    press(Qt::Key_Delete);
    QTRY_VERIFY(!QFileInfo::exists(path));
    ASSERT_TRUE(Fixtures::writeText(path, "another program's file"));
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(store().toastMessage(), QStringLiteral("⚠️ 삭제 되돌리기 실패 — 1장 실패\n"
                                                     "IMG_0001.JPG — 같은 이름의 파일이 이미 있어 휴지통에 남겨 두었습니다"));
    EXPECT_EQ(Fixtures::readBytes(path), "another program's file");
}

}  // namespace
