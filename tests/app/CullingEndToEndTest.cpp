// A culling session through the real window: a generated folder opened from disk, marked with the
// keyboard, then the files the session leaves behind after the save debounce.
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/AppWindow.h"
#include "app/MainWindow.h"
#include "app/ToolbarButtonsView.h"
#include "app/ToolbarRow1Bar.h"
#include "input/KeyCaptureView.h"
#include "selection/SelectionBackupFile.h"
#include "selection/XMPService.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

const PhotoItem* focused(PhotoStore& store) {
    const auto id = store.selectedPhotoID();
    for (const PhotoItem& p : store.photos())
        if (id && p.id == *id)
            return &p;
    return nullptr;
}

QString baseNameCulling(const QString& path) { return QFileInfo(path).completeBaseName(); }

}  // namespace

TEST(CullingEndToEnd, KeysMarkPhotosAndTheMarksReachTheFolderFiles) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 5;
    spec.jpeg.size = QSize(64, 48);
    const Fixtures::FolderContents files = Fixtures::makeFolder(dir.path(), spec);
    ASSERT_EQ(files.jpgs.size(), 5);

    AppWindow shell;
    PhotoStore& store = shell.store();
    MainWindow& window = *shell.window;
    KeyCaptureView* keys = shell.keys;
    ASSERT_NE(keys, nullptr);
    window.resize(1280, 800);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ASSERT_TRUE(window.handleDrop({QUrl::fromLocalFile(dir.path())}));
    QTRY_COMPARE_WITH_TIMEOUT(store.photoCount(), 5, 10000);
    QTRY_VERIFY(!store.isLoading());

    const QList<QUuid> ids = ShellTest::photoIDs(store);
    ASSERT_EQ(ids.size(), 5);
    store.selectPhoto(ids[0], false, false);
    keys->setFocus();

    auto press = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(keys, Qt::Key(key), mods); };

    press(Qt::Key_3);                              // photo 1: three stars
    press(Qt::Key_Right);
    ASSERT_EQ(focused(store)->id, ids[1]);
    press(Qt::Key_7);                              // photo 2: yellow
    press(Qt::Key_Right);
    press(Qt::Key_Space);                          // photo 3: the Space pick (five stars)
    press(Qt::Key_Right);
    press(Qt::Key_1);                              // photo 4: one star...
    press(Qt::Key_Z, Qt::ControlModifier);         // ...taken back
    press(Qt::Key_Right);
    press(Qt::Key_9);                              // photo 5: blue, then cleared by the same key
    press(Qt::Key_9);
    press(Qt::Key_Left);
    ASSERT_EQ(focused(store)->id, ids[3]);

    auto item = [&](int i) -> const PhotoItem& { return store.photos()[store.idx(ids[i]).value()]; };
    EXPECT_EQ(item(0).rating, 3);
    EXPECT_EQ(item(1).colorLabel, ColorLabel::yellow);
    EXPECT_EQ(item(2).rating, 5);
    EXPECT_EQ(item(3).rating, 0);
    EXPECT_EQ(item(4).colorLabel, ColorLabel::none);

    // After the save debounce the folder's backup file and the sidecars carry the same marks.
    std::optional<SelectionBackupFile::Marks> marks;
    QTRY_VERIFY_WITH_TIMEOUT((marks = SelectionBackupFile::read(dir.path())) &&
                                 marks->ratings.value(baseNameCulling(item(2).jpgURL)) == 5,
                             10000);
    EXPECT_EQ(marks->ratings.value(baseNameCulling(item(0).jpgURL)), 3);
    EXPECT_EQ(marks->colorLabels.value(baseNameCulling(item(1).jpgURL)), rawValue(ColorLabel::yellow));
    EXPECT_FALSE(marks->ratings.contains(baseNameCulling(item(3).jpgURL)));
    EXPECT_FALSE(marks->colorLabels.contains(baseNameCulling(item(4).jpgURL)));

    // The sidecars are written after the selection file.
    QTRY_VERIFY_WITH_TIMEOUT(XMPService::readRating(item(0).jpgURL).has_value(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(XMPService::readRating(item(2).jpgURL).has_value(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(XMPService::sidecarURL(item(1).jpgURL)), 10000);
    EXPECT_EQ(XMPService::readRating(item(0).jpgURL)->rating, 3);
    EXPECT_EQ(XMPService::readRating(item(2).jpgURL)->rating, 5);
    // A label without stars is still written to the sidecar.
    QFile labelled(XMPService::sidecarURL(item(1).jpgURL));
    ASSERT_TRUE(labelled.open(QIODevice::ReadOnly));
    EXPECT_TRUE(labelled.readAll().contains("Yellow"));
    const auto undone = XMPService::readRating(item(3).jpgURL);
    EXPECT_TRUE(!undone || undone->rating == 0);
}

TEST(CullingEndToEnd, TheStartScreenButtonSavesTheLastMarksFirst) {
    QTemporaryDir dir;
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 3;
    spec.jpeg.size = QSize(64, 48);
    Fixtures::makeFolder(dir.path(), spec);

    AppWindow shell;
    PhotoStore& store = shell.store();
    MainWindow& window = *shell.window;
    KeyCaptureView* keys = shell.keys;
    window.resize(1280, 800);
    shell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(window.handleDrop({QUrl::fromLocalFile(dir.path())}));
    QTRY_COMPARE_WITH_TIMEOUT(store.photoCount(), 3, 10000);
    QTRY_VERIFY(!store.isLoading());

    const QList<QUuid> ids = ShellTest::photoIDs(store);
    store.selectPhoto(ids[0], false, false);
    keys->setFocus();
    QTest::keyClick(keys, Qt::Key_4);
    const QString base = baseNameCulling(store.photos()[store.idx(ids[0]).value()].jpgURL);

    // Straight to the start screen, well within the save's wait.
    auto* bar = window.findChild<ToolbarRow1Bar*>();
    ASSERT_NE(bar, nullptr);
    bar->startScreenButton()->click();
    EXPECT_FALSE(store.folderURL().has_value());
    QTRY_VERIFY_WITH_TIMEOUT(SelectionBackupFile::read(dir.path()).value_or(SelectionBackupFile::Marks{}).ratings.value(base) == 4,
                             5000);
    QTRY_VERIFY_WITH_TIMEOUT(XMPService::readRating(dir.path() + QLatin1Char('/') + base + QStringLiteral(".JPG")).has_value(),
                             5000);
}
