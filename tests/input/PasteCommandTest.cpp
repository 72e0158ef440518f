#include "input/PasteCommand.h"

#include "input/FileClipboard.h"
#include "input/InputFixture.h"
#include "support/Fixtures.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct RecordingLoads : FolderLoading {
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
    bool finished() {
        return QTest::qWaitFor([&] { return !fx.store->bgExportActive.get(); }, 10000);
    }
    RecordingLoads loads;
    InputFixture fx;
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

    fx.store->undo();
    EXPECT_FALSE(QFileInfo::exists(pasted));
    EXPECT_TRUE(QFileInfo::exists(a));
}

TEST_F(PasteCommandTest, ForeignCutMarkerCopiesAndOwnCutMoves) {
    const QString a = make(QStringLiteral("other/A.JPG"), "a");
    QGuiApplication::clipboard()->setMimeData(FileClipboard::makeMimeData({a}, true));
    ASSERT_TRUE(PasteCommand::pasteFromClipboard(*fx.store, {}));
    ASSERT_TRUE(finished());
    EXPECT_TRUE(QFileInfo::exists(a)); // not this process's cut: copied

    const QString b = make(QStringLiteral("other/B.JPG"), "b");
    FileClipboard::cutPath(b);
    ASSERT_TRUE(PasteCommand::pasteFromClipboard(*fx.store, {}));
    ASSERT_TRUE(finished());
    EXPECT_FALSE(QFileInfo::exists(b));
    EXPECT_TRUE(QFileInfo::exists(fx.folder() + QStringLiteral("/B.JPG")));
    EXPECT_FALSE(FileClipboard::hasFiles());
    EXPECT_EQ(fx.store->pasteUndoStack.last().kind, QStringLiteral("cut"));
}

TEST_F(PasteCommandTest, RefusedWhileAnotherTransferRunsAndOnCancelledPrompt) {
    const QString a = make(QStringLiteral("other/A.JPG"), "a");
    make(QStringLiteral("shoot/A.JPG"), "old");
    QGuiApplication::clipboard()->setMimeData(FileClipboard::makeMimeData({a}, false));
    EXPECT_FALSE(PasteCommand::pasteFromClipboard(*fx.store, [](const QStringList&) {
        return PasteTransfer::Strategy::cancel;
    }));
    fx.store->bgExportActive = true;
    EXPECT_FALSE(PasteCommand::pasteFromClipboard(*fx.store, {}));
    fx.store->bgExportActive = false;
    EXPECT_TRUE(fx.store->pasteUndoStack.isEmpty());
    QFile f(fx.folder() + QStringLiteral("/A.JPG"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
}

} // namespace
