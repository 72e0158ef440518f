// The model-backed services with tiny ONNX models written by make_tiny_models.py (Debian's
// python3-onnx): every loader, the output contracts and the fallbacks when a model is absent.
#include "analysis/AIEnhanceService.h"
#include "analysis/NIMAService.h"
#include "analysis/OnnxModel.h"
#include "platform/AppPaths.h"
#include "platform/WorkQueue.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

namespace {

QString modelsDir() { return AppPaths::dataDir() + QStringLiteral("/models"); }

// Writes models into the user models folder: "NAME" or "NAME=SOURCE" (see the script).
void writeModels(const QStringList& specs) {
    QDir().mkpath(modelsDir());
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(KORVANEL_TEST_SOURCE_DIR "/make_tiny_models.py"), modelsDir()} + specs);
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

QImage gradient(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 90));
    return img;
}

// Every test starts without models, loaded or on disk.
class ModelServices : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(modelsDir()).removeRecursively();
        ModelSlot::forgetAllForTesting();
    }
};

}  // namespace

TEST_F(ModelServices, NoModelsMeansNothingIsScoredAndTheFiltersRun) {
    EXPECT_FALSE(NIMAService::isAvailable());
    EXPECT_FALSE(AIEnhanceService::isAIModelAvailable());
    EXPECT_FALSE(AIEnhanceService::isDenoiserAvailable());
    int progressCalls = 0;
    EXPECT_TRUE(NIMAService::scoreBatch({PhotoItem{.jpgURL = "/x.jpg"}}, [] { return false; },
                                        [&](int, int) { ++progressCalls; })
                    .isEmpty());
    EXPECT_EQ(progressCalls, 0);
    EXPECT_FALSE(NIMAService::score(gradient(64, 64)).has_value());
    const QImage in = gradient(120, 80);
    EXPECT_EQ(AIEnhanceService::enhance(in), AIEnhanceService::enhanceWithFilters(in));
    EXPECT_EQ(AIEnhanceService::denoise(in, 0.3f), AIEnhanceService::denoiseWithFilters(in, 0.3f));
}

TEST_F(ModelServices, AestheticAndTechnicalMeansCombine) {
    writeModels({"NIMAAesthetic", "NIMATechnical"});
    ASSERT_TRUE(NIMAService::isAvailable());
    const auto a = NIMAService::score(gradient(300, 200));
    ASSERT_TRUE(a.has_value());
    EXPECT_NEAR(*a, 7.0, 1e-3);
    EXPECT_NEAR(*NIMAService::technicalScore(gradient(50, 50)), 5.0, 1e-3);

    QTemporaryDir dir;
    QList<PhotoItem> photos;
    for (int i = 0; i < 3; ++i) {
        const QString path = dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        ASSERT_TRUE(Fixtures::writeJpeg(path, {.size = {320, 240}}));
        photos.append(PhotoItem{.jpgURL = path});
    }
    photos.insert(1, PhotoItem{.jpgURL = dir.path(), .isFolder = true});
    photos.append(PhotoItem{.jpgURL = dir.filePath("missing.jpg")});
    // The counts the main thread sees climb to every photo visited: the folder row is none of
    // them, the missing file is one.
    QList<QPair<int, int>> progress;  // main thread
    const auto scores = NIMAService::scoreBatch(photos, [] { return false; }, MainQueue::progressOnMain([&](int done, int total) {
        progress.append({done, total});
    }));
    EXPECT_EQ(scores.size(), 3);
    for (const PhotoItem& p : photos)
        if (!p.isFolder && QFileInfo::exists(p.jpgURL)) EXPECT_NEAR(scores.value(p.id), 0.6 * 7 + 0.4 * 5, 1e-3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !progress.isEmpty() && progress.last() == qMakePair(4, 4); }, 5000));
    for (int i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);
}

TEST_F(ModelServices, AestheticAloneAndShortOutputs) {
    writeModels({"NIMAAesthetic=NIMAShort"});
    // Fewer than ten values: only those are summed (0.5 x 1 + 0.25 x 2 + 0.25 x 3).
    EXPECT_NEAR(*NIMAService::score(gradient(30, 30)), 1.75, 1e-6);
    EXPECT_FALSE(NIMAService::technicalScore(gradient(30, 30)).has_value());
    EXPECT_DOUBLE_EQ(NIMAService::meanScore({0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}), 7.0);
}

TEST_F(ModelServices, LearnedEnhanceAndDenoiseKeepTheInputSize) {
    writeModels({"PhotoEnhancer", "Denoiser"});
    ASSERT_TRUE(AIEnhanceService::isAIModelAvailable());
    const QImage in = gradient(600, 400);
    const QImage enhanced = AIEnhanceService::enhance(in);
    ASSERT_EQ(enhanced.size(), in.size());
    // The tiny enhancer inverts: a dark corner comes back light.
    EXPECT_GT(qRed(enhanced.pixel(2, 2)), 200);
    // The tiny denoiser answers the strength plus a sixteenth of the picture.
    const QImage denoised = AIEnhanceService::denoise(in, 0.5f);
    ASSERT_EQ(denoised.size(), in.size());
    EXPECT_NEAR(qRed(denoised.pixel(590, 390)), 128 + 15, 4);
    EXPECT_NEAR(qRed(denoised.pixel(2, 2)), 128, 4);
}

TEST_F(ModelServices, BrokenModelFilesAreTriedAndFallBack) {
    QDir().mkpath(modelsDir());
    for (const char* name : {"NIMAAesthetic", "PhotoEnhancer"}) {
        QFile f(modelsDir() + "/" + name + ".onnx");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a model");
    }
    EXPECT_TRUE(NIMAService::isAvailable());
    EXPECT_FALSE(NIMAService::score(gradient(40, 40)).has_value());
    const QImage in = gradient(90, 60);
    EXPECT_EQ(AIEnhanceService::enhance(in), AIEnhanceService::enhanceWithFilters(in));
    // A failed load is not remembered: a good file put in place afterwards is used.
    writeModels({"NIMAAesthetic"});
    ASSERT_TRUE(NIMAService::score(gradient(40, 40)).has_value());
    EXPECT_NEAR(*NIMAService::score(gradient(40, 40)), 7.0, 1e-3);
}
