// The open folder goes from under the window (deleted, renamed, its disk unmounted): the window
// says which folder and why, shows the nearest folder above it, asks nothing, and the keys work on
// what is shown.
#include "ComposedApp.h"
#include "app/ProgressStackOverlay.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <functional>


namespace {

// Any dialog that opens by itself is noted and closed, so that a wait never hangs in it.
struct NoDialogs {
    QTimer timer;
    QStringList seen;
    NoDialogs() {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                seen << modal->metaObject()->className();
                modal->close();
            }
        });
        timer.start(20);
    }
};

// The open folder is taken away; the list then shows `parent`, with `message` kept on screen, and
// a key rates the photo focused there.
void expectLeftFor(ComposedApp& app, const QString& parent, const QString& message, const std::function<void()>& takeAway) {
    NoDialogs dialogs;
    takeAway();
    // The list is the parent's own: no photo of the folder that went stays listed.
    const auto listsParent = [&] {
        if (app.store().folderURL() != parent || app.store().isLoading() || app.store().photoCount() == 0) return false;
        for (const PhotoItem& p : app.store().photos())
            if (!p.isParentFolder && QFileInfo(p.jpgURL).absolutePath() != parent) return false;
        return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(listsParent, 20000)) << app.store().folderURL().value_or(QStringLiteral("-")).toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.store().toastMessage() == message && app.store().showToast(); }, 5000))
        << app.store().toastMessage().toStdString();
    EXPECT_TRUE(app.window.toast()->isKept());
    EXPECT_TRUE(dialogs.seen.isEmpty()) << dialogs.seen.join(',').toStdString();
    for (const PhotoItem& p : app.store().photos())
        EXPECT_TRUE(p.isFolder || QFileInfo::exists(p.jpgURL)) << p.jpgURL.toStdString();
    // The keys reach the list that is shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().selectedPhotoID().has_value(); }, 5000));
    app.press(Qt::Key_3);
    const QUuid focused = *app.store().selectedPhotoID();
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.store().photos()[app.store().idx(focused).value()].rating == 3; }, 5000));
    EXPECT_TRUE(dialogs.seen.isEmpty()) << dialogs.seen.join(',').toStdString();
}

}  // namespace

// Also with the watching of the folder switched off: its list then stays as loaded, but a folder
// that is gone is not one to go on working in.
TEST(VanishedFolder, DeletedOrRenamedWhileOpenSaysSoAndShowsTheFolderAbove) {
    struct Case {
        const char* what;
        bool watching;
        std::function<bool(const QString& shoot)> takeAway;
        QString reason;
    };
    const auto remove = [](const QString& shoot) { return QDir(shoot).removeRecursively(); };
    const auto rename = [](const QString& shoot) { return QDir().rename(shoot, QFileInfo(shoot).path() + QStringLiteral("/shoot-done")); };
    const QString removed = QStringLiteral("'shoot' 폴더가 삭제되었거나 다른 곳으로 옮겨졌습니다.");
    const QString renamed = QStringLiteral("'shoot' 폴더의 이름이 바뀌었습니다 (새 이름: 'shoot-done').");
    const QList<Case> cases = {
        {"deleted", true, remove, removed},
        {"renamed", true, rename, renamed},
        {"deleted, watching off", false, remove, removed},
        {"renamed, watching off", false, rename, renamed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString parent = dir.filePath(QStringLiteral("photos"));
        const QString shoot = parent + QStringLiteral("/shoot");
        ASSERT_TRUE(Fixtures::writeJpeg(parent + QStringLiteral("/IMG_0100.JPG")));
        for (int i = 1; i <= 2; ++i) ASSERT_TRUE(Fixtures::writeJpeg(shoot + QStringLiteral("/IMG_000%1.JPG").arg(i)));
        ComposedApp app(QString(), 0);
        app.store().isFolderWatchingEnabled = c.watching;
        ASSERT_TRUE(app.open(shoot, 2));
        expectLeftFor(app, parent, c.reason + QStringLiteral("\n상위 폴더 'photos'에서 계속합니다."),
                      [&] { ASSERT_TRUE(c.takeAway(shoot)); });
    }
}

// "상위 폴더에서 계속합니다" is true while the photographer is there: the message goes when they
// open another folder, as the folder that went is long behind them.
TEST(VanishedFolder, ItsMessageGoesWhenThePhotographerMovesOnFromTheFolderAbove) {
    QTemporaryDir dir;
    const QString parent = dir.filePath(QStringLiteral("photos"));
    const QString shoot = parent + QStringLiteral("/shoot");
    const QString next = dir.filePath(QStringLiteral("next"));
    ASSERT_TRUE(Fixtures::writeJpeg(parent + QStringLiteral("/IMG_0100.JPG")));
    ASSERT_TRUE(Fixtures::writeJpeg(next + QStringLiteral("/IMG_0200.JPG")));
    for (int i = 1; i <= 2; ++i) ASSERT_TRUE(Fixtures::writeJpeg(shoot + QStringLiteral("/IMG_000%1.JPG").arg(i)));
    ComposedApp app(QString(), 0);
    ASSERT_TRUE(app.open(shoot, 2));
    ASSERT_TRUE(QDir(shoot).removeRecursively());
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().folderURL() == parent && app.window.toast()->isKept(); }, 20000));
    ASSERT_TRUE(app.open(next, 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !app.window.toast()->isVisible(); }, 5000)) << app.window.toast()->text().toStdString();
}

// A card pulled: the folder on it goes, and so does the card's own folder, which stays behind empty
// once the disk is gone.
TEST(VanishedFolder, ACardPulledWhileOpenSaysWhichDiskWentAndSkipsItsEmptyMountPoint) {
    for (const bool watching : {true, false}) {
        SCOPED_TRACE(watching ? "watching" : "watching off");
        QTemporaryDir dir;
        const QString card = dir.filePath(QStringLiteral("CARD"));
        MOUNT_SMALL_DISK(disk, card, "size=4m");
        const QString shoot = card + QStringLiteral("/DCIM/100CANON");
        for (int i = 1; i <= 2; ++i) ASSERT_TRUE(Fixtures::writeJpeg(shoot + QStringLiteral("/IMG_000%1.JPG").arg(i)));
        ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_0100.JPG"))));
        ComposedApp app(QString(), 0);
        app.store().isFolderWatchingEnabled = watching;
        ASSERT_TRUE(app.open(shoot, 2));
        const QString message = QStringLiteral("'CARD' 디스크가 분리되어 '100CANON' 폴더를 더 이상 볼 수 없습니다.\n상위 폴더 '%1'에서 계속합니다.")
                                    .arg(QFileInfo(dir.path()).fileName());
        expectLeftFor(app, QDir::cleanPath(dir.path()), message, [&] {
            // The thumbnails being read may hold the disk a moment, as a file manager's unmount waits.
            ASSERT_TRUE(QTest::qWaitFor([&] { return disk.pull(); }, 20000))
                << qt_error_string(errno).toStdString();
        });
    }
}
