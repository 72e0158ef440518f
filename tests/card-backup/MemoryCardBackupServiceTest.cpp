// The card service on plain folders standing in for mounted cards: detection and the one prompt,
// the scan order, whole backups card after card, honest cancel counts, and which card is ejected.
#include "card-backup/MemoryCardBackupService.h"

#include "platform/WorkQueue.h"
#include "support/BackgroundWork.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

namespace {

void writeMemoryCardBackupService(const QString& path, const QByteArray& data) { ASSERT_TRUE(Fixtures::writeText(path, data)) << path.toStdString(); }

QStringList names(const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) out << QFileInfo(p).fileName();
    return out;
}

// A card: <root>/<name>/DCIM/<folder>/<file> for each of `files`, contents told apart by `tag`.
QString makeCard(const QTemporaryDir& root, const QString& name, const QStringList& files, const QByteArray& tag) {
    const QString card = root.filePath(name);
    for (const QString& f : files) writeMemoryCardBackupService(card + QStringLiteral("/DCIM/") + f, tag + f.toUtf8() + QByteArray(5000, 'p'));
    QDir().mkpath(card + QStringLiteral("/DCIM"));
    return card;
}

struct Fixture {
    QTemporaryDir root;
    QStringList mounted;
    VolumeMonitor monitor{{.bus = QDBusConnection(QStringLiteral("none")), .roots = [this] { return mounted; }, .pollIntervalMs = 600000}};
    MemoryCardBackupService service{&monitor};
    QStringList ejected;
    int prompts = 0;

    Fixture() {
        service.hooks().eject = [this](const QString& v, QObject*, MemoryCardBackupService::EjectDone done) {
            ejected << v;
            MainQueue::async([done] { done({true, {}}); });
        };
        QObject::connect(&service, &MemoryCardBackupService::changed, [this, was = std::make_shared<bool>(false)] {
            if (service.showBackupPrompt() && !*was) ++prompts;
            *was = service.showBackupPrompt();
        });
    }
    void mount(const QString& card) {
        mounted << card;
        monitor.rescan();
    }
    void unmount(const QString& card) {
        mounted.removeAll(card);
        monitor.rescan();
    }
    bool waitForResult() { return QTest::qWaitFor([&] { return service.showBackupResult() && !service.isBackingUp(); }, 10000); }
};

}  // namespace

TEST(MemoryCardBackupService, ScanKeepsMediaByNameOrderAndLeavesHiddenItemsOut) {
    QTemporaryDir root;
    const QString card = makeCard(root, "CARD",
                                  {"101B/IMG_0002.JPG", "100A/IMG_0001.CR3", "100A/a.jpg", "100A/B.jpg", "100A/._IMG_0001.JPG",
                                   ".hidden/IMG_0003.JPG", "100A/IMG_0001.jpg", "101B/IMG_0001.JPG", "100A/notes.txt",
                                   "100A/MVI_0004.MOV"},
                                  "x");
    EXPECT_EQ(names(MemoryCardBackupService::scanPhotos(card)),
              (QStringList{"B.jpg", "IMG_0001.CR3", "IMG_0001.JPG", "IMG_0001.jpg", "IMG_0002.JPG", "MVI_0004.MOV", "a.jpg"}));
    EXPECT_TRUE(MemoryCardBackupService::scanPhotos(root.filePath("nothing")).isEmpty());
}

TEST(MemoryCardBackupService, AMountedCardIsOfferedOnceUntilItComesBack) {
    Fixture fx;
    ManualClock clock;
    ScopedClock scoped(clock);
    const QString card = makeCard(fx.root, "EOS_DIGITAL", {"100CANON/IMG_0001.CR3", "100CANON/IMG_0002.CR3"}, "a");
    const QString stick = fx.root.filePath("USB");
    QDir().mkpath(stick + "/Documents");
    fx.service.startMonitoring();
    fx.service.startMonitoring();

    fx.mount(stick);
    fx.mount(card);
    // Tested at once, a second later, and by the sidebar as well: one prompt.
    fx.service.checkAndPromptIfMemoryCard(card);
    BackgroundWork::finish();
    clock.advanceForTesting(1.1);
    BackgroundWork::finish();
    EXPECT_EQ(fx.prompts, 1);
    EXPECT_EQ(fx.service.detectedVolumeName(), "EOS_DIGITAL");
    QTRY_COMPARE(fx.service.detectedPhotoCount(), std::optional<int>(2));

    // Closed by its cancel button: not offered again while it stays in.
    fx.service.setShowBackupPrompt(false);
    fx.service.checkAndPromptIfMemoryCard(card);
    BackgroundWork::finish();
    EXPECT_EQ(fx.prompts, 1);

    fx.unmount(card);
    EXPECT_FALSE(fx.service.detectedVolumeURL().has_value());
    fx.mount(card);
    BackgroundWork::finish();
    EXPECT_EQ(fx.prompts, 2);

    fx.service.stopMonitoring();
    fx.service.setShowBackupPrompt(false);
    fx.unmount(card);
    fx.mount(card);
    BackgroundWork::finish();
    EXPECT_EQ(fx.prompts, 2);
}

TEST(MemoryCardBackupService, TwoCardsWithTheSameNamesAreBothKept) {
    Fixture fx;
    const QStringList files{"100CANON/IMG_0001.CR3", "100CANON/IMG_0002.CR3", "101CANON/IMG_0003.JPG"};
    const QString a = makeCard(fx.root, "CARD_A", files, "first card ");
    const QString b = makeCard(fx.root, "CARD_B", files, "other card ");
    const QString dest = fx.root.filePath("Backup");
    QDir().mkpath(dest);

    fx.service.startBackup(a, dest);
    ASSERT_TRUE(fx.waitForResult());
    BackupResult r = *fx.service.backupResult();
    EXPECT_EQ(r.total, 3);
    EXPECT_EQ(r.success, 3);
    EXPECT_TRUE(r.failed.isEmpty());
    EXPECT_FALSE(r.cancelled);
    EXPECT_TRUE(fx.service.sessions().isEmpty());  // a clean backup leaves no session
    EXPECT_EQ(Fixtures::readBytes(dest + "/100CANON/IMG_0001.CR3"), Fixtures::readBytes(a + "/DCIM/100CANON/IMG_0001.CR3"));
    EXPECT_EQ(Fixtures::readBytes(dest + "/101CANON/IMG_0003.JPG"), Fixtures::readBytes(a + "/DCIM/101CANON/IMG_0003.JPG"));

    // "다음 카드 대기": card A goes out, the next card starts at once into the same folder.
    fx.service.waitForNextCard();
    QTRY_VERIFY(fx.service.waitingForNextCard());
    EXPECT_EQ(fx.ejected, QStringList{a});
    fx.service.checkAndPromptIfMemoryCard(b);
    QTRY_VERIFY(fx.service.isBackingUp() || fx.service.showBackupResult());
    EXPECT_EQ(fx.prompts, 0);
    ASSERT_TRUE(fx.waitForResult());
    r = *fx.service.backupResult();
    EXPECT_EQ(r.volumeName, "CARD_B");
    EXPECT_EQ(r.success, 3);
    for (const QString& f : files) {
        const QString copyA = dest + "/" + f;
        const QString copyB = QFileInfo(copyA).path() + "/" + QFileInfo(f).completeBaseName() + "_1." + QFileInfo(f).suffix();
        EXPECT_EQ(Fixtures::readBytes(copyA), Fixtures::readBytes(a + "/DCIM/" + f)) << f.toStdString();
        EXPECT_EQ(Fixtures::readBytes(copyB), Fixtures::readBytes(b + "/DCIM/" + f)) << f.toStdString();
    }

    // The same card again copies nothing and counts the files as already there.
    fx.service.finishBackup();
    fx.service.startBackup(b, dest);
    ASSERT_TRUE(fx.waitForResult());
    EXPECT_EQ(fx.service.backupResult()->skipped, 3);
    EXPECT_EQ(fx.service.backupResult()->success, 3);
}

// A second card put in while the first was copied was passed over without a word, and never
// offered afterwards while it stayed in. It is offered once the first card is done, beside its result.
TEST(MemoryCardBackupService, ACardPutInDuringABackupIsOfferedWhenItEnds) {
    Fixture fx;
    ManualClock clock;
    ScopedClock scoped(clock);
    const QString a = makeCard(fx.root, "CARD_A", {"100CANON/IMG_0001.CR3", "100CANON/IMG_0002.CR3"}, "a");
    const QString b = makeCard(fx.root, "CARD_B", {"100CANON/IMG_0003.CR3"}, "b");
    const QString dest = fx.root.filePath("Backup");
    auto release = std::make_shared<std::atomic<bool>>(false);
    fx.service.hooks().copy.beforeVerify = [release](const QString&, const QString&, int) {
        while (!release->load()) QThread::msleep(1);
    };
    fx.service.startMonitoring();
    fx.mount(a);
    QTRY_COMPARE(fx.prompts, 1);
    fx.service.setShowBackupPrompt(false);
    fx.service.startBackup(a, dest);
    ASSERT_TRUE(fx.service.isBackingUp());

    fx.mount(b);
    QCoreApplication::processEvents();  // the look at the new card (the copy still waits)
    clock.advanceForTesting(1.1);                 // and the second look a moment later
    QCoreApplication::processEvents();
    EXPECT_EQ(fx.prompts, 1);  // not over the card being copied
    release->store(true);
    ASSERT_TRUE(fx.waitForResult());
    EXPECT_EQ(fx.service.backupResult()->volumeName, "CARD_A");
    QTRY_COMPARE(fx.prompts, 2);
    EXPECT_EQ(fx.service.detectedVolumeName(), "CARD_B");
    fx.service.stopMonitoring();
}

TEST(MemoryCardBackupService, CancelCountsTheFilesNotProcessedApart) {
    Fixture fx;
    QStringList files;
    for (int i = 1; i <= 10; ++i) files << QStringLiteral("100TEST/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0'));
    const QString card = makeCard(fx.root, "CARD", files, "c");
    const QString dest = fx.root.filePath("Backup");
    std::atomic<int> copies{0};
    std::atomic<BackupSession::Shared*> running{nullptr};
    fx.service.hooks().copy.beforeVerify = [&](const QString&, const QString&, int attempt) {
        // The cancel button pressed while the third file is being copied.
        while (!running.load()) QThread::msleep(1);
        if (attempt == 1 && ++copies == 3) running.load()->cancelled = true;
    };
    fx.service.startBackup(card, dest);
    ASSERT_EQ(fx.service.backupSessions().size(), 1);
    BackupSession* session = fx.service.backupSessions().first();
    running = session->shared().get();
    ASSERT_TRUE(fx.waitForResult());
    const BackupResult r = *fx.service.backupResult();
    // The file being copied and the one already started beside it finish; nothing after them.
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.total, 10);
    EXPECT_TRUE(r.success == 3 || r.success == 4) << r.success;
    EXPECT_EQ(r.notProcessed, 10 - r.success);
    EXPECT_TRUE(r.failed.isEmpty());
    EXPECT_EQ(session->done(), r.success);
    // A cancelled backup keeps its (finished) session until the photographer is done with it.
    EXPECT_EQ(fx.service.sessions().size(), 1);
    EXPECT_TRUE(session->isComplete());
    EXPECT_FALSE(fx.service.isBackingUp());
    fx.service.finishBackup();
    EXPECT_TRUE(fx.service.sessions().isEmpty());
}

TEST(MemoryCardBackupService, EmptyFilesFailAndEmptyCardsReportNothingFound) {
    Fixture fx;
    const QString card = makeCard(fx.root, "CARD", {"100/IMG_0001.JPG"}, "d");
    writeMemoryCardBackupService(card + "/DCIM/100/IMG_0002.JPG", {});
    const QString dest = fx.root.filePath("Backup");
    writeMemoryCardBackupService(dest + "/100/IMG_0002.JPG", "kept");
    fx.service.startBackup(card, dest);
    ASSERT_TRUE(fx.waitForResult());
    BackupResult r = *fx.service.backupResult();
    EXPECT_EQ(r.success, 1);
    ASSERT_EQ(r.failed.size(), 1);
    EXPECT_EQ(r.failed[0].name, "IMG_0002.JPG");
    EXPECT_EQ(r.failed[0].reason, "복사 실패 — 빈 파일 (카드를 읽지 못했을 수 있습니다)");
    EXPECT_EQ(Fixtures::readBytes(dest + "/100/IMG_0002.JPG"), "kept");
    EXPECT_EQ(fx.service.sessions().size(), 1);
    EXPECT_EQ(fx.service.destinationURL(), std::optional<QString>(dest));

    fx.service.finishBackup();
    const QString empty = fx.root.filePath("EMPTY");
    writeMemoryCardBackupService(empty + "/DCIM/100/readme.txt", "x");
    fx.service.startBackup(empty, fx.root.filePath("Elsewhere"));
    ASSERT_TRUE(fx.waitForResult());
    r = *fx.service.backupResult();
    EXPECT_EQ(r.total, 0);
    EXPECT_EQ(r.success, 0);
    EXPECT_EQ(r.volumeName, "EMPTY");
    EXPECT_TRUE(fx.service.sessions().isEmpty());
    EXPECT_EQ(fx.service.destinationURL(), std::optional<QString>(dest));
}

TEST(MemoryCardBackupService, EjectActsOnTheCardThatWasBackedUp) {
    Fixture fx;
    const QString a = makeCard(fx.root, "CARD_A", {"100/IMG_0001.JPG"}, "a");
    const QString b = makeCard(fx.root, "CARD_B", {"100/IMG_0001.JPG"}, "b");
    fx.service.startBackup(a, fx.root.filePath("Backup"));
    ASSERT_TRUE(fx.waitForResult());
    // A second card comes in while the result is on screen.
    fx.service.checkAndPromptIfMemoryCard(b);
    QTRY_VERIFY(fx.service.showBackupPrompt());
    EXPECT_EQ(fx.service.detectedVolumeURL(), std::optional<QString>(b));
    fx.service.ejectAndFinish();
    QTRY_COMPARE(fx.ejected, QStringList{a});
    QTRY_VERIFY(!fx.service.showBackupResult());
    EXPECT_FALSE(fx.service.backupResult().has_value());

    // A card already pulled out is not ejected; the sheet just finishes.
    fx.ejected.clear();
    fx.service.startMonitoring();
    fx.service.startBackup(a, fx.root.filePath("Backup"));
    ASSERT_TRUE(fx.waitForResult());
    fx.mount(a);
    fx.unmount(a);
    fx.service.ejectAndFinish();
    BackgroundWork::finish();
    EXPECT_TRUE(fx.ejected.isEmpty());
    EXPECT_FALSE(fx.service.showBackupResult());
}

TEST(MemoryCardBackupService, SpeedAndRemainingTimeTexts) {
    struct Case {
        double elapsed;
        int done, total;
        qint64 bytes;
        QString speed, eta;
    };
    const QList<Case> cases{
        {2.0, 4, 10, 40ll << 20, "20.0 MB/s", "3초"},
        {0.5, 4, 10, 40ll << 20, "", ""},
        {0.4, 1, 1, 1 << 20, "", ""},
        {3.0, 0, 10, 0, "", ""},
        {10.0, 1, 127, 5ll << 20, "512 KB/s", "21분 0초"},
        {1.0, 10, 10, 10ll << 20, "10.0 MB/s", "0초"},
    };
    for (const Case& c : cases) {
        const auto [speed, eta] = BackupTexts::speedAndEta(c.elapsed, c.done, c.total, c.bytes);
        EXPECT_EQ(speed, c.speed) << c.elapsed << " " << c.done;
        EXPECT_EQ(eta, c.eta) << c.elapsed << " " << c.done;
    }
    EXPECT_EQ(BackupTexts::duration(59.9), "59초");
    EXPECT_EQ(BackupTexts::duration(125.7), "2분 5초");
    EXPECT_EQ(BackupTexts::duration(0), "0초");

    // During the first half second the bar's texts stay empty.
    ManualClock clock(100);
    ScopedClock scoped(clock);
    BackupSession session("/media/me/CARD", "/b");
    session.setStartTime(100);
    session.setTotal(10, 100 << 20);
    session.shared()->bytesCopied = 40 << 20;
    session.setDone(4);
    session.updateSpeedAndETA(100.3);
    EXPECT_EQ(session.speed(), "");
    session.updateSpeedAndETA(102.0);
    EXPECT_EQ(session.speed(), "20.0 MB/s");
    EXPECT_EQ(session.eta(), "3초");
    EXPECT_EQ(session.volumeName(), "CARD");
}

TEST(MemoryCardBackupService, FilesCopiedSideBySideNeverTakeEachOthersName) {
    // The first file must go to "_1" because an older photo holds its name, and the card's next
    // file is called just that: both end up in the backup, the older photo untouched.
    Fixture fx;
    const QString card = fx.root.filePath("CARD");
    writeMemoryCardBackupService(card + "/DCIM/100/IMG_0001.JPG", QByteArray(40000, 'x'));
    writeMemoryCardBackupService(card + "/DCIM/100/IMG_0001_1.JPG", QByteArray(40000, 'y'));
    const QString dest = fx.root.filePath("Backup");
    writeMemoryCardBackupService(dest + "/100/IMG_0001.JPG", QByteArray(40000, 'o'));
    for (int run = 0; run < 5; ++run) {
        fx.service.finishBackup();
        fx.service.startBackup(card, dest);
        ASSERT_TRUE(fx.waitForResult());
        EXPECT_EQ(fx.service.backupResult()->success, 2);
        QSet<QByteArray> contents;
        const QStringList names = QDir(dest + "/100").entryList(QDir::Files | QDir::Hidden);
        for (const QString& n : names) contents.insert(Fixtures::readBytes(dest + "/100/" + n));
        EXPECT_EQ(names.size(), 3) << names.join(' ').toStdString();
        EXPECT_EQ(contents, (QSet<QByteArray>{QByteArray(40000, 'x'), QByteArray(40000, 'y'), QByteArray(40000, 'o')}));
        EXPECT_EQ(Fixtures::readBytes(dest + "/100/IMG_0001.JPG"), QByteArray(40000, 'o'));
    }
}
