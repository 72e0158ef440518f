// The folder tree's rules on generated folders: the root list, the order of subfolders, the merge
// across rebuilds, revealing a folder, range selection, clicks and drops.
#include "folder-browser/FolderTree.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QStringList names(const QList<FolderItem>& items) {
    QStringList out;
    for (const FolderItem& i : items) out << i.name;
    return out;
}

void mkdirs(const QString& root, const QStringList& dirs) {
    for (const QString& d : dirs) ASSERT_TRUE(QDir().mkpath(root + QLatin1Char('/') + d)) << d.toStdString();
}

void touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// A home with the four user folders (or some of them) and two "volumes".
struct Home {
    QTemporaryDir dir;
    QString home() const { return dir.path() + QStringLiteral("/home"); }
    FolderTree::RootEnvironment env(const QStringList& userFolders, const QStringList& volumes = {}) {
        mkdirs(home(), userFolders);
        FolderTree::RootEnvironment e = FolderTree::RootEnvironment::forHome(home(), dir.path() + "/no-user-dirs");
        e.volumeRoots = [volumes] { return volumes; };
        return e;
    }
};

}  // namespace

TEST(FolderTreeRoots, HomeFoldersThenVolumes) {
    Home h;
    const auto env = h.env({"Documents", "Pictures"}, {"/media/me/A", "/media/me/b"});
    const QList<FolderItem> roots = FolderTree::buildRootItems(env);
    EXPECT_EQ(names(roots), (QStringList{"Documents", "Pictures", "A", "b"}));
    EXPECT_FALSE(roots.first().children.has_value());
    EXPECT_TRUE(roots.first().hasSubfolders);

    Home full;
    mkdirs(full.home(), {"Desktop/shoot"});
    const QList<FolderItem> all = FolderTree::buildRootItems(full.env({"Documents", "Downloads", "Pictures"}));
    EXPECT_EQ(names(all), (QStringList{"Desktop", "Documents", "Downloads", "Pictures"}));
    ASSERT_TRUE(all.first().children.has_value());  // Desktop is listed and open
    EXPECT_TRUE(all.first().isExpanded);
    EXPECT_EQ(names(*all.first().children), QStringList{"shoot"});

    // A missing home gives no home roots, only volumes.
    FolderTree::RootEnvironment gone = FolderTree::RootEnvironment::forHome("/nonexistent/home", "/nonexistent");
    gone.volumeRoots = [] { return QStringList{"/media/me/CARD"}; };
    EXPECT_EQ(names(FolderTree::buildRootItems(gone)), QStringList{"CARD"});
}

TEST(FolderTreeRoots, UserFoldersComeFromXdgUserDirsWithTheirLabels) {
    QTemporaryDir dir;
    const QString home = dir.path() + "/home";
    mkdirs(home, {"바탕화면", "문서", "사진"});
    QFile dirs(dir.path() + "/user-dirs.dirs");
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("# written by xdg-user-dirs-update\n"
               "XDG_DESKTOP_DIR=\"$HOME/바탕화면\"\n"
               "XDG_DOCUMENTS_DIR=\"$HOME/문서\"\n"
               "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"
               "XDG_PICTURES_DIR=\"" + (home + "/사진").toUtf8() + "\"\n");
    dirs.close();
    const auto env = FolderTree::RootEnvironment::forHome(home, dirs.fileName());
    EXPECT_EQ(env.desktop, home + "/바탕화면");
    EXPECT_TRUE(env.downloads.isEmpty());  // set to the home itself: switched off
    const QList<FolderItem> roots = FolderTree::buildRootItems(env);
    EXPECT_EQ(names(roots), (QStringList{"Desktop", "Documents", "Pictures"}));
    EXPECT_EQ(roots.at(1).url, home + "/문서");
}

TEST(FolderTreeListing, FileManagerOrderWithoutHiddenLinksOrFiles) {
    QTemporaryDir dir;
    mkdirs(dir.path(), {"img10", "img2", "IMG1", ".hidden", "target"});
    touch(dir.path() + "/file.jpg");
    ASSERT_TRUE(QFile::link(dir.path() + "/target", dir.path() + "/link-to-folder"));
    EXPECT_EQ(names(FolderItem::loadChildren(dir.path())), (QStringList{"IMG1", "img2", "img10", "target"}));
    EXPECT_TRUE(FolderItem::loadChildren(dir.path() + "/missing").isEmpty());
    const QList<FolderItem> twice = FolderItem::loadChildren(dir.path());
    EXPECT_NE(twice.first().id, FolderItem::loadChildren(dir.path()).first().id);  // fresh ids
}

TEST(FolderTreeMerge, KeepsExpansionRelistsAndDropsWhatIsGone) {
    Home h;
    mkdirs(h.home(), {"Desktop/a", "Documents/A/x", "Documents/B"});
    const auto env = h.env({"Downloads", "Pictures"});
    QList<FolderItem> tree = FolderTree::buildRootItems(env);
    FolderItem* docs = FolderItems::find(tree, h.home() + "/Documents");
    ASSERT_NE(docs, nullptr);
    docs->isExpanded = true;
    docs->children = FolderItem::loadChildren(docs->url);
    FolderItems::find(tree, h.home() + "/Documents/A")->isExpanded = true;
    FolderItems::find(tree, h.home() + "/Documents/A")->children = FolderItem::loadChildren(h.home() + "/Documents/A");
    FolderItems::find(tree, h.home() + "/Desktop")->isExpanded = false;  // the user collapsed it
    const QUuid oldId = docs->id;

    mkdirs(h.home(), {"Documents/A/y", "Documents/C"});
    ASSERT_TRUE(QDir(h.home() + "/Documents/B").removeRecursively());
    QList<FolderItem> merged = FolderTree::mergePreservingExpansion(FolderTree::buildRootItems(env), tree);

    const FolderItem* newDocs = FolderItems::find(merged, h.home() + "/Documents");
    ASSERT_NE(newDocs, nullptr);
    EXPECT_TRUE(newDocs->isExpanded);
    EXPECT_NE(newDocs->id, oldId);
    EXPECT_EQ(names(*newDocs->children), (QStringList{"A", "C"}));  // B gone, C new
    const FolderItem* a = FolderItems::find(merged, h.home() + "/Documents/A");
    EXPECT_TRUE(a->isExpanded);
    EXPECT_EQ(names(*a->children), (QStringList{"x", "y"}));
    EXPECT_TRUE(FolderItems::find(merged, h.home() + "/Desktop")->isExpanded);  // the root list's state again
    EXPECT_EQ(FolderTree::mergePreservingExpansion(tree, {}).size(), tree.size());
}

TEST(FolderTreeReveal, OpensTheBranchesDownToTheFolder) {
    Home h;
    mkdirs(h.home(), {"Desktop/d", "Documents/A/B/C", "Documents/A2"});
    const QString vol = h.dir.path() + "/media/CARD";
    mkdirs(h.dir.path(), {"media/CARD/DCIM/100"});
    const auto env = h.env({"Pictures"}, {vol});
    const auto reveal = [&](QList<FolderItem>& tree, const QString& target) {
        const QStringList chain = FolderTree::ancestorChain(target, env);
        const FolderTree::Prefetch listings = FolderTree::prefetch(chain);
        for (const QString& folder : chain) FolderTree::expand(tree, folder, listings);
        return chain;
    };

    QList<FolderItem> tree = FolderTree::buildRootItems(env);
    const QString b = h.home() + "/Documents/A/B";
    EXPECT_EQ(reveal(tree, b), (QStringList{h.home(), h.home() + "/Documents", h.home() + "/Documents/A", b}));
    EXPECT_EQ(FolderTree::flattenVisibleFolders(tree),
              (QStringList{h.home() + "/Desktop", h.home() + "/Desktop/d", h.home() + "/Documents",
                           h.home() + "/Documents/A", b, b + "/C", h.home() + "/Documents/A2", h.home() + "/Pictures", vol}));

    // A row already open keeps its children as they are.
    const QUuid cId = FolderItems::find(tree, b + "/C")->id;
    reveal(tree, b);
    EXPECT_EQ(FolderItems::find(tree, b + "/C")->id, cId);

    // A folder on a volume: the chain starts at "/", the volume root and the folders below open.
    const QStringList chain = reveal(tree, vol + "/DCIM/100");
    EXPECT_EQ(chain.first(), "/");
    EXPECT_TRUE(FolderItems::find(tree, vol)->isExpanded);
    EXPECT_TRUE(FolderItems::find(tree, vol + "/DCIM")->isExpanded);

    // The home itself and folders outside every root change nothing.
    const QStringList before = FolderTree::flattenVisibleFolders(tree);
    EXPECT_EQ(reveal(tree, h.home()), QStringList{h.home()});
    reveal(tree, "/usr/share");
    EXPECT_EQ(FolderTree::flattenVisibleFolders(tree), before);

    // Nothing at level 20 or deeper is opened by a reveal.
    QList<FolderItem> deep = FolderTree::buildRootItems(env);
    EXPECT_FALSE(FolderTree::expand(deep, b, {}, 0, 2));
}

TEST(FolderTreeSelection, ShiftClickRanges) {
    const QStringList visible = {"/h/Documents", "/h/Documents/A", "/h/Documents/B", "/h/Documents/C", "/h/Downloads"};
    struct Case {
        const char* name;
        std::optional<QString> anchor;
        std::optional<QString> open;
        QStringList clicks;
        QStringList selected;
        std::optional<QString> anchorAfter;
    };
    const QList<Case> cases = {
        {"anchor A, Downloads", "/h/Documents/A", {}, {"/h/Downloads"},
         {"/h/Documents/A", "/h/Documents/B", "/h/Documents/C", "/h/Downloads"}, "/h/Documents/A"},
        {"no anchor, no open folder", {}, {}, {"/h/Documents/B"}, {"/h/Documents/B"}, {}},
        {"open folder is the anchor", {}, "/h/Documents/C", {"/h/Documents/A"},
         {"/h/Documents/A", "/h/Documents/B", "/h/Documents/C"}, {}},
        {"anchor in a collapsed branch", "/h/Pictures/x", {}, {"/h/Documents/B"}, {"/h/Documents/B"}, "/h/Documents/B"},
        {"both directions add up", "/h/Documents/B", {}, {"/h/Downloads", "/h/Documents"},
         {"/h/Documents/B", "/h/Documents/C", "/h/Downloads", "/h/Documents", "/h/Documents/A"}, "/h/Documents/B"},
    };
    for (const Case& c : cases) {
        FolderTree::FolderSelection selection;
        std::optional<QString> anchor = c.anchor;
        for (const QString& click : c.clicks) FolderTree::shiftClick(click, visible, c.open, selection, anchor);
        QStringList got = selection.folders;
        QStringList want = c.selected;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << c.name;
        EXPECT_EQ(anchor, c.anchorAfter) << c.name;
    }
}

TEST(FolderTreeClicks, DecisionTable) {
    using P = FolderTree::ClickPlan;
    struct Case {
        const char* name;
        FolderTree::ClickContext in;
        P out;
    };
    const QList<Case> cases = {
        {"plain click opens and expands", {}, P{.clearSelection = true, .setAnchor = true, .expand = true, .open = true}},
        {"plain click on an open branch never collapses", {.isExpanded = true},
         P{.clearSelection = true, .setAnchor = true, .open = true}},
        {"no subfolders: nothing to expand", {.hasSubfolders = false}, P{.clearSelection = true, .setAnchor = true, .open = true}},
        {"shift: range only", {.shift = true}, P{.rangeSelect = true}},
        {"shift wins over ctrl", {.shift = true, .ctrl = true}, P{.rangeSelect = true}},
        {"ctrl adds and anchors", {.ctrl = true}, P{.addToSelection = true, .setAnchor = true}},
        {"ctrl removes a member, anchor stays", {.ctrl = true, .inSelection = true}, P{.removeFromSelection = true}},
        {"system path never opens", {.systemPath = true}, P{.clearSelection = true, .setAnchor = true, .expand = true}},
        {"system path with modifiers is a plain click", {.shift = true, .ctrl = true, .systemPath = true},
         P{.clearSelection = true, .setAnchor = true, .expand = true}},
    };
    for (const Case& c : cases) EXPECT_EQ(FolderTree::decideClick(c.in), c.out) << c.name;
    for (const char* path : {"/", "/usr", "/proc", "/media", "/mnt", "/etc"}) EXPECT_TRUE(FolderTree::isSystemPath(path)) << path;
    EXPECT_FALSE(FolderTree::isSystemPath("/home"));
}

TEST(FolderTreeDrops, FilterWhatIsHandedOn) {
    const auto isDir = [](const QString& p) { return !p.contains('.'); };
    struct Case {
        const char* name;
        QStringList dropped;
        QString destination;
        QStringList handedOn;
    };
    const QList<Case> cases = {
        {"onto itself", {"/a/b"}, "/a/b", {}},
        {"onto a descendant", {"/a"}, "/a/b/c", {}},
        {"a sibling with a longer name", {"/a/b"}, "/a/b2", {"/a/b"}},
        {"files before folders", {"/x/dir", "/x/1.jpg", "/x/2.jpg", "/x/3.jpg"}, "/y", {"/x/1.jpg", "/x/2.jpg", "/x/3.jpg", "/x/dir"}},
        {"photos of the folder itself are handed on", {"/y/1.jpg"}, "/y", {"/y/1.jpg"}},
    };
    for (const Case& c : cases) EXPECT_EQ(FolderTree::filterDrop(c.dropped, c.destination, isDir), c.handedOn) << c.name;
}

TEST(FolderTreeNames, OneComponentOnly) {
    for (const char* ok : {"새 폴더", "a.b", "..x", "x.."}) EXPECT_TRUE(FolderTree::isSingleComponentName(ok)) << ok;
    for (const QString& bad : {QString(), QString("."), QString(".."), QString("../x"), QString("a/b"),
                               QString("a") + QChar(0) + QString("b")})
        EXPECT_FALSE(FolderTree::isSingleComponentName(bad)) << bad.toStdString();
}
