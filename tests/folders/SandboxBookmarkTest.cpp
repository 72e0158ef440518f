#include "folders/SandboxBookmarkService.h"

#include "platform/Bookmarks.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

using namespace SandboxBookmarkService;

namespace {

class SandboxBookmarkTest : public ::testing::Test {
protected:
    SandboxBookmarkTest() : settings(dir.filePath("defaults.json")) {
        setDefaults(&settings);
        resetActiveAccessForTesting();
    }
    ~SandboxBookmarkTest() override { setDefaults(nullptr); }

    QString folder(const QString& name) {
        const QString path = dir.filePath(name);
        QDir().mkpath(path);
        return path;
    }
    QVariantMap dictionary() { return settings.dictionary("sandboxBookmarks").value_or(QVariantMap()); }

    QTemporaryDir dir;
    UserDefaults settings;
};

}  // namespace

TEST_F(SandboxBookmarkTest, SingleBookmarksSaveResolveAndRemove) {
    const QString a = folder("A");
    EXPECT_FALSE(resolveBookmark("lastFolder").has_value());
    saveBookmark(a, "lastFolder");
    EXPECT_EQ(resolveBookmark("lastFolder"), a);
    EXPECT_TRUE(dictionary().value("lastFolder").typeId() == QMetaType::QByteArray);

    // Nothing can be made of a folder that is not there; the old entry stays.
    saveBookmark(dir.filePath("missing"), "lastFolder");
    EXPECT_EQ(resolveBookmark("lastFolder"), a);

    removeBookmark("lastFolder");
    EXPECT_FALSE(dictionary().contains("lastFolder"));
    removeBookmark("never-stored");
    EXPECT_TRUE(settings.dictionary("sandboxBookmarks").has_value());

    // A dictionary of another shape counts as none.
    settings.setDictionary("sandboxBookmarks", {{"lastFolder", "not data"}});
    EXPECT_FALSE(resolveBookmark("lastFolder").has_value());
    EXPECT_FALSE(startFolderAccess(dir.filePath("nowhere")));
}

TEST_F(SandboxBookmarkTest, StaleEntriesAreRenewedOnlyWhenResolvedWithAccess) {
    const QString a = folder("A");
    saveBookmarks({a}, "recentFolders");
    saveBookmark(a, "single");
    const QByteArray before = dictionary().value("single").toByteArray();
    // Same path, new folder: the data is stale. The old folder is kept under another name so the
    // file system cannot hand its inode number to the new one.
    ASSERT_TRUE(QDir().rename(a, a + "-old"));
    folder("A");
    EXPECT_TRUE(Bookmarks::resolve(before)->isStale);

    EXPECT_EQ(resolveBookmarkURLs("recentFolders"), QStringList({a}));
    EXPECT_EQ(dictionary().value("recentFolders_0").toByteArray(), before);  // not rewritten

    EXPECT_EQ(resolveBookmark("single"), a);
    const QByteArray after = dictionary().value("single").toByteArray();
    EXPECT_NE(after, before);
    EXPECT_FALSE(Bookmarks::resolve(after)->isStale);
}

TEST_F(SandboxBookmarkTest, ListsKeepOrderAndCount) {
    QStringList five;
    for (int i = 0; i < 5; ++i)
        five << folder(QString("F%1").arg(i));
    saveBookmarks(five, "favoriteFolders");
    saveBookmarks(five.mid(0, 3), "favoriteFolders");
    EXPECT_EQ(settings.integer("favoriteFolders_count"), 3);
    EXPECT_TRUE(dictionary().contains("favoriteFolders_4"));
    EXPECT_EQ(resolveBookmarks("favoriteFolders"), five.mid(0, 3));
    EXPECT_EQ(resolveBookmarkURLs("favoriteFolders"), five.mid(0, 3));

    // An entry in the middle that no longer resolves is skipped.
    QDir(five[1]).removeRecursively();
    EXPECT_EQ(resolveBookmarkURLs("favoriteFolders"), QStringList({five[0], five[2]}));
    EXPECT_EQ(resolveBookmarks("favoriteFolders"), QStringList({five[0], five[2]}));

    EXPECT_TRUE(resolveBookmarkURLs("noSuchList").isEmpty());
    settings.setInteger("zero_count", 0);
    EXPECT_TRUE(resolveBookmarks("zero").isEmpty());
}

// A folder whose bookmark cannot be made must not inherit the data of whichever folder held its
// position before.
TEST_F(SandboxBookmarkTest, AFolderWithoutBookmarkLeavesItsPositionEmpty) {
    const QString a = folder("A"), b = folder("B");
    saveBookmarks({a, b}, "recentFolders");
    saveBookmarks({dir.filePath("unplugged/Card"), a}, "recentFolders");
    EXPECT_FALSE(dictionary().contains("recentFolders_0"));
    const auto saved = resolveBookmarkSlots("recentFolders");
    ASSERT_EQ(saved.size(), 2);
    EXPECT_FALSE(saved[0].has_value());
    EXPECT_EQ(saved[1], a);
}

TEST_F(SandboxBookmarkTest, FolderAccessThroughACoveringBookmark) {
    const QString card = folder("Card");
    const QString card2 = folder("Card2");
    // Readable folders need no bookmark and leave the active access alone.
    EXPECT_TRUE(startFolderAccess(card));
    EXPECT_FALSE(activeAccessURLForTesting().has_value());

    saveBookmark(card, "volume_" + card);
    saveBookmark(card2, "volume_" + card2);
    // Below the bookmarked folder (not reachable directly: it does not exist yet).
    EXPECT_TRUE(startFolderAccess(card + "/DCIM/100"));
    EXPECT_EQ(activeAccessURLForTesting(), card);
    EXPECT_TRUE(startFolderAccess(card2 + "/DCIM"));
    EXPECT_EQ(activeAccessURLForTesting(), card2);
    // "Card" does not cover "Card3".
    EXPECT_FALSE(startFolderAccess(dir.filePath("Card3/DCIM")));
    EXPECT_EQ(activeAccessURLForTesting(), card2);
}

TEST_F(SandboxBookmarkTest, ConcurrentWritersLoseNoEntry) {
    QStringList folders;
    for (int i = 0; i < 16; ++i)
        folders << folder(QString("C%1").arg(i));
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = t; i < folders.size(); i += 4)
                saveBookmark(folders[i], QString("k%1").arg(i));
        });
    for (auto& w : writers)
        w.join();
    for (int i = 0; i < folders.size(); ++i)
        EXPECT_EQ(resolveBookmark(QString("k%1").arg(i)), folders[i]) << i;
}
