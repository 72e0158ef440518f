#include "input/FileClipboard.h"

#include "input/InputFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

using namespace FileClipboard;

class FileClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        QGuiApplication::clipboard()->clear();
        ids = fx.load({0, 0, 0});
        // B is a pair, C's RAW field names its own file.
        fx.store->updatePhoto(ids[1], [](PhotoItem& p) { p.rawURL = p.jpgURL.chopped(4) + QStringLiteral(".CR2"); });
        fx.store->updatePhoto(ids[2], [](PhotoItem& p) { p.rawURL = p.jpgURL; });
    }
    QString path(const QString& name) const { return fx.folder() + QLatin1Char('/') + name; }
    InputFixture fx;
    QList<QUuid> ids;
};

TEST_F(FileClipboardTest, NothingToCopyLeavesClipboardAndStore) {
    QGuiApplication::clipboard()->setText(QStringLiteral("keep"));
    fx.store->pendingCutPhotoIDs = QSet<QUuid>{ids[0]};
    for (const QSet<QUuid>& sel : {QSet<QUuid>{}, QSet<QUuid>{fx.parentID}}) {
        fx.select(sel, std::nullopt);
        copySelection(*fx.store);
        cutSelection(*fx.store);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("keep"));
        EXPECT_EQ(fx.store->pendingCutPhotoIDs.get(), QSet<QUuid>{ids[0]});
    }
    EXPECT_FALSE(hasFiles());
}

TEST_F(FileClipboardTest, CollectsInListOrderWithPairsAndFolders) {
    fx.select({ids[2], ids[1], fx.folderID, fx.parentID}, ids[1]);
    cutSelection(*fx.store);
    EXPECT_EQ(clipboardPaths(), (QStringList{path("sub"), path("B.JPG"), path("B.CR2"), path("C.JPG")}));
    EXPECT_EQ(fx.store->pendingCutPhotoIDs.get(), (QSet<QUuid>{fx.folderID, ids[1], ids[2]}));
}

TEST_F(FileClipboardTest, CutMarksAndCopyClears) {
    fx.select({ids[0], fx.folderID}, ids[0]);
    cutSelection(*fx.store);
    EXPECT_EQ(clipboardPaths(), (QStringList{path("sub"), path("A.JPG")}));
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(data->hasFormat(cutMarkerType));
    EXPECT_EQ(data->data(cutMarkerType), QByteArray(1, '\x01'));
    EXPECT_TRUE(data->data(QStringLiteral("x-special/gnome-copied-files")).startsWith("cut\nfile://"));
    EXPECT_EQ(fx.store->pendingCutPhotoIDs.get(), (QSet<QUuid>{ids[0], fx.folderID}));
    EXPECT_TRUE(holdsCut());

    copySelection(*fx.store);
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(cutMarkerType));
    EXPECT_TRUE(fx.store->pendingCutPhotoIDs->isEmpty());
    EXPECT_FALSE(holdsCut());
}

// The cut marker decides, whichever copy of the application put it there.
TEST_F(FileClipboardTest, AnyCutMarkedOnTheClipboardMoves) {
    fx.select({ids[0]}, ids[0]);
    cutSelection(*fx.store);
    ASSERT_TRUE(holdsCut());
    // Another copy of the application cuts other files.
    QGuiApplication::clipboard()->setMimeData(makeMimeData({path("C.JPG")}, true));
    EXPECT_TRUE(holdsCut());
    EXPECT_EQ(clipboardPaths(), QStringList{path("C.JPG")});
    // Files without the marker are copied.
    QGuiApplication::clipboard()->setMimeData(makeMimeData({path("C.JPG")}, false));
    EXPECT_FALSE(holdsCut());
    // A text replacing the cut drops the files.
    cutPath(path("A.JPG"));
    EXPECT_TRUE(holdsCut());
    QGuiApplication::clipboard()->setText(QStringLiteral("x"));
    EXPECT_FALSE(holdsCut());
    EXPECT_FALSE(hasFiles());
}

} // namespace
