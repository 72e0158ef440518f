#include "GridFixture.h"
#include "support/SetupTools.h"

#include "fileops/FileConflictResolver.h"
#include "fileops/PhotoMove.h"
#include "grid/GridActions.h"
#include "grid/GridFolderDrops.h"
#include "platform/NotificationCenter.h"
#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

class GridFolderDropsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx.makeStore();
        GridActions::shared() = GridActions{};
        GridActions::shared().movePhotosToFolder = [this](PhotoStore&, const QStringList& files, const QString& dest) {
            moves.append({files, dest});
        };
        GridActions::shared().moveFoldersToFolder = [this](PhotoStore&, const QStringList& folders, const QString& dest) {
            folderMoves.append({folders, dest});
        };
        GridFolderDrops::resetRepeatFilterForTesting();
        token = NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("FolderTreeNeedsRefresh"), Delivery::Direct, [this](const Notification&) { ++treeRefreshes; });
        QObject::connect(fx.store.get(), &PhotoStore::sheetsChanged, [this] {
            if (toasts.isEmpty() || toasts.last() != fx.store->toastMessage.get()) toasts << fx.store->toastMessage.get();
        });
    }
    void TearDown() override {
        NotificationCenter::defaultCenter().removeObserver(token);
        GridActions::shared() = GridActions{};
    }
    QString path(const QString& rel) const { return fx.dir.filePath(rel); }

    GridFixture fx;
    QList<QPair<QStringList, QString>> moves;
    QList<QPair<QStringList, QString>> folderMoves;
    QStringList toasts;
    int treeRefreshes = 0;
    ObserverToken token = 0;
};

TEST_F(GridFolderDropsTest, DroppedFolderNeverGoesIntoItselfOrBelowItself) {
    for (const char* d : {"a/b/c", "a/bc"}) ASSERT_TRUE(QDir().mkpath(path(d)));
    struct Case {
        const char* target;
        bool moved;
    };
    for (const Case& c : {Case{"a/b", false}, Case{"a/b/c", false}, Case{"a/bc", true}}) {
        const auto sorted = GridFolderDrops::sortDropped({path("a/b") + QLatin1Char('/')}, path(c.target));
        EXPECT_EQ(sorted.folders.size(), c.moved ? 1 : 0) << c.target;
        EXPECT_TRUE(sorted.files.isEmpty());
    }
}

TEST_F(GridFolderDropsTest, PhotosThroughTheStoresMoveAndFoldersThroughTheFolderMove) {
    const QString open = path("open");
    ASSERT_TRUE(QDir().mkpath(open + "/target"));
    ASSERT_TRUE(QDir().mkpath(open + "/album/inner"));
    ASSERT_TRUE(Fixtures::writeJpeg(open + "/A.JPG"));
    fx.store->folderURL = open;

    // Nothing moves on the main thread here: both go to the background operations.
    GridFolderDrops::dropOnFolder(*fx.store, {open + "/A.JPG", open + "/album"}, open + "/target");
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0].first, QStringList{open + "/A.JPG"});
    EXPECT_EQ(moves[0].second, open + "/target");
    ASSERT_EQ(folderMoves.size(), 1);
    EXPECT_EQ(folderMoves[0].first, QStringList{open + "/album"});
    EXPECT_EQ(folderMoves[0].second, open + "/target");
    EXPECT_TRUE(QDir(open + "/album/inner").exists());
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(treeRefreshes, 0);
    EXPECT_TRUE(fx.folders.loads.isEmpty());

    // Files only: no folder move.
    fx.clock.advanceForTesting(1);
    GridFolderDrops::dropOnFolder(*fx.store, {open + "/B.JPG"}, open + "/target");
    EXPECT_EQ(folderMoves.size(), 1);
    EXPECT_EQ(moves.size(), 2);
}

// Dropped from another disk (a card), photos and folders are moved like any other: each leaves the
// card only once it is whole on the disk; a folder whose name the target holds stays, said.
TEST_F(GridFolderDropsTest, DropsFromAnotherFileSystemMoveWhole) {
    GridActions::shared() = GridActions{};
    GridActions::shared().movePhotosToFolder = [](PhotoStore& s, const QStringList& files, const QString& dest) {
        PhotoMove::movePhotosToFolder(s, files, dest);
    };
    GridActions::shared().moveFoldersToFolder = [](PhotoStore& s, const QStringList& folders, const QString& dest) {
        PhotoMove::moveFoldersToFolder(s, folders, dest);
    };
    const QString open = path("open");
    ASSERT_TRUE(QDir().mkpath(open + "/target/TAKEN"));
    fx.store->folderURL = open;
    QTemporaryDir card(QStringLiteral("/dev/shm/card-XXXXXX"));
    REQUIRE_POSSIBLE(card.isValid() && !FileConflictResolver::Files::sameFileSystem(card.path(), open),
                     "a second file system (/dev/shm)");
    for (const char* d : {"/DCIM/100", "/TAKEN"}) ASSERT_TRUE(QDir().mkpath(card.path() + d));
    ASSERT_TRUE(Fixtures::writeJpeg(card.path() + "/DCIM/100/C.JPG"));
    ASSERT_TRUE(Fixtures::writeJpeg(card.path() + "/TAKEN/T.JPG"));
    ASSERT_TRUE(Fixtures::writeJpeg(card.path() + "/B.JPG"));
    const QByteArray bytes = [&] {
        QFile f(card.path() + "/DCIM/100/C.JPG");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    toasts.clear();
    GridFolderDrops::dropOnFolder(*fx.store, {card.path() + "/DCIM", card.path() + "/TAKEN", card.path() + "/B.JPG"},
                                  open + "/target");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.store->fileMoveActive() && treeRefreshes >= 2; }, 20000));
    EXPECT_TRUE(QFileInfo::exists(open + "/target/B.JPG"));
    EXPECT_FALSE(QFileInfo::exists(card.path() + "/B.JPG"));
    QFile moved(open + "/target/DCIM/100/C.JPG");
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), bytes);
    EXPECT_FALSE(QFileInfo::exists(card.path() + "/DCIM"));
    EXPECT_TRUE(QFileInfo::exists(card.path() + "/TAKEN/T.JPG"));
    EXPECT_FALSE(QFileInfo::exists(open + "/target/TAKEN/T.JPG"));
    EXPECT_TRUE(toasts.contains(QStringLiteral("📁 'DCIM' → 'target' 이동"))) << toasts.join(" | ").toStdString();
    EXPECT_TRUE(toasts.contains(QStringLiteral("⚠️ 폴더 이동 실패: 같은 이름의 폴더가 이미 있습니다")))
        << toasts.join(" | ").toStdString();
    EXPECT_EQ(fx.folders.loads.count(qMakePair(open, true)), 1);
}

TEST_F(GridFolderDropsTest, RepeatFilterPerTargetFolder) {
    fx.store->folderURL = path("open");
    const double t0 = fx.clock.now();
    EXPECT_TRUE(GridFolderDrops::passesRepeatFilter("/x", t0));
    EXPECT_FALSE(GridFolderDrops::passesRepeatFilter("/x", t0 + 0.2));
    EXPECT_TRUE(GridFolderDrops::passesRepeatFilter("/y", t0 + 0.25)) << "another folder";
    EXPECT_TRUE(GridFolderDrops::passesRepeatFilter("/y", t0 + 0.56));
}

TEST_F(GridFolderDropsTest, WithoutDroppedItemsTheSelectionMoves) {
    PhotoStore& store = *fx.store;
    PhotoItem parent{.jpgURL = QStringLiteral("/"), .isFolder = true, .isParentFolder = true};
    PhotoItem pair{.jpgURL = QStringLiteral("/s/P.JPG"), .rawURL = QStringLiteral("/s/P.CR2")};
    PhotoItem self{.jpgURL = QStringLiteral("/s/R.DNG"), .rawURL = QStringLiteral("/s/R.DNG")};
    PhotoItem sub{.jpgURL = QStringLiteral("/s/sub"), .isFolder = true};
    store.folderURL = QStringLiteral("/s");
    store.photos = QList<PhotoItem>{parent, pair, self, sub};
    store.selectedPhotoIDs = QSet<QUuid>{parent.id, pair.id, self.id, sub.id, QUuid::createUuid()};
    const auto sorted = GridFolderDrops::fromSelection(store);
    QStringList files = sorted.files;
    files.sort();
    EXPECT_EQ(files, (QStringList{"/s/P.CR2", "/s/P.JPG", "/s/R.DNG"}));
    EXPECT_EQ(sorted.folders, QStringList{"/s/sub"});
}

TEST_F(GridFolderDropsTest, GridAlternativeLookDropOnFolderCellMovesThere) {
    fx.defaults->setBool(QStringLiteral("useLazyVGrid"), true);
    const auto list = fx.fill(3, true);
    int imports = 0;
    GridActions::shared().importFiles = [&](PhotoStore&, const QStringList&, bool) { ++imports; };
    auto& grid = fx.makeGrid();
    const QString file = path("in/N.JPG");
    ASSERT_TRUE(Fixtures::writeJpeg(file));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    const QPoint at = fx.centreOf(1);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid.viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid.viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid.viewport(), &drop);
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0], qMakePair(QStringList{file}, QStringLiteral("/shoot/sub")));
    EXPECT_EQ(imports, 0) << "not into the open folder";

    // A foreign drop without local files moves nothing, not even the selection.
    fx.clock.advanceForTesting(1);
    fx.store->selectedPhotoIDs = QSet<QUuid>{list[3].id};
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.invalid/a.jpg"))});
    QDropEvent webDrop(at, Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(grid.viewport(), &webDrop);
    EXPECT_EQ(moves.size(), 1);
}

} // namespace
