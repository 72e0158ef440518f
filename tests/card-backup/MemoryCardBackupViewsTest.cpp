// The prompt and result sheets over a real service on plain folders: what they show, what their
// buttons and Ctrl+Return do, and pictures of both for a look by eye.
#include "card-backup/MemoryCardBackupPromptView.h"
#include "card-backup/MemoryCardBackupResultView.h"
#include "card-backup/MemoryCardBackupService.h"

#include "platform/WorkQueue.h"
#include "support/Settled.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

void writeMemoryCardBackupViews(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

void shoot(QWidget& w, const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    Settled::onScreen(&w);
    EXPECT_TRUE(w.grab().save(dir + QLatin1Char('/') + name));
}

struct MemoryCardBackupViewsFixture {
    QTemporaryDir root;
    QStringList mounted;
    VolumeMonitor monitor{{.bus = QDBusConnection(QStringLiteral("none")), .roots = [this] { return mounted; }, .pollIntervalMs = 600000}};
    MemoryCardBackupService service{&monitor};
    QString card;
    std::optional<QString> chosen;
    int chooserCalls = 0;

    MemoryCardBackupViewsFixture() {
        card = root.filePath("EOS_DIGITAL");
        for (int i = 1; i <= 12; ++i) writeMemoryCardBackupViews(card + QStringLiteral("/DCIM/100CANON/IMG_%1.CR3").arg(i, 4, 10, QLatin1Char('0')), QByteArray(3000 + i, 'r'));
        writeMemoryCardBackupViews(card + "/DCIM/100CANON/IMG_0013.CR3", {});
        service.hooks().chooseFolder = [this](QWidget*) {
            ++chooserCalls;
            return chosen;
        };
        service.hooks().eject = [](const QString&, QObject*, MemoryCardBackupService::EjectDone done) {
            MainQueue::async([done] { done({true, {}}); });
        };
    }
    void offer() {
        service.checkAndPromptIfMemoryCard(card);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.detectedPhotoCount().has_value(); }));
    }
};

}  // namespace

TEST(MemoryCardBackupViews, PromptCountsTheCardAndStartsTheBackupInTheChosenFolder) {
    MemoryCardBackupViewsFixture fx;
    fx.offer();
    MemoryCardBackupPromptView prompt(fx.service);
    prompt.show();
    EXPECT_EQ(Shown::texts(&prompt, "cardVolume"), QStringList{"'EOS_DIGITAL' 카드의 사진을 백업합니다"});
    // The same files the backup will process.
    EXPECT_EQ(MemoryCardBackupService::scanPhotos(fx.card).size(), 13);
    EXPECT_EQ(Shown::texts(&prompt, "photoCount"), QStringList{"13장의 사진이 발견되었습니다"});
    shoot(prompt, "card-backup-prompt.png");

    // Picker cancelled: the prompt stays.
    prompt.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&prompt));
    QTest::keyClick(&prompt, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(fx.chooserCalls, 1);
    EXPECT_TRUE(prompt.isVisible());
    EXPECT_FALSE(fx.service.isBackingUp());

    fx.chosen = fx.root.filePath("Backup");
    QDir().mkpath(*fx.chosen);
    prompt.chooseButton()->click();
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_EQ(prompt.result(), QDialog::Accepted);
    ASSERT_EQ(fx.service.backupSessions().size(), 1);
    EXPECT_EQ(fx.service.backupSessions().first()->destinationURL(), *fx.chosen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fx.service.showBackupResult(); }, 10000));
}

TEST(MemoryCardBackupViews, PromptOfAnUnmountedCardHidesTheCountAndStartsNothing) {
    MemoryCardBackupViewsFixture fx;
    fx.service.startMonitoring();
    fx.mounted << fx.card;
    fx.monitor.rescan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fx.service.showBackupPrompt(); }));
    MemoryCardBackupPromptView prompt(fx.service);
    prompt.show();
    fx.mounted.clear();
    fx.monitor.rescan();
    EXPECT_EQ(Shown::texts(&prompt, "photoCount"), QStringList{});
    fx.chosen = fx.root.filePath("Backup");
    prompt.chooseButton()->click();
    EXPECT_EQ(fx.chooserCalls, 1);
    EXPECT_TRUE(prompt.isVisible());
    EXPECT_TRUE(fx.service.sessions().isEmpty());
}

TEST(MemoryCardBackupViews, ResultShowsCountersFailuresAndTheWayOn) {
    MemoryCardBackupViewsFixture fx;
    fx.offer();
    fx.service.setShowBackupPrompt(false);
    fx.service.startBackup(fx.card, fx.root.filePath("Backup"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fx.service.showBackupResult(); }, 10000));
    {
        MemoryCardBackupResultView view(fx.service);
        view.show();
        // A backup with a failure is not called done; each failure says why.
        EXPECT_EQ(Shown::texts(&view, "resultTitle"), QStringList{"일부 파일 백업 실패"});
        EXPECT_EQ(view.symbolName(), "exclamationmark.triangle.fill");
        EXPECT_EQ(Shown::texts(&view, "counterCaption"), (QStringList{"전체", "성공", "실패"}));
        EXPECT_EQ(Shown::texts(&view, "counterValue"), (QStringList{"13", "12", "1"}));
        EXPECT_EQ(Shown::texts(&view, "failedName"), QStringList{"IMG_0013.CR3"});
        EXPECT_EQ(Shown::texts(&view, "failedReason"), QStringList{"- 복사 실패 — 빈 파일 (카드를 읽지 못했을 수 있습니다)"});
        ASSERT_NE(view.failedList(), nullptr);
        EXPECT_LE(view.failedList()->height(), 100);
        shoot(view, "card-backup-result-failed.png");
        // Ctrl+Return: "다음 카드 대기".
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        QTest::keyClick(&view, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_FALSE(view.isVisible());
        EXPECT_FALSE(fx.service.showBackupResult());
        ASSERT_TRUE(QTest::qWaitFor([&] { return fx.service.waitingForNextCard(); }));
    }

    // A clean backup (the same card again: everything is already there).
    writeMemoryCardBackupViews(fx.card + "/DCIM/100CANON/IMG_0013.CR3", "now readable");
    fx.service.finishBackup();
    fx.service.startBackup(fx.card, fx.root.filePath("Backup"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fx.service.showBackupResult(); }, 10000));
    {
        MemoryCardBackupResultView view(fx.service);
        view.show();
        EXPECT_EQ(Shown::texts(&view, "resultTitle"), QStringList{"백업 완료"});
        EXPECT_EQ(view.symbolName(), "checkmark.seal.fill");
        EXPECT_EQ(Shown::texts(&view, "counterCaption"), (QStringList{"전체", "성공"}));
        EXPECT_EQ(Shown::texts(&view, "counterValue"), (QStringList{"13", "13"}));
        // Files found already backed up are counted as successes, not told apart.
        EXPECT_FALSE(Shown::texts(&view).join('\n').contains("건너뛰었습니다")) << Shown::texts(&view).join('\n').toStdString();
        EXPECT_EQ(view.failedList(), nullptr);
        shoot(view, "card-backup-result-clean.png");
        view.ejectButton()->click();
        EXPECT_FALSE(view.isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fx.service.backupResult().has_value(); }));
    }
}

TEST(MemoryCardBackupViews, ACancelledResultSaysSoAndCountsWhatWasLeft) {
    MemoryCardBackupViewsFixture fx;
    std::atomic<BackupSession::Shared*> running{nullptr};
    fx.service.hooks().copy.beforeVerify = [&running](const QString&, const QString&, int) {
        while (!running.load()) QThread::msleep(1);
        running.load()->cancelled = true;
    };
    fx.service.startBackup(fx.card, fx.root.filePath("Backup"));
    running = fx.service.backupSessions().first()->shared().get();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fx.service.showBackupResult(); }, 10000));
    MemoryCardBackupResultView view(fx.service);
    view.show();
    EXPECT_EQ(Shown::texts(&view, "resultTitle"), QStringList{"취소됨"});
    // The file in hand (and at most one started beside it) finished; the rest is counted apart.
    const int done = fx.service.backupResult()->success;
    EXPECT_TRUE(done == 1 || done == 2) << done;
    EXPECT_EQ(Shown::texts(&view, "counterCaption"), (QStringList{"전체", "성공", "미처리"}));
    EXPECT_EQ(Shown::texts(&view, "counterValue"), (QStringList{"13", QString::number(done), QString::number(13 - done)}));
    shoot(view, "card-backup-result-cancelled.png");
    view.finishButton()->click();
    EXPECT_FALSE(fx.service.showBackupResult());
    EXPECT_TRUE(fx.service.sessions().isEmpty());
}
