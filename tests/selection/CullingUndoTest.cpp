#include "selection/CullingUndo.h"

#include "platform/NotificationCenter.h"
#include "platform/Trash.h"
#include "selection/RatingOperations.h"
#include "selection/SelectionFixture.h"
#include "support/Fixtures.h"
#include "support/RecordingFolderLoading.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

class CullingUndoTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx.services.folderLoading = &loading;
        fx.services.saveRatings = [this] { ++saves; };
        fx.make().folderURL = fx.folderPath();
        token = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("FolderTreeNeedsRefresh"), Delivery::Direct, [this](const Notification&) { ++treeRefreshes; });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token); }

    PhotoStore& store() { return *fx.store; }
    QString file(const QString& name, const QString& sub = QStringLiteral("shoot")) {
        const QString path = fx.folderPath(sub) + QLatin1Char('/') + name;
        EXPECT_TRUE(Fixtures::writeText(path, name.toUtf8()));
        return path;
    }
    void undo() { CullingUndo::undo(store(), {[this] { ++previewClears; }}); }
    QString toast() const { return fx.store->toastMessage; }

    SelectionFixture fx;
    RecordingFolderLoading loading;
    int saves = 0;
    int treeRefreshes = 0;
    int previewClears = 0;
    ObserverToken token = 0;
};

TEST_F(CullingUndoTest, PasteFirstThenMarksThenNothing) {
    PhotoItem a = fx.photo(QStringLiteral("A.JPG"), 2);
    a.isGSelected = true;
    store().photos = QList<PhotoItem>{a};
    const QString source = file(QStringLiteral("src.jpg"), QStringLiteral("other"));
    const QString copy = file(QStringLiteral("src.jpg"));
    RatingOperations::setRating(store(), 5, a.id);
    store().updatePhoto(a.id, [](PhotoItem& p) { p.isGSelected = false; });
    store().appendPasteUndo(PasteUndoRecord{QStringLiteral("copy"), {{source, copy}}, fx.folderPath()});

    undo();
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_EQ(toast(), QStringLiteral("↩️ 복사 되돌리기 — 1개 파일"));
    EXPECT_EQ(loading.loads, QStringList{fx.folderPath()});  // pasted into the open folder: reloaded
    EXPECT_EQ(treeRefreshes, 0);

    store().selectedPhotoIDs = QSet<QUuid>{a.id};
    store().selectedPhotoID = a.id;
    saves = 0;
    undo();
    const PhotoItem& back = store().photos->at(0);
    EXPECT_EQ(back.rating, 2);
    EXPECT_TRUE(back.isGSelected);
    EXPECT_EQ(toast(), QStringLiteral("별점 변경 되돌리기 완료"));
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(store().selectedPhotoID.get(), a.id);

    undo();
    EXPECT_EQ(toast(), QStringLiteral("되돌릴 항목이 없습니다"));
}

TEST_F(CullingUndoTest, CutWhoseSourceIsBackLeavesTheCopyInTheTrash) {
    const QString source = file(QStringLiteral("a.jpg"), QStringLiteral("elsewhere"));
    const QString dest = file(QStringLiteral("a.jpg"), QStringLiteral("target"));
    const QString moved = file(QStringLiteral("b.jpg"), QStringLiteral("target"));
    const QString movedFrom = fx.folderPath(QStringLiteral("elsewhere")) + QStringLiteral("/b.jpg");
    store().appendPasteUndo(PasteUndoRecord{QStringLiteral("cut"), {{source, dest}, {movedFrom, moved}},
                                            fx.folderPath(QStringLiteral("target"))});
    undo();
    EXPECT_FALSE(QFileInfo::exists(dest));
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_TRUE(QFileInfo::exists(movedFrom));
    EXPECT_EQ(toast(), QStringLiteral("↩️ 이동 되돌리기 — 1개 파일"));
    EXPECT_TRUE(loading.loads.isEmpty());  // another folder: not reloaded
    EXPECT_EQ(treeRefreshes, 1);
    EXPECT_EQ(previewClears, 1);
}

// A pasted photo another program deleted meanwhile and a file the paste replaced that left the
// Trash: the undo names them and says why instead of calling it done.
TEST_F(CullingUndoTest, APasteUndoThatCannotPutEverythingBackSaysWhich) {
    const QString target = fx.folderPath(QStringLiteral("target"));
    const QString card = fx.folderPath(QStringLiteral("card"));
    const QString gone = target + QStringLiteral("/A.JPG");  // pasted, then deleted by another program
    const QString pasted = file(QStringLiteral("B.JPG"), QStringLiteral("target"));
    PasteUndoRecord record{QStringLiteral("cut"), {{card + QStringLiteral("/A.JPG"), gone}, {card + QStringLiteral("/B.JPG"), pasted}}, target};
    record.setAside = {{target + QStringLiteral("/C.JPG"), target + QStringLiteral("/emptied-from-the-trash")}};
    store().appendPasteUndo(record);
    undo();
    EXPECT_TRUE(QFileInfo::exists(card + QStringLiteral("/B.JPG")));
    EXPECT_EQ(toast(), QStringLiteral("⚠️ 이동 되돌리기 일부 실패 — 1개 이동 되돌리기, 2개 실패\n"
                                      "A.JPG — 옮겨 간 파일이 더 이상 없습니다 (외 1개)"));
}

TEST_F(CullingUndoTest, RemovedEntriesReturnToTheirPlaces) {
    QList<PhotoItem> list;
    for (int i = 0; i < 10; ++i) list << fx.photo(QStringLiteral("P%1.JPG").arg(i));
    UndoEntry entry;
    entry.action = QStringLiteral("목록 제거");
    QList<PhotoItem> kept;
    for (int i = 0; i < 10; ++i) {
        if (i == 2 || i == 5 || i == 9) {
            entry.photoIDs.insert(list[i].id);
            entry.removedPhotos << RemovedPhoto{list[i], i};
        } else {
            kept << list[i];
        }
    }
    std::reverse(entry.removedPhotos.begin(), entry.removedPhotos.end());  // record order is not index order
    kept.removeLast();  // the list got shorter meanwhile: 9 lies beyond the end now
    store().photos = kept;
    store().appendUndo(entry);
    undo();
    const QList<PhotoItem>& now = store().photos.get();
    ASSERT_EQ(now.size(), 9);
    EXPECT_EQ(now[2].id, list[2].id);
    EXPECT_EQ(now[5].id, list[5].id);
    EXPECT_EQ(now.last().id, list[9].id);
    EXPECT_EQ(store().selectedPhotoIDs->size(), 3);
    EXPECT_EQ(store().selectedPhotoID.get(), list[9].id);
    EXPECT_EQ(toast(), QStringLiteral("3장 삭제 되돌리기 완료"));
    EXPECT_EQ(store().idx(list[5].id), 5);
}

TEST_F(CullingUndoTest, TrashUndoReportsOnlyWhatCameBack) {
    const QString a = file(QStringLiteral("A.JPG"));
    const QString b = file(QStringLiteral("B.JPG"));
    const PhotoItem pa = fx.photo(QStringLiteral("A.JPG"));
    const PhotoItem pb = fx.photo(QStringLiteral("B.JPG"));
    const auto ta = Trash::moveToTrash(a);
    const auto tb = Trash::moveToTrash(b);
    ASSERT_TRUE(ta && tb);
    ASSERT_TRUE(QFile::remove(*tb));  // emptied from the Trash meanwhile
    UndoEntry entry;
    entry.action = QStringLiteral("파일 삭제");
    entry.photoIDs = {pa.id, pb.id};
    entry.fileMoves = {FileMove{a, *ta}, FileMove{b, *tb}};
    entry.removedPhotos = {RemovedPhoto{pa, 0}, RemovedPhoto{pb, 1}};
    store().photos = QList<PhotoItem>{};
    store().appendUndo(entry);
    undo();
    EXPECT_TRUE(QFileInfo::exists(a));
    EXPECT_FALSE(QFileInfo::exists(Trash::infoPathFor(*ta)));
    ASSERT_EQ(store().photos->size(), 1);
    EXPECT_EQ(store().photos->at(0).id, pa.id);
    EXPECT_EQ(toast(), QStringLiteral("⚠️ 삭제 되돌리기 일부 실패 — 1장 삭제 되돌리기, 1장 실패\nB.JPG — 휴지통에 더 이상 없습니다"));
}

TEST_F(CullingUndoTest, TrashUndoBlockedByANewFileSaysThePhotoStayedInTheTrash) {
    const QString a = file(QStringLiteral("A.JPG"));
    const PhotoItem pa = fx.photo(QStringLiteral("A.JPG"));
    const auto ta = Trash::moveToTrash(a);
    ASSERT_TRUE(ta);
    file(QStringLiteral("A.JPG"));  // another file took the name meanwhile
    UndoEntry entry;
    entry.action = QStringLiteral("파일 삭제");
    entry.photoIDs = {pa.id};
    entry.fileMoves = {FileMove{a, *ta}};
    entry.removedPhotos = {RemovedPhoto{pa, 0}};
    store().photos = QList<PhotoItem>{};
    store().appendUndo(entry);
    undo();
    EXPECT_TRUE(QFileInfo::exists(*ta));  // still safe in the Trash
    EXPECT_TRUE(store().photos->isEmpty());
    EXPECT_EQ(toast(), QStringLiteral("⚠️ 삭제 되돌리기 실패 — 1장 실패\nA.JPG — 같은 이름의 파일이 이미 있어 휴지통에 남겨 두었습니다"));
}

TEST_F(CullingUndoTest, UndoingAMoveBringsTheSidecarsBack) {
    const QString dest = fx.folderPath(QStringLiteral("picked"));
    const QString movedJpg = file(QStringLiteral("IMG_1.JPG"), QStringLiteral("picked"));
    const QString movedRaw = file(QStringLiteral("IMG_1.CR2"), QStringLiteral("picked"));
    file(QStringLiteral("IMG_1.xmp"), QStringLiteral("picked"));
    const QString blocked = file(QStringLiteral("IMG_2.JPG"), QStringLiteral("picked"));
    file(QStringLiteral("IMG_2.JPG"));  // its old place is taken again: that one cannot go back
    UndoEntry entry;
    entry.action = QStringLiteral("파일 이동");
    entry.fileMoves = {FileMove{fx.folderPath() + QStringLiteral("/IMG_1.JPG"), movedJpg},
                       FileMove{fx.folderPath() + QStringLiteral("/IMG_1.CR2"), movedRaw},
                       FileMove{fx.folderPath() + QStringLiteral("/IMG_2.JPG"), blocked}};
    store().appendUndo(entry);
    undo();
    for (const char* name : {"IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp"}) {
        EXPECT_TRUE(QFileInfo::exists(fx.folderPath() + QLatin1Char('/') + QLatin1String(name))) << name;
        EXPECT_FALSE(QFileInfo::exists(dest + QLatin1Char('/') + QLatin1String(name))) << name;
    }
    EXPECT_TRUE(QFileInfo::exists(blocked));
    EXPECT_EQ(toast(), QStringLiteral("⚠️ 이동 되돌리기 일부 실패 — 2장 이동 되돌리기, 1장 실패\n"
                                      "IMG_2.JPG — 같은 이름의 파일이 이미 있어 picked에 남겨 두었습니다"));
    EXPECT_EQ(loading.loads, QStringList{fx.folderPath()});
    EXPECT_EQ(loading.restores, QList<bool>{true});
    EXPECT_EQ(treeRefreshes, 1);
    EXPECT_EQ(previewClears, 1);
}

TEST_F(CullingUndoTest, MoveUndoWithoutOpenFolderReloadsNothing) {
    store().folderURL = std::nullopt;
    const QString moved = file(QStringLiteral("X.JPG"), QStringLiteral("b"));
    UndoEntry entry;
    entry.action = QStringLiteral("파일 가져오기");
    entry.fileMoves = {FileMove{fx.folderPath(QStringLiteral("a")) + QStringLiteral("/X.JPG"), moved}};
    store().appendUndo(entry);
    undo();
    EXPECT_TRUE(QFileInfo::exists(fx.folderPath(QStringLiteral("a")) + QStringLiteral("/X.JPG")));
    EXPECT_TRUE(loading.loads.isEmpty());
    EXPECT_EQ(treeRefreshes, 1);
}

} // namespace
