// The sidebar's state on a generated home: the debounced rebuild, lazy expansion, the row
// commands (new folder, rename, eject through a stand-in UDisks2) and favourite display names.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "folder-browser/FolderBrowserHelpers.h"
#include "folder-browser/FolderBrowserModel.h"
#include "folders/FolderHistory.h"
#include "folders/SandboxBookmarkService.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"
#include "support/FakeUDisks.h"
#include "support/RecordingFolderLoading.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class FolderBrowserModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
        SandboxBookmarkService::setDefaults(defaults.get());
        StoreServices services;
        services.defaults = defaults.get();
        services.folderLoading = &loading;
        services.performanceTier = [] { return 1; };
        store = std::make_unique<PhotoStore>(services);
        QDir().mkpath(home() + "/Documents/A");
        QDir().mkpath(home() + "/Pictures");
        env = FolderTree::RootEnvironment::forHome(home(), dir.filePath("none"));
        env.volumeRoots = [this] { return volumes; };
    }
    void TearDown() override {
        model.reset();
        store.reset();
        SandboxBookmarkService::setDefaults(nullptr);
    }

    QString home() const { return dir.path() + "/home"; }
    FolderBrowserModel& make(FolderBrowserModel::Hooks hooks = {}) {
        hooks.dispatch = [](std::function<void()> job) { job(); };  // listings inline
        model = std::make_unique<FolderBrowserModel>(*store, env, hooks);
        return *model;
    }
    // Runs the debounce and the rebuild.
    void settle() {
        clock.advanceForTesting(0.3);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    QString toast() const { return store->toastMessage(); }

    QTemporaryDir dir;
    ManualClock clock;
    ScopedClock scoped{clock};
    std::unique_ptr<UserDefaults> defaults;
    RecordingFolderLoading loading;
    std::unique_ptr<PhotoStore> store;
    FolderTree::RootEnvironment env;
    QStringList volumes;
    std::unique_ptr<FolderBrowserModel> model;
};

}  // namespace

TEST_F(FolderBrowserModelTest, TenRefreshRequestsWithinTheDelayGiveOneRebuild) {
    FolderBrowserModel& m = make();
    for (int i = 0; i < 10; ++i) {
        NotificationCenter::defaultCenter().post("FolderTreeNeedsRefresh");
        clock.advanceForTesting(0.02);
    }
    EXPECT_EQ(m.rebuildCount(), 0);
    settle();
    EXPECT_EQ(m.rebuildCount(), 1);
    QStringList names;
    for (const FolderItem& i : m.rootItems()) names << i.name;
    EXPECT_EQ(names, (QStringList{"Documents", "Pictures"}));
}

TEST_F(FolderBrowserModelTest, MountedCardsGoToTheCardCheckOnlyWithAutomaticBackup) {
    QStringList mounted;
    VolumeMonitor monitor({.bus = QDBusConnection(QStringLiteral("none")), .roots = [&] { return mounted; }, .pollIntervalMs = 10});
    QStringList checked;
    bool autoBackup = false;
    FolderBrowserModel::Hooks hooks;
    hooks.checkMemoryCard = [&](const QString& root) { checked << root; };
    hooks.autoBackupEnabled = [&] { return autoBackup; };
    hooks.dispatch = [](std::function<void()> job) { job(); };
    model = std::make_unique<FolderBrowserModel>(*store, env, hooks, &monitor);
    model->appear();
    settle();
    const int before = model->rebuildCount();

    const QString card = dir.path() + "/media/CARD";
    QDir().mkpath(card);
    volumes = {card};
    mounted = {card};
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.roots() == mounted; }, 2000));
    settle();
    EXPECT_TRUE(checked.isEmpty());
    EXPECT_EQ(model->rebuildCount(), before + 1);
    EXPECT_TRUE(model->isVolumeRoot(card));

    // With backup on, the delayed check after appearing hands over every volume.
    autoBackup = true;
    clock.advanceForTesting(2.0);
    EXPECT_EQ(checked, QStringList{card});

    // A second appearance adds no second observer: a new card is checked once.
    model->appear();
    checked.clear();
    const QString second = dir.path() + "/media/SECOND";
    QDir().mkpath(second);
    volumes = {card, second};
    mounted = {card, second};
    ASSERT_TRUE(QTest::qWaitFor([&] { return !checked.isEmpty() && monitor.roots() == mounted; }, 2000));
    settle();  // every observer of the mount has had its turn
    EXPECT_EQ(checked, QStringList{second});

    model->disappear();
    mounted = {};
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.roots().isEmpty(); }, 2000));
    settle();
    const int afterMounts = model->rebuildCount();
    clock.advanceForTesting(5);
    EXPECT_EQ(model->rebuildCount(), afterMounts);  // after disappearing, an unmount rebuilds nothing
}

TEST_F(FolderBrowserModelTest, ExpandingListsLazilyAndCollapsingForgets) {
    FolderBrowserModel& m = make();
    m.refreshRootItems();
    settle();
    const QString docs = home() + "/Documents";
    m.toggleExpand(docs);
    QCoreApplication::processEvents();
    ASSERT_TRUE(m.item(docs)->isExpanded);
    EXPECT_EQ(m.item(docs)->children->size(), 1);

    // A folder without visible subfolders loses its chevron and stays closed.
    m.toggleExpand(home() + "/Pictures");
    QCoreApplication::processEvents();
    EXPECT_FALSE(m.item(home() + "/Pictures")->hasSubfolders);
    EXPECT_FALSE(m.item(home() + "/Pictures")->isExpanded);

    // Collapsing drops the children; opening again shows folders made meanwhile.
    m.toggleExpand(docs);
    EXPECT_FALSE(m.item(docs)->children.has_value());
    QDir().mkpath(docs + "/B");
    m.toggleExpand(docs);
    QCoreApplication::processEvents();
    EXPECT_EQ(m.item(docs)->children->size(), 2);

    // A plain click opens the folder.
    m.click(docs + "/A", false, false);
    EXPECT_EQ(loading.loads, QStringList{docs + "/A"});
    EXPECT_EQ(store->startupMode(), StartupMode::viewer);
}

TEST_F(FolderBrowserModelTest, NewFolderCommands) {
    FolderBrowserModel& m = make();
    m.refreshRootItems();
    settle();
    const QString docs = home() + "/Documents";
    struct Case {
        const char* typed;
        QString toast;   // "" : silent
        QString created; // relative to docs; "" : nothing new on disk
    };
    QFile taken(docs + "/taken");
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    const QList<Case> cases = {
        {"   \t ", "", ""},
        {"  Selects ", "📁 'Selects' 폴더 생성 완료", "Selects"},
        {"Selects", "📁 'Selects' 폴더 생성 완료", "Selects"},  // an existing folder counts as made
        {"taken", "⚠️ 폴더 생성 실패: 같은 이름이 이미 있습니다", ""},
        {"../escape", "⚠️ 폴더 생성 실패: 폴더 이름에는 '/'를 쓸 수 없고 '.'이나 '..'일 수 없습니다", ""},
        {"a/b", "⚠️ 폴더 생성 실패: 폴더 이름에는 '/'를 쓸 수 없고 '.'이나 '..'일 수 없습니다", ""},
        {"..", "⚠️ 폴더 생성 실패: 폴더 이름에는 '/'를 쓸 수 없고 '.'이나 '..'일 수 없습니다", ""},
    };
    for (const Case& c : cases) {
        store->toastMessage = QString();
        m.createNewSubfolder(docs, QString::fromUtf8(c.typed));
        EXPECT_EQ(toast(), c.toast) << c.typed;
        if (!c.created.isEmpty()) {
            EXPECT_TRUE(QFileInfo(docs + "/" + c.created).isDir()) << c.typed;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(home() + "/escape"));
    EXPECT_FALSE(QFileInfo::exists(docs + "/a"));
    // The row opens with the new child listed.
    EXPECT_TRUE(m.item(docs)->isExpanded);
    EXPECT_TRUE(m.item(docs + "/Selects"));

    // Made inside the open folder: the list is loaded again.
    store->folderURL = docs;
    loading.loads.clear();
    m.createNewSubfolder(docs, "More");
    EXPECT_EQ(loading.loads, QStringList{docs});
}

TEST_F(FolderBrowserModelTest, RenameFollowsTheFolderAndNeverReplaces) {
    FolderBrowserModel& m = make();
    m.refreshRootItems();
    settle();
    const QString docs = home() + "/Documents";
    QDir().mkpath(docs + "/B");
    m.reloadChildren(docs);
    const QString a = docs + "/A";

    store->toastMessage = QString();
    m.commitRename(a, "  A ");
    m.commitRename(a, "   ");
    EXPECT_EQ(toast(), QString());  // same name, empty name: nothing

    m.commitRename(a, "B");
    EXPECT_EQ(toast(), "이름 변경 실패: 같은 이름이 이미 있습니다");
    EXPECT_TRUE(QFileInfo(a).isDir());

    m.commitRename(a, "../../outside");
    EXPECT_TRUE(toast().startsWith("이름 변경 실패: "));
    EXPECT_TRUE(QFileInfo(a).isDir());

    store->folderURL = a;
    m.commitRename(a, "Keepers");
    EXPECT_EQ(toast(), "'Keepers'으로 이름 변경 완료");
    EXPECT_TRUE(QFileInfo(docs + "/Keepers").isDir());
    const FolderItem* row = m.item(docs + "/Keepers");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->name, "Keepers");
    EXPECT_EQ(m.item(a), nullptr);
    EXPECT_EQ(loading.loads.last(), docs + "/Keepers");  // the open folder reopens at its new place
}

// A listing of the pane read before a folder was made or renamed in it and delivered after (its
// worker held back by a busy machine) never takes the change back: the row made or renamed stays,
// the old name does not come back.
TEST_F(FolderBrowserModelTest, AListingReadBeforeAChangeNeverTakesItBack) {
    FolderBrowserModel& m = make();
    m.refreshRootItems();
    settle();
    const QString docs = home() + "/Documents";
    m.toggleExpand(docs);
    QCoreApplication::processEvents();
    ASSERT_NE(m.item(docs + "/A"), nullptr);
    struct Case {
        const char* name;
        std::function<void()> change;
        QString shown;
        QString gone;
    };
    const Case cases[] = {
        {"a folder made", [&] { m.createNewSubfolder(docs, QStringLiteral("Selects")); }, docs + "/Selects", {}},
        {"a folder renamed", [&] { m.commitRename(docs + "/Selects", QStringLiteral("Keepers")); }, docs + "/Keepers",
         docs + "/Selects"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The debounce runs and the listing is read (inline here); its rows wait on the main queue.
        m.refreshRootItems();
        clock.advanceForTesting(0.3);
        c.change();
        ASSERT_NE(m.item(c.shown), nullptr);
        QCoreApplication::processEvents();  // the rows read before the change arrive
        EXPECT_NE(m.item(c.shown), nullptr);
        if (!c.gone.isEmpty()) EXPECT_EQ(m.item(c.gone), nullptr);
        settle();
        EXPECT_NE(m.item(c.shown), nullptr);
        if (!c.gone.isEmpty()) EXPECT_EQ(m.item(c.gone), nullptr);
    }
}

TEST_F(FolderBrowserModelTest, FavouriteDisplayNames) {
    FolderBrowserModel& m = make();
    const QString docs = home() + "/Documents";
    m.addFavorite(docs);
    EXPECT_EQ(m.favorites(), QStringList{docs});
    EXPECT_EQ(FolderLists::favoriteNickname(docs), "Documents");

    m.setNickname(docs, QString("  Work  "));
    EXPECT_EQ(toast(), "'Work'으로 표시 이름 변경");
    EXPECT_TRUE(m.favorites().isEmpty());  // empty for one turn of the main queue
    QCoreApplication::processEvents();
    EXPECT_EQ(m.favorites(), QStringList{docs});
    EXPECT_EQ(FolderLists::favoriteNickname(docs), "Work");

    m.setNickname(docs, QString(" \t"));
    EXPECT_EQ(FolderLists::favoriteNickname(docs), "Work");  // blank: ignored

    m.setNickname(docs, std::nullopt);
    EXPECT_EQ(toast(), "원래 이름으로 복원");
    EXPECT_EQ(FolderLists::favoriteNickname(docs), "Documents");
    EXPECT_FALSE(defaults->dictionary("favoriteNicknames").value_or(QVariantMap()).contains(docs));
    EXPECT_TRUE(QFileInfo(docs).isDir());  // the folder itself never changes
}

TEST_F(FolderBrowserModelTest, CapacityTextsAndTheirTenSecondCache) {
    struct Case {
        qint64 total, available;
        const char* text;
    };
    // In the unit of every other size of the window, the used part in the whole's unit: a card
    // sold as 64 GB holds 59.6 of the GB a folder's size is told in.
    const QList<Case> cases = {{2000000000000, 1500000000000, "0.45/1.82 TB"},
                               {999000000000, 899000000000, "93.1/930.4 GB"},
                               {64000000000, 64000000000, "0.0/59.6 GB"}};
    for (const Case& c : cases) EXPECT_EQ(FolderBrowserHelpers::capacityText(c.total, c.available), c.text);

    FolderBrowserHelpers::clearCapacityCacheForTesting();
    qint64 available = 1500000000000;
    int asked = 0;
    const auto query = [&](const QString&) {
        ++asked;
        return std::optional<std::pair<qint64, qint64>>({2000000000000, available});
    };
    EXPECT_EQ(FolderBrowserHelpers::getDiskCapacity("/media/me/X", query), "0.45/1.82 TB");
    available = 1000000000000;
    clock.advanceForTesting(9.9);
    EXPECT_EQ(FolderBrowserHelpers::getDiskCapacity("/media/me/X", query), "0.45/1.82 TB");  // cached
    clock.advanceForTesting(0.1);
    EXPECT_EQ(FolderBrowserHelpers::getDiskCapacity("/media/me/X", query), "0.91/1.82 TB");  // stale at 10 s
    EXPECT_EQ(asked, 2);
    clock.advanceForTesting(10);
    EXPECT_EQ(FolderBrowserHelpers::getDiskCapacity("/media/me/X", [](const QString&) {
                  return std::optional<std::pair<qint64, qint64>>();
              }),
              "");
}

TEST_F(FolderBrowserModelTest, FolderPictureIsTheFirstJpegOfTheFirstFifty) {
    QStringList entries;
    for (int i = 0; i < 50; ++i) entries << QString("IMG_%1.CR3").arg(i);
    entries << "IMG_0051.JPG";
    EXPECT_FALSE(FolderBrowserHelpers::firstJpegAmong(entries).has_value());  // the 51st entry
    EXPECT_EQ(FolderBrowserHelpers::firstJpegAmong({"a.heic", "a.png", "IMG_0001.JPG", "b.jpeg"}), "IMG_0001.JPG");
    EXPECT_EQ(FolderBrowserHelpers::firstJpegAmong({"a.cr3", "a.jpeg"}), "a.jpeg");

    const QString folder = home() + "/Pictures";
    QFile hidden(folder + "/._IMG_0001.jpg");
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    EXPECT_FALSE(FolderBrowserHelpers::firstJpeg(folder).has_value());
    EXPECT_TRUE(FolderBrowserHelpers::folderPicture(folder).isNull());
    EXPECT_FALSE(FolderBrowserHelpers::firstJpeg(folder + "/missing").has_value());
}

TEST_F(FolderBrowserModelTest, EjectThroughUDisksClosesTheOpenFolderFirstWhateverTheAnswer) {
    FakeUDisksBus::PrivateBus bus;
    REQUIRE_INSTALLED(bus.ok(), "dbus-daemon");
    const QString card = dir.path() + "/media/CARD";
    QDir().mkpath(card + "/DCIM");
    volumes = {card};
    bus.fake.mountPoint = card;
    int stops = 0;
    FolderBrowserModel::Hooks hooks;
    hooks.stopFolderWork = [&] { ++stops; };
    hooks.ejectVolume = [&bus](const QString& root, QObject* context, std::function<void(const VolumeEject::Result&)> done) {
        VolumeEject::ejectAsync(root, context, std::move(done), bus.client());
    };
    FolderBrowserModel& m = make(hooks);
    m.refreshRootItems();
    settle();
    ASSERT_TRUE(m.isVolumeRoot(card));
    EXPECT_FALSE(m.isVolumeRoot(home() + "/Documents"));

    const auto openCard = [&] {
        store->folderURL = card + "/DCIM";
        store->photos = QList<PhotoItem>{PhotoItem{.jpgURL = card + "/DCIM/A.JPG"}};
    };
    std::optional<QString> message;
    const auto eject = [&] {
        message.reset();
        const auto callsBefore = bus.fake.calls.size();
        m.eject(card, [&](const QString& text) { message = text; });
        // Closed before the volume is asked anything.
        EXPECT_FALSE(message.has_value());
        EXPECT_TRUE(store->photos->isEmpty());
        EXPECT_FALSE(store->folderURL().has_value());
        // The volume is asked half a second later.
        clock.advanceForTesting(0.4);
        QCoreApplication::processEvents();
        EXPECT_EQ(bus.fake.calls.size(), callsBefore);
        clock.advanceForTesting(0.1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return message.has_value(); }, 10000));
        return message.value_or(QString());
    };

    openCard();
    bus.fake.unmountError = "Error unmounting: target is busy";
    EXPECT_EQ(eject(), "'CARD' 추출 실패: Error unmounting: target is busy");
    EXPECT_EQ(stops, 1);
    EXPECT_TRUE(store->photos->isEmpty());  // stays closed when the eject failed
    EXPECT_FALSE(store->folderURL().has_value());

    openCard();
    bus.fake.unmountError.clear();
    EXPECT_EQ(eject(), "'CARD' 추출 완료");
    EXPECT_EQ(stops, 2);
    EXPECT_TRUE(bus.fake.calls.last().endsWith("PowerOff"));
}
