// Quality analysis and AI classification through the real window: opened from toolbar row 2's
// more menu on a generated folder, driven by their sheets and progress panels, and the results
// read back from the store and the disk. The AI service is a fake server on 127.0.0.1.
#include "../ai/FakeVisionServer.h"
#include "ComposedApp.h"
#include "ShellTestSupport.h"
#include "ai/AIClassifyProgressBar.h"
#include "ai/AIKeys.h"
#include "ai/CustomPromptView.h"
#include "analysis/AnalysisOptionsSheet.h"
#include "analysis/AnalysisProgressBar.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/MainWindow.h"
#include "app/SheetRegistry.h"
#include "app/ShellAlertsDialog.h"
#include "app/ToolbarRow2Bar.h"
#include "grid/PhotoGridModel.h"
#include "grid/ThumbnailCollectionView.h"
#include "input/KeyCaptureView.h"
#include "platform/DesktopNotifications.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "support/Fixtures.h"
#include "support/SessionKeyring.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool waitForAnalysis(const std::function<bool()>& condition, int ms = 15000) { return QTest::qWaitFor(condition, ms); }

using ShellTest::shoot;

struct AnalysisWindow : ComposedApp {
    AnalysisWindow() : ComposedApp(QString(), 0) {}
    bool open(const QString& folder, int count) { return ComposedApp::open(folder, count, 15000); }
    // The more menu's entry, as the menu shows it when opened.
    QAction* moreEntry(const QString& text) {
        auto* row2 = window.findChild<ToolbarRow2Bar*>();
        if (!row2) return nullptr;
        emit row2->moreMenu()->aboutToShow();
        for (QAction* a : row2->moreMenu()->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    template <class Sheet>
    Sheet* sheet() {
        Sheet* s = nullptr;
        waitForAnalysis([&] { return (s = qobject_cast<Sheet*>(window.sheets().currentDialog())) != nullptr; });
        return s;
    }
    template <class Panel>
    Panel* visiblePanel() {
        for (Panel* p : window.findChildren<Panel*>())
            if (p->isVisible()) return p;
        return nullptr;
    }
    std::optional<PhotoItem> photo(const QString& name) {
        for (const PhotoItem& p : store().photos())
            if (QFileInfo(p.jpgURL).fileName() == name) return p;
        return std::nullopt;
    }
};

QStringList messages(const std::optional<PhotoItem>& p) {
    QStringList out;
    if (p && p->quality)
        for (const QualityIssue& i : p->quality->issues) out << i.message;
    return out;
}

}  // namespace

TEST(AnalysisEndToEnd, QualityAnalysisFromTheMoreMenu) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Shoot");
    QDir().mkpath(folder);
    using Fixtures::Content;
    ASSERT_TRUE(Fixtures::writeJpeg(folder + "/grey.jpg", {.size = {800, 600}, .content = Content::solid,
                                                           .color = QColor(128, 128, 128), .meta = {}}));
    ASSERT_TRUE(Fixtures::writeJpeg(folder + "/white.jpg", {.size = {800, 600}, .content = Content::solid,
                                                            .color = Qt::white, .meta = {}}));
    ASSERT_TRUE(Fixtures::writeJpeg(folder + "/twin1.jpg", {.size = {800, 600}, .content = Content::gradient, .meta = {}}));
    ASSERT_TRUE(QFile::copy(folder + "/twin1.jpg", folder + "/twin2.jpg"));
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(Fixtures::writeJpeg(folder + QStringLiteral("/n%1.jpg").arg(i),
                                        {.size = {320, 240}, .content = Content::noise, .seed = quint32(i + 1), .meta = {}}));
    // A clip beside the photos: it has no picture to grade.
    ASSERT_TRUE(Fixtures::writeVideo(folder + "/clip.mov"));

    AnalysisWindow w;
    ASSERT_TRUE(w.open(folder, 13));
    QAction* entry = w.moreEntry(QStringLiteral("품질 분석..."));
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
    auto* sheet = w.sheet<AnalysisOptionsSheet>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    // Six switches with the store's defaults; no aesthetic model on this machine, and it says so.
    QList<QCheckBox*> boxes = sheet->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 6);
    QStringList on;
    for (QCheckBox* b : boxes)
        if (b->isChecked()) on << b->text();
    EXPECT_EQ(on, (QStringList{"흔들림·초점", "눈 감김·표정", "인물 초점", "촬영 정보 (ISO·셔터·노출보정)"}));
    bool noteShown = false;
    for (QLabel* l : sheet->findChildren<QLabel*>())
        noteShown |= l->isVisible() && l->text() == QStringLiteral("미적 점수 모델이 없어 미적 점수는 계산되지 않습니다");
    EXPECT_TRUE(noteShown);
    ShellTest::buttonWithText(sheet, QStringLiteral("노출 (하이라이트·섀도우)"))->click();
    EXPECT_TRUE(w.store().analysisOptions().checkExposure);
    shoot(sheet, "analysis-0-options");

    QStringList notices;
    DesktopNotifications::setSenderForTesting([&](const QString& title, const QString& body) {
        notices << title + QStringLiteral(": ") + body;
        return true;
    });
    ShellTest::buttonWithText(sheet, QStringLiteral("분석 시작"))->click();
    EXPECT_TRUE(w.store().isAnalyzing());
    auto* panel = w.visiblePanel<AnalysisProgressBar>();
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(ShellTest::buttonWithText(panel, QStringLiteral("중지")), nullptr);
    EXPECT_FALSE(w.moreEntry(QStringLiteral("품질 분석..."))->isEnabled());
    shoot(&w.window, "analysis-1-running");

    ASSERT_TRUE(waitForAnalysis([&] { return !w.store().isAnalyzing(); }, 30000));
    EXPECT_TRUE(notices.isEmpty()) << notices.join(QLatin1Char('\n')).toStdString();  // the grades say it
    DesktopNotifications::setSenderForTesting({});
    ASSERT_TRUE(waitForAnalysis([&] {
        const auto t = w.photo("twin1.jpg");
        return t && t->duplicateGroupID.has_value();
    }));
    EXPECT_TRUE(waitForAnalysis([&] { return w.visiblePanel<AnalysisProgressBar>() == nullptr; }));
    EXPECT_TRUE(messages(w.photo("grey.jpg")).contains("콘트라스트 부족 - 대비 0/1000"));
    EXPECT_TRUE(messages(w.photo("white.jpg")).contains("심한 노출 과다 - 하이라이트 100% 날아감"));
    const auto t1 = w.photo("twin1.jpg");
    const auto t2 = w.photo("twin2.jpg");
    EXPECT_EQ(t1->duplicateGroupID, t2->duplicateGroupID);
    EXPECT_NE(t1->isBestInGroup, t2->isBestInGroup);
    for (const PhotoItem& p : w.store().photos())
        if (!p.isFolder && !p.isParentFolder)
            EXPECT_EQ(p.quality && p.quality->isAnalyzed, !p.isVideoFile()) << qPrintable(p.jpgURL);
    shoot(&w.window, "analysis-2-done");

    // The sidebar's metadata tab lists what the files hold: an analysed photo shows its file's
    // values and no rows of the analysis.
    ASSERT_TRUE(w.openSidebar());
    const auto click = [&](const QString& name) {
        for (int i = 0; i < w.store().photoCount(); ++i)
            if (QFileInfo(w.shown(i).jpgURL).fileName() == name) return w.clickThumbnail(i);
        ADD_FAILURE() << name.toStdString() << " is not shown";
    };
    click(QStringLiteral("twin1.jpg"));
    EXPECT_TRUE(waitForAnalysis([&] { return w.sidebarValue(QStringLiteral("파일")) == QStringLiteral("JPG"); }))
        << w.sidebarValue(QStringLiteral("파일")).toStdString();
    for (const char* label : {"품질", "미적 점수", "나쁨", "주의", "참고", "중복"})
        EXPECT_TRUE(w.sidebarValues(QString::fromUtf8(label)).isEmpty()) << label;
    shoot(&w.window, "analysis-3-sidebar");

    // The duplicate filter, from the sort menu: the grid on screen follows.
    auto* row2 = w.window.findChild<ToolbarRow2Bar*>();
    ASSERT_NE(row2, nullptr);
    const auto filter = [&](const QString& text) {
        for (QAction* a : row2->qualityMenu()->actions())
            if (a->text() == text) return a->trigger();
        ADD_FAILURE() << text.toStdString() << " is not in the quality filter menu";
    };
    const auto gridRows = [&] {
        w.grid()->flushUpdates();
        return w.grid()->gridModel().rowCount(QModelIndex());
    };
    const int everything = gridRows();
    int grouped = 0, seconds = 0;  // photos in a duplicate group, and those not its best
    for (const PhotoItem& p : w.store().photos())
        if (p.duplicateGroupID) ++grouped, seconds += p.isBestInGroup ? 0 : 1;
    ASSERT_GE(seconds, 1);
    filter(QStringLiteral("중복 제외"));
    EXPECT_TRUE(waitForAnalysis([&] { return gridRows() == everything - grouped; })) << gridRows() << " of " << everything;
    EXPECT_EQ(row2->qualityMenu()->title(), QStringLiteral("품질 필터: 중복 제외"));
    filter(QStringLiteral("중복 베스트"));
    EXPECT_TRUE(waitForAnalysis([&] { return gridRows() == everything - seconds; }));
    filter(QStringLiteral("전체"));
    EXPECT_TRUE(waitForAnalysis([&] { return gridRows() == everything; }));
    EXPECT_EQ(row2->qualityMenu()->title(), QStringLiteral("품질 필터"));
}

TEST(AnalysisEndToEnd, AIClassificationFromTheMoreMenu) {
    Keychain::shared().setBackendForTesting(Keychain::makeInMemoryBackendForTesting());
    AIKeys::forgetCachedKeysForTesting();
    std::atomic<int> asked{0};
    // The answers wait until the cancel button is pressed, so it meets the first chunk under way.
    std::atomic<bool> answer{false};
    FakeVisionServer server([&](const FakeRequest&) {
        ++asked;
        const QDeadlineTimer cap(20000);
        while (!answer && !cap.hasExpired()) QThread::msleep(5);
        return FakeResponse{200, claudeAnswer(classificationJSON(QStringLiteral("인물")))};
    });
    UserDefaults::standard().setString("aiClaudeEndpoint", server.url("/v1/messages"));
    QTemporaryDir dir;
    const QString folder = dir.filePath("Shoot");
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 7;
    spec.jpeg.size = QSize(400, 300);
    ASSERT_EQ(Fixtures::makeFolder(folder, spec).jpgs.size(), 7);

    AnalysisWindow w;
    ASSERT_TRUE(w.open(folder, 7));
    w.moreEntry(QStringLiteral("AI 분류..."))->trigger();
    auto* sheet = w.sheet<CustomPromptView>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_TRUE(sheet->promptEdit()->toPlainText().contains(QStringLiteral("JSON")));
    // No key yet: the sheet stays open and says so.
    sheet->startButton()->click();
    EXPECT_EQ(w.window.sheets().currentDialog(), sheet);
    EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("AI 분류 API 키가 설정되지 않았습니다"));
    shoot(sheet, "ai-0-no-key");
    // A typed key goes to the keychain, never back into the field.
    QTest::keyClicks(sheet->keyField(), QStringLiteral("sk-test-1"));
    EXPECT_EQ(sheet->keyField()->echoMode(), QLineEdit::Password);
    sheet->startButton()->click();
    EXPECT_EQ(Keychain::shared().readResult(AIKeys::keychainService, AIKeys::claudeAccount).secret, QStringLiteral("sk-test-1"));
    ASSERT_TRUE(waitForAnalysis([&] { return w.window.sheets().currentDialog() == nullptr; }));

    // The panel follows the run; "분류 취소" stops it after the chunk under way.
    ASSERT_TRUE(w.store().isAIClassifying());
    auto* panel = w.visiblePanel<AIClassifyProgressBar>();
    ASSERT_NE(panel, nullptr);
    const int listed = int(w.store().filteredPhotos().size());  // with the parent-folder row
    EXPECT_EQ(panel->countText(), QStringLiteral("%1/%2장").arg(listed - 7).arg(listed));
    shoot(&w.window, "ai-1-running");
    ASSERT_TRUE(waitForAnalysis([&] { return asked.load() > 0; }));  // the first chunk is under way
    panel->cancelButton()->click();
    answer = true;
    EXPECT_FALSE(panel->cancelButton()->isEnabled());
    EXPECT_TRUE(panel->detailText().contains(QStringLiteral("취소 중")));

    auto* result = w.sheet<AIClassifyResultSheet>();
    ASSERT_NE(result, nullptr);
    EXPECT_FALSE(w.store().isAIClassifying());
    EXPECT_EQ(asked.load(), 5);
    const QString report = w.store().aiClassifyResultMessage();
    EXPECT_TRUE(report.contains(QStringLiteral("✅ 성공: 5장\n"))) << qPrintable(report);
    EXPECT_TRUE(report.contains(QStringLiteral("📁 인물: 5장 (100%)\n"))) << qPrintable(report);
    EXPECT_EQ(QDir(folder + "/인물").entryList({"*.JPG", "*.jpg"}, QDir::Files).size(), 5);
    shoot(result, "ai-2-report");
    // The reloaded folder: two photos left and the category folder.
    ASSERT_TRUE(waitForAnalysis([&] { return w.store().photoCount() == 2 && !w.store().isLoading(); }));
    ShellTest::buttonWithText(result, QStringLiteral("닫기"))->click();
    ASSERT_TRUE(waitForAnalysis([&] { return w.window.sheets().currentDialog() == nullptr; }));
    shoot(&w.window, "ai-3-after");
    AIKeys::forgetCachedKeysForTesting();
}

// Without a keychain service on the desktop, a typed key is not stored, and the sheet says so in
// Korean with what to install or start, never in the keychain library's own words.
TEST(AnalysisEndToEnd, AKeyWithNoKeychainToKeepItSaysWhatToDoInKorean) {
    // The shipped backend; this program runs on a session bus that is not there.
    Keychain::shared().setBackendForTesting(Keychain::makeSystemBackend());
    struct Restore {
        ~Restore() { Keychain::shared().setBackendForTesting(Keychain::makeInMemoryBackendForTesting()); }
    } restore;
    AIKeys::forgetCachedKeysForTesting();
    QTemporaryDir dir;
    ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_0001.JPG"))));
    AnalysisWindow w;
    ASSERT_TRUE(w.open(dir.path(), 1));
    w.moreEntry(QStringLiteral("AI 분류..."))->trigger();
    auto* sheet = w.sheet<CustomPromptView>();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->keyField(), QStringLiteral("sk-test-2"));
    sheet->startButton()->click();
    EXPECT_EQ(w.window.sheets().currentDialog(), sheet);
    EXPECT_TRUE(sheet->statusLabel()->isVisible());
    EXPECT_EQ(sheet->statusLabel()->text(),
              QStringLiteral("API 키를 시스템 키체인에 저장하지 못했습니다: 실행 중인 키체인 서비스가 없습니다. gnome-keyring 같은 "
                             "Secret Service 프로그램을 설치하고 (sudo apt install gnome-keyring) 로그인 세션에서 실행한 뒤 다시 "
                             "시도하세요"));
    EXPECT_FALSE(w.store().isAIClassifying());
    shoot(sheet, "ai-no-keychain");
    sheet->reject();
}

namespace {

// A keychain service that runs but cannot keep the key: the sheet says why (`reason`) and what
// to do, in Korean, and the typed key stays for the next try.
void expectTheKeyKeptTypedWithItsReason(SessionKeyring::State state, Keychain::Failure reason) {
    // Before anything in this program talks to the session bus.
    SessionKeyring keyring(qEnvironmentVariable("KORVANEL_TEST_ROOT"), state);
    REQUIRE_INSTALLED(keyring.ready(), keyring.why().toStdString());
    Keychain::shared().setBackendForTesting(Keychain::makeSystemBackend());
    struct Restore {
        ~Restore() { Keychain::shared().setBackendForTesting(Keychain::makeInMemoryBackendForTesting()); }
    } restore;
    AIKeys::forgetCachedKeysForTesting();
    QTemporaryDir dir;
    ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_0001.JPG"))));
    AnalysisWindow w;
    ASSERT_TRUE(w.open(dir.path(), 1));
    w.moreEntry(QStringLiteral("AI 분류..."))->trigger();
    auto* sheet = w.sheet<CustomPromptView>();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->keyField(), QStringLiteral("sk-test-3"));
    sheet->startButton()->click();
    EXPECT_EQ(w.window.sheets().currentDialog(), sheet);
    EXPECT_EQ(sheet->statusLabel()->text(), QStringLiteral("API 키를 시스템 키체인에 저장하지 못했습니다: ") + Keychain::failureText(reason));
    EXPECT_EQ(sheet->keyField()->text(), QStringLiteral("sk-test-3"));
    EXPECT_FALSE(w.store().isAIClassifying());
    shoot(sheet, state == SessionKeyring::State::locked ? "ai-keychain-locked" : "ai-keychain-no-keyring");
    sheet->reject();
}

}  // namespace

TEST(AnalysisEndToEnd, ALockedKeyringSaysSoAndLeavesTheKeyTyped) {
    expectTheKeyKeptTypedWithItsReason(SessionKeyring::State::locked, Keychain::Failure::locked);
}

TEST(AnalysisEndToEnd, ASessionWithoutAKeyringSaysSoAndLeavesTheKeyTyped) {
    expectTheKeyKeptTypedWithItsReason(SessionKeyring::State::noKeyring, Keychain::Failure::noKeyring);
}
