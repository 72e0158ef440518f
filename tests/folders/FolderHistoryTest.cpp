#include "folders/FolderHistory.h"
#include "folders/SandboxBookmarkService.h"

#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

TEST(FolderHistory, BackForwardAndBranching) {
    QStringList history;
    int index = -1;
    EXPECT_FALSE(FolderHistory::back(history, index));
    EXPECT_FALSE(FolderHistory::forward(history, index));
    for (const char* f : {"/A", "/B", "/C"})
        FolderHistory::add(history, index, f);
    EXPECT_EQ(history, QStringList({"/A", "/B", "/C"}));
    EXPECT_EQ(index, 2);

    EXPECT_EQ(FolderHistory::back(history, index), QString("/B"));
    EXPECT_EQ(FolderHistory::back(history, index), QString("/A"));
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(FolderHistory::back(history, index));
    EXPECT_EQ(index, 0);
    EXPECT_EQ(FolderHistory::forward(history, index), QString("/B"));
    EXPECT_EQ(FolderHistory::forward(history, index), QString("/C"));
    EXPECT_FALSE(FolderHistory::forward(history, index));
    EXPECT_EQ(history.size(), 3);

    // Back to A, then a new folder: the forward part goes.
    FolderHistory::back(history, index);
    FolderHistory::back(history, index);
    FolderHistory::add(history, index, "/D");
    EXPECT_EQ(history, QStringList({"/A", "/D"}));
    EXPECT_EQ(index, 1);
    FolderHistory::add(history, index, "/D");
    EXPECT_EQ(history, QStringList({"/A", "/D", "/D"}));
}

namespace {

class FolderListsTest : public ::testing::Test {
protected:
    FolderListsTest() : settings(dir.filePath("defaults.json")) { SandboxBookmarkService::setDefaults(&settings); }
    ~FolderListsTest() override { SandboxBookmarkService::setDefaults(nullptr); }
    QString folder(const QString& name) {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    QTemporaryDir dir;
    UserDefaults settings;
};

}  // namespace

TEST_F(FolderListsTest, RecentFoldersKeepTheLastFiveNewestFirst) {
    QStringList f;
    for (int i = 0; i < 6; ++i)
        f << folder(QString("R%1").arg(i));
    for (const QString& p : f)
        FolderLists::addRecentFolder(p);
    const QStringList expected = {f[5], f[4], f[3], f[2], f[1]};
    EXPECT_EQ(settings.stringArray("recentFolders"), expected);
    EXPECT_EQ(settings.integer("recentFolders_count"), 5);

    FolderLists::addRecentFolder(f[2]);
    EXPECT_EQ(settings.stringArray("recentFolders"), QStringList({f[2], f[5], f[4], f[3], f[1]}));
}

TEST_F(FolderListsTest, ReadingFallsBackToPathsOnlyWhenNoBookmarkResolves) {
    const QString a = folder("A"), b = folder("B"), c = folder("C");
    for (const QString& p : {a, b, c})
        FolderLists::addFavoriteFolder(p);
    QDir(b).removeRecursively();
    EXPECT_EQ(FolderLists::loadFavoriteFolders(), QStringList({a, c}));

    settings.setDictionary("sandboxBookmarks", {});
    EXPECT_EQ(FolderLists::loadFavoriteFolders(), QStringList({a, b, c}));
}

// A folder on a drive that is not attached stays in the lists when another folder is added.
TEST_F(FolderListsTest, FoldersOfAnUnpluggedDriveAreKept) {
    const QString card = folder("media/CARD/DCIM");
    const QString local = folder("Pictures");
    const QString other = folder("Other");
    FolderLists::addRecentFolder(card);
    FolderLists::addRecentFolder(local);
    FolderLists::addFavoriteFolder(card);
    FolderLists::addFavoriteFolder(local);

    QDir(dir.filePath("media")).removeRecursively();  // unplugged
    EXPECT_EQ(FolderLists::loadFavoriteFolders(), QStringList({local}));

    FolderLists::addRecentFolder(other);
    FolderLists::addFavoriteFolder(other);
    EXPECT_EQ(settings.stringArray("recentFolders"), QStringList({other, local, card}));
    EXPECT_EQ(settings.stringArray("favoriteFolders"), QStringList({card, local, other}));

    folder("media/CARD/DCIM");  // plugged in again
    EXPECT_EQ(FolderLists::loadFavoriteFolders(), QStringList({local, other}));
    FolderLists::removeFavoriteFolder(other);
    EXPECT_EQ(FolderLists::loadFavoriteFolders(), QStringList({card, local}));
}

TEST_F(FolderListsTest, FavouritesAndNicknames) {
    const QString a = folder("Wedding"), b = folder("Studio");
    FolderLists::addFavoriteFolder(a);
    FolderLists::addFavoriteFolder(b);
    FolderLists::addFavoriteFolder(a);
    EXPECT_EQ(FolderLists::loadFavoriteFolders(), QStringList({a, b}));

    FolderLists::setFavoriteNickname(a, "본식");
    EXPECT_EQ(FolderLists::favoriteNickname(a), QString("본식"));
    FolderLists::removeFavoriteFolder(a);
    EXPECT_EQ(FolderLists::loadFavoriteFolders(), QStringList({b}));
    EXPECT_EQ(FolderLists::favoriteNickname(a), QString("본식"));  // the nickname stays

    FolderLists::setFavoriteNickname(a, "Wedding");
    EXPECT_EQ(FolderLists::favoriteNickname(a), QString("Wedding"));
    EXPECT_FALSE(settings.dictionary("favoriteNicknames")->contains(a));
    FolderLists::setFavoriteNickname(b, " spaced ");
    FolderLists::setFavoriteNickname(b, "");
    EXPECT_EQ(FolderLists::favoriteNickname(b), QString("Studio"));

    FolderLists::removeFavoriteFolder(b);
    EXPECT_EQ(settings.integer("favoriteFolders_count"), 0);
    EXPECT_EQ(settings.stringArray("favoriteFolders"), QStringList());
}
