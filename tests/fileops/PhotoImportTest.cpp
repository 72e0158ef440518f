#include "FileOpsFixture.h"
#include "fileops/PhotoImport.h"
#include "fileops/PhotoMove.h"
#include "selection/CullingUndo.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

class PhotoImportTest : public FileOpsFixture {
protected:
    QString card(const QString& name) const { return fx.folderPath(QStringLiteral("card")) + QLatin1Char('/') + name; }
    // Runs an import and waits for its last step (or its refusal).
    PhotoImport::Outcome import(const QStringList& files, bool move, PhotoImport::Hooks hooks = {}) {
        std::optional<PhotoImport::Outcome> result;
        hooks.forgetFolderPreview = [this](const QString& folder) { forgotten << folder; };
        hooks.finished = [&](const PhotoImport::Outcome& o) { result = o; };
        PhotoImport::importFilesFromExternal(store(), files, move, hooks);
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        return result.value_or(PhotoImport::Outcome{});
    }
};

}  // namespace

TEST_F(PhotoImportTest, RefusalsTellTheUserOrStaySilent) {
    file(card("A.JPG"), "a");
    file(card("notes.txt"), "n");
    file(shoot("IN.JPG"), "in");
    QDir().mkpath(card("sub"));
    struct Case {
        const char* name;
        std::optional<QString> open;
        QStringList urls;
        QString toast;  // empty: nothing said
    };
    const QString nothingSupported = QStringLiteral("지원하는 이미지/RAW/비디오 파일이 없습니다");
    const QList<Case> cases = {
        {"no folder open", std::nullopt, {card("A.JPG")}, QStringLiteral("먼저 폴더를 열어주세요")},
        {"unsupported kind", fx.folderPath(), {card("notes.txt")}, nothingSupported},
        {"a folder", fx.folderPath(), {card("sub")}, nothingSupported},
        {"a missing file", fx.folderPath(), {card("gone.JPG")}, nothingSupported},
        {"already in the open folder", fx.folderPath(), {shoot("IN.JPG")}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store().folderURL = c.open;
        store().toastMessage = QString();
        const auto outcome = import(c.urls, false);
        EXPECT_EQ(outcome.succeeded + outcome.failed, 0);
        EXPECT_EQ(store().toastMessage.get(), c.toast);
        EXPECT_FALSE(store().fileMoveActive.get());
    }
    EXPECT_TRUE(loading.loads.isEmpty());
    EXPECT_EQ(treeRefreshes, 0);
    EXPECT_FALSE(QFile::exists(shoot("A.JPG")));
}

TEST_F(PhotoImportTest, OnlySupportedFilesFromOtherFoldersAreTaken) {
    file(card("A.JPG"), "a");
    file(card("B.cr3"), "b");
    file(card("C.mov"), "c");
    file(card("notes.txt"), "n");
    file(shoot("IN.JPG"), "in");
    QDir().mkpath(card("sub"));
    const auto selection = PhotoImport::acceptableFiles(
        fx.folderPath(), {card("notes.txt"), card("A.JPG"), shoot("IN.JPG"), card("sub"), card("B.cr3"), card("C.mov")});
    EXPECT_EQ(selection.refusal, PhotoImport::Refusal::none);
    EXPECT_EQ(selection.accepted, (QStringList{card("A.JPG"), card("B.cr3"), card("C.mov")}));
    // The open folder given with a trailing slash is the same folder.
    EXPECT_EQ(PhotoImport::acceptableFiles(fx.folderPath() + "/", {shoot("IN.JPG")}).refusal,
              PhotoImport::Refusal::nothingNew);
}

TEST_F(PhotoImportTest, TakenNamesGetANumberAndNothingIsOverwritten) {
    file(shoot("a.jpg"), "old");
    file(shoot("a (1).jpg"), "old1");
    file(shoot("notes"), "old");
    file(card("a.jpg"), "new");
    file(card("notes"), "new");

    // A copy never lands on a file, even one that appeared after the name was chosen.
    QString error;
    EXPECT_FALSE(PhotoMove::copyFileNoReplace(card("a.jpg"), shoot("a.jpg"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Fixtures::readBytes(shoot("a.jpg")), "old");
    EXPECT_EQ(QDir(fx.folderPath()).entryList(QDir::Files | QDir::Hidden).size(), 3);  // no leftover part file

    const auto outcome = import({card("a.jpg")}, false);
    EXPECT_EQ(outcome.succeeded, 1);
    EXPECT_EQ(Fixtures::readBytes(shoot("a.jpg")), "old");
    EXPECT_EQ(Fixtures::readBytes(shoot("a (1).jpg")), "old1");
    EXPECT_EQ(Fixtures::readBytes(shoot("a (2).jpg")), "new");
    EXPECT_TRUE(QFile::exists(card("a.jpg")));  // a copy keeps the source
}

TEST_F(PhotoImportTest, CopyReportsReloadsAndRecordsNoUndo) {
    file(card("A.JPG"), "a");
    file(card("A.xmp"), "<x:xmpmeta/>");
    file(card("B.JPG"), "b");
    const auto outcome = import({card("A.JPG"), card("B.JPG")}, false);
    EXPECT_EQ(outcome.succeeded, 2);
    EXPECT_EQ(store().toastMessage.get(), QStringLiteral("2장 복사 완료"));
    EXPECT_EQ(store().fileMoveLabel.get(), QStringLiteral("파일 복사"));
    EXPECT_EQ(store().fileMoveTotal.get(), 2);
    EXPECT_FALSE(store().fileMoveActive.get());
    EXPECT_TRUE(store().undoStack.isEmpty());
    EXPECT_EQ(Fixtures::readBytes(shoot("A.xmp")), "<x:xmpmeta/>");  // the sidecar came along
    ASSERT_EQ(loading.loads.size(), 1);
    EXPECT_EQ(loading.loads.first(), fx.folderPath());
    EXPECT_TRUE(loading.restores.first());
    EXPECT_EQ(forgotten, QStringList{fx.folderPath()});
    EXPECT_EQ(treeRefreshes, 1);
}

TEST_F(PhotoImportTest, MoveIsUndoneAndTheFilesGoBack) {
    file(card("A.JPG"), "a");
    file(card("B.JPG"), "b");
    file(shoot("B.JPG"), "mine");
    const auto outcome = import({card("A.JPG"), card("B.JPG")}, true);
    EXPECT_EQ(outcome.succeeded, 2);
    EXPECT_EQ(store().toastMessage.get(), QStringLiteral("2장 이동 완료 (Ctrl+Z 되돌리기)"));
    EXPECT_EQ(store().fileMoveLabel.get(), QStringLiteral("파일 이동"));
    EXPECT_FALSE(QFile::exists(card("A.JPG")));
    EXPECT_EQ(Fixtures::readBytes(shoot("B (1).JPG")), "b");
    ASSERT_EQ(store().undoStack.size(), 1);
    const UndoEntry& entry = store().undoStack.first();
    EXPECT_EQ(entry.action, QStringLiteral("파일 가져오기"));
    EXPECT_TRUE(entry.photoIDs.isEmpty());
    ASSERT_EQ(entry.fileMoves.size(), 2);
    EXPECT_EQ(entry.fileMoves.at(1).sourceURL, card("B.JPG"));
    EXPECT_EQ(entry.fileMoves.at(1).destURL, shoot("B (1).JPG"));

    CullingUndo::undo(store());
    EXPECT_EQ(Fixtures::readBytes(card("A.JPG")), "a");
    EXPECT_EQ(Fixtures::readBytes(card("B.JPG")), "b");
    EXPECT_EQ(Fixtures::readBytes(shoot("B.JPG")), "mine");
    EXPECT_FALSE(QFile::exists(shoot("A.JPG")));
}

TEST_F(PhotoImportTest, FailuresAreCountedAndNothingIsReloadedWhenAllFail) {
    // Every numbered name is taken: the last one is tried and the move fails.
    file(card("a.jpg"), "a");
    file(shoot("a.jpg"), "old");
    for (int n = 1; n <= 999; ++n) file(shoot(QStringLiteral("a (%1).jpg").arg(n)), "old");
    const auto outcome = import({card("a.jpg")}, true);
    EXPECT_EQ(outcome.failed, 1);
    EXPECT_EQ(store().toastMessage.get(), QStringLiteral("0장 이동 완료 (1장 실패)\na.jpg — 비어 있는 이름을 찾지 못했습니다"));
    EXPECT_TRUE(store().undoStack.isEmpty());
    EXPECT_EQ(Fixtures::readBytes(card("a.jpg")), "a");
    EXPECT_EQ(Fixtures::readBytes(shoot("a (999).jpg")), "old");
    EXPECT_TRUE(loading.loads.isEmpty());
    EXPECT_EQ(treeRefreshes, 0);
}

TEST_F(PhotoImportTest, AnotherFolderOpenedMeanwhileIsNotLeft) {
    file(card("A.JPG"), "a");
    std::optional<PhotoImport::Outcome> result;
    PhotoImport::Hooks hooks;
    hooks.finished = [&](const PhotoImport::Outcome& o) { result = o; };
    PhotoImport::importFilesFromExternal(store(), {card("A.JPG")}, false, hooks);
    store().folderURL = fx.folderPath(QStringLiteral("other"));  // the user went elsewhere
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    EXPECT_TRUE(QFile::exists(shoot("A.JPG")));
    EXPECT_TRUE(loading.loads.isEmpty());
    EXPECT_EQ(treeRefreshes, 1);
}

// A folder taken by an import comes in whole, with what is in it, and goes back with one undo;
// the open folder, or a folder holding it, is never copied into itself.
TEST_F(PhotoImportTest, FoldersComeInWholeAndNeverIntoThemselves) {
    file(card("Roll/A.JPG"), "a");
    file(card("Roll/A.xmp"), "x");
    file(card("Roll/Day 2/B.JPG"), "b");
    file(shoot("Roll.JPG"), "r");  // a photo of the folder's name, with its sidecar
    file(shoot("Roll.xmp"), "rx");
    PhotoImport::Hooks folders;
    folders.takeFolders = true;
    folders.isSupported = [](const QString&) { return true; };

    auto outcome = import({card("Roll")}, true, folders);
    EXPECT_EQ(outcome.folders, 1);
    EXPECT_EQ(store().toastMessage.get(), QStringLiteral("폴더 1개 이동 완료 (Ctrl+Z 되돌리기)"));
    EXPECT_EQ(Fixtures::readBytes(shoot("Roll/Day 2/B.JPG")), "b");
    EXPECT_EQ(Fixtures::readBytes(shoot("Roll/A.xmp")), "x");
    EXPECT_FALSE(QFile::exists(card("Roll")));
    EXPECT_EQ(Fixtures::readBytes(shoot("Roll.xmp")), "rx");
    CullingUndo::undo(store());
    EXPECT_EQ(Fixtures::readBytes(card("Roll/Day 2/B.JPG")), "b");
    EXPECT_FALSE(QFile::exists(shoot("Roll")));
    EXPECT_EQ(Fixtures::readBytes(shoot("Roll.xmp")), "rx");

    const QString refused = QStringLiteral("열린 폴더이거나 그 상위 폴더라 가져올 수 없습니다");
    for (const QString& into : {fx.folderPath(), QFileInfo(fx.folderPath()).absolutePath()}) {
        SCOPED_TRACE(into.toStdString());
        const QStringList before = QDir(fx.folderPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        outcome = import({into}, false, folders);
        EXPECT_EQ(outcome.failed, 1);
        EXPECT_TRUE(store().toastMessage.get().endsWith(QFileInfo(into).fileName() + QStringLiteral(" — ") + refused))
            << store().toastMessage.get().toStdString();
        EXPECT_EQ(QDir(fx.folderPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    }
}
