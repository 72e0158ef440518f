// The smart cull through the real window: a wedding run over a burst folder with its groups,
// A-cut tags and the grid's new marks (one undo takes them back), a cancelled run, a copy sort
// that opens the sorting folder, and the style quiz followed by a style recommendation.
#include "MatchingSupport.h"
#include "app/ProgressStackOverlay.h"
#include "fileops/ProgressSources.h"
#include "fileops/VisionAnalysisProgressPanel.h"
#include "grid/PhotoGridModel.h"
#include "grid/ThumbnailCollectionView.h"
#include "model/Icons.h"
#include "platform/DesktopNotifications.h"
#include "platform/UserDefaults.h"
#include "smart-cull/BurstFolder.h"
#include "smart-cull/SmartCullService.h"
#include "smart-cull/SmartCullView.h"
#include "smart-cull/StyleLearner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include <QAction>
#include <QDirIterator>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>

using namespace MatchingTest;

namespace {

struct SmartCullWindowShoot {
    QTemporaryDir dir;
    QList<BurstFolder::Shot> shots;
    Window w;
    explicit SmartCullWindowShoot(const BurstFolder::Spec& spec = {},
                                  const std::function<void(const QList<BurstFolder::Shot>&)>& beforeOpening = {}) {
        shots = BurstFolder::make(folder(), spec);
        if (beforeOpening) beforeOpening(shots);
        EXPECT_TRUE(w.open(folder()));
        EXPECT_TRUE(waitFor([&] { return w.store().photoCount() == shots.size(); }));
    }
    QString folder() const { return dir.filePath("Wedding"); }
    PhotoStore& store() { return w.store(); }
    const PhotoItem& photo(const QString& name) {
        for (const PhotoItem& p : store().photos())
            if (p.jpgURL.endsWith(name)) return p;
        static PhotoItem none;
        return none;
    }
    // `fresh`: the service outlives its sheets; start from no result, as a fresh program does.
    SmartCullView* open(bool fresh = true) {
        if (fresh) SmartCullService::shared().clearGroups();
        // Opened as a person does, from the 셀렉 menu.
        QAction* entry = w.window.menuBar()->findChild<QAction*>(QStringLiteral("smartCullAction"));
        if (!entry) {
            ADD_FAILURE() << "the 셀렉 menu has no smart-cull entry";
            return nullptr;
        }
        entry->trigger();
        SmartCullView* view = nullptr;
        waitFor([&] { return (view = qobject_cast<SmartCullView*>(w.window.sheets().currentDialog())) != nullptr; });
        if (view && !QTest::qWaitForWindowExposed(view)) ADD_FAILURE() << "the smart-cull sheet was never shown";
        return view;
    }
};

template <typename T = QWidget>
T* find(QWidget* root, const char* name) {
    for (T* c : root->findChildren<T*>(QString::fromLatin1(name)))
        if (c->isVisible()) return c;
    return nullptr;
}

// Widgets of a rebuilt screen show one event-loop turn after they are added.
void clickSmartCullWindow(QWidget* root, const char* name) {
    QAbstractButton* b = nullptr;
    waitFor([&] { return (b = find<QAbstractButton>(root, name)) != nullptr; }, 5000);
    ASSERT_NE(b, nullptr) << name;
    b->click();
}

bool showsResult(SmartCullView* v) { return find(v, "groupResultView") != nullptr; }

// True when the visible label `name` shows the bundled symbol `symbol` (its shape, any colour).
bool showsSymbol(QWidget* root, const char* name, const QString& symbol) {
    auto* l = find<QLabel>(root, name);
    if (!l) return false;
    const QPixmap shown = l->pixmap();
    if (shown.isNull()) return false;
    // The drawn shape: pixels at least half as opaque as the most opaque (the tint may be translucent).
    const auto shape = [](const QPixmap& p) {
        const QImage alpha = p.toImage().convertToFormat(QImage::Format_Alpha8);
        int most = 0;
        for (int y = 0; y < alpha.height(); ++y)
            for (int x = 0; x < alpha.width(); ++x) most = std::max(most, int(alpha.constScanLine(y)[x]));
        QList<bool> out;
        for (int y = 0; y < alpha.height(); ++y)
            for (int x = 0; x < alpha.width(); ++x) out.append(most > 0 && 2 * alpha.constScanLine(y)[x] >= most);
        return out;
    };
    const int size = int(std::lround(shown.width() / shown.devicePixelRatio()));
    const QList<bool> a = shape(shown), b = shape(Icons::pixmap(symbol, Qt::black, size, shown.devicePixelRatio()));
    if (a.size() != b.size()) return false;
    qsizetype differing = 0;
    for (qsizetype i = 0; i < a.size(); ++i) differing += a[i] != b[i] ? 1 : 0;
    return differing * 50 <= a.size();  // edge pixels may round either way
}

// The hue of the most saturated pixel a widget draws (-1: none is coloured).
int drawnHue(QWidget* w) {
    const QImage image = w->grab().toImage();
    QColor best;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); !best.isValid() || c.hsvSaturation() > best.hsvSaturation()) best = c;
    return best.isValid() && best.hsvSaturation() > 60 ? best.hsvHue() : -1;
}

}  // namespace

TEST(SmartCullWindow, WeddingRunShowsGroupsAndACutsAndMarksTheGridAsOneUndoStep) {
    BurstFolder::Spec spec;
    spec.pauseBeforeScene = 3;
    SmartCullWindowShoot s(spec);
    EXPECT_EQ(ProgressSources::shared().smartCull(), &SmartCullService::shared());
    SmartCullView* view = s.open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(text(view, "analyseCount"), QStringLiteral("19"));
    EXPECT_EQ(text(view, "estimateLabel"), QStringLiteral("예상 소요: ~10초"));
    for (QToolButton* tile : view->findChildren<QToolButton*>("genreTile"))
        if (tile->property("genre").toString() == QStringLiteral("웨딩")) tile->click();
    ASSERT_TRUE(waitFor([&] { return SmartCullService::shared().genre() == CullGenre::wedding; }));
    shoot(view, "smartcull-start");

    QStringList notices;
    DesktopNotifications::setSenderForTesting([&](const QString& title, const QString& body) {
        notices << title + QStringLiteral(": ") + body;
        return true;
    });
    clickSmartCullWindow(view, "startButton");
    // The run is the progress stack's smart-cull job while it lasts.
    EXPECT_TRUE(SmartCullService::shared().isProcessing());
    EXPECT_NE(s.w.window.progressStack()->findChild<VisionAnalysisProgressPanel*>(), nullptr);
    shoot(&s.w.window, "smartcull-running");
    ASSERT_TRUE(waitFor([&] { return showsResult(view); }, 60000));
    auto* grid = s.w.window.findChild<ThumbnailCollectionView*>();
    ASSERT_NE(grid, nullptr);
    grid->flushUpdates();
    shoot(view, "smartcull-result");
    shoot(&s.w.window, "smartcull-grid");

    const SmartCullService& service = SmartCullService::shared();
    EXPECT_EQ(service.groups().size(), 2);  // the 20-minute pause between scenes 3 and 4
    // The result screen shows figures only; the finished line is the desktop's notice.
    EXPECT_TRUE(service.statusMessage().startsWith(QStringLiteral("완료! 2개 그룹")));
    EXPECT_EQ(find(view, "statusLabel"), nullptr);
    // The desktop is told too.
    EXPECT_EQ(notices, QStringList{QStringLiteral("스마트 컬링 완료: ") + service.statusMessage()});
    DesktopNotifications::setSenderForTesting({});
    int aCuts = 0;
    for (const PhotoGroup& g : service.groups())
        for (const PhotoCluster& c : g.clusters) aCuts += c.bestPhotoID ? 1 : 0;
    EXPECT_EQ(text(view, "aCutCount"), QString::number(aCuts));
    EXPECT_EQ(view->findChildren<QLabel*>("aCutTag").size(), aCuts);
    EXPECT_EQ(view->findChildren<QLabel*>("timeRange").size(), 2);
    EXPECT_EQ(s.photo("IMG_0004.JPG").rating, 1);  // the out-of-focus frame
    EXPECT_EQ(s.photo("IMG_0004.JPG").colorLabel, ColorLabel::red);
    int fives = 0;
    for (const PhotoItem& p : view->photosToAnalyse()) {
        EXPECT_GE(s.photo(QFileInfo(p.jpgURL).fileName()).rating, 1) << p.jpgURL.toStdString();
        const PhotoItem& now = s.photo(QFileInfo(p.jpgURL).fileName());
        if (now.rating == 5 && now.colorLabel == ColorLabel::green) ++fives;
    }
    EXPECT_EQ(fives, aCuts);
    EXPECT_EQ(s.store().ratingCount(5), aCuts);  // the window's counts follow
    int gridFives = 0;
    for (const PhotoItem& p : grid->gridModel().photos()) gridFives += p.rating == 5 ? 1 : 0;
    EXPECT_EQ(gridFives, aCuts);

    // One undo takes every mark back.
    s.store().undo();
    for (const PhotoItem& p : s.store().photos()) {
        EXPECT_EQ(p.rating, 0);
        EXPECT_EQ(p.colorLabel, ColorLabel::none);
    }
    clickSmartCullWindow(view, "resetButton");
    ASSERT_TRUE(waitFor([&] { return find(view, "groupStartView") != nullptr; }));
    EXPECT_TRUE(service.groups().isEmpty());
}

// Time groups go by the files' modification times: a shoot captured in one minute whose files
// were written half an hour apart is two groups, their times those of the files.
TEST(SmartCullWindow, TimeGroupsFollowTheFilesModificationTimes) {
    BurstFolder::Spec spec;
    spec.scenes = 2;
    spec.frames = 2;
    spec.blurryFrame = false;
    const QDate day(2024, 6, 1);
    const QList<QDateTime> written{QDateTime(day, QTime(9, 0)), QDateTime(day, QTime(9, 1, 30)),
                                   QDateTime(day, QTime(9, 30)), QDateTime(day, QTime(9, 31))};
    SmartCullWindowShoot s(spec, [&](const QList<BurstFolder::Shot>& shots) {
        for (qsizetype i = 0; i < shots.size() && i < written.size(); ++i) {
            QFile f(shots[i].path);
            EXPECT_TRUE(f.open(QIODevice::ReadWrite) && f.setFileTime(written[i], QFileDevice::FileModificationTime));
        }
    });
    SmartCullView* view = s.open();
    ASSERT_NE(view, nullptr);
    for (QToolButton* tile : view->findChildren<QToolButton*>("genreTile"))
        if (tile->property("genre").toString() == QStringLiteral("일반")) tile->click();
    ASSERT_TRUE(waitFor([&] { return SmartCullService::shared().genre() == CullGenre::general; }));
    clickSmartCullWindow(view, "startButton");
    ASSERT_TRUE(waitFor([&] { return showsResult(view); }, 60000));
    QStringList ranges;
    for (QLabel* l : view->findChildren<QLabel*>("timeRange")) ranges << l->text();
    EXPECT_EQ(ranges, (QStringList{QStringLiteral("09:00~09:01"), QStringLiteral("09:30~09:31")}));
}

TEST(SmartCullWindow, CancelledRunLeavesTheShootUnmarked) {
    SmartCullWindowShoot s;
    SmartCullView* view = s.open();
    ASSERT_NE(view, nullptr);
    clickSmartCullWindow(view, "startButton");
    ASSERT_TRUE(waitFor([&] { return find(view, "cancelButton") != nullptr; }));
    clickSmartCullWindow(view, "cancelButton");
    ASSERT_TRUE(waitFor([&] { return find(view, "groupStartView") != nullptr; }, 30000));
    EXPECT_EQ(text(view, "statusLabel"), QStringLiteral("취소됨"));
    shoot(view, "smartcull-cancelled");
    EXPECT_TRUE(SmartCullService::shared().groups().isEmpty());
    EXPECT_TRUE(s.store().undoStack.isEmpty());
    for (const PhotoItem& p : s.store().photos()) EXPECT_EQ(p.rating, 0);

    // Another folder's sheet does not tell this folder's outcome.
    view->close();
    ASSERT_TRUE(waitFor([&] { return s.w.window.sheets().currentDialog() == nullptr; }));
    QTemporaryDir otherDir;
    BurstFolder::Spec one;
    one.scenes = 1;
    one.blurryFrame = false;
    BurstFolder::make(otherDir.filePath("Other"), one);
    ASSERT_TRUE(s.w.open(otherDir.filePath("Other")));
    ASSERT_TRUE(waitFor([&] { return s.store().folderURL() == otherDir.filePath("Other") && !s.store().isLoading(); }));
    view = s.open(false);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return find(view, "groupStartView") != nullptr; }));
    EXPECT_EQ(find(view, "statusLabel"), nullptr) << text(view, "statusLabel").toStdString();
}

TEST(SmartCullWindow, CopySortOpensTheSortingFolderAndShowsIt) {
    SmartCullWindowShoot s;
    QStringList revealed;
    s.w.window.actions().revealInFileManager = [&](const QString& path) { revealed << path; };
    SmartCullView* view = s.open();
    ASSERT_NE(view, nullptr);
    clickSmartCullWindow(view, "startButton");
    ASSERT_TRUE(waitFor([&] { return showsResult(view); }, 60000));
    QToolButton* menuButton = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menuButton = find<QToolButton>(view, "sortMenuButton")) != nullptr; }));
    QAction* copy = menuButton->menu()->findChild<QAction*>("copySortAction");
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    const QString root = QDir(s.folder()).filePath("_AI분류");
    ASSERT_TRUE(waitFor([&] { return s.store().folderURL() == root && !s.store().photos->isEmpty(); }, 20000));
    ASSERT_TRUE(waitFor([&] { return !revealed.isEmpty(); }));
    EXPECT_EQ(revealed, QStringList{root});
    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_FALSE(folders.isEmpty());
    EXPECT_TRUE(folders.first().startsWith(QStringLiteral("클러스터_001_")));
    for (const BurstFolder::Shot& shot : s.shots) EXPECT_TRUE(QFileInfo::exists(shot.path));
    shoot(&s.w.window, "smartcull-sorted");
}

// A result belongs to its folder: once a sort has opened the sorting folder the sheet no longer
// offers to sort it again (which filed copies into "_AI분류/_AI분류"); a run and sort after a
// reopen (its clusters may differ, the threshold being sampled at random) keeps every copy of
// the first.
TEST(SmartCullWindow, AResultStaysWithItsFolderAndASecondSortKeepsTheFirst) {
    SmartCullWindowShoot s;
    s.w.window.actions().revealInFileManager = [](const QString&) {};
    const auto clusters = [&] {
        QStringList out;
        for (const PhotoGroup& g : SmartCullService::shared().groups())
            for (const PhotoCluster& c : g.clusters) {
                QStringList names;
                for (const QUuid& id : c.photoIDs)
                    if (const auto at = s.store().idx(id)) names << QFileInfo(s.store().photos()[*at].jpgURL).fileName();
                names.sort();
                out << names.join(',');
            }
        out.sort();
        return out;
    };
    const auto runAndSort = [&](SmartCullView* view) {
        clickSmartCullWindow(view, "startButton");
        EXPECT_TRUE(waitFor([&] { return showsResult(view); }, 60000));
        const QStringList found = clusters();
        QToolButton* menuButton = nullptr;
        EXPECT_TRUE(waitFor([&] { return (menuButton = find<QToolButton>(view, "sortMenuButton")) != nullptr; }));
        if (menuButton) menuButton->menu()->findChild<QAction*>("copySortAction")->trigger();
        return found;
    };
    const QString root = QDir(s.folder()).filePath("_AI분류");
    const auto filesUnder = [](const QString& folder) {
        QStringList out;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) out << QDir(folder).relativeFilePath(it.next());
        out.sort();
        return out;
    };

    SmartCullView* view = s.open();
    ASSERT_NE(view, nullptr);
    const QStringList first = runAndSort(view);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(waitFor([&] { return s.store().folderURL() == root && !s.store().photos->isEmpty(); }, 20000));
    // The sorting folder is open: the shoot's result is gone from the sheet.
    ASSERT_TRUE(waitFor([&] { return find(view, "groupStartView") != nullptr; }));
    EXPECT_EQ(find(view, "sortMenuButton"), nullptr);
    EXPECT_TRUE(SmartCullService::shared().groups().isEmpty());
    const QStringList sorted = filesUnder(root);
    ASSERT_FALSE(sorted.isEmpty());
    view->close();

    // The shoot again, as another day's opening: the second sort adds to the first.
    ASSERT_TRUE(s.w.open(s.folder()));
    ASSERT_TRUE(waitFor([&] { return s.store().folderURL() == s.folder() && !s.store().isLoading(); }));
    view = s.open();
    ASSERT_NE(view, nullptr);
    s.store().showToastMessage(QString());
    const QStringList second = runAndSort(view);
    ASSERT_TRUE(waitFor([&] { return s.store().toastMessage().contains(QStringLiteral("개 파일 분류 완료")); }, 20000))
        << s.store().toastMessage().toStdString();
    if (second == first) EXPECT_TRUE(s.store().toastMessage().startsWith(QStringLiteral("0개 파일 분류 완료")));
    const QStringList after = filesUnder(root);
    for (const QString& file : sorted) EXPECT_TRUE(after.contains(file)) << file.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(root).filePath("_AI분류")));
}

TEST(SmartCullWindow, QuizTeachesTheStyleAndTheRecommendationRatesUnratedPhotos) {
    SmartCullWindowShoot s;
    SmartCullView* view = s.open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(StyleLearner::shared().sessionCount(), 0);
    clickSmartCullWindow(view, "modeStyle");
    ASSERT_TRUE(waitFor([&] { return find(view, "styleNoDataView") != nullptr; }));
    EXPECT_TRUE(find(view, "learnBadge") == nullptr);
    clickSmartCullWindow(view, "quizButton");
    ASSERT_TRUE(waitFor([&] { return view->findChildren<QPushButton*>("quizCell").size() == 6; }));
    EXPECT_EQ(text(view, "quizCount"), QStringLiteral("0장 선택"));
    EXPECT_FALSE(find<QPushButton>(view, "quizFinish")->isEnabled());
    // Positions 0, 3, 6, ... of the 19 visible photos; the first and the third are chosen.
    EXPECT_EQ(view->quizPhotos().first().id, view->photosToAnalyse().at(0).id);
    EXPECT_EQ(view->quizPhotos().at(1).id, view->photosToAnalyse().at(3).id);
    view->findChildren<QPushButton*>("quizCell").at(0)->click();
    ASSERT_TRUE(waitFor([&] { return text(view, "quizCount") == QStringLiteral("1장 선택"); }));
    view->findChildren<QPushButton*>("quizCell").at(2)->click();
    ASSERT_TRUE(waitFor([&] { return text(view, "quizCount") == QStringLiteral("2장 선택"); }));
    shoot(view, "smartcull-quiz");
    clickSmartCullWindow(view, "quizFinish");
    ASSERT_TRUE(waitFor([&] { return find(view, "styleReadyView") != nullptr; }, 20000));
    EXPECT_EQ(StyleLearner::shared().sessionCount(), 1);
    EXPECT_EQ(text(view, "learnBadge"), QStringLiteral("학습 1회"));
    // The badge and the ready screen's lines carry their symbols; the threshold slider is orange.
    EXPECT_TRUE(showsSymbol(view, "learnBadgeIcon", QStringLiteral("brain.head.profile")));
    EXPECT_EQ(text(view, "sessionLine"), QStringLiteral("학습 1회 완료"));
    EXPECT_TRUE(showsSymbol(view, "sessionLineIcon", QStringLiteral("checkmark.circle.fill")));
    EXPECT_TRUE(showsSymbol(view, "tasteLineIcon", QStringLiteral("heart.fill")));
    EXPECT_TRUE(showsSymbol(view, "autoSelectLineIcon", QStringLiteral("star.fill")));
    const int sliderHue = drawnHue(find<QSlider>(view, "thresholdSlider"));
    EXPECT_TRUE(sliderHue >= 15 && sliderHue <= 45) << sliderHue;
    EXPECT_TRUE(QFileInfo::exists(QDir::home().filePath(".korvanel/style_profile.json")));
    EXPECT_EQ(UserDefaults::standard().integer(QStringLiteral("styleSessionCount")), 1);

    find<QSlider>(view, "thresholdSlider")->setValue(14);  // 70 points
    EXPECT_EQ(text(view, "thresholdLabel"), QStringLiteral("70점 이상 셀렉"));
    clickSmartCullWindow(view, "applyStyleButton");
    ASSERT_TRUE(waitFor([&] { return find(view, "styleResultView") != nullptr; }, 30000));
    shoot(view, "smartcull-style");
    EXPECT_EQ(text(view, "scoredCount"), QStringLiteral("19"));
    int rated = 0;
    for (const PhotoItem& p : s.store().photos()) rated += !p.isFolder && p.rating > 0 ? 1 : 0;
    EXPECT_GE(rated, 1);  // the likest photo always scores 95
    EXPECT_EQ(text(view, "styleSummary"), QStringLiteral("기준 70점 이상 %1장 셀렉 완료").arg(rated));
    int bars = 0;
    for (const SmartCullView::ScoreBucket& b : SmartCullView::scoreDistribution(view->styleScores(), 70)) bars += b.count;
    EXPECT_EQ(bars, 19);
    ASSERT_EQ(s.store().undoStack.size(), 1);
    EXPECT_EQ(s.store().undoStack.last().action, QStringLiteral("스타일 추천"));
}

// The style profile was damaged before this start while the settings still count a session: the
// style mode says the profile could not be read and offers learning from the start, instead of a
// ready screen for a taste it no longer has.
TEST(SmartCullWindow, DamagedStyleProfileIsSaidAndLearningStartsOver) {
    const QString profile = StyleLearner::defaultProfilePath();
    QDir().mkpath(QFileInfo(profile).path());
    QFile f(profile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(R"({"selectedVectors": [[0.5, 0.2], [0.1,)");
    f.close();
    UserDefaults::standard().setInteger(QStringLiteral("styleSessionCount"), 1);
    StyleLearner::reopenSharedForTesting();  // what follows is a new start

    SmartCullWindowShoot s;
    SmartCullView* view = s.open();
    ASSERT_NE(view, nullptr);
    clickSmartCullWindow(view, "modeStyle");
    ASSERT_TRUE(waitFor([&] { return find(view, "styleNoDataView") != nullptr; }));
    QLabel* note = find<QLabel>(view, "profileProblem");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().startsWith(QStringLiteral("⚠️ 스타일 프로필 파일이 손상되어 학습을 처음부터 다시 시작합니다 (기존 파일: style_profile.json.bad-")))
        << note->text().toStdString();
    EXPECT_TRUE(find(view, "styleReadyView") == nullptr);
    EXPECT_TRUE(find(view, "learnBadge") == nullptr);
    EXPECT_NE(find(view, "quizButton"), nullptr);
    EXPECT_EQ(UserDefaults::standard().integer(QStringLiteral("styleSessionCount")), 0);
    shoot(view, "smartcull-damaged-profile");
}
