// Memory-card backup in the composed application: the settings switch starts and stops the
// watching, the sidebar hands over a mounted card, the prompt sheet takes the folder, the window's
// progress bar follows the copy, the copies carry the card photos' marks, and the result sheet's
// eject saves the marks first.
#include "ComposedApp.h"
#include "app/CardBackupWiring.h"
#include "app/SheetRegistry.h"
#include "card-backup/MemoryCardBackupPromptView.h"
#include "card-backup/MemoryCardBackupResultView.h"
#include "card-backup/MemoryCardBackupService.h"
#include "fileops/FloatingProgressBar.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "platform/Volumes.h"
#include "selection/SelectionBackupFile.h"
#include "settings/SettingsView.h"
#include "support/Fixtures.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include <sys/stat.h>

namespace {

QAction* menuActionCardBackup(QMainWindow& window, const QString& text) {
    for (QAction* menu : window.menuBar()->actions())
        for (QAction* a : menu->menu()->actions())
            if (a->text() == text) return a;
    return nullptr;
}

// A card "EOS_DIGITAL" under `root` with `count` photos in DCIM/100CANON; that folder.
QString cardWithPhotos(const QTemporaryDir& root, int count) {
    const QString shots = root.filePath(QStringLiteral("EOS_DIGITAL/DCIM/100CANON"));
    QDir().mkpath(shots);
    for (int i = 1; i <= count; ++i) {
        Fixtures::JpegSpec spec;
        spec.size = QSize(600, 400);
        spec.color = QColor::fromHsv(i * 70, 160, 200);
        const QString photo = shots + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        EXPECT_TRUE(Fixtures::writeJpeg(photo, spec));
        // A FAT card shows every file executable and readable by all.
        EXPECT_EQ(::chmod(QFile::encodeName(photo).constData(), 0777), 0);
    }
    return shots;
}

}  // namespace

TEST(CardBackupEndToEnd, TheSettingsSwitchStartsAndStopsTheWatching) {
    ComposedApp app(QString(), 0);
    MemoryCardBackupService& backup = MemoryCardBackupService::shared();
    backup.stopMonitoring();  // the service outlives earlier tests of this process
    QAction* settings = menuActionCardBackup(app.window, QStringLiteral("설정..."));
    ASSERT_NE(settings, nullptr);
    settings->trigger();
    SettingsView* view = ShellTest::settingsWindow<SettingsView>(app.window);
    ASSERT_NE(view, nullptr);
    QCheckBox* box = nullptr;
    for (QCheckBox* b : view->findChildren<QCheckBox*>())
        if (b->text() == QStringLiteral("메모리카드 자동 백업")) box = b;
    ASSERT_NE(box, nullptr);
    box->click();
    QTRY_VERIFY(backup.isMonitoring());
    box->click();
    QTRY_VERIFY(!backup.isMonitoring());
    EXPECT_FALSE(UserDefaults::standard().boolValue(QStringLiteral("autoBackupEnabled")));
}

// Return as a keyboard gives it: to the sheet's focused control, else to the sheet.
static void pressReturn(QWidget* sheet) {
    QWidget* target = sheet->focusWidget() ? sheet->focusWidget() : sheet;
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(target, key);
}

TEST(CardBackupEndToEnd, ACardSeenByTheSidebarIsBackedUpAndEjectedWithItsMarksSaved) {
    QTemporaryDir root;
    // The photographer culls straight off the card.
    const QString card = root.filePath(QStringLiteral("EOS_DIGITAL"));
    const QString shots = cardWithPhotos(root, 4);
    const QString dest = root.filePath(QStringLiteral("Backup"));
    QDir().mkpath(dest);
    UserDefaults::standard().setBool(QStringLiteral("autoBackupEnabled"), true);

    ComposedApp app(shots, 4);
    MemoryCardBackupService& backup = MemoryCardBackupService::shared();
    backup.hooks().chooseFolder = [dest](QWidget*) { return std::optional<QString>(dest); };
    // The copy waits at its first file until the test has seen the progress bar (however long a
    // busy machine takes to show it), or has left.
    auto release = std::make_shared<std::atomic<bool>>(false);
    const auto letGo = qScopeGuard([release] { release->store(true); });
    backup.hooks().copy.beforeVerify = [release](const QString&, const QString&, int) {
        while (!release->load()) QThread::msleep(1);
    };
    QStringList ejected;
    QString rated;
    bool marksSavedAtEject = false;
    CardBackupWiring::deviceEject() = [&](const QString& volume, QObject*, MemoryCardBackupService::EjectDone done) {
        ejected << volume;
        // The mark made just before is on the card by the time the card goes.
        QFile marks(shots + QStringLiteral("/.korvanel_selection.json"));
        marksSavedAtEject = marks.open(QIODevice::ReadOnly) && marks.readAll().contains(rated.toUtf8());
        MainQueue::async([done] { done({true, {}}); });
    };

    // The sidebar's volume handler passes the new volume on.
    emit VolumeMonitor::shared().mounted(card);
    QTRY_COMPARE(app.window.sheets().currentKey(), QStringLiteral("showBackupPrompt"));
    auto* prompt = qobject_cast<MemoryCardBackupPromptView*>(app.window.sheets().currentDialog());
    ASSERT_NE(prompt, nullptr);
    QTRY_COMPARE(Shown::texts(prompt, QStringLiteral("photoCount")), QStringList{QStringLiteral("4장의 사진이 발견되었습니다")});
    ShellTest::shoot(prompt, QStringLiteral("card-backup-e2e-prompt"));
    // Return alone chooses nothing: the prompt stays up and no folder panel opens.
    int panels = 0;
    backup.hooks().chooseFolder = [dest, &panels](QWidget*) {
        ++panels;
        return std::optional<QString>(dest);
    };
    pressReturn(prompt);
    EXPECT_EQ(panels, 0);
    EXPECT_EQ(app.window.sheets().currentDialog(), prompt);
    prompt->chooseButton()->click();
    EXPECT_EQ(panels, 1);

    QPointer<BackupProgressBar> bar;
    QTRY_VERIFY((bar = app.window.findChild<BackupProgressBar*>()) && bar->isVisible() &&
                Shown::texts(bar).contains(QStringLiteral("0/4")));
    EXPECT_EQ(Shown::texts(bar).value(0), QStringLiteral("EOS_DIGITAL 백업 중..."));
    // A mark made while the card is copied.
    ASSERT_TRUE(app.store().selectedPhoto().has_value());
    rated = QFileInfo(app.store().selectedPhoto()->jpgURL).completeBaseName();
    app.press(Qt::Key_3);
    ShellTest::shoot(&app.window, QStringLiteral("card-backup-e2e-progress"));
    release->store(true);

    QTRY_COMPARE_WITH_TIMEOUT(app.window.sheets().currentKey(), QStringLiteral("showBackupResult"), 10000);
    auto* result = qobject_cast<MemoryCardBackupResultView*>(app.window.sheets().currentDialog());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Shown::texts(result, QStringLiteral("counterValue")), (QStringList{QStringLiteral("4"), QStringLiteral("4")}));
    QTRY_VERIFY(app.window.findChild<BackupProgressBar*>() == nullptr);
    // Each copy is made under the umask, as any new file of the photographer's, and not executable.
    for (int i = 1; i <= 4; ++i) {
        struct stat st {};
        const QString copy = dest + QStringLiteral("/100CANON/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
        ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0) << copy.toStdString();
        EXPECT_EQ(st.st_mode & 07777, AtomicFile::newFileMode());
    }
    ShellTest::shoot(result, QStringLiteral("card-backup-e2e-result"));
    // The copies carry the card photos' marks, the one made during the copy too.
    const auto copiedMarks = SelectionBackupFile::read(dest + QStringLiteral("/100CANON"));
    ASSERT_TRUE(copiedMarks.has_value());
    EXPECT_EQ(copiedMarks->ratings, (QMap<QString, int>{{rated, 3}}));

    // Return alone neither ejects the card nor closes the result.
    pressReturn(result);
    EXPECT_TRUE(ejected.isEmpty());
    EXPECT_EQ(app.window.sheets().currentDialog(), result);
    EXPECT_FALSE(backup.waitingForNextCard());
    result->ejectButton()->click();
    QTRY_COMPARE(ejected, QStringList{card});
    EXPECT_TRUE(marksSavedAtEject);
    // The card is out: the list that lay on it is closed, and the person is told.
    QTRY_COMPARE(app.store().photoCount(), 0);
    QTRY_COMPARE(app.store().toastMessage.get(), QStringLiteral("'EOS_DIGITAL' 추출 완료"));
    EXPECT_FALSE(backup.showBackupResult());
    EXPECT_TRUE(app.window.sheets().currentKey().isEmpty());
    UserDefaults::standard().setBool(QStringLiteral("autoBackupEnabled"), false);
}

// The backup folder cannot take the card's folder: the result is not called done, and every file
// says why it was not backed up.
TEST(CardBackupEndToEnd, AFailedBackupSaysWhyAndIsNotCalledDone) {
    QTemporaryDir root;
    const QString card = root.filePath(QStringLiteral("EOS_DIGITAL"));
    cardWithPhotos(root, 2);
    const QString dest = root.filePath(QStringLiteral("Backup"));
    QDir().mkpath(dest);
    ASSERT_TRUE(Fixtures::writeText(dest + QStringLiteral("/100CANON"), "a file where the card's folder goes"));
    UserDefaults::standard().setBool(QStringLiteral("autoBackupEnabled"), true);

    ComposedApp app(QString(), 0);
    MemoryCardBackupService& backup = MemoryCardBackupService::shared();
    backup.hooks().chooseFolder = [dest](QWidget*) { return std::optional<QString>(dest); };
    backup.hooks().copy.beforeVerify = nullptr;
    emit VolumeMonitor::shared().mounted(card);
    QTRY_COMPARE(app.window.sheets().currentKey(), QStringLiteral("showBackupPrompt"));
    auto* prompt = qobject_cast<MemoryCardBackupPromptView*>(app.window.sheets().currentDialog());
    ASSERT_NE(prompt, nullptr);
    QTRY_COMPARE(Shown::texts(prompt, QStringLiteral("photoCount")), QStringList{QStringLiteral("2장의 사진이 발견되었습니다")});
    prompt->chooseButton()->click();

    QTRY_COMPARE_WITH_TIMEOUT(app.window.sheets().currentKey(), QStringLiteral("showBackupResult"), 10000);
    auto* result = qobject_cast<MemoryCardBackupResultView*>(app.window.sheets().currentDialog());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(Shown::texts(result, QStringLiteral("resultTitle")), QStringList{QStringLiteral("백업 실패")});
    EXPECT_EQ(Shown::texts(result, QStringLiteral("counterCaption")), (QStringList{QStringLiteral("전체"), QStringLiteral("성공"), QStringLiteral("실패")}));
    EXPECT_EQ(Shown::texts(result, QStringLiteral("counterValue")), (QStringList{QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("2")}));
    EXPECT_EQ(Shown::texts(result, QStringLiteral("failedName")).size(), 2);
    const QStringList reasons = Shown::texts(result, QStringLiteral("failedReason"));
    ASSERT_EQ(reasons.size(), 2);
    for (const QString& reason : reasons)
        EXPECT_TRUE(reason.startsWith(QStringLiteral("- 복사 실패 — 백업 폴더를 만들 수 없습니다 ("))) << reason.toStdString();
    ShellTest::shoot(result, QStringLiteral("card-backup-e2e-failed"));
    result->finishButton()->click();
    UserDefaults::standard().setBool(QStringLiteral("autoBackupEnabled"), false);
}
