#include "fileops/BatchRename.h"

#include "fileops/BatchRotation.h"
#include "selection/SelectionFixture.h"
#include "support/Fixtures.h"
#include "support/RecordingFolderLoading.h"
#include "thumbnails/ThumbnailLoader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

namespace {

class BatchRenameTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx.services.folderLoading = &loading;
        fx.make().folderURL = fx.folderPath();
    }

    PhotoStore& store() { return *fx.store; }
    QString at(const QString& name) const { return fx.folderPath() + QLatin1Char('/') + name; }
    bool exists(const QString& name) const { return QFileInfo::exists(at(name)); }
    void file(const QString& name, const QByteArray& bytes = "x") { ASSERT_TRUE(Fixtures::writeText(at(name), bytes)); }

    // A JPEG with a RAW partner and a sidecar, listed in the store.
    PhotoItem pair(const QString& base) {
        PhotoItem p = fx.photo(base + QStringLiteral(".JPG"));
        p.rawURL = at(base + QStringLiteral(".CR2"));
        file(base + QStringLiteral(".JPG"));
        file(base + QStringLiteral(".CR2"));
        file(base + QStringLiteral(".xmp"), "<x:xmpmeta/>");
        return p;
    }
    PhotoItem jpg(const QString& base) {
        file(base + QStringLiteral(".JPG"));
        return fx.photo(base + QStringLiteral(".JPG"));
    }
    void list(const QList<PhotoItem>& photos) { store().photos = photos; }

    BatchRename::Outcome rename(const QList<PhotoItem>& photos, const QString& pattern, bool preserve = true,
                                const BatchRename::Hooks& hooks = {}) {
        BatchRename::Params params;
        params.pattern = pattern;
        params.preserveRatings = preserve;
        std::optional<BatchRename::Outcome> result;
        BatchRename::batchRename(store(), photos, params, hooks, [&](const BatchRename::Outcome& o) { result = o; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        return result.value_or(BatchRename::Outcome{});
    }
    bool undo() {
        std::optional<bool> result;
        BatchRename::undoBatchRename(store(), {}, [&](bool ok) { result = ok; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        return result.value_or(false);
    }
    QVariantMap member(const char* key) const {
        return fx.defaults->dictionary(QString::fromLatin1(key)).value_or(QVariantMap()).value(fx.folderPath()).toMap();
    }

    RecordingFolderLoading loading;
    SelectionFixture fx;
};

TEST(BatchRenameClean, MakesOneFileNameComponent) {
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("a/b:c..d"), QStringLiteral("a_b_c_d")},
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("x") + QChar(u'\0') + QStringLiteral("y"), QStringLiteral("xy")},
        {QStringLiteral("../../etc"), QStringLiteral("____etc")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BatchRename::cleanBaseName(c.in), c.out) << c.in.toStdString();
}

TEST_F(BatchRenameTest, PairAndSidecarMoveTogetherInListOrderAndUndoPutsThemBack) {
    const PhotoItem a = pair(QStringLiteral("IMG_0007"));
    const PhotoItem b = jpg(QStringLiteral("IMG_0003"));
    list({b, a});
    // The order given numbers the photos, not the names.
    const BatchRename::Outcome out = rename({a, b}, QStringLiteral("Trip_{seq}"));
    EXPECT_EQ(out.renamed, 2);
    EXPECT_TRUE(out.errors.isEmpty());
    for (const char* name : {"Trip_0001.JPG", "Trip_0001.CR2", "Trip_0001.xmp", "Trip_0002.JPG"})
        EXPECT_TRUE(exists(QString::fromLatin1(name))) << name;
    for (const char* name : {"IMG_0007.JPG", "IMG_0007.CR2", "IMG_0007.xmp", "IMG_0003.JPG"})
        EXPECT_FALSE(exists(QString::fromLatin1(name))) << name;
    EXPECT_EQ(store().lastRenameMap.size(), 4);
    EXPECT_EQ(loading.loads, QStringList{fx.folderPath()});
    // The list already names the new files before the reload replaces it.
    EXPECT_EQ(store().photos().at(1).jpgURL, at(QStringLiteral("Trip_0001.JPG")));

    EXPECT_TRUE(undo());
    for (const char* name : {"IMG_0007.JPG", "IMG_0007.CR2", "IMG_0007.xmp", "IMG_0003.JPG"})
        EXPECT_TRUE(exists(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(store().lastRenameMap.isEmpty());
    EXPECT_FALSE(undo());  // one level only
}

// Marks saved between the rename and its undo write a sidecar under the new name; the undo takes
// it back with its photo instead of leaving it under a name nothing carries.
TEST_F(BatchRenameTest, UndoTakesBackASidecarWrittenSinceTheRename) {
    const PhotoItem a = jpg(QStringLiteral("IMG_0004"));
    list({a});
    ASSERT_EQ(rename({a}, QStringLiteral("Wed_{seq}")).renamed, 1);
    file(QStringLiteral("Wed_0001.xmp"), "<x:xmpmeta/>");
    EXPECT_TRUE(undo());
    EXPECT_TRUE(exists(QStringLiteral("IMG_0004.JPG")));
    EXPECT_TRUE(exists(QStringLiteral("IMG_0004.xmp")));
    EXPECT_FALSE(exists(QStringLiteral("Wed_0001.xmp")));
}

TEST_F(BatchRenameTest, ATakenTargetOfAnyFileKeepsThePhotoWhole) {
    const PhotoItem a = pair(QStringLiteral("IMG_0001"));
    const PhotoItem b = jpg(QStringLiteral("IMG_0002"));
    file(QStringLiteral("New_0001.CR2"), "someone else's");  // only the RAW's new name is taken
    list({a, b});
    const BatchRename::Outcome out = rename({a, b}, QStringLiteral("New_{seq}"));
    EXPECT_EQ(out.renamed, 1);
    EXPECT_EQ(out.errors, QStringList{QStringLiteral("IMG_0001: New_0001.CR2 파일이 이미 있습니다")});
    for (const char* name : {"IMG_0001.JPG", "IMG_0001.CR2", "IMG_0001.xmp", "New_0002.JPG"})
        EXPECT_TRUE(exists(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(exists(QStringLiteral("New_0001.JPG")));
    QFile other(at(QStringLiteral("New_0001.CR2")));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), QByteArray("someone else's"));
}

// The plan shown before a run names the photos the run then leaves as they were, with the same
// reasons: a name already there (of the photo or its RAW), a name an earlier photo of the batch
// takes, and a name freed by an earlier photo (taken in order, as the run goes).
TEST_F(BatchRenameTest, ThePlanNamesTheClashesTheRunMeets) {
    const PhotoItem a = jpg(QStringLiteral("IMG_0001"));
    const PhotoItem b = pair(QStringLiteral("IMG_0002"));
    const PhotoItem c = jpg(QStringLiteral("IMG_0003"));
    const PhotoItem d = jpg(QStringLiteral("0004"));
    file(QStringLiteral("0001.JPG"));  // a's new name, taken
    file(QStringLiteral("0002.CR2"));  // only b's RAW's new name, taken
    list({a, b, c, d});
    BatchRename::Params params;
    // The fourth photo takes the name the third one leaves: "0004" → "0003", then "IMG_0003" → "0004".
    params.pattern = QStringLiteral("{seq}");
    const QList<PhotoItem> order{a, b, d, c};
    const QList<BatchRename::PlannedName> plan = BatchRename::planNames(order, params);
    ASSERT_EQ(plan.size(), 4);
    const QStringList expected{
        QStringLiteral("IMG_0001.JPG → 0001.JPG: 같은 이름의 파일이 이미 있습니다"),
        QStringLiteral("IMG_0002.JPG → 0002.JPG: 0002.CR2 파일이 이미 있습니다"),
        QStringLiteral("0004.JPG → 0003.JPG: "),
        QStringLiteral("IMG_0003.JPG → 0004.JPG: "),
    };
    for (int i = 0; i < plan.size(); ++i)
        EXPECT_EQ(plan[i].from + " → " + plan[i].to + ": " + plan[i].problem, expected[i]);
    // Two photos given one name: the second cannot take it.
    params.pattern = QStringLiteral("Same");
    const QList<BatchRename::PlannedName> same = BatchRename::planNames({c, d}, params);
    EXPECT_EQ(same.value(0).problem, QString());
    EXPECT_EQ(same.value(1).problem, QStringLiteral("앞의 사진이 같은 새 이름을 받습니다"));

    params.pattern = QStringLiteral("{seq}");
    const BatchRename::Outcome out = rename(order, params.pattern);
    EXPECT_EQ(out.renamed, 2);
    EXPECT_TRUE(exists(QStringLiteral("0003.JPG")) && exists(QStringLiteral("0004.JPG")));
    // The run names each photo it left by its old base name: its own new name taken is a clash.
    EXPECT_EQ(out.errors, (QStringList{QStringLiteral("IMG_0001: 이름 충돌"), QStringLiteral("IMG_0002: 0002.CR2 파일이 이미 있습니다")}));
}

// A new name beside another photo of that base name (in any case) would join the two into one
// pair, hide one of them or make them share the name their marks are kept under; a folder that
// cannot be written takes no name. A clip beside a photo of its name stays a photo of its own and
// may take it.
TEST_F(BatchRenameTest, ThePlanRefusesNamesThatJoinHideOrCannotBeWritten) {
    file(QStringLiteral("Pair.DNG"));
    file(QStringLiteral("Seen.JPG"));
    file(QStringLiteral("Seen.xmp"));  // the namesake's own sidecar: the pairing is what is said
    file(QStringLiteral("Other.jpeg"));
    file(QStringLiteral("clip.mov"));
    const struct {
        const char* name;
        const char* pattern;
        QString problem;
    } cases[] = {
        {"IMG_0001.JPG", "pair", QStringLiteral("Pair.DNG 파일과 이름이 같아져 두 사진이 한 장으로 묶입니다")},
        {"IMG_0002.CR2", "SEEN", QStringLiteral("Seen.JPG 파일과 이름이 같아져 두 사진이 한 장으로 묶입니다")},
        {"IMG_0003.png", "Seen", QStringLiteral("Seen.JPG 파일과 이름이 같아져 두 사진이 한 장으로 묶입니다")},
        {"IMG_0004.JPG", "Other", QStringLiteral("Other.jpeg 파일과 확장자만 다른 같은 이름이 됩니다")},
        {"IMG_0006.JPG", "clip", QString()},
    };
    for (const auto& c : cases) {
        file(QString::fromLatin1(c.name));
        BatchRename::Params params;
        params.pattern = QString::fromLatin1(c.pattern);
        const QList<BatchRename::PlannedName> plan = BatchRename::planNames({fx.photo(QString::fromLatin1(c.name))}, params);
        ASSERT_EQ(plan.size(), 1);
        EXPECT_EQ(plan.first().problem, c.problem) << c.name;
    }

    ASSERT_TRUE(QFile::setPermissions(fx.folderPath(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    BatchRename::Params params;
    params.pattern = QStringLiteral("New");
    const QString problem = BatchRename::planNames({fx.photo(QStringLiteral("IMG_0001.JPG"))}, params).value(0).problem;
    ASSERT_TRUE(QFile::setPermissions(fx.folderPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    if (::geteuid() != 0) EXPECT_EQ(problem, QStringLiteral("이 폴더에 쓸 수 없습니다 (읽기 전용)"));
}

TEST_F(BatchRenameTest, EmptyNamesAreSkippedAndAnEmptyBatchEndsTheEarlierUndo) {
    const PhotoItem a = jpg(QStringLiteral("IMG_0001"));
    list({a});
    ASSERT_EQ(rename({a}, QStringLiteral("First_{seq}")).renamed, 1);
    ASSERT_FALSE(store().lastRenameMap.isEmpty());

    PhotoItem moved = a;
    moved.jpgURL = at(QStringLiteral("First_0001.JPG"));
    // "{camera}" of a photo without a camera model cleans to nothing: never ".JPG".
    const BatchRename::Outcome out = rename({moved}, QStringLiteral("{camera}"));
    EXPECT_EQ(out.renamed, 0);
    EXPECT_EQ(out.errors, QStringList{QStringLiteral("First_0001: 새 이름이 비어 있습니다")});
    EXPECT_FALSE(exists(QStringLiteral(".JPG")));
    // The empty batch took the place of the first one: nothing is left to take back.
    EXPECT_TRUE(store().lastRenameMap.isEmpty());
    EXPECT_FALSE(undo());
    EXPECT_TRUE(exists(QStringLiteral("First_0001.JPG")));
}

TEST_F(BatchRenameTest, UnsafeCharactersOfThePatternStayInsideTheFolder) {
    const PhotoItem a = jpg(QStringLiteral("IMG_0001"));
    list({a});
    // The pattern's clean-up leaves "c..d" of "c.-.d"; the file name then loses the "..".
    const BatchRename::Outcome out = rename({a}, QStringLiteral("a/b:c.-.d"));
    EXPECT_EQ(out.renamed, 1);
    EXPECT_TRUE(exists(QStringLiteral("a_b_c_d.JPG")));
}

TEST_F(BatchRenameTest, MarksAndRotationOverridesFollowTheFilesAndComeBack) {
    const PhotoItem a = pair(QStringLiteral("IMG_0001"));
    PhotoItem listed = a;
    listed.rating = 4;
    listed.colorLabel = ColorLabel::red;
    listed.isSpacePicked = true;
    list({listed});
    UserDefaults& d = *fx.defaults;
    d.setDictionary(QStringLiteral("photoRatings"), {{QStringLiteral("IMG_0001"), 4}});
    d.setDictionary(QStringLiteral("folderRatings"), {{fx.folderPath(), QVariantMap{{QStringLiteral("IMG_0001"), 4}}}});
    d.setDictionary(QStringLiteral("folderColorLabels"),
                    {{fx.folderPath(), QVariantMap{{QStringLiteral("IMG_0001"), rawValue(ColorLabel::red)}}}});
    d.setDictionary(QStringLiteral("folderSpacePicks"), {{fx.folderPath(), QVariantMap{{QStringLiteral("IMG_0001"), true}}}});
    d.setDictionary(QString::fromLatin1(BatchRotation::overridesKey), {{*a.rawURL, 90}});
    d.setDictionary(QString::fromLatin1(BatchRotation::overrideFilesKey), {{*a.rawURL, ThumbnailLoader::turnedFileIdentity(*a.rawURL)}});
    const auto identityOf = [&](const QString& path) {
        return d.dictionary(QString::fromLatin1(BatchRotation::overrideFilesKey))->value(path).toString();
    };

    int saves = 0;
    BatchRename::Hooks hooks;
    hooks.saveMarksNow = [&](std::function<void()> then) {
        ++saves;
        EXPECT_TRUE(exists(QStringLiteral("IMG_0001.JPG")));  // before the first move
        then();
    };
    ASSERT_EQ(rename({listed}, QStringLiteral("Pick_{seq}"), true, hooks).renamed, 1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(d.dictionary(QStringLiteral("photoRatings"))->value(QStringLiteral("Pick_0001")).toInt(), 4);
    EXPECT_FALSE(d.dictionary(QStringLiteral("photoRatings"))->contains(QStringLiteral("IMG_0001")));
    EXPECT_EQ(member("folderRatings").value(QStringLiteral("Pick_0001")).toInt(), 4);
    EXPECT_EQ(member("folderColorLabels").value(QStringLiteral("Pick_0001")).toString(), rawValue(ColorLabel::red));
    EXPECT_TRUE(member("folderSpacePicks").value(QStringLiteral("Pick_0001")).toBool());
    EXPECT_FALSE(member("folderSpacePicks").contains(QStringLiteral("IMG_0001")));
    const auto overrides = BatchRotation::loadRotationOverrides(d);
    EXPECT_EQ(overrides.value(at(QStringLiteral("Pick_0001.CR2"))), 90);
    EXPECT_FALSE(overrides.contains(*a.rawURL));
    // The turned file is still the one turned under its new name.
    EXPECT_EQ(identityOf(at(QStringLiteral("Pick_0001.CR2"))), ThumbnailLoader::turnedFileIdentity(at(QStringLiteral("Pick_0001.CR2"))));
    EXPECT_TRUE(identityOf(*a.rawURL).isEmpty());

    ASSERT_TRUE(undo());
    EXPECT_EQ(member("folderRatings").value(QStringLiteral("IMG_0001")).toInt(), 4);
    EXPECT_EQ(member("folderColorLabels").value(QStringLiteral("IMG_0001")).toString(), rawValue(ColorLabel::red));
    EXPECT_TRUE(member("folderSpacePicks").value(QStringLiteral("IMG_0001")).toBool());
    EXPECT_FALSE(member("folderRatings").contains(QStringLiteral("Pick_0001")));
    EXPECT_EQ(BatchRotation::loadRotationOverrides(d).value(*a.rawURL), 90);
    EXPECT_EQ(identityOf(*a.rawURL), ThumbnailLoader::turnedFileIdentity(*a.rawURL));
}

// Without preserving, the stored marks go to neither name: the new name starts without them and
// the old one keeps none for the next file that takes it.
TEST_F(BatchRenameTest, WithoutPreservingTheStoredMarksStayUnderNeitherName) {
    PhotoItem a = jpg(QStringLiteral("IMG_0001"));
    a.rating = 3;
    list({a});
    fx.defaults->setDictionary(QStringLiteral("folderRatings"), {{fx.folderPath(), QVariantMap{{QStringLiteral("IMG_0001"), 3}}}});
    ASSERT_EQ(rename({a}, QStringLiteral("X_{seq}"), false).renamed, 1);
    EXPECT_FALSE(member("folderRatings").contains(QStringLiteral("IMG_0001")));
    EXPECT_FALSE(member("folderRatings").contains(QStringLiteral("X_0001")));
}

TEST_F(BatchRenameTest, UndoLeavesMarksOfFilesThatCouldNotComeBack) {
    PhotoItem a = jpg(QStringLiteral("IMG_0001"));
    a.rating = 5;
    PhotoItem b = jpg(QStringLiteral("IMG_0002"));
    b.rating = 2;
    list({a, b});
    ASSERT_EQ(rename({a, b}, QStringLiteral("S_{seq}")).renamed, 2);
    file(QStringLiteral("IMG_0002.JPG"), "a new file took the old name");
    EXPECT_FALSE(undo());
    EXPECT_TRUE(exists(QStringLiteral("IMG_0001.JPG")));
    EXPECT_TRUE(exists(QStringLiteral("S_0002.JPG")));
    EXPECT_EQ(member("folderRatings").value(QStringLiteral("IMG_0001")).toInt(), 5);
    EXPECT_EQ(member("folderRatings").value(QStringLiteral("S_0002")).toInt(), 2);
    EXPECT_FALSE(member("folderRatings").contains(QStringLiteral("IMG_0002")));
}

TEST_F(BatchRenameTest, AVideosMarkerSidecarFollowsIt) {
    file(QStringLiteral("clip.mov"));
    file(QStringLiteral("clip.mov.xmp"), "<markers/>");
    const PhotoItem v = fx.photo(QStringLiteral("clip.mov"));
    list({v});
    ASSERT_EQ(rename({v}, QStringLiteral("Scene_{seq}")).renamed, 1);
    EXPECT_TRUE(exists(QStringLiteral("Scene_0001.mov")));
    EXPECT_TRUE(exists(QStringLiteral("Scene_0001.mov.xmp")));
    EXPECT_FALSE(exists(QStringLiteral("clip.mov.xmp")));
}

TEST_F(BatchRenameTest, OneRunAtATime) {
    const PhotoItem a = jpg(QStringLiteral("IMG_0001"));
    list({a});
    std::function<void()> held;
    BatchRename::Hooks hooks;
    hooks.saveMarksNow = [&](std::function<void()> then) { held = then; };
    BatchRename::Params params;
    params.pattern = QStringLiteral("A_{seq}");
    std::optional<BatchRename::Outcome> first;
    BatchRename::batchRename(store(), {a}, params, hooks, [&](const BatchRename::Outcome& o) { first = o; });
    std::optional<BatchRename::Outcome> second;
    BatchRename::batchRename(store(), {a}, params, {}, [&](const BatchRename::Outcome& o) { second = o; });
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->refused);
    std::optional<bool> undone;
    BatchRename::undoBatchRename(store(), {}, [&](bool ok) { undone = ok; });
    EXPECT_EQ(undone, false);
    held();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.has_value(); }, 20000));
    EXPECT_EQ(first->renamed, 1);
    // Once it is over, the next run is taken.
    EXPECT_FALSE(rename(store().photos.get(), QStringLiteral("B_{seq}")).refused);
}

}  // namespace
