#include "input/PasteTransfer.h"

#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace PasteTransfer;

class PasteTransferTest : public ::testing::Test {
protected:
    QString make(const QString& rel, const QByteArray& bytes) {
        const QString p = dir.filePath(rel);
        EXPECT_TRUE(Fixtures::writeText(p, bytes));
        return p;
    }
    QByteArray read(const QString& rel) {
        QFile f(dir.filePath(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString dest() {
        QDir().mkpath(dir.filePath("dest"));
        return dir.filePath("dest");
    }
    QTemporaryDir dir;
};

TEST_F(PasteTransferTest, SameNamedSourcesGetDistinctNames) {
    for (const bool cut : {false, true}) {
        const QString a = make(QStringLiteral("a/IMG.JPG"), "first");
        const QString b = make(QStringLiteral("b/IMG.JPG"), "second");
        const Outcome o = run({a, b}, dest(), cut, Strategy::mergeOrOverwrite);
        EXPECT_EQ(o.success, 2);
        EXPECT_EQ(read("dest/IMG.JPG"), "first");
        EXPECT_EQ(read("dest/IMG_1.JPG"), "second");
        EXPECT_EQ(QFileInfo::exists(a), !cut);
        EXPECT_EQ(summaryToast(cut, o), cut ? QStringLiteral("✂️ 이동 완료 — 2개 파일") : QStringLiteral("📋 복사 완료 — 2개 파일"));
        QDir(dest()).removeRecursively();
    }
}

TEST_F(PasteTransferTest, ConflictChoices) {
    const QString src = make(QStringLiteral("src/IMG.JPG"), "new");
    make(QStringLiteral("dest/IMG.JPG"), "old");
    EXPECT_EQ(detectConflicts({src}, dest()), QStringList{"IMG.JPG"});

    Outcome o = run({src}, dest(), false, Strategy::skip);
    EXPECT_EQ(o.skipped, 1);
    EXPECT_EQ(read("dest/IMG.JPG"), "old");

    o = run({src}, dest(), false, Strategy::rename);
    EXPECT_EQ(read("dest/IMG_1.JPG"), "new");
    EXPECT_EQ(read("dest/IMG.JPG"), "old");

    o = run({src}, dest(), false, Strategy::mergeOrOverwrite);
    EXPECT_EQ(read("dest/IMG.JPG"), "new");
    ASSERT_EQ(o.setAside.size(), 1); // the old file went to the Trash, not away
    EXPECT_TRUE(QFileInfo::exists(o.setAside[0].second));
    restore(o, false);
    EXPECT_EQ(read("dest/IMG.JPG"), "old");

    EXPECT_TRUE(run({src}, dest(), false, Strategy::cancel).cancelled);
}

TEST_F(PasteTransferTest, FolderMergeKeepsOrReplaces) {
    const QString src = make(QStringLiteral("src/Shoot/a.jpg"), "new a");
    make(QStringLiteral("src/Shoot/sub/b.jpg"), "new b");
    make(QStringLiteral("dest/Shoot/a.jpg"), "old a");
    const QString folder = QFileInfo(src).absolutePath();
    Outcome o = run({folder}, dest(), false, Strategy::skip);
    EXPECT_EQ(read("dest/Shoot/a.jpg"), "old a");
    EXPECT_EQ(read("dest/Shoot/sub/b.jpg"), "new b");
    EXPECT_EQ(o.success, 1);
    o = run({folder}, dest(), false, Strategy::mergeOrOverwrite);
    EXPECT_EQ(read("dest/Shoot/a.jpg"), "new a");
}

TEST_F(PasteTransferTest, CancelledMoveRestoresEverything) {
    const QString a = make(QStringLiteral("src/A.JPG"), "a");
    const QString b = make(QStringLiteral("src/B.JPG"), "b");
    const QString c = make(QStringLiteral("src/C.JPG"), "c");
    make(QStringLiteral("dest/A.JPG"), "old a");
    Callbacks cb;
    int reached = 0;
    cb.progress = [&](int i, const QString&) { reached = i; };
    cb.isCancelled = [&] { return reached >= 1; }; // cancelled while B is in flight
    const Outcome o = run({a, b, c}, dest(), true, Strategy::mergeOrOverwrite, cb);
    EXPECT_TRUE(o.cancelled);
    EXPECT_EQ(read("src/A.JPG"), "a");
    EXPECT_EQ(read("src/B.JPG"), "b");
    EXPECT_EQ(read("src/C.JPG"), "c");
    EXPECT_EQ(read("dest/A.JPG"), "old a");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("dest/B.JPG")));
    EXPECT_EQ(summaryToast(true, o), QStringLiteral("❌ 이동 취소됨 — 원래 상태로 복원"));
}

TEST_F(PasteTransferTest, UndoOfAMoveNeverDeletesTheOnlyCopy) {
    const QString a = make(QStringLiteral("src/A.JPG"), "moved");
    const Outcome o = run({a}, dest(), true, Strategy::mergeOrOverwrite);
    ASSERT_EQ(o.transferred.size(), 1);
    make(QStringLiteral("src/A.JPG"), "someone else's");
    restore(o, true);
    EXPECT_EQ(read("src/A.JPG"), "someone else's");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("dest/A.JPG")));
    // The moved file is in the Trash, not gone.
    const QString trash = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath("Trash/files");
    bool found = false;
    for (const QFileInfo& f : QDir(trash).entryInfoList(QDir::Files)) {
        QFile file(f.filePath());
        if (file.open(QIODevice::ReadOnly) && file.readAll() == "moved") found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(PasteTransferTest, InPlaceAndFailuresAreCounted) {
    const QString here = make(QStringLiteral("dest/A.JPG"), "a");
    Outcome o = run({here}, dest(), false, Strategy::mergeOrOverwrite);
    EXPECT_EQ(o.success, 0);
    EXPECT_TRUE(o.transferred.isEmpty());
    EXPECT_EQ(read("dest/A.JPG"), "a");

    const QString b = make(QStringLiteral("src/B.JPG"), "b");
    o = run({dir.filePath("src/gone.JPG"), b}, dest(), false, Strategy::mergeOrOverwrite);
    EXPECT_EQ(o.failed, QStringList{"gone.JPG"});
    EXPECT_EQ(summaryToast(false, o), QStringLiteral("📋 복사 완료 — 성공 1, 실패 1"));
}

} // namespace
