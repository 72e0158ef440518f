// The develop store: read order, the debounced flush into the folder sidecar and the user
// defaults, hostile sidecars, moves and the Trash, and write failures.
#include "adjustments/DevelopStore.h"

#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace {

using Json = nlohmann::ordered_json;

DevelopSettings exposed(double ev) {
    DevelopSettings s;
    s.exposure = ev;
    return s;
}

class DevelopStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + QStringLiteral("/shoot");
        QDir().mkpath(folder);
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.json"));
        store = std::make_unique<DevelopStore>(*defaults);
    }
    void TearDown() override {
        store.reset();
        defaults.reset();
    }

    QString photo(const QString& name) const { return folder + QLatin1Char('/') + name; }
    QString sidecar(const QString& in = {}) const {
        return (in.isEmpty() ? folder : in) + QStringLiteral("/.korvanel_develop.json");
    }
    std::optional<Json> readSidecar(const QString& in = {}) const {
        QFile f(sidecar(in));
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        const QByteArray bytes = f.readAll();
        return Json::parse(bytes.constBegin(), bytes.constEnd());
    }
    void writeSidecar(const QByteArray& text, const QString& in = {}) {
        QFile f(sidecar(in));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    bool hasDefault(const QString& path) const { return defaults->contains(QStringLiteral("develop:") + path); }
    // Moves time and lets the flush the timer queued finish.
    void advance(double seconds) {
        QCoreApplication::processEvents();
        clock.advanceForTesting(seconds);
        store->waitForIdle();
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    QString folder;
    ManualClock clock;
    ScopedClock scoped{clock};
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DevelopStore> store;
};

}  // namespace

TEST_F(DevelopStoreTest, NeverAdjustedPhotoLeavesNoTrace) {
    EXPECT_TRUE(store->get(photo("a.jpg")).isDefault());
    advance(1);
    EXPECT_FALSE(hasDefault(photo("a.jpg")));
    EXPECT_FALSE(QFileInfo::exists(sidecar()));
}

TEST_F(DevelopStoreTest, DebouncedFlushWritesSidecarAndDefaultsThenDefaultRecordRemovesThem) {
    QSignalSpy changed(store.get(), &DevelopStore::changed);
    // Ten changes 0.1 s apart: one notice per 0.033 s window, one flush 0.45 s after the last.
    for (int i = 1; i <= 10; ++i) {
        store->set(exposed(0.1 * i), photo("a.jpg"));
        EXPECT_DOUBLE_EQ(store->get(photo("a.jpg")).exposure, 0.1 * i);
        advance(i < 10 ? 0.1 : 0.44);
    }
    EXPECT_EQ(changed.count(), 10);
    EXPECT_FALSE(QFileInfo::exists(sidecar()));
    advance(0.02);
    const auto written = readSidecar();
    ASSERT_TRUE(written);
    EXPECT_EQ((*written)["version"], 1);
    EXPECT_DOUBLE_EQ((*written)["photos"]["a.jpg"]["exposure"].get<double>(), 1.0);
    ASSERT_TRUE(hasDefault(photo("a.jpg")));
    EXPECT_DOUBLE_EQ(DevelopSettings::fromJSON(*defaults->data(QStringLiteral("develop:") + photo("a.jpg")))->exposure, 1.0);

    store->set(exposed(0.5), photo("b.jpg"));
    advance(0.5);
    store->set(DevelopSettings(), photo("a.jpg"));
    EXPECT_TRUE(store->get(photo("a.jpg")).isDefault());
    EXPECT_FALSE(hasDefault(photo("a.jpg")));
    advance(0.5);
    EXPECT_FALSE(readSidecar()->at("photos").contains("a.jpg"));
    EXPECT_TRUE(readSidecar()->at("photos").contains("b.jpg"));
    store->set(DevelopSettings(), photo("b.jpg"));
    advance(0.5);
    EXPECT_FALSE(QFileInfo::exists(sidecar()));
}

TEST_F(DevelopStoreTest, ReadsMemoryThenSidecarThenDefaults) {
    // A member with no user default (a folder copied from another machine).
    writeSidecar(R"({"version":3,"photos":{"a.jpg":)" + exposed(1.5).toJSON() + "}}");
    // A stale local copy loses to the folder's file.
    defaults->setData(QStringLiteral("develop:") + photo("a.jpg"), exposed(-1).toJSON());
    defaults->setData(QStringLiteral("develop:") + photo("b.jpg"), exposed(-2).toJSON());
    EXPECT_DOUBLE_EQ(store->get(photo("a.jpg")).exposure, 1.5);
    EXPECT_DOUBLE_EQ(DevelopSettings::fromJSON(*defaults->data(QStringLiteral("develop:") + photo("a.jpg")))->exposure, 1.5);
    EXPECT_DOUBLE_EQ(store->get(photo("b.jpg")).exposure, -2);
    // The key is the clean absolute path.
    EXPECT_DOUBLE_EQ(store->get(folder + QStringLiteral("/sub/../a.jpg")).exposure, 1.5);

    store->set(exposed(2), photo("a.jpg"));
    store->invalidateMemoryForTesting(photo("a.jpg"));
    EXPECT_FALSE(hasDefault(photo("a.jpg")));
    EXPECT_DOUBLE_EQ(store->get(photo("a.jpg")).exposure, 1.5);
}

TEST_F(DevelopStoreTest, HostileSidecarKeepsGoodMembersAndWritesOnlyItsOwnFile) {
    Json hostile = Json::parse(R"({"version":1,"owner":"other app","photos":{}})");
    Json good = Json::parse(exposed(0.8).toJSON().toStdString());
    good["futureKey"] = "kept";
    hostile["photos"]["good.jpg"] = good;
    Json nanCrop = Json::parse(exposed(1).toJSON().toStdString());
    nanCrop["cropRect"] = Json::parse(R"([["NaN",0],[1,1]])");
    hostile["photos"]["nan.jpg"] = nanCrop;
    hostile["photos"]["../x"] = Json::parse(exposed(3).toJSON().toStdString());
    Json manyPoints = Json::parse(exposed(1).toJSON().toStdString());
    for (int i = 0; i < 100000; ++i) manyPoints["curvePoints"].push_back(Json::array({i / 1e5, i / 1e5}));
    hostile["photos"]["many.jpg"] = manyPoints;
    hostile["photos"]["bad.jpg"] = Json::parse(R"({"version":1})");
    Json wide = Json::parse(exposed(0).toJSON().toStdString());
    wide["cropRect"] = Json::parse("[[0.97,0.2],[0.01,2]]");
    hostile["photos"]["wide.jpg"] = wide;
    writeSidecar(QByteArray::fromStdString(hostile.dump()));
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    EXPECT_DOUBLE_EQ(store->get(photo("good.jpg")).exposure, 0.8);
    for (const char* skipped : {"nan.jpg", "bad.jpg", "x"})
        EXPECT_TRUE(store->get(photo(QString::fromLatin1(skipped))).isDefault()) << skipped;
    // A curve of any length is the photo's record (the file's size cap bounds it).
    EXPECT_DOUBLE_EQ(store->get(photo("many.jpg")).exposure, 1);
    EXPECT_EQ(store->get(photo("many.jpg")).curvePoints.size(), 100000u);
    const auto crop = store->get(photo("wide.jpg")).cropRect;
    ASSERT_TRUE(crop);
    EXPECT_EQ(*crop, QRectF(0.95, 0.2, 0.05, 0.8));

    store->set(exposed(-0.5), photo("new.jpg"));
    store->set(exposed(0.9), photo("good.jpg"));
    advance(0.5);
    const Json after = *readSidecar();
    EXPECT_EQ(after["owner"], "other app");
    EXPECT_EQ(after["photos"]["good.jpg"]["futureKey"], "kept");
    EXPECT_DOUBLE_EQ(after["photos"]["good.jpg"]["exposure"].get<double>(), 0.9);
    EXPECT_DOUBLE_EQ(after["photos"]["new.jpg"]["exposure"].get<double>(), -0.5);
    for (const char* carried : {"nan.jpg", "../x", "many.jpg", "bad.jpg"}) EXPECT_TRUE(after["photos"].contains(carried)) << carried;
    // Read (its crop clamped for the screen) but not changed: as its program wrote it.
    EXPECT_EQ(after["photos"]["wide.jpg"], wide);
    QStringList now = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    now.removeAll(QStringLiteral("defaults.json"));
    EXPECT_EQ(now, before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral(".korvanel_develop.json")});
}

TEST_F(DevelopStoreTest, UnparsableSidecarIsKeptAsideBeforeTheRewrite) {
    writeSidecar("{\"version\":1,\"photos\":{\"a.jpg\": nope");
    EXPECT_TRUE(store->get(photo("a.jpg")).isDefault());
    store->set(exposed(1), photo("b.jpg"));
    advance(0.5);
    const QStringList aside = QDir(folder).entryList({QStringLiteral(".korvanel_develop.json.bad-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(folder + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().endsWith("nope"));
    EXPECT_TRUE(readSidecar()->at("photos").contains("b.jpg"));

    // A number JSON cannot hold makes the file unreadable as a whole; it is kept too.
    writeSidecar(R"({"version":1,"photos":{"c.jpg":{"exposure":1e999}}})");
    store->set(exposed(2), photo("b.jpg"));
    advance(0.5);
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral(".korvanel_develop.json.bad-*")}, QDir::Files | QDir::Hidden).size(), 2);
}

// A named pipe where the sidecar belongs used to block the reading thread in open() for good; a
// member nested 100,000 deep overflowed the stack when the file was rewritten. Both read as
// unreadable now: the photo has no adjustments from it, and the next save keeps the thing aside.
TEST_F(DevelopStoreTest, APipeOrADeeplyNestedSidecarIsKeptAsideNotRead) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(sidecar()).constData(), 0600), 0);
    EXPECT_TRUE(store->get(photo("a.jpg")).isDefault());
    store->set(exposed(1), photo("b.jpg"));
    advance(0.5);
    const QStringList aside = QDir(folder).entryList({QStringLiteral(".korvanel_develop.json.bad-*")}, QDir::System | QDir::Hidden);
    ASSERT_EQ(aside.size(), 1);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder + QLatin1Char('/') + aside.first()).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(readSidecar()->at("photos").contains("b.jpg"));

    const QString other = dir.path() + QStringLiteral("/other");
    QDir().mkpath(other);
    writeSidecar("{\"version\":1,\"photos\":{\"deep.jpg\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}}",
                 other);
    EXPECT_TRUE(store->get(other + QStringLiteral("/deep.jpg")).isDefault());
    store->set(exposed(2), other + QStringLiteral("/c.jpg"));
    advance(0.5);
    EXPECT_EQ(QDir(other).entryList({QStringLiteral(".korvanel_develop.json.bad-*")}, QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_TRUE(readSidecar(other)->at("photos").contains("c.jpg"));
}

TEST_F(DevelopStoreTest, PasteCopiesTheChosenGroups) {
    EXPECT_EQ(store->pasteFromClipboard({photo("a.jpg")}, {DevelopSettings::ComponentMask::crop}), 0);
    DevelopSettings source;
    source.temperature = 30;
    source.exposure = 1;
    source.cropRect = QRectF(0.1, 0.1, 0.5, 0.5);
    source.cropRotation = 4;
    source.cropAspectLabel = QStringLiteral("1:1");
    store->copyToClipboard(source);
    EXPECT_EQ(store->pasteFromClipboard({}, {DevelopSettings::ComponentMask::crop}), 0);

    DevelopSettings own;
    own.tint = -20;
    own.horizonAutoApplied = true;
    store->set(own, photo("a.jpg"));
    EXPECT_EQ(store->pasteFromClipboard({photo("a.jpg"), photo("b.jpg")}, {DevelopSettings::ComponentMask::crop}), 2);
    const DevelopSettings a = store->get(photo("a.jpg"));
    EXPECT_EQ(a.tint, -20);
    EXPECT_EQ(a.temperature, 0);
    EXPECT_EQ(a.exposure, 0);
    EXPECT_TRUE(a.horizonAutoApplied);
    EXPECT_EQ(a.cropRect, source.cropRect);
    EXPECT_EQ(a.cropRotation, 4);
    EXPECT_EQ(a.cropAspectLabel, source.cropAspectLabel);
    EXPECT_EQ(store->get(photo("b.jpg")).cropRotation, 4);
}

TEST_F(DevelopStoreTest, TwoFoldersInOneBurstAreWrittenByOneFlush) {
    const QString other = dir.path() + QStringLiteral("/other");
    QDir().mkpath(other);
    store->set(exposed(1), photo("a.jpg"));
    store->set(exposed(2), other + QStringLiteral("/b.jpg"));
    advance(0.46);
    EXPECT_TRUE(readSidecar());
    EXPECT_TRUE(readSidecar(other));
}

TEST_F(DevelopStoreTest, MovesCarryTheRecordAndTheTrashKeepsItOutOfSidecars) {
    const QString moved = dir.path() + QStringLiteral("/moved");
    const QString trash = dir.path() + QStringLiteral("/Trash/files");
    QDir().mkpath(moved);
    QDir().mkpath(trash);
    store->set(exposed(1), photo("a.jpg"));
    store->set(exposed(2), photo("b.jpg"));
    advance(0.5);

    store->carry(photo("a.jpg"), moved + QStringLiteral("/a.jpg"));
    store->carry(photo("b.jpg"), trash + QStringLiteral("/b.jpg"));
    advance(0.5);
    EXPECT_DOUBLE_EQ(store->get(moved + QStringLiteral("/a.jpg")).exposure, 1);
    EXPECT_TRUE(readSidecar(moved)->at("photos").contains("a.jpg"));
    EXPECT_FALSE(QFileInfo::exists(sidecar()));  // both members left the folder
    EXPECT_FALSE(QFileInfo::exists(sidecar(trash)));
    EXPECT_TRUE(hasDefault(trash + QStringLiteral("/b.jpg")));
    EXPECT_FALSE(hasDefault(photo("b.jpg")));

    // The Trash undo brings it back.
    store->carry(trash + QStringLiteral("/b.jpg"), photo("b.jpg"));
    advance(0.5);
    EXPECT_DOUBLE_EQ(store->get(photo("b.jpg")).exposure, 2);
    EXPECT_TRUE(readSidecar()->at("photos").contains("b.jpg"));
    EXPECT_FALSE(hasDefault(trash + QStringLiteral("/b.jpg")));
}

// Nothing stays under a name a photo left: a photo without a record moved onto a name that kept
// one (of a file deleted by another program) has none; a copy starts with the original's record and
// a copy taken back leaves none; a folder moved whole takes its photos' records to the new paths.
TEST_F(DevelopStoreTest, CopiesAndFolderMovesCarryRecordsAndNoNameKeepsAnotherPhotosRecord) {
    store->set(exposed(1), photo("gone.jpg"));
    store->set(exposed(2), photo("a.jpg"));
    advance(0.5);
    store->carry(photo("plain.jpg"), photo("gone.jpg"));
    store->copy(photo("a.jpg"), photo("a copy.jpg"));
    advance(0.5);
    EXPECT_TRUE(store->get(photo("gone.jpg")).isDefault());
    EXPECT_DOUBLE_EQ(store->get(photo("a copy.jpg")).exposure, 2);
    EXPECT_DOUBLE_EQ(store->get(photo("a.jpg")).exposure, 2);
    EXPECT_FALSE(readSidecar()->at("photos").contains("gone.jpg"));
    store->forget(photo("a copy.jpg"));
    advance(0.5);
    EXPECT_TRUE(store->get(photo("a copy.jpg")).isDefault());
    EXPECT_FALSE(readSidecar()->at("photos").contains("a copy.jpg"));

    // The folder is renamed (its sidecar goes inside it); what was kept by path follows.
    const QString renamed = dir.path() + QStringLiteral("/shoot 2024");
    ASSERT_TRUE(QDir().rename(folder, renamed));
    store->carry(folder, renamed);
    advance(0.5);
    EXPECT_DOUBLE_EQ(store->get(renamed + QStringLiteral("/a.jpg")).exposure, 2);
    EXPECT_FALSE(hasDefault(photo("a.jpg")));
    // A new folder of the old name, with a photo of the same name, starts clean.
    QDir().mkpath(folder);
    EXPECT_TRUE(store->get(photo("a.jpg")).isDefault());
    EXPECT_FALSE(QFileInfo::exists(sidecar()));
}

TEST_F(DevelopStoreTest, FailedWriteStaysDirtyAndIsRetried) {
    // A folder that is not there (yet): the write fails and is tried again later.
    const QString later = dir.path() + QStringLiteral("/later");
    store->set(exposed(1), later + QStringLiteral("/a.jpg"));
    advance(0.5);
    EXPECT_FALSE(QFileInfo::exists(sidecar(later)));
    QDir().mkpath(later);
    advance(2.1);
    EXPECT_TRUE(readSidecar(later));
}

TEST_F(DevelopStoreTest, FlushNowWritesWhatIsPending) {
    store->set(exposed(1), photo("a.jpg"));
    store->flushNow();
    EXPECT_TRUE(readSidecar());
}

TEST_F(DevelopStoreTest, BadgeAnswersFromMemoryAndLearnsTheFolderInTheBackground) {
    writeSidecar(R"({"version":1,"photos":{"a.jpg":)" + exposed(1).toJSON() + "}}");
    QSignalSpy changed(store.get(), &DevelopStore::changed);
    EXPECT_FALSE(store->hasAdjustments(photo("a.jpg")));
    store->waitForIdle();
    advance(0.05);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(store->hasAdjustments(photo("a.jpg")));
    EXPECT_FALSE(store->hasAdjustments(photo("b.jpg")));
    store->set(exposed(1), photo("b.jpg"));
    EXPECT_TRUE(store->hasAdjustments(photo("b.jpg")));
}
