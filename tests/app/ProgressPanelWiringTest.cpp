// The window's progress overlay with the file operations' panels: the right panel for each kind
// of job, one bar per running memory-card backup, and a dragged panel keeping its place.
#include "ComposedApp.h"
#include "app/MainWindow.h"
#include "app/ProgressStackOverlay.h"
#include "fileops/FloatingProgressBar.h"
#include "fileops/ProgressSources.h"
#include "fileops/TransferProgressView.h"
#include "fileops/VisionAnalysisProgressPanel.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

namespace {

class Cull : public SmartCullProgress {
public:
    bool on = false;
    bool isProcessing() const override { return on; }
    double progress() const override { return 0.5; }
    QString statusMessage() const override { return QStringLiteral("클러스터링 중..."); }
    void set(bool v) {
        on = v;
        emit changed();
    }
};

class Upload : public ClientUploadProgress {
public:
    bool uploading = false;
    bool setupShown = false;
    bool isUploading() const override { return uploading; }
    int uploadDone() const override { return 3; }
    int uploadTotal() const override { return 10; }
    QString uploadSpeed() const override { return QStringLiteral("1.0 MB/s"); }
    void setShowSetup(bool show) override {
        setupShown = show;
        emit changed();
    }
    void cancelUpload() override {}
    void set(bool v) {
        uploading = v;
        emit changed();
    }
};

class ProgressPanelWiringSession : public BackupSessionProgress {
public:
    explicit ProgressPanelWiringSession(QString name) : name_(std::move(name)) {}
    QUuid id() const override { return id_; }
    QString volumeName() const override { return name_; }
    qint64 totalBytes() const override { return 0; }
    int done() const override { return 0; }
    int total() const override { return 10; }
    QString speed() const override { return {}; }
    QString eta() const override { return {}; }
    bool isComplete() const override { return complete; }
    void setIsCancelled(bool) override {}
    bool complete = false;

private:
    QString name_;
    QUuid id_ = QUuid::createUuid();
};

class Backups : public BackupProgressService {
public:
    QList<BackupSessionProgress*> list;
    QList<BackupSessionProgress*> sessions() const override { return list; }
    void update() { emit changed(); }
};

} // namespace

TEST(ProgressPanelWiring, EveryKindGetsItsPanel) {
    ComposedApp app(QString(), 0, QSize(1200, 800));
    PhotoStore& store = app.store();
    ProgressStackOverlay* overlay = app.window.progressStack();

    store.bgExportLabel = QStringLiteral("붙여넣기");
    store.bgExportActive = true;
    store.fileMoveActive = true;
    ASSERT_EQ(overlay->panels().size(), 2);
    EXPECT_TRUE(qobject_cast<TransferProgressView*>(overlay->panels().at(0)));
    EXPECT_TRUE(qobject_cast<FileMoveProgressBar*>(overlay->panels().at(1)));
    store.bgExportActive = false;
    store.bgExportLabel = QStringLiteral("폴더 내보내기");
    store.bgExportActive = true;
    EXPECT_TRUE(qobject_cast<ExportProgressBar*>(overlay->panels().at(0)));

    Cull cull;
    Backups backups;
    ProgressPanelWiringSession a(QStringLiteral("CARD_A")), b(QStringLiteral("CARD_B"));
    backups.list = {&a, &b};
    ProgressSources::shared().setSmartCull(&cull);
    ProgressSources::shared().setBackups(&backups);
    cull.set(true);
    QList<QString> titles;
    for (QWidget* p : overlay->panels())
        if (auto* bar = qobject_cast<BackupProgressBar*>(p)) titles << Shown::texts(bar).value(0);
    EXPECT_EQ(titles, (QList<QString>{"CARD_A 백업 중...", "CARD_B 백업 중..."}));
    EXPECT_EQ(overlay->shownKinds(), (QList<ProgressStack::Kind>{ProgressStack::Kind::backup, ProgressStack::Kind::backup,
                                                                  ProgressStack::Kind::exportBar,
                                                                  ProgressStack::Kind::visionAnalysis,
                                                                  ProgressStack::Kind::fileMove}));
    a.complete = true;
    backups.update();
    EXPECT_EQ(overlay->shownKinds().count(ProgressStack::Kind::backup), 1);
    cull.set(false);
    EXPECT_FALSE(overlay->shownKinds().contains(ProgressStack::Kind::visionAnalysis));

    // A dragged bar keeps its offset when the stack is laid out again.
    auto* exportBar = overlay->findChild<ExportProgressBar*>();
    ASSERT_NE(exportBar, nullptr);
    const QPoint before = exportBar->pos();
    const QPoint start(exportBar->width() - 6, 6);
    QTest::mousePress(exportBar, Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(start + QPoint(-60, -30)),
                     exportBar->mapToGlobal(QPointF(start + QPoint(-60, -30))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(exportBar, &move);
    QTest::mouseRelease(exportBar, Qt::LeftButton, {}, start + QPoint(-60, -30));
    EXPECT_EQ(exportBar->pos(), before + QPoint(-60, -30));
    store.bgExportDone = 3;  // a refresh
    overlay->reposition();
    EXPECT_EQ(exportBar->pos(), before + QPoint(-60, -30));

    ProgressSources::shared().setSmartCull(nullptr);
    ProgressSources::shared().setBackups(nullptr);
}

// The client upload's bar is there exactly while the upload runs, also while its sheet is open.
TEST(ProgressPanelWiring, TheUploadBarStaysWhileTheUploadRuns) {
    ComposedApp app(QString(), 0, QSize(1200, 800));
    ProgressStackOverlay* overlay = app.window.progressStack();
    ClientUploadProgress* service = ProgressSources::shared().clientUpload();
    Upload upload;
    ProgressSources::shared().setClientUpload(&upload);
    const auto shown = [&] { return overlay->shownKinds().contains(ProgressStack::Kind::clientUpload); };
    upload.set(true);
    EXPECT_TRUE(shown());
    upload.setShowSetup(true);  // the bar's details button
    EXPECT_TRUE(shown());
    upload.set(false);
    EXPECT_FALSE(shown());
    ProgressSources::shared().setClientUpload(service);
}
