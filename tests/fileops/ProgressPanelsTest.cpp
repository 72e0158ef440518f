// The floating progress panels: their figures, what they read from the store or a job's
// interface, their one write (cancel), and dragging.
#include "fileops/FloatingProgressBar.h"
#include "fileops/ProgressFormat.h"
#include "fileops/ProgressSources.h"
#include "fileops/TransferProgressView.h"
#include "fileops/VisionAnalysisProgressPanel.h"
#include "support/ShownTexts.h"
#include "store/PhotoStore.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

class FakeCull : public SmartCullProgress {
public:
    bool processing = true;
    double value = 0;
    QString message = QStringLiteral("분석 준비 중...");
    bool isProcessing() const override { return processing; }
    double progress() const override { return value; }
    QString statusMessage() const override { return message; }
    void set(double v, const QString& m) {
        value = v;
        message = m;
        emit changed();
    }
};

class FakeSession : public BackupSessionProgress {
public:
    qint64 bytes = 0;
    int doneCount = 0, totalCount = 0;
    QString speedText, etaText;
    int cancels = 0;
    QUuid id() const override { return uuid; }
    QString volumeName() const override { return QStringLiteral("EOS_DIGITAL"); }
    qint64 totalBytes() const override { return bytes; }
    int done() const override { return doneCount; }
    int total() const override { return totalCount; }
    QString speed() const override { return speedText; }
    QString eta() const override { return etaText; }
    bool isComplete() const override { return false; }
    void setIsCancelled(bool c) override { cancels += c ? 1 : 0; }
    void update() { emit changed(); }
    QUuid uuid = QUuid::createUuid();
};

class FakeUpload : public ClientUploadProgress {
public:
    int done = 0, total = 0;
    QString speed;
    int cancels = 0;
    bool setup = false;
    bool isUploading() const override { return true; }
    int uploadDone() const override { return done; }
    int uploadTotal() const override { return total; }
    QString uploadSpeed() const override { return speed; }
    void setShowSetup(bool show) override { setup = show; }
    void cancelUpload() override { ++cancels; }
    void update() { emit changed(); }
};

void drag(QWidget& w, QPoint by) {
    const QPoint start(w.width() - 8, 6);
    QTest::mousePress(&w, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + by), w.mapToGlobal(QPointF(start + by)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &move);
    QTest::mouseRelease(&w, Qt::LeftButton, {}, start + by);
}

}  // namespace

TEST(ProgressFormat, TransferFigures) {
    const QList<std::pair<double, const char*>> durations = {
        {59.9, "59초"}, {60, "1분 0초"}, {3599, "59분 59초"}, {3600, "1시간 0분"}, {7325, "2시간 2분"}};
    for (const auto& [v, text] : durations) EXPECT_EQ(ProgressFormat::duration(v), text) << v;
    EXPECT_EQ(ProgressFormat::percent(0.4567), "45.7%");
}

TEST(ProgressFormat, PathsAndCurrentFile) {
    const QString home = "/home/me";
    const QList<std::pair<QString, QString>> paths = {
        {"", "—"}, {"/home/me/Pictures", "~/Pictures"}, {"/home/me", "~"},
        {"/home/meg/x", "/home/meg/x"},  // only a whole component is the home
        {"/media/me/CARD", "/media/me/CARD"}};
    for (const auto& [path, shown] : paths) EXPECT_EQ(ProgressFormat::shownPath(path, home), shown) << path.toStdString();

    struct Case {
        QString current;
        std::optional<QString> folder;
        QString detail;
    };
    const QList<Case> cases = {
        {"🔀 merged/sub/a.jpg", QString("merged"), "sub/a.jpg"},
        {"sub/a.jpg", QString("sub"), "a.jpg"},
        {"a.jpg", {}, "a.jpg"},
        {"⏭️ 건너뜀: a.jpg", {}, "⏭️ 건너뜀: a.jpg"},
        {"", {}, "준비 중..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressFormat::currentTopFolder(c.current), c.folder) << c.current.toStdString();
        EXPECT_EQ(ProgressFormat::currentDetailFile(c.current), c.detail) << c.current.toStdString();
    }
}

TEST(ProgressFormat, SpeedEstimatesAndScale) {
    EXPECT_EQ(ProgressFormat::overallAverageSpeed(std::nullopt, 1000), 0);
    EXPECT_EQ(ProgressFormat::overallAverageSpeed(0.5, 1000), 0);
    EXPECT_EQ(ProgressFormat::overallAverageSpeed(2.0, 1000), 500);
    EXPECT_EQ(ProgressFormat::displaySpeed({}, 7), 7);
    EXPECT_EQ(ProgressFormat::displaySpeed({100, 1, 2, 3, 4, 5}, 7), 3);  // the last five
    EXPECT_EQ(ProgressFormat::displaySpeed({0, 0}, 7), 7);
    EXPECT_EQ(ProgressFormat::displayETA(1000, 1000, 10), 0);  // nothing left: no estimate
    EXPECT_EQ(ProgressFormat::displayETA(1000, 500, 100), 5);
    EXPECT_DOUBLE_EQ(ProgressFormat::graphTop({}), 1.15);
    QList<double> samples;
    for (int i = 1; i <= 18; ++i) samples << i * 100;
    samples << 1e9 << 2e9;  // two peaks above the scale
    EXPECT_DOUBLE_EQ(ProgressFormat::graphTop(samples), 1800 * 1.15);
    EXPECT_DOUBLE_EQ(ProgressFormat::graphTop({0.5}), 1.15);
}

TEST(ProgressFormat, VisionPercent) {
    for (const auto& [p, v] : QList<std::pair<double, int>>{{0.4567, 45}, {0.999, 99}, {1.0, 100}, {1.2, 120}, {-0.2, -20}})
        EXPECT_EQ(ProgressFormat::percentValue(p), v) << p;
}

TEST(ProgressPanels, TransferWindowShowsTheStoreAndCancels) {
    PhotoStore store;
    store.bgExportActive = true;
    store.bgExportLabel = QStringLiteral("잘라내기");
    store.bgExportTotal = 12;
    store.bgExportDone = 3;
    store.bgTransferSourcePath = QDir::homePath() + "/Pictures";
    store.bgTransferDestPath = QString();
    store.bgTransferCurrentFile = QStringLiteral("🔀 merged/sub/a.jpg");
    store.bgTransferBytesDone = qint64(1000000);
    store.bgTransferBytesTotal = qint64(1000000000);
    store.bgExportProgress = 0.4567;
    TransferProgressView view(store);
    view.resize(460, view.sizeHint().height());
    view.show();
    EXPECT_EQ(view.iconName(), "scissors");
    const QStringList shown = Shown::read(&view);
    for (const char* text : {"잘라내기", "3/12 개", "sub/a.jpg", "—", "977 KB / 953.7 MB", "45.7%"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text << " in " << shown.join(" | ").toStdString();
    // The merged folder as the badge and as the current folder.
    EXPECT_EQ(shown.count(QStringLiteral("merged")), 2) << shown.join(" | ").toStdString();
    const TransferSpeedGraph::Figures none = view.graph()->figures();
    EXPECT_EQ(none.elapsed, "0초");
    EXPECT_EQ(none.remaining, "계산 중");
    EXPECT_TRUE(none.average.isEmpty());

    store.bgExportLabel = QString();
    store.bgTransferCurrentFile = QString();
    store.bgTransferStartedAt = QDateTime::currentDateTime().addSecs(-10);
    store.bgTransferSpeedHistory = QList<double>{100000, 100000};
    EXPECT_EQ(view.iconName(), "doc.on.doc.fill");
    const QStringList preparing = Shown::read(&view);
    EXPECT_TRUE(preparing.contains(QStringLiteral("파일 전송"))) << preparing.join(" | ").toStdString();
    EXPECT_TRUE(preparing.contains(QStringLiteral("준비 중..."))) << preparing.join(" | ").toStdString();
    EXPECT_FALSE(view.findChild<QWidget*>(QStringLiteral("transferBadge"))->isVisibleTo(&view));
    const TransferSpeedGraph::Figures running = view.graph()->figures();
    EXPECT_EQ(running.speed, "98 KB/s");
    EXPECT_FALSE(running.remaining.isEmpty());
    EXPECT_FALSE(running.average.isEmpty());

    QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(store.bgExportCancelled());
    EXPECT_FALSE(view.cancelButton()->isEnabled());

    // Two drags add up; a move under 10 points is no drag.
    drag(view, {30, 10});
    drag(view, {-10, 5});
    EXPECT_EQ(view.dragOffset(), QPoint(20, 15));
    drag(view, {4, 4});
    EXPECT_EQ(view.dragOffset(), QPoint(20, 15));
}

TEST(ProgressPanels, ExportAndFileMoveBars) {
    PhotoStore store;
    store.bgExportLabel = QStringLiteral("Lightroom 내보내기");
    store.bgExportDone = 12;
    store.bgExportTotal = 40;
    store.bgExportProgress = 0.3;
    ExportProgressBar exportBar(store);
    EXPECT_EQ(Shown::texts(&exportBar), (QStringList{"Lightroom 내보내기", "12/40"}));
    EXPECT_DOUBLE_EQ(Shown::fill(&exportBar), 0.3);
    QTest::mouseClick(exportBar.cancelButton(), Qt::LeftButton);
    QTest::mouseClick(exportBar.cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(store.bgExportCancelled());
    EXPECT_TRUE(exportBar.cancelButton()->isEnabled());  // never disabled

    FileMoveProgressBar moveBar(store);
    EXPECT_EQ(Shown::texts(&moveBar).value(1), "0/0");
    EXPECT_DOUBLE_EQ(Shown::fill(&moveBar), 0);
    store.fileMoveLabel = QStringLiteral("파일 이동");
    store.fileMoveTotal = 10;
    store.fileMoveDone = 3;
    EXPECT_EQ(Shown::texts(&moveBar), (QStringList{"파일 이동 중...", "3/10"}));
    EXPECT_DOUBLE_EQ(Shown::fill(&moveBar), 0.3);
    EXPECT_EQ(moveBar.property("dragOffset").toPoint(), QPoint());
    drag(moveBar, {40, 40});
    EXPECT_EQ(moveBar.dragOffset(), QPoint());  // the file-move bar stays put
}

TEST(ProgressPanels, VisionPanelShowsTheSmartCullRow) {
    PhotoStore store;
    FakeCull cull;
    VisionAnalysisProgressPanel panel(store, &cull);
    const auto shows = [&](const QString& text) { return Shown::read(&panel).contains(text); };
    const QProgressBar* bar = panel.findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    for (const char* text : {"1개 작업", "0/100", "0%", "분석 준비 중..."})
        EXPECT_TRUE(shows(QString::fromUtf8(text))) << text << " in " << Shown::read(&panel).join(" | ").toStdString();
    struct Case {
        double progress;
        const char* counter;
        const char* percent;
        double bar;
    };
    for (const Case& c : QList<Case>{{0.4567, "45/100", "45%", 0.456}, {1.2, "120/100", "120%", 1.0}, {-0.3, "-30/100", "-30%", 0}}) {
        cull.set(c.progress, QStringLiteral("얼굴 분석 중"));
        EXPECT_TRUE(shows(QString::fromUtf8(c.counter))) << c.progress;
        EXPECT_TRUE(shows(QString::fromUtf8(c.percent))) << c.progress;
        EXPECT_NEAR(double(bar->value() - bar->minimum()) / (bar->maximum() - bar->minimum()), c.bar, 0.001) << c.progress;
    }
    cull.processing = false;
    cull.set(1, QString());
    EXPECT_TRUE(shows(QStringLiteral("0개 작업")));
    EXPECT_FALSE(bar->isVisibleTo(&panel));  // the smart cull row is gone
}

TEST(ProgressPanels, BackupAndClientUploadBars) {
    FakeSession session;
    BackupProgressBar backup(&session);
    // Title, size, counter, then speed (none yet) and the time left.
    EXPECT_EQ(Shown::texts(&backup), (QStringList{"EOS_DIGITAL 백업 중...", "0 B", "0/0", "준비 중..."}));
    EXPECT_DOUBLE_EQ(Shown::fill(&backup), 0);
    session.bytes = 1073741823;
    session.doneCount = 5;
    session.totalCount = 20;
    session.speedText = "42.5 MB/s";
    session.etaText = "3분 5초";
    session.update();
    EXPECT_EQ(Shown::texts(&backup),
              (QStringList{"EOS_DIGITAL 백업 중...", "1.0 GB", "5/20", "42.5 MB/s", "남은 시간: 3분 5초"}));
    EXPECT_DOUBLE_EQ(Shown::fill(&backup), 0.25);
    QTest::mouseClick(backup.cancelButton(), Qt::LeftButton);
    QTest::mouseClick(backup.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(session.cancels, 2);

    FakeUpload upload;
    ClientUploadProgressBar bar(&upload);
    // No speed line until the service has one.
    EXPECT_EQ(Shown::texts(&bar), (QStringList{"0/0", "클라이언트 셀렉 업로드 중..."}));
    upload.done = 7;
    upload.total = 20;
    upload.speed = "1.2 MB/s · 남은 시간: 12초";
    upload.update();
    EXPECT_EQ(Shown::texts(&bar), (QStringList{"7/20", "클라이언트 셀렉 업로드 중...", "1.2 MB/s · 남은 시간: 12초"}));
    EXPECT_DOUBLE_EQ(Shown::fill(&bar), 0.35);
    QTest::mouseClick(bar.cancelButton(), Qt::LeftButton);
    QTest::mouseClick(bar.detailsButton(), Qt::LeftButton);
    EXPECT_EQ(upload.cancels, 1);
    EXPECT_TRUE(upload.setup);
}
