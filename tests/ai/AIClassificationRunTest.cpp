// The store's AI classification run on the running application's parts (real folder loading,
// real files) against a fake service on 127.0.0.1: what is sent, what moves where, what the
// report says, and that a category from the service never leads outside the open folder.
// Fixtures name only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "FakeVisionServer.h"
#include "ai/AIClassificationRun.h"
#include "app/QtPrinters.h"
#include "ai/AIKeys.h"
#include "ai/APIUsageTracker.h"
#include "app/AppComposition.h"
#include "app/ComposedApp.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <atomic>

namespace {

// The width of the picture a Claude request carries.
int sentWidth(const FakeRequest& req) {
    const QJsonObject body = QJsonDocument::fromJson(req.body).object();
    const QJsonObject image = body["messages"].toArray()[0].toObject()["content"].toArray()[0].toObject();
    const QByteArray data = QByteArray::fromBase64(image["source"].toObject()["data"].toString().toLatin1());
    return QImage::fromData(data, "JPEG").width();
}

class AIRun : public ::testing::Test {
protected:
    void SetUp() override {
        Keychain::shared().setBackendForTesting(Keychain::makeInMemoryBackendForTesting());
        AIKeys::forgetCachedKeysForTesting();
        defaults().removeObject("aiClassifyEngine");
        // No spend counted yet.
        for (const char* key : {"aiUsageInput", "aiUsageOutput", "aiUsageRequests", "aiUsageCostUSD"})
            defaults().removeObject(QString::fromLatin1(key));
    }
    void TearDown() override { AIKeys::forgetCachedKeysForTesting(); }
    static UserDefaults& defaults() { return UserDefaults::standard(); }
    static bool finished(PhotoStore& store) {
        return QTest::qWaitFor([&] { return !store.isAIClassifying(); }, 20000);
    }
    QUuid idOf(PhotoStore& store, const QString& name) {
        for (const PhotoItem& p : store.photos())
            if (QFileInfo(p.jpgURL).fileName() == name) return p.id;
        return {};
    }
};

}  // namespace

TEST(AICategory, NamesFromTheServiceStayOneFolderInsideTheOpenFolder) {
    QTemporaryDir root;
    const QString open = root.filePath("shoot");
    QDir().mkpath(open);
    struct Case {
        QString category;
        std::optional<QString> folder;
    } cases[] = {
        {"인물", "인물"},
        {"../../x", "x"},
        {"/abs", "abs"},
        {"a/b", "ab"},
        {"a\\b", "ab"},
        {QStringLiteral("풍\u0000경\t사진\n"), "풍경사진"},
        {"  .hidden. ", "hidden"},
        {"..", std::nullopt},
        {".", std::nullopt},
        {" / ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category.toStdString());
        EXPECT_EQ(AIClassificationRun::safeCategoryName(c.category), c.folder);
        const auto made = AIClassificationRun::ensureCategoryFolder(open, c.category);
        ASSERT_EQ(made.has_value(), c.folder.has_value());
        if (!made) continue;
        EXPECT_EQ(QFileInfo(*made).dir().absolutePath(), QFileInfo(open).absoluteFilePath());
        EXPECT_TRUE(QFileInfo(*made).isDir());
    }
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"shoot"});
    // A link or a file holding the name is never used, whatever it points at.
    ASSERT_TRUE(QFile::link(root.path(), QDir(open).filePath("링크")));
    ASSERT_TRUE(Fixtures::writeText(QDir(open).filePath("파일"), "x"));
    EXPECT_FALSE(AIClassificationRun::ensureCategoryFolder(open, "링크"));
    EXPECT_FALSE(AIClassificationRun::ensureCategoryFolder(open, "파일"));
}

TEST(AICategory, MovesTakeRawAndSidecarsAndNeverReplace) {
    QTemporaryDir dir;
    const QString target = dir.filePath("인물");
    QDir().mkpath(target);
    const QString jpg = dir.filePath("A.jpg"), raw = dir.filePath("A.dng");
    ASSERT_TRUE(Fixtures::writeJpeg(jpg));
    ASSERT_TRUE(Fixtures::writeRaw(raw));
    ASSERT_TRUE(Fixtures::writeSidecar(dir.filePath("A.xmp"), {.rating = 4}));
    const PhotoItem pair{.jpgURL = jpg, .rawURL = raw};
    const QList<FileMove> moves = AIClassificationRun::movePhotoFiles(pair, target);
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(moves[0].destURL, QDir(target).filePath("A.jpg"));
    EXPECT_EQ(moves[1].destURL, QDir(target).filePath("A.dng"));
    EXPECT_TRUE(QFile::exists(QDir(target).filePath("A.xmp")));
    EXPECT_FALSE(QFile::exists(jpg) || QFile::exists(raw) || QFile::exists(dir.filePath("A.xmp")));

    // A RAW-only entry moves once; a taken name is left alone on both sides.
    const QString only = dir.filePath("B.dng");
    ASSERT_TRUE(Fixtures::writeRaw(only));
    EXPECT_EQ(AIClassificationRun::movePhotoFiles(PhotoItem{.jpgURL = only, .rawURL = only}, target).size(), 1);
    const QString taken = dir.filePath("C.jpg");
    ASSERT_TRUE(Fixtures::writeJpeg(taken));
    ASSERT_TRUE(Fixtures::writeText(QDir(target).filePath("C.jpg"), "theirs"));
    EXPECT_TRUE(AIClassificationRun::movePhotoFiles(PhotoItem{.jpgURL = taken}, target).isEmpty());
    EXPECT_TRUE(QFile::exists(taken));
    QFile theirs(QDir(target).filePath("C.jpg"));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "theirs");
    // Only the RAW's name is taken there: the pair stays whole where it is.
    const QString d = dir.filePath("D.jpg"), dRaw = dir.filePath("D.dng");
    ASSERT_TRUE(Fixtures::writeJpeg(d));
    ASSERT_TRUE(Fixtures::writeRaw(dRaw));
    ASSERT_TRUE(Fixtures::writeText(QDir(target).filePath("D.dng"), "theirs"));
    EXPECT_TRUE(AIClassificationRun::movePhotoFiles(PhotoItem{.jpgURL = d, .rawURL = dRaw}, target).isEmpty());
    EXPECT_TRUE(QFile::exists(d) && QFile::exists(dRaw));
    EXPECT_FALSE(QFile::exists(QDir(target).filePath("D.jpg")));
}

TEST(AIReport, CategoriesLargestFirstAndTheLastFiveFailures) {
    QHash<QUuid, AIPhotoClassification> answers;
    for (const char* c : {"B", "A", "A"}) answers.insert(QUuid::createUuid(), AIPhotoClassification{.category = c});
    AIClassificationRun::Report r;
    r.total = 10;
    r.success = 3;
    r.engine = "claudeHaiku";
    r.costUSD = 0.01234;
    r.categories = AIClassificationRun::categoryCounts(answers);
    for (int i = 1; i <= 7; ++i) r.errors.append({QStringLiteral("IMG_%1.jpg").arg(i), QStringLiteral("HTTP 529")});
    EXPECT_EQ(AIClassificationRun::reportText(r),
              "━━━━ AI 분류 일부 실패 ━━━━\n\n"
              "📊 전체: 10장\n✅ 성공: 3장\n❌ 실패: 7장\n🤖 엔진: claudeHaiku\n💰 비용: $0.0123\n\n"
              "━━━━ 카테고리별 ━━━━\n📁 A: 2장 (66%)\n📁 B: 1장 (33%)\n"
              "\n━━━━ 실패 항목 ━━━━\n"
              "⚠️ IMG_3.jpg: HTTP 529\n⚠️ IMG_4.jpg: HTTP 529\n⚠️ IMG_5.jpg: HTTP 529\n⚠️ IMG_6.jpg: HTTP 529\n"
              "⚠️ IMG_7.jpg: HTTP 529\n... 외 2건\n");
    // Nothing failed, nothing answered: neither section.
    AIClassificationRun::Report empty;
    empty.total = 2;
    empty.engine = "geminiFlash";
    EXPECT_EQ(AIClassificationRun::reportText(empty),
              "━━━━ AI 분류 완료 ━━━━\n\n📊 전체: 2장\n✅ 성공: 0장\n🤖 엔진: geminiFlash\n💰 비용: $0.0000\n\n");
}

TEST_F(AIRun, NoKeyOrNothingToClassifyStartsNoRun) {
    std::atomic<int> asked{0};
    FakeVisionServer server([&](const FakeRequest&) {
        ++asked;
        return FakeResponse{200, claudeAnswer(classificationJSON("A"))};
    });
    defaults().setString("aiClaudeEndpoint", server.url("/v1/messages"));
    ComposedApp app(QString(), 0);
    AppComposition& parts = app.parts;
    PhotoStore& store = parts.store();
    QList<PhotoItem> list;
    for (int i = 0; i < 10; ++i) list.append(PhotoItem{.jpgURL = QStringLiteral("/nowhere/IMG_%1.jpg").arg(i)});
    store.folderURL = QStringLiteral("/nowhere");
    store.photos = list;

    parts.actions().runAIClassification(std::nullopt, false);
    EXPECT_FALSE(store.isAIClassifying());
    EXPECT_EQ(store.toastMessage(), "AI 분류 API 키가 설정되지 않았습니다");
    ASSERT_TRUE(AIKeys::saveKeyFor(AIEngine::claudeHaiku, "sk-1"));
    defaults().setString("aiClassifyEngine", "geminiFlash");  // its own key is missing
    store.toastMessage = QString();
    parts.actions().runAIClassification(std::nullopt, false);
    EXPECT_FALSE(store.isAIClassifying());
    EXPECT_EQ(store.toastMessage(), "AI 분류 API 키가 설정되지 않았습니다");

    defaults().setString("aiClassifyEngine", "claudeHaiku");
    store.photos.mutate([](QList<PhotoItem>& l) {
        for (PhotoItem& p : l) p.aiCategory = QStringLiteral("인물");
    });
    parts.actions().runAIClassification(std::nullopt, false);
    EXPECT_FALSE(store.isAIClassifying());
    EXPECT_EQ(store.toastMessage(), "모든 사진이 이미 분류되어 있습니다");
    EXPECT_EQ(asked.load(), 0);

    // 10 visible, 4 classified: the run starts at 4 of 10 and sends 6; files that cannot be read
    // are failures of their own, reported with the last five.
    store.photos.mutate([](QList<PhotoItem>& l) {
        for (int i = 4; i < 10; ++i) l[i].aiCategory.reset();
    });
    parts.actions().runAIClassification(std::nullopt, false);
    EXPECT_TRUE(store.isAIClassifying());
    EXPECT_EQ(store.aiClassifyProgress(), qMakePair(4, 10));
    ASSERT_TRUE(finished(store));
    EXPECT_EQ(asked.load(), 0);
    EXPECT_EQ(store.aiClassifyErrors->size(), 6);
    EXPECT_TRUE(store.showAIClassifyResult());
    EXPECT_TRUE(store.aiClassifyResultMessage().contains("📊 전체: 6장\n✅ 성공: 0장\n❌ 실패: 6장\n"));
    EXPECT_TRUE(store.aiClassifyResultMessage().contains("사진을 읽을 수 없습니다\n... 외 1건\n"));
}

TEST_F(AIRun, ClassifiedPhotosMoveIntoCategoryFoldersWithTheirMarks) {
    QTemporaryDir root;
    const QString folder = root.filePath("shoot");
    QDir().mkpath(folder + "/풍경");
    auto jpeg = [&](const QString& name, int width) {
        ASSERT_TRUE(Fixtures::writeJpeg(QDir(folder).filePath(name),
                                        {.size = {width, 100}, .content = Fixtures::Content::gradient, .meta = {}}));
    };
    jpeg("A.jpg", 201);
    jpeg("B.jpg", 202);
    ASSERT_TRUE(Fixtures::writeRaw(folder + "/B.dng"));
    ASSERT_TRUE(Fixtures::writeSidecar(folder + "/B.xmp", {.rating = 2}));
    jpeg("C.jpg", 203);
    jpeg("D.jpg", 204);
    ASSERT_TRUE(Fixtures::writeText(folder + "/풍경/D.jpg", "someone else's"));
    jpeg("E.jpg", 205);
    Fixtures::RawSpec rawOnly;
    rawOnly.previewSize = QSize(206, 150);
    ASSERT_TRUE(Fixtures::writeRaw(folder + "/F.dng", rawOnly));
    // Answers by picture width: a hostile category, a garbled answer, a taken name.
    const QHash<int, QString> answers{{201, "인물"}, {202, "../../인물"}, {204, "풍경"}, {206, "풍경"}};
    FakeVisionServer server([&](const FakeRequest& req) {
        const int w = sentWidth(req);
        return FakeResponse{200, claudeAnswer(answers.contains(w) ? classificationJSON(answers[w]) : "{garbled")};
    });
    defaults().setString("aiClaudeEndpoint", server.url("/v1/messages"));
    ASSERT_TRUE(AIKeys::saveKeyFor(AIEngine::claudeHaiku, "sk-1"));
    int treeRefreshes = 0;
    const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        "FolderTreeNeedsRefresh", Delivery::MainThread, [&](const Notification&) { ++treeRefreshes; });

    ComposedApp app(QString(), 0);
    AppComposition& parts = app.parts;
    PhotoStore& store = parts.store();
    store.loadFolder(folder, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.photoCount() == 6 && !store.isLoading(); }, 10000));
    store.updatePhoto(idOf(store, "E.jpg"), [](PhotoItem& p) { p.aiCategory = QStringLiteral("행사"); });
    store.updatePhoto(idOf(store, "A.jpg"), [](PhotoItem& p) {
        p.rating = 3;
        p.colorLabel = ColorLabel::red;
    });
    const int listed = int(store.filteredPhotos().size());  // the photos and the "풍경" folder row

    parts.actions().runAIClassification(QStringLiteral("  "), false);  // a blank prompt is no prompt
    EXPECT_EQ(store.aiClassifyProgress(), qMakePair(listed - 5, listed));
    ASSERT_TRUE(finished(store));
    NotificationCenter::defaultCenter().removeObserver(token);

    const QDir shoot(folder);
    EXPECT_TRUE(QFile::exists(folder + "/인물/A.jpg"));
    for (const char* f : {"B.jpg", "B.dng", "B.xmp"}) EXPECT_TRUE(QFile::exists(folder + "/인물/" + f)) << f;
    EXPECT_TRUE(QFile::exists(folder + "/풍경/F.dng"));
    EXPECT_TRUE(QFile::exists(folder + "/C.jpg"));  // failed
    EXPECT_TRUE(QFile::exists(folder + "/D.jpg"));  // its name was taken
    EXPECT_TRUE(QFile::exists(folder + "/E.jpg"));  // not sent
    EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"shoot"});
    EXPECT_EQ(server.requests().size(), 5);
    EXPECT_TRUE(QString::fromUtf8(server.requests()[0].body).contains(QStringLiteral("9개 항목")));

    const QString report = store.aiClassifyResultMessage();
    EXPECT_TRUE(report.contains("📊 전체: 5장\n✅ 성공: 4장\n❌ 실패: 1장\n🤖 엔진: claudeHaiku\n")) << qPrintable(report);
    EXPECT_TRUE(report.contains("📁 인물: 2장 (50%)\n📁 풍경: 2장 (50%)\n")) << qPrintable(report);
    EXPECT_TRUE(report.contains("⚠️ C.jpg: AI 응답을 해석할 수 없습니다\n")) << qPrintable(report);
    EXPECT_TRUE(store.showAIClassifyResult());

    // The folder was reloaded: moved photos left the list, the category folders appeared.
    EXPECT_GE(treeRefreshes, 1);
    QStringList names;
    auto listedNames = [&] {
        names.clear();
        for (const PhotoItem& p : store.photos())
            if (!p.isParentFolder) names << QFileInfo(p.jpgURL).fileName();
        names.sort();
        return names;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store.isLoading() && listedNames().contains("인물"); }, 10000));
    EXPECT_EQ(names, (QStringList{"C.jpg", "D.jpg", "E.jpg", "인물", "풍경"}));

    // A's marks went with it: opening its category folder shows them.
    store.loadFolder(folder + "/인물", true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isLoading() && store.photoCount() == 2; }, 10000));
    std::optional<PhotoItem> a;
    QTest::qWaitFor([&] {
        for (const PhotoItem& p : store.photos())
            if (QFileInfo(p.jpgURL).fileName() == "A.jpg") a = p;
        return a && a->rating == 3;
    }, 10000);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->rating, 3);
    EXPECT_EQ(a->colorLabel, ColorLabel::red);
}
