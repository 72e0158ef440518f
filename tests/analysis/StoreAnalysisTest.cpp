// The store's analysis driver, smart select and face-group names, on a real PhotoStore.
#include "analysis/OnnxModel.h"
#include "analysis/StoreAnalysis.h"
#include "analysis/StoreRuns.h"
#include "app/QtPrinters.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Shoot {
    QTemporaryDir dir;
    QList<PhotoItem> photos;
    // `count` small JPEGs of distinct tones (no two alike); the first `twins` share one noisy picture.
    explicit Shoot(int count, int twins = 0) {
        for (int i = 0; i < count; ++i) {
            const QString path = dir.filePath(QStringLiteral("IMG_%1.jpg").arg(1000 + i));
            const int grey = (4 * i + 2) % 256;
            const Fixtures::JpegSpec spec = i < twins
                ? Fixtures::JpegSpec{.size = {96, 72}, .content = Fixtures::Content::noise, .seed = 999u, .meta = {}}
                : Fixtures::JpegSpec{.size = {96, 72}, .content = Fixtures::Content::solid, .color = QColor(grey, grey, grey), .meta = {}};
            EXPECT_TRUE(Fixtures::writeJpeg(path, spec));
            photos.append(PhotoItem{.jpgURL = path});
        }
    }
};

void fill(PhotoStore& store, const Shoot& shoot) {
    store.folderURL = shoot.dir.path();
    store.photos = shoot.photos;
}

bool waitForPasses(PhotoStore& store, int ms = 20000) {
    return QTest::qWaitFor([&] { return !store.isAnalyzing() && StoreAnalysis::Passes::of(store).running() == 0; }, ms);
}

class StoreAnalysisTest : public ::testing::Test {
protected:
    void TearDown() override { StoreAnalysis::setThermalProbeForTesting(nullptr); }
    PhotoStore store;
};

}  // namespace

TEST_F(StoreAnalysisTest, EmptyListStartsNothing) {
    StoreAnalysis::runQualityAnalysis(store);
    EXPECT_FALSE(store.isAnalyzing());
    EXPECT_EQ(StoreAnalysis::Passes::of(store).running(), 0);
}

TEST_F(StoreAnalysisTest, PassAppliesResultsByIdAndPublishesProgress) {
    Shoot shoot(45);
    fill(store, shoot);
    store.analyzeProgress = 0.5;  // a value from an earlier pass
    QList<double> progress;  // each new value
    double seen = 0.5;
    QObject::connect(&store, &PhotoStore::progressChanged, [&] {
        if (store.analyzeProgress() != seen) progress.append(seen = store.analyzeProgress());
    });
    StoreAnalysis::runQualityAnalysis(store);
    EXPECT_TRUE(store.isAnalyzing());
    EXPECT_EQ(store.analyzeProgress(), 0.0);
    StoreAnalysis::runQualityAnalysis(store);  // ignored while one runs
    // A photo deleted meanwhile gets nothing, and no other photo gets its result.
    const QUuid removed = store.photos->at(3).id;
    QList<PhotoItem> list = store.photos();
    list.removeAt(3);
    store.photos = list;
    ASSERT_TRUE(waitForPasses(store));
    EXPECT_EQ(progress, (QList<double>{0.0, 20.0 / 45, 40.0 / 45, 1.0}));
    EXPECT_EQ(store.analyzeProgress(), 1.0);
    EXPECT_EQ(store.photos->size(), 44);
    for (const PhotoItem& p : store.photos()) {
        ASSERT_TRUE(p.quality.has_value()) << qPrintable(p.jpgURL);
        EXPECT_TRUE(p.quality->isAnalyzed);
        EXPECT_NE(p.id, removed);
    }
    EXPECT_FALSE(store.analysisCancelRequested());
}

TEST_F(StoreAnalysisTest, StopKeepsFinishedPhotosAndStillGroupsDuplicates) {
    Shoot shoot(60, 2);
    fill(store, shoot);
    QualityAnalysis earlier;
    earlier.sharpnessScore = -1;
    store.updatePhoto(store.photos->last().id, [&](PhotoItem& p) { p.quality = earlier; });
    StoreAnalysis::runQualityAnalysis(store);
    StoreAnalysis::stop(store);
    ASSERT_TRUE(waitForPasses(store));
    EXPECT_FALSE(store.isAnalyzing());
    EXPECT_FALSE(store.analysisCancelRequested());
    int analysed = 0;
    for (const PhotoItem& p : store.photos())
        if (p.quality && p.quality->isAnalyzed) ++analysed;
    EXPECT_LT(analysed, 60);
    // Photos not reached keep what they had.
    EXPECT_EQ(store.photos->last().quality->sharpnessScore, -1);
    // The twins were still grouped.
    EXPECT_TRUE(store.photos->at(0).duplicateGroupID.has_value());
    EXPECT_EQ(store.photos->at(0).duplicateGroupID, store.photos->at(1).duplicateGroupID);
    EXPECT_NE(store.photos->at(0).isBestInGroup, store.photos->at(1).isBestInGroup);
}

TEST_F(StoreAnalysisTest, CriticalHeatStopsThePassLikeTheUser) {
    Shoot shoot(30);
    fill(store, shoot);
    StoreAnalysis::setThermalProbeForTesting([] { return true; });
    StoreAnalysis::runQualityAnalysis(store);
    ASSERT_TRUE(waitForPasses(store));
    for (const PhotoItem& p : store.photos()) EXPECT_FALSE(p.quality.has_value());
    EXPECT_FALSE(store.analysisCancelRequested());
    StoreAnalysis::setThermalProbeForTesting([] { return false; });
    StoreAnalysis::runQualityAnalysis(store);
    ASSERT_TRUE(waitForPasses(store));
    for (const PhotoItem& p : store.photos()) EXPECT_TRUE(p.quality.has_value());
}

TEST_F(StoreAnalysisTest, DuplicatePassReplacesTheMarksOfThePhotosItSaw) {
    Shoot shoot(4, 2);
    fill(store, shoot);
    // Stale marks from an earlier pass on a photo that is no longer anyone's twin.
    store.updatePhoto(store.photos->at(3).id, [](PhotoItem& p) {
        p.duplicateGroupID = 7;
        p.isBestInGroup = true;
    });
    const QUuid focus = store.photos->at(2).id;
    store.selectedPhotoID = focus;
    StoreAnalysis::findDuplicates(store);
    // Added after the pass began: not seen, keeps its marks.
    PhotoItem late{.jpgURL = shoot.dir.filePath("late.jpg")};
    late.duplicateGroupID = 3;
    store.photos.mutate([&](QList<PhotoItem>& l) { l.append(late); });
    ASSERT_TRUE(waitForPasses(store));
    EXPECT_EQ(store.photos->at(0).duplicateGroupID, 0);
    EXPECT_EQ(store.photos->at(1).duplicateGroupID, 0);
    EXPECT_FALSE(store.photos->at(3).duplicateGroupID.has_value());
    EXPECT_FALSE(store.photos->at(3).isBestInGroup);
    EXPECT_EQ(store.photos->last().duplicateGroupID, 3);
    EXPECT_EQ(store.selectedPhotoID(), focus);
}

TEST_F(StoreAnalysisTest, AestheticScoresArriveInOneWrite) {
    const QString models = AppPaths::dataDir() + "/models";
    QDir().mkpath(models);
    QProcess p;
    p.start("/usr/bin/python3", {QStringLiteral(KORVANEL_TEST_SOURCE_DIR "/make_tiny_models.py"), models, "NIMAAesthetic"});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0);
    ModelSlot::forgetAllForTesting();
    Shoot shoot(5);
    fill(store, shoot);
    QualityAnalysis analysed;
    analysed.isAnalyzed = true;
    for (int i = 0; i < 4; ++i) store.updatePhoto(store.photos->at(i).id, [&](PhotoItem& ph) { ph.quality = analysed; });
    QSignalSpy lists(&store, &PhotoStore::listChanged);
    StoreAnalysis::runNIMAScoring(store);
    ASSERT_TRUE(waitForPasses(store));
    EXPECT_EQ(lists.count(), 1);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(store.photos->at(i).quality->nimaScore, 7.0, 1e-3);
    EXPECT_FALSE(store.photos->at(4).quality.has_value());  // no analysis, no score
}

TEST_F(StoreAnalysisTest, SmartSelectPreviewAndApply) {
    Shoot shoot(5);
    fill(store, shoot);
    StoreRuns::previewSmartSelect(store);  // no detector installed: nothing
    EXPECT_EQ(store.smartSelectResult(), nullptr);
    StoreRuns::setSmartSelectDetector([](const QList<PhotoItem>& photos, const SmartSelectConfig&) {
        SmartSelectResult r;
        r.groups = {{0, 1, 2}};
        r.selectedIndices = {1, 2, 40};  // 40 is stale
        r.totalGroups = 1;
        r.totalPhotosInGroups = 3;
        EXPECT_EQ(photos.size(), 5);
        return r;
    });
    StoreRuns::previewSmartSelect(store);
    StoreRuns::setSmartSelectDetector(nullptr);
    ASSERT_NE(store.smartSelectResult(), nullptr);
    EXPECT_EQ(store.smartSelectResult()->totalGroups, 1);
    const int undoBefore = int(store.undoStack.size());
    StoreRuns::applySmartSelect(store);
    EXPECT_TRUE(store.photos->at(1).isSpacePicked);
    EXPECT_TRUE(store.photos->at(2).isSpacePicked);
    EXPECT_FALSE(store.photos->at(0).isSpacePicked);
    ASSERT_EQ(store.undoStack.size(), undoBefore + 1);
    EXPECT_EQ(store.undoStack.last().action, QStringLiteral("스마트 셀렉"));
    EXPECT_EQ(store.undoStack.last().photoIDs.size(), 2);
    EXPECT_FALSE(store.undoStack.last().oldSP.value(store.photos->at(1).id));
    EXPECT_EQ(store.toastMessage(), QStringLiteral("3장 베스트샷 셀렉 완료"));
    StoreRuns::applySmartSelect(store);  // again: nothing changes, so no step to undo
    EXPECT_EQ(store.undoStack.size(), undoBefore + 1);
}
