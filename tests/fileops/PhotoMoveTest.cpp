#include "FileOpsFixture.h"
#include "support/SetupTools.h"
#include "fileops/PhotoMove.h"
#include "selection/CullingUndo.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class PhotoMoveTest : public FileOpsFixture {
protected:
    QString dest(const QString& name = {}) const {
        const QString d = fx.folderPath(QStringLiteral("picked/keep"));
        return name.isEmpty() ? d : d + QLatin1Char('/') + name;
    }
    // Runs a move and waits for its last step.
    PhotoMove::Outcome move(const QStringList& files, const QString& destination) {
        std::optional<PhotoMove::Outcome> result;
        PhotoMove::Hooks hooks;
        hooks.purgePreviews = [this](const QString& url) { purged << url; };
        hooks.forgetFolderPreview = [this](const QString& folder) { forgotten << folder; };
        hooks.finished = [&](const PhotoMove::Outcome& o) { result = o; };
        PhotoMove::movePhotosToFolder(store(), files, destination, hooks);
        EXPECT_TRUE(store().fileMoveActive.get());
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        return result.value_or(PhotoMove::Outcome{});
    }
    void undo() { CullingUndo::undo(store()); }

    // IMG_1.JPG + IMG_1.CR2 with the shared IMG_1.xmp; IMG_2.JPG whose name is taken in the
    // destination; IMG_3.JPG that stays.
    struct Scene {
        PhotoItem pair, clash, stays;
    };
    Scene makeScene() {
        Scene s;
        s.pair = fx.photo(QStringLiteral("IMG_1.JPG"));
        s.pair.rawURL = shoot(QStringLiteral("IMG_1.CR2"));
        s.clash = fx.photo(QStringLiteral("IMG_2.JPG"));
        s.stays = fx.photo(QStringLiteral("IMG_3.JPG"));
        file(s.pair.jpgURL, "jpg1");
        file(*s.pair.rawURL, "raw1");
        file(shoot(QStringLiteral("IMG_1.xmp")), "<x:xmpmeta/>");
        file(s.clash.jpgURL, "mine");
        file(dest(QStringLiteral("IMG_2.JPG")), "theirs");
        file(s.stays.jpgURL, "jpg3");
        store().photos = QList<PhotoItem>{s.pair, s.clash, s.stays};
        store().selectedPhotoID = s.pair.id;
        store().selectedPhotoIDs = QSet<QUuid>{s.pair.id};
        return s;
    }

    QStringList purged;
};

TEST_F(PhotoMoveTest, MovesPairWithSidecarAndLeavesTakenNameAlone) {
    const Scene s = makeScene();
    const PhotoMove::Outcome out = move({s.pair.jpgURL, *s.pair.rawURL, s.clash.jpgURL}, dest());

    // The RAW went along with its JPEG, so its own URL was passed over without counting.
    EXPECT_EQ(out.moved, 1);
    EXPECT_EQ(out.failed, 1);
    for (const QString& name : {QStringLiteral("IMG_1.JPG"), QStringLiteral("IMG_1.CR2"), QStringLiteral("IMG_1.xmp")}) {
        EXPECT_TRUE(QFileInfo::exists(dest(name))) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(shoot(name))) << name.toStdString();
    }
    EXPECT_EQ(Fixtures::readBytes(dest(QStringLiteral("IMG_1.CR2"))), "raw1");
    // Nothing replaced: both files of the taken name keep their bytes.
    EXPECT_EQ(Fixtures::readBytes(s.clash.jpgURL), "mine");
    EXPECT_EQ(Fixtures::readBytes(dest(QStringLiteral("IMG_2.JPG"))), "theirs");

    EXPECT_EQ(store().toastMessage.get(),
              QStringLiteral("1장 이동 완료 (Ctrl+Z 되돌리기) (1장 실패)\nIMG_2.JPG — 대상 폴더에 IMG_2.JPG 파일이 이미 있습니다"));
    EXPECT_FALSE(store().fileMoveActive.get());
    EXPECT_EQ(store().fileMoveTotal.get(), 3);
    EXPECT_EQ(store().fileMoveLabel.get(), QStringLiteral("파일 이동"));

    ASSERT_EQ(store().photos->size(), 2);
    EXPECT_EQ(store().photos->at(0).id, s.clash.id);
    EXPECT_EQ(store().selectedPhotoID.get(), s.clash.id);  // focus to the next remaining photo

    // One undo step: the files (partner and sidecar included) and the entry that left with them.
    ASSERT_EQ(store().undoStack.size(), 1);
    const UndoEntry& moved = store().undoStack.at(0);
    EXPECT_EQ(moved.action, QStringLiteral("파일 이동"));
    EXPECT_EQ(moved.photoIDs, QSet<QUuid>{s.pair.id});
    const QList<FileMove> expected{{s.pair.jpgURL, dest(QStringLiteral("IMG_1.JPG"))},
                                   {*s.pair.rawURL, dest(QStringLiteral("IMG_1.CR2"))},
                                   {shoot(QStringLiteral("IMG_1.xmp")), dest(QStringLiteral("IMG_1.xmp"))}};
    EXPECT_EQ(moved.fileMoves, expected);
    ASSERT_EQ(moved.removedPhotos.size(), 1);
    EXPECT_EQ(moved.removedPhotos.first().photo.id, s.pair.id);
    EXPECT_EQ(moved.removedPhotos.first().originalIndex, 0);
    EXPECT_EQ(store().fileMoveDone.get(), 3);  // a passed-over partner and a taken name still count

    EXPECT_EQ(purged, (QStringList{s.pair.jpgURL, *s.pair.rawURL}));
    EXPECT_EQ(forgotten, (QStringList{dest(), fx.folderPath()}));
    EXPECT_EQ(treeRefreshes, 1);
}

TEST_F(PhotoMoveTest, OneUndoBringsFilesAndEntriesBack) {
    const Scene s = makeScene();
    move({s.pair.jpgURL, *s.pair.rawURL}, dest());
    ASSERT_FALSE(QFileInfo::exists(s.pair.jpgURL));
    treeRefreshes = 0;

    undo();  // the files, the pair's RAW and the sidecar included, and the entry
    ASSERT_EQ(store().photos->size(), 3);
    EXPECT_EQ(store().photos->at(0).id, s.pair.id);
    for (const QString& name : {QStringLiteral("IMG_1.JPG"), QStringLiteral("IMG_1.CR2"), QStringLiteral("IMG_1.xmp")}) {
        EXPECT_TRUE(QFileInfo::exists(shoot(name))) << name.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dest(name))) << name.toStdString();
    }
    EXPECT_EQ(Fixtures::readBytes(*s.pair.rawURL), "raw1");
    EXPECT_EQ(store().toastMessage.get(), QStringLiteral("1장 이동 되돌리기 완료"));
    EXPECT_EQ(treeRefreshes, 1);
    EXPECT_TRUE(store().undoStack.isEmpty());
}

TEST_F(PhotoMoveTest, ASecondMoveWaitsForTheRunningOne) {
    const Scene s = makeScene();
    std::optional<PhotoMove::Outcome> first;
    std::optional<PhotoMove::Outcome> second;
    PhotoMove::Hooks one;
    one.finished = [&](const PhotoMove::Outcome& o) {
        EXPECT_FALSE(second.has_value());
        first = o;
    };
    PhotoMove::Hooks two;
    two.finished = [&](const PhotoMove::Outcome& o) { second = o; };
    PhotoMove::movePhotosToFolder(store(), {s.pair.jpgURL}, dest(), one);
    PhotoMove::movePhotosToFolder(store(), {s.stays.jpgURL, s.clash.jpgURL}, dest(), two);
    EXPECT_EQ(store().fileMoveTotal.get(), 1);  // the second has not taken the fields
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.has_value(); }, 20000));
    EXPECT_EQ(first->moved, 1);
    EXPECT_EQ(second->moved, 1);
    EXPECT_EQ(store().fileMoveTotal.get(), 2);
    EXPECT_FALSE(store().fileMoveActive.get());
    EXPECT_EQ(store().undoStack.size(), 2);
}

TEST_F(PhotoMoveTest, FailureCounts) {
    struct Case {
        const char* what;
        QStringList names;        // files created in the shoot folder and given to the move
        QStringList missing;      // given, but not on disk
        QStringList takenInDest;  // names already in the destination
        bool destinationIsFile;
        bool relativeDestination;
        int failed;
        QString toast;
    };
    const QList<Case> cases{
        // Nothing moved: no undo hint.
        {"every name taken", {"A.JPG", "B.JPG"}, {}, {"A.JPG", "B.JPG"}, false, false, 2,
         QStringLiteral("0장 이동 완료 (2장 실패)\nA.JPG — 대상 폴더에 A.JPG 파일이 이미 있습니다 (외 1장)")},
        {"destination is a file", {"A.JPG"}, {}, {}, true, false, 1, QStringLiteral("0장 이동 완료 (1장 실패)\nA.JPG — 대상 폴더가 없습니다")},
        {"relative destination", {"A.JPG"}, {}, {}, false, true, 1, QStringLiteral("0장 이동 완료 (1장 실패)\nA.JPG — 대상 폴더가 없습니다")},
        {"missing sources are passed over", {}, {"GONE.JPG"}, {}, false, false, 0, QStringLiteral("0장 이동 완료")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = fx.folderPath(QStringLiteral("case-%1").arg(c.what).replace(QLatin1Char(' '), QLatin1Char('-')));
        const QString target = folder + QStringLiteral("/target");
        QStringList given;
        QList<PhotoItem> list;
        for (const QString& n : c.names) {
            given << file(folder + QLatin1Char('/') + n, n.toUtf8());
            PhotoItem p;
            p.jpgURL = given.last();
            list << p;
        }
        for (const QString& n : c.missing) given << folder + QLatin1Char('/') + n;
        for (const QString& n : c.takenInDest) file(target + QLatin1Char('/') + n, "theirs");
        if (c.destinationIsFile) file(target, "not a folder");
        store().folderURL = folder;  // the photos' folder is the one on screen
        store().photos = list;
        store().undoStack.clear();

        const PhotoMove::Outcome out = move(given, c.relativeDestination ? QStringLiteral("target") : target);
        EXPECT_EQ(out.moved, 0);
        EXPECT_EQ(out.failed, c.failed);
        EXPECT_EQ(store().toastMessage.get(), c.toast);
        EXPECT_TRUE(store().undoStack.isEmpty());
        EXPECT_EQ(store().photos->size(), list.size());
        for (const QString& n : c.names) EXPECT_EQ(Fixtures::readBytes(folder + QLatin1Char('/') + n), n.toUtf8());
        for (const QString& n : c.takenInDest) EXPECT_EQ(Fixtures::readBytes(target + QLatin1Char('/') + n), "theirs");
    }
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("target"))));
}

TEST(PhotoMoveFile, NeverReplacesAnything) {
    QTemporaryDir dir;
    const QString from = dir.filePath(QStringLiteral("a.jpg"));
    ASSERT_TRUE(Fixtures::writeText(from, "mine"));
    const QString taken = dir.filePath(QStringLiteral("taken.jpg"));
    ASSERT_TRUE(Fixtures::writeText(taken, "theirs"));
    const QString dangling = dir.filePath(QStringLiteral("link.jpg"));
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(dangling).constData()), 0);

    for (const QString& to : {taken, dangling}) {
        QString error;
        EXPECT_FALSE(PhotoMove::moveFileNoReplace(from, to, &error)) << to.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_EQ(Fixtures::readBytes(from), "mine");
    EXPECT_EQ(Fixtures::readBytes(taken), "theirs");
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
}

TEST(PhotoMoveFile, AcrossFileSystemsKeepsBytesAndDate) {
    QTemporaryDir here;
    QTemporaryDir there(QStringLiteral("/dev/shm/korvanel-move-XXXXXX"));
    struct stat a {}, b {};
    REQUIRE_POSSIBLE(there.isValid() && ::stat(QFile::encodeName(here.path()).constData(), &a) == 0 &&
                         ::stat(QFile::encodeName(there.path()).constData(), &b) == 0 && a.st_dev != b.st_dev,
                     "a second file system to move to (/dev/shm)");

    const QString from = here.filePath(QStringLiteral("IMG_9.CR2"));
    ASSERT_TRUE(Fixtures::writeText(from, QByteArray(3 << 20, 'r')));
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1600000000);
    {
        QFile f(from);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(from).constData(), 0640), 0);
    const QString to = there.filePath(QStringLiteral("IMG_9.CR2"));
    QString error;
    ASSERT_TRUE(PhotoMove::moveFileNoReplace(from, to, &error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(from));
    EXPECT_EQ(Fixtures::readBytes(to), QByteArray(3 << 20, 'r'));
    EXPECT_EQ(QFileInfo(to).lastModified().toSecsSinceEpoch(), stamp.toSecsSinceEpoch());
    struct stat moved {};
    ASSERT_EQ(::stat(QFile::encodeName(to).constData(), &moved), 0);
    EXPECT_EQ(moved.st_mode & 07777, 0640u);
    EXPECT_EQ(QDir(there.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no leftovers

    // The way back meets a file of that name: nothing moves, nothing is left behind.
    ASSERT_TRUE(Fixtures::writeText(from, "new"));
    EXPECT_FALSE(PhotoMove::moveFileNoReplace(to, from, &error));
    EXPECT_EQ(Fixtures::readBytes(from), "new");
    EXPECT_TRUE(QFileInfo::exists(to));
    EXPECT_EQ(QDir(here.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

// A disk that fills up mid-copy: the reason in Korean, the original where it was, and no hidden
// half-copy left beside the target.
TEST(PhotoMoveFile, ACopyOrMoveOntoAFullDiskSaysSoAndLeavesNothingThere) {
    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("disk"));
    ASSERT_TRUE(QDir().mkpath(disk));
    MOUNT_SMALL_DISK(disk_, disk, "size=64k");
    const QString from = dir.filePath(QStringLiteral("IMG_0001.JPG"));
    ASSERT_TRUE(Fixtures::writeText(from, QByteArray(256 << 10, 'j')));
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        QString error;
        const QString to = disk + QStringLiteral("/IMG_0001.JPG");
        EXPECT_FALSE(move ? PhotoMove::moveFileNoReplace(from, to, &error) : PhotoMove::copyFileNoReplace(from, to, &error));
        EXPECT_EQ(error, QStringLiteral("디스크 공간이 부족합니다"));
        EXPECT_EQ(Fixtures::readBytes(from), QByteArray(256 << 10, 'j'));
        EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    }
}

}  // namespace
