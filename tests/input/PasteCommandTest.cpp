#include "input/PasteCommand.h"

#include "input/FileClipboard.h"
#include "input/InputFixture.h"
#include "input/PasteTransfer.h"
#include "selection/CullingUndo.h"
#include "support/Fixtures.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <QScopeGuard>

namespace {

struct PasteCommandRecordingLoads : FolderLoading {
    QStringList loads;
    void loadFolder(const QString& folder, bool) override { loads << folder; }
};

class PasteCommandTest : public ::testing::Test {
protected:
    PasteCommandTest() {
        fx.services.folderLoading = &loads;
        fx.store = std::make_unique<PhotoStore>(fx.services);
        fx.store->folderURL = fx.folder();
        QGuiApplication::clipboard()->clear();
    }
    QString make(const QString& rel, const QByteArray& bytes) {
        const QString p = fx.dir.filePath(rel);
        EXPECT_TRUE(Fixtures::writeText(p, bytes));
        return p;
    }
    QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool finished() {
        return QTest::qWaitFor([&] { return !fx.store->bgExportActive.get(); }, 10000);
    }
    // A paste whose job waits until the test runs it.
    bool startHeld(const QStringList& sources, bool cut, PasteTransfer::Options options = PasteTransfer::Options::paste()) {
        options.dispatch = [this](std::function<void()> job) { held = std::move(job); };
        options.now = [this] { return t += 1.0; };
        return PasteTransfer::start(*fx.store, sources, fx.folder(), cut, options);
    }
    PasteCommandRecordingLoads loads;
    InputFixture fx;
    std::function<void()> held;
    double t = 0;
};

TEST_F(PasteCommandTest, CopiedFilesArePastedAndUndone) {
    const QString a = make(QStringLiteral("other/A.JPG"), "a");
    QGuiApplication::clipboard()->setMimeData(FileClipboard::makeMimeData({a}, false));
    ASSERT_TRUE(PasteCommand::pasteFromClipboard(*fx.store, {}));
    EXPECT_EQ(fx.store->bgExportLabel.get(), QStringLiteral("붙여넣기"));
    ASSERT_TRUE(finished());
    const QString pasted = fx.folder() + QStringLiteral("/A.JPG");
    EXPECT_TRUE(QFileInfo::exists(pasted));
    EXPECT_TRUE(QFileInfo::exists(a));
    ASSERT_EQ(fx.store->pasteUndoStack.size(), 1);
    EXPECT_EQ(fx.store->pasteUndoStack[0].kind, QStringLiteral("copy"));
    EXPECT_EQ(loads.loads, QStringList{fx.folder()});
    EXPECT_EQ(fx.store->bgExportTotal.get(), 0);
    EXPECT_EQ(fx.store->toastMessage.get(), QStringLiteral("📋 복사 완료 — 1개 파일"));

    fx.store->undo();
    EXPECT_FALSE(QFileInfo::exists(pasted));
    EXPECT_TRUE(QFileInfo::exists(a));
}

// Undoing a pasted folder takes away the folders it made, not only their files.
TEST_F(PasteCommandTest, UndoneFolderPasteLeavesNoEmptyFolders) {
    make(QStringLiteral("other/Set/A.JPG"), "a");
    make(QStringLiteral("other/Set/day2/B.JPG"), "b");
    const QString set = fx.dir.filePath("other/Set");
    QGuiApplication::clipboard()->setMimeData(FileClipboard::makeMimeData({set}, false));
    ASSERT_TRUE(PasteCommand::pasteFromClipboard(*fx.store, {}));
    ASSERT_TRUE(finished());
    const QString pasted = fx.folder() + QStringLiteral("/Set");
    EXPECT_EQ(read(pasted + QStringLiteral("/day2/B.JPG")), "b");

    fx.store->undo();
    EXPECT_FALSE(QFileInfo::exists(pasted));
    EXPECT_EQ(read(set + QStringLiteral("/day2/B.JPG")), "b");
}

// Files under the cut marker move, whichever copy of the application cut them; without it they are
// copied.
TEST_F(PasteCommandTest, ACutMarkerMovesAndPlainFilesCopy) {
    const QString a = make(QStringLiteral("other/A.JPG"), "a");
    QGuiApplication::clipboard()->setMimeData(FileClipboard::makeMimeData({a}, false));
    ASSERT_TRUE(PasteCommand::pasteFromClipboard(*fx.store, {}));
    ASSERT_TRUE(finished());
    EXPECT_TRUE(QFileInfo::exists(a));  // no marker: copied
    const QString c = make(QStringLiteral("other/C.JPG"), "c");
    QGuiApplication::clipboard()->setMimeData(FileClipboard::makeMimeData({c}, true));  // another copy's cut
    ASSERT_TRUE(PasteCommand::pasteFromClipboard(*fx.store, {}));
    ASSERT_TRUE(finished());
    EXPECT_FALSE(QFileInfo::exists(c));
    EXPECT_TRUE(QFileInfo::exists(fx.folder() + QStringLiteral("/C.JPG")));

    const QString b = make(QStringLiteral("other/B.JPG"), "b");
    FileClipboard::cutPath(b);
    fx.store->pendingCutPhotoIDs = QSet<QUuid>{QUuid::createUuid()};
    ASSERT_TRUE(PasteCommand::pasteFromClipboard(*fx.store, {}));
    EXPECT_EQ(fx.store->bgExportLabel.get(), QStringLiteral("잘라내기"));
    ASSERT_TRUE(finished());
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(QFileInfo::exists(fx.folder() + QStringLiteral("/B.JPG")));
    EXPECT_FALSE(FileClipboard::hasFiles());
    EXPECT_TRUE(fx.store->pendingCutPhotoIDs->isEmpty());
    EXPECT_EQ(fx.store->pasteUndoStack.last().kind, QStringLiteral("cut"));
    EXPECT_EQ(fx.store->toastMessage.get(), QStringLiteral("✂️ 이동 완료 — 1개 파일"));
}

TEST_F(PasteCommandTest, RefusedWhileAnotherTransferRunsAndEndsQuietlyOnACancelledPrompt) {
    const QString a = make(QStringLiteral("other/A.JPG"), "a");
    make(QStringLiteral("shoot/A.JPG"), "old");
    QGuiApplication::clipboard()->setMimeData(FileClipboard::makeMimeData({a}, false));
    QList<FileConflict> asked;
    // The taken name is found on the worker; cancelling the prompt then ends the paste quietly.
    EXPECT_TRUE(PasteCommand::pasteFromClipboard(*fx.store, [&](const QList<FileConflict>& c) {
        asked = c;
        return FileConflictStrategy::cancel;
    }));
    ASSERT_TRUE(finished());
    EXPECT_EQ(fx.store->toastMessage.get(), QString());
    EXPECT_TRUE(loads.loads.isEmpty());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].source, a);
    fx.store->bgExportActive = true;
    EXPECT_FALSE(PasteCommand::pasteFromClipboard(*fx.store, {}));
    EXPECT_EQ(fx.store->toastMessage.get(), QStringLiteral("다른 전송이 끝난 뒤에 다시 시도하세요"));
    fx.store->bgExportActive = false;
    EXPECT_TRUE(fx.store->pasteUndoStack.isEmpty());
    EXPECT_EQ(read(fx.folder() + QStringLiteral("/A.JPG")), "old");
}

// Many listed photos out of a large folder: the worker gathers each photo's RAW and sidecar once,
// asks about a name taken by a RAW (the window never does), and the transfer places all of them.
TEST_F(PasteCommandTest, ManyPhotosOfALargeFolderArriveWholeAndTakenNamesAreAskedFromTheWorker) {
    const QString from = fx.dir.filePath(QStringLiteral("other"));
    QList<PhotoItem> listed;
    QStringList pasted;
    for (int i = 0; i < 600; ++i) {
        const QString base = QStringLiteral("other/IMG_%1").arg(i, 4, 10, QLatin1Char('0'));
        PhotoItem p;
        p.jpgURL = make(base + QStringLiteral(".JPG"), "jpg");
        p.rawURL = make(base + QStringLiteral(".CR2"), "raw");
        if (i % 2 == 0) make(base + QStringLiteral(".xmp"), "xmp");
        listed << p;
        if (i % 3 == 0) pasted << p.jpgURL;
    }
    fx.store->photos = listed;
    const QString theirs = make(QStringLiteral("shoot/IMG_0003.CR2"), "theirs");

    QList<FileConflict> asked;
    PasteTransfer::Options options = PasteTransfer::Options::paste();
    options.dispatch = [this](std::function<void()> job) { held = std::move(job); };
    ASSERT_TRUE(PasteTransfer::start(*fx.store, pasted, fx.folder(), false, options, [&](const QList<FileConflict>& c) {
        asked = c;
        return FileConflictStrategy::rename;
    }));
    EXPECT_TRUE(fx.store->bgExportActive.get());
    EXPECT_TRUE(asked.isEmpty());  // nothing looked at before the worker runs
    std::function<void()> plan = std::move(held);
    held = nullptr;
    ASSERT_TRUE(plan);
    plan();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(held); }, 20000));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].source, from + QStringLiteral("/IMG_0003.CR2"));
    held();
    ASSERT_TRUE(finished());

    // Every pasted photo with its RAW and, where it has one, its sidecar; the one whose RAW name
    // was taken under one free name for all its files; theirs untouched; nothing else.
    QStringList expected;
    for (int i = 0; i < 600; i += 3) {
        const QString base = QStringLiteral("IMG_%1").arg(i, 4, 10, QLatin1Char('0')) + (i == 3 ? QStringLiteral("_1") : QString());
        expected << base + QStringLiteral(".JPG") << base + QStringLiteral(".CR2");
        if (i % 2 == 0) expected << base + QStringLiteral(".xmp");
    }
    expected << QStringLiteral("IMG_0003.CR2");
    expected.sort();
    EXPECT_EQ(QDir(fx.folder()).entryList(QDir::Files, QDir::Name), expected);
    EXPECT_EQ(read(theirs), "theirs");
    EXPECT_EQ(read(fx.folder() + QStringLiteral("/IMG_0003_1.CR2")), "raw");
    EXPECT_EQ(fx.store->toastMessage.get(), QStringLiteral("📋 복사 완료 — 200개 파일"));
    ASSERT_EQ(fx.store->pasteUndoStack.size(), 1);
    EXPECT_EQ(fx.store->pasteUndoStack[0].items.size(), expected.size() - 1);
}

// Cancelled from the progress panel while the worker checked the names: the question it found is
// never asked, and nothing is placed.
TEST_F(PasteCommandTest, CancelledWhileTheNamesAreCheckedAsksNothing) {
    const QString a = make(QStringLiteral("other/A.JPG"), "a");
    make(QStringLiteral("shoot/A.JPG"), "old");
    bool asked = false;
    FileConflictResolver::setPromptForTesting([&](const QList<FileConflict>&) {
        asked = true;
        return FileConflictStrategy::mergeOrOverwrite;
    });
    const auto restore = qScopeGuard([] { FileConflictResolver::setPromptForTesting({}); });
    ASSERT_TRUE(startHeld({a}, false));
    std::function<void()> plan = std::move(held);
    held = nullptr;
    plan();  // finds the taken name; the question waits for the main thread
    fx.store->bgExportCancelled = true;  // the overlay's cancel button
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(held); }, 20000));
    held();
    ASSERT_TRUE(finished());
    EXPECT_FALSE(asked);
    EXPECT_EQ(read(fx.folder() + QStringLiteral("/A.JPG")), "old");
    EXPECT_TRUE(fx.store->pasteUndoStack.isEmpty());
}

TEST_F(PasteCommandTest, StartFieldsWhileRunningAndSummaryReset) {
    const QString a = make(QStringLiteral("other/A.JPG"), "aaaa");
    const QString b = make(QStringLiteral("other/B.JPG"), "bbbbbb");
    ASSERT_TRUE(startHeld({a, b}, false));
    PhotoStore& s = *fx.store;
    EXPECT_TRUE(s.bgExportActive.get());
    EXPECT_EQ(s.bgExportLabel.get(), QStringLiteral("붙여넣기"));
    EXPECT_EQ(s.bgExportTotal.get(), 2);
    EXPECT_EQ(s.bgExportDone.get(), 0);
    EXPECT_FALSE(s.bgExportCancelled.get());
    EXPECT_EQ(s.bgExportDestination, fx.folder());
    EXPECT_EQ(s.bgTransferSourcePath.get(), fx.dir.filePath("other"));
    EXPECT_EQ(s.bgTransferDestPath.get(), fx.folder());
    EXPECT_EQ(s.bgTransferBytesTotal.get(), 0);  // the job measures the sources
    EXPECT_TRUE(s.bgTransferStartedAt.has_value());

    // Reports reach the store on the main thread, in order; the summary then resets everything.
    QList<int> done;
    qint64 lastBytes = -1;
    qint64 total = -1;
    QObject::connect(&s, &PhotoStore::progressChanged, &s, [&] {
        if (!s.bgExportActive.get()) return;
        if (done.isEmpty() || done.last() != s.bgExportDone.get()) done << s.bgExportDone.get();
        lastBytes = s.bgTransferBytesDone.get();
        total = s.bgTransferBytesTotal.get();
    });
    held();
    ASSERT_TRUE(finished());
    EXPECT_EQ(done, (QList<int>{0, 1, 2}));
    EXPECT_EQ(lastBytes, 10);
    EXPECT_EQ(total, 10);
    EXPECT_EQ(s.bgExportLabel.get(), QString());
    EXPECT_EQ(s.bgTransferBytesTotal.get(), 0);
    EXPECT_EQ(s.bgTransferSourcePath.get(), QString());
    EXPECT_TRUE(s.bgTransferSpeedHistory->isEmpty());
    EXPECT_FALSE(s.bgExportDestination.has_value());
    EXPECT_FALSE(s.bgTransferStartedAt.has_value());
}

TEST_F(PasteCommandTest, SpeedSamplerKeepsTheNewest40) {
    const QString a = make(QStringLiteral("other/A.JPG"), QByteArray(3000, 'x'));
    ASSERT_TRUE(startHeld({a}, false));
    PhotoStore& s = *fx.store;
    QList<double> full;
    for (int i = 0; i < 40; ++i) full << -1.0;
    s.bgTransferSpeedHistory = full;
    s.bgTransferBytesTotal = qint64(3000); // as the job's reports would
    s.bgTransferBytesDone = qint64(1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.bgTransferSpeedHistory->last() >= 0; }, 5000));
    EXPECT_EQ(s.bgTransferSpeedHistory->size(), 40);
    EXPECT_GT(s.bgTransferSpeedHistory->last(), 0.0);
    held();
    ASSERT_TRUE(finished());
}

TEST_F(PasteCommandTest, CancelledMoveKeepsTheCutAndRestores) {
    const QString a = make(QStringLiteral("other/A.JPG"), "a");
    make(QStringLiteral("shoot/A.JPG"), "old");
    FileClipboard::cutPath(a);
    const QSet<QUuid> marked{QUuid::createUuid()};
    fx.store->pendingCutPhotoIDs = marked;
    FileConflictResolver::setPromptForTesting([](const QList<FileConflict>&) { return FileConflictStrategy::mergeOrOverwrite; });
    ASSERT_TRUE(startHeld({a}, true));
    FileConflictResolver::setPromptForTesting({});
    fx.store->bgExportCancelled = true; // the overlay's cancel button
    held();
    ASSERT_TRUE(finished());
    EXPECT_EQ(read(a), "a");
    EXPECT_EQ(read(fx.folder() + QStringLiteral("/A.JPG")), "old");
    EXPECT_EQ(fx.store->toastMessage.get(), QStringLiteral("❌ 이동 취소됨 — 원래 상태로 복원"));
    EXPECT_TRUE(FileClipboard::holdsCut());
    EXPECT_EQ(fx.store->pendingCutPhotoIDs.get(), marked);
    EXPECT_TRUE(fx.store->pasteUndoStack.isEmpty());
    EXPECT_EQ(loads.loads, QStringList{fx.folder()}); // reloaded also after a cancel
}

TEST_F(PasteCommandTest, UndoBringsBackWhatThePasteReplaced) {
    const QString a = make(QStringLiteral("other/A.JPG"), "new");
    const QString target = make(QStringLiteral("shoot/A.JPG"), "old");
    make(QStringLiteral("other/Shoot/x.jpg"), "x");
    const QString fileInTheWay = make(QStringLiteral("shoot/Shoot"), "a file where a folder goes");
    QGuiApplication::clipboard()->setMimeData(
        FileClipboard::makeMimeData({a, fx.dir.filePath(QStringLiteral("other/Shoot"))}, false));
    ASSERT_TRUE(PasteCommand::pasteFromClipboard(*fx.store, [](const QList<FileConflict>&) {
        return FileConflictStrategy::mergeOrOverwrite;
    }));
    ASSERT_TRUE(finished());
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(read(fileInTheWay + QStringLiteral("/x.jpg")), "x");
    ASSERT_EQ(fx.store->pasteUndoStack.size(), 1);
    EXPECT_EQ(fx.store->pasteUndoStack[0].setAside.size(), 2);

    CullingUndo::undo(*fx.store);
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(read(fileInTheWay), "a file where a folder goes");
    EXPECT_EQ(read(a), "new");
}

} // namespace
