// The store's undo as the application installs it: every record kind goes through CullingUndo.
#include "selection/CullingUndo.h"
#include "store/StoreFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class UndoTest : public ::testing::Test {
protected:
    UndoTest() { f.services.undo = [this] { CullingUndo::undo(*f.store); }; }
    QString file(const QString& relative, const QByteArray& content = "data") {
        const QString path = f.dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(content);
        return path;
    }
    static QByteArray read(const QString& path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    StoreFixture f;
};

}  // namespace

TEST_F(UndoTest, StacksKeepTheNewestEntries) {
    PhotoStore& s = f.make();
    for (int i = 0; i < 101; ++i) s.pushUndo(QStringLiteral("step %1").arg(i), {});
    ASSERT_EQ(s.undoStack.size(), 100);
    EXPECT_EQ(s.undoStack.first().action, QStringLiteral("step 1"));
    for (int i = 0; i < 21; ++i) s.appendPasteUndo({QStringLiteral("copy"), {{"/a", QStringLiteral("/b%1").arg(i)}}, "/"});
    ASSERT_EQ(s.pasteUndoStack.size(), 20);
    EXPECT_EQ(s.pasteUndoStack.first().items.first().dest, QStringLiteral("/b1"));
    s.appendPasteUndo({QStringLiteral("copy"), {}, "/"});  // nothing transferred: no record
    EXPECT_EQ(s.pasteUndoStack.size(), 20);
}

TEST_F(UndoTest, RatingPickAndLabelChangesAreRestored) {
    int saves = 0;
    f.services.saveRatings = [&] { ++saves; };
    PhotoStore& s = f.make();
    PhotoItem a = photo("a.jpg", 2);
    a.colorLabel = ColorLabel::green;
    PhotoItem b = photo("b.jpg", 0);
    s.photos = {a, b};
    s.pushUndo(QStringLiteral("라벨"), {a.id, b.id});
    s.updatePhoto(a.id, [](PhotoItem& p) {
        p.rating = 5;
        p.colorLabel = ColorLabel::red;
        p.isSpacePicked = true;
    });
    s.updatePhoto(b.id, [](PhotoItem& p) {
        p.colorLabel = ColorLabel::blue;
        p.isGSelected = true;
    });
    s.undo();
    EXPECT_EQ(s.photos->at(0).rating, 2);
    EXPECT_EQ(s.photos->at(0).colorLabel, ColorLabel::green);
    EXPECT_FALSE(s.photos->at(0).isSpacePicked);
    EXPECT_EQ(s.photos->at(1).colorLabel, ColorLabel::none);
    EXPECT_FALSE(s.photos->at(1).isGSelected);
    EXPECT_EQ(s.colorLabelCount(ColorLabel::blue), 0);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(s.undoStack.isEmpty());

    s.undo();
    EXPECT_EQ(s.toastMessage.get(), QStringLiteral("되돌릴 항목이 없습니다"));
}

TEST_F(UndoTest, RemovedEntriesReturnToTheirPlaces) {
    PhotoStore& s = f.make();
    QList<PhotoItem> list;
    for (int i = 0; i < 9; ++i) list.append(photo(QStringLiteral("p%1.jpg").arg(i)));
    s.photos = list;
    UndoEntry entry;
    entry.action = QStringLiteral("목록 제거");
    for (int position : {2, 5, 7}) {
        entry.photoIDs.insert(list[position].id);
        entry.removedPhotos.append({list[position], position});
    }
    s.photos.mutate([](QList<PhotoItem>& l) {
        l.removeAt(7);
        l.removeAt(5);
        l.removeAt(2);
    });
    // Given out of order, they still come back in ascending positions.
    std::reverse(entry.removedPhotos.begin(), entry.removedPhotos.end());
    s.appendUndo(entry);
    s.undo();
    EXPECT_EQ(names(s.photos), names(list));
    EXPECT_EQ(s.selectedPhotoIDs.get(), entry.photoIDs);
    EXPECT_EQ(s.selectedPhotoID.get(), entry.removedPhotos.first().photo.id);  // the record's first
}

TEST_F(UndoTest, FileMovesGoBackNewestFirstAndNeverOverwrite) {
    PhotoStore& s = f.make();
    const QString moved = file("dest/a.jpg", "A");
    const QString blockedDest = file("dest/b.jpg", "B-moved");
    const QString blockingSource = file("src/b.jpg", "B-new");
    const QString trashed = file("Trash/files/c.jpg", "C");
    const QString trashInfo = file("Trash/info/c.jpg.trashinfo", "[Trash Info]");
    UndoEntry entry;
    entry.action = QStringLiteral("파일 이동");
    entry.fileMoves = {{f.dir.filePath("src/a.jpg"), moved},
                       {blockingSource, blockedDest},
                       {f.dir.filePath("src/c.jpg"), trashed},
                       {f.dir.filePath("src/d.jpg"), f.dir.filePath("dest/missing.jpg")}};
    s.appendUndo(entry);
    s.undo();
    EXPECT_EQ(read(f.dir.filePath("src/a.jpg")), QByteArray("A"));
    EXPECT_EQ(read(blockingSource), QByteArray("B-new"));  // what is there now stays
    EXPECT_EQ(read(blockedDest), QByteArray("B-moved"));
    EXPECT_EQ(read(f.dir.filePath("src/c.jpg")), QByteArray("C"));
    EXPECT_FALSE(QFileInfo::exists(trashInfo));
    EXPECT_TRUE(s.undoStack.isEmpty());
}

TEST_F(UndoTest, RemovedPhotosWhoseFilesStayAwayAreNotListed) {
    PhotoStore& s = f.make();
    PhotoItem back = photo(QStringLiteral("a.jpg"));
    back.jpgURL = f.dir.filePath("src/a.jpg");
    PhotoItem blocked = photo(QStringLiteral("b.jpg"));
    blocked.jpgURL = file("src/b.jpg", "B-new");  // another file took the name meanwhile
    UndoEntry entry;
    entry.action = QStringLiteral("파일 삭제");
    entry.fileMoves = {{back.jpgURL, file("Trash/files/a.jpg", "A")},
                       {blocked.jpgURL, file("Trash/files/b.jpg", "B")}};
    entry.removedPhotos = {{back, 0}, {blocked, 1}};
    s.appendUndo(entry);
    s.undo();
    ASSERT_EQ(s.photos->size(), 1);
    EXPECT_EQ(s.photos->at(0).id, back.id);
    EXPECT_EQ(read(blocked.jpgURL), QByteArray("B-new"));
    EXPECT_EQ(read(f.dir.filePath("Trash/files/b.jpg")), QByteArray("B"));
}

TEST_F(UndoTest, PastesAreUndoneFirstAndKeepTheOnlyCopy) {
    PhotoStore& s = f.make();
    PhotoItem a = photo("a.jpg", 1);
    s.photos = {a};
    s.pushUndo(QStringLiteral("별점"), {a.id});
    s.updatePhoto(a.id, [](PhotoItem& p) { p.rating = 4; });

    const QString copySource = file("src/copy.jpg", "copy");
    const QString copyDest = file("dest/copy.jpg", "copy");
    const QString orphanDest = file("dest/orphan.jpg", "only copy");  // its source is gone
    const QString cutDest = file("dest/cut.jpg", "cut");
    const QString cutSource = f.dir.filePath("src/cut.jpg");
    const QString clashDest = file("dest/clash.jpg", "pasted");
    const QString clashSource = file("src/clash.jpg", "other");
    s.appendPasteUndo({QStringLiteral("copy"),
                       {{copySource, copyDest}, {f.dir.filePath("src/orphan.jpg"), orphanDest}},
                       f.dir.filePath("dest")});
    s.appendPasteUndo({QStringLiteral("cut"), {{cutSource, cutDest}, {clashSource, clashDest}}, f.dir.filePath("dest")});

    s.undo();  // the cut
    EXPECT_EQ(read(cutSource), QByteArray("cut"));
    EXPECT_FALSE(QFileInfo::exists(cutDest));
    EXPECT_EQ(read(clashSource), QByteArray("other"));
    EXPECT_FALSE(QFileInfo::exists(clashDest));
    const QString trash = QDir(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))).filePath("Trash/files/clash.jpg");
    EXPECT_EQ(read(trash), QByteArray("pasted"));

    s.undo();  // the copy
    EXPECT_FALSE(QFileInfo::exists(copyDest));
    EXPECT_EQ(read(copySource), QByteArray("copy"));
    EXPECT_FALSE(QFileInfo::exists(orphanDest));
    EXPECT_EQ(read(QDir(QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"))).filePath("Trash/files/orphan.jpg")),
              QByteArray("only copy"));
    EXPECT_EQ(s.photos->first().rating, 4);

    s.undo();  // then the rating
    EXPECT_EQ(s.photos->first().rating, 1);
}

TEST_F(UndoTest, OpeningAnotherFolderKeepsOnlyFileTransfers) {
    PhotoStore& s = f.make();
    s.folderURL = QStringLiteral("/x/shoot");
    s.pushUndo(QStringLiteral("별점"), {});
    UndoEntry trashed;
    trashed.action = QStringLiteral("삭제");
    trashed.fileMoves = {{"/x/shoot/b.jpg", "/trash/b.jpg"}};
    s.appendUndo(trashed);
    UndoEntry moved;
    moved.action = QStringLiteral("파일 이동");
    moved.fileMoves = {{"/x/shoot/c.jpg", "/x/keep/c.jpg"}};
    moved.removedPhotos = {RemovedPhoto{PhotoItem{}, 0}};
    moved.photoIDs = {QUuid::createUuid()};
    s.appendUndo(moved);
    s.appendPasteUndo({QStringLiteral("copy"), {{"/a", "/x/shoot/a"}}, "/x/shoot"});
    s.folderURL = QStringLiteral("/x/shoot");  // the same folder again keeps them all
    EXPECT_EQ(s.undoStack.size(), 3);
    // Elsewhere, marks and list entries of the old list are gone; the files can still go back.
    s.folderURL = QStringLiteral("/x/keep");
    ASSERT_EQ(s.undoStack.size(), 1);
    EXPECT_EQ(s.undoStack.first().action, QStringLiteral("파일 이동"));
    EXPECT_EQ(s.undoStack.first().fileMoves, moved.fileMoves);
    EXPECT_TRUE(s.undoStack.first().removedPhotos.isEmpty());
    EXPECT_TRUE(s.undoStack.first().photoIDs.isEmpty());
    EXPECT_EQ(s.pasteUndoStack.size(), 1);
}
