// The main window's commands and columns as a photographer meets them in the composed
// application: nothing visible stays silent, nothing blanks what was on show.
#include "ComposedApp.h"
#include "app/BrowsingView.h"
#include "app/FilterControlsBar.h"
#include "app/GridStatusBar.h"
#include "app/StartupTask.h"
#include "app/ToolbarRow1Bar.h"
#include "client-selection/ClientSelectService.h"
#include "drive/GSelectService.h"
#include "drive/KeychainService.h"
#include "platform/Keychain.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "selection/RatingOperations.h"
#include "settings/PerformanceProfilePicker.h"
#include "support/Fixtures.h"
#include "support/ShownTexts.h"
#include "thumbnails/InitialPreviewGenerator.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"
#include "viewer-tools/MultiPreviewGrid.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>

namespace {

QString folderOf(QTemporaryDir& dir, int count, const Fixtures::Metadata& meta = {}) {
    Fixtures::JpegSpec spec;
    spec.size = QSize(300, 200);
    spec.meta = meta;
    for (int i = 1; i <= count; ++i)
        EXPECT_TRUE(Fixtures::writeJpeg(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(1000 + i)), spec));
    return dir.path();
}

// The "준비 중" stand-in that a command opened, closed again; null when none opened.
QString takeNotReadyTitle() {
    ShellTest::handlePosted();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (!dialog || !dialog->isVisible()) continue;
        auto* body = dialog->findChild<QLabel*>(QStringLiteral("placeholderText"));
        if (!body || body->text() != QStringLiteral("준비 중")) continue;
        const QString title = dialog->windowTitle();
        dialog->reject();
        ShellTest::handlePosted();
        return title;
    }
    return {};
}

}  // namespace

// Commands of areas not built yet answer with the stand-in instead of doing nothing.
TEST(ShellRoad, VisibleCommandsWithoutTheirAreaSayTheyAreNotReady) {
    // Drive has its area: signed out, it says so instead of "not ready".
    Keychain::shared().setBackendForTesting(Keychain::makeInMemoryBackendForTesting());
    KeychainService::forgetCacheForTesting();
    QStringList warnings;
    GSelectService::Prompts prompts = GSelectService::standardPrompts();
    prompts.warn = [&warnings](const QString& title, const QString& text) { warnings << title + QLatin1Char('|') + text; };
    GSelectService::shared().setPromptsForTesting(prompts);

    QTemporaryDir dir;
    ComposedApp app(folderOf(dir, 3), 3);
    QMenu* client = app.window.browsing()->row1()->clientMenu();
    QStringList titles;
    for (QAction* a : client->actions()) {
        if (a->isSeparator()) continue;
        a->trigger();
        titles << takeNotReadyTitle();
    }
    // Every client entry has its area now; signed out, the upload entry starts the sign-in.
    EXPECT_EQ(titles, (QStringList{QString(), QString(), QString(), QString()}));
    EXPECT_TRUE(ClientSelectService::shared().showSessionList());
    ClientSelectService::shared().setShowSessionList(false);
    ClientSelectService::shared().setShowProxySetup(false);
    EXPECT_EQ(app.store().toastMessage(), QStringLiteral("Google Drive 로그인이 필요합니다"));

    // The G-Select key: signed out and without a client id, the sign-in says why it cannot start.
    UserDefaults::standard().removeObject(QStringLiteral("googleOAuthClientID"));
    app.press(Qt::Key_G);
    EXPECT_EQ(takeNotReadyTitle(), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !warnings.isEmpty(); }, 5000));
    EXPECT_EQ(warnings[0], QStringLiteral("Google 로그인 실패|Google OAuth Client ID가 설정되지 않았습니다."));
    GSelectService::shared().setPromptsForTesting(GSelectService::standardPrompts());
}

// A second photo added to the selection with Ctrl+click: the preview column shows both selected
// photos side by side, each painted from its file, centred in the column; a click on one of them
// goes back to that single photo.
TEST(ShellRoad, ASecondSelectedPhotoShowsTheSelectionInThePreviewColumn) {
    QTemporaryDir dir;
    ComposedApp app(folderOf(dir, 3), 3);
    app.clickThumbnail(0);
    ASSERT_EQ(app.store().selectedPhotoID(), app.shown(0).id);
    ThumbnailCollectionView* grid = app.grid();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      grid->itemViewportRect(app.rowOfShown(2)).center());
    ASSERT_EQ(app.store().selectedPhotoIDs().size(), 2);

    SplitView* split = app.window.browsing()->split();
    ASSERT_TRUE(split->multiGrid()->isVisible());
    EXPECT_EQ(app.preview(), nullptr);
    auto* multi = qobject_cast<MultiPreviewGrid*>(split->multiGrid());
    ASSERT_NE(multi, nullptr);
    ASSERT_TRUE(multi->isVisible());
    const QWidget* column = multi->parentWidget();
    EXPECT_EQ(multi->width(), column->width());
    EXPECT_NEAR(multi->geometry().center().y(), column->rect().center().y(), 1);
    const QList<MultiPreviewCell*> cells = Shown::inReadingOrder<MultiPreviewCell>(multi);
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(cells[0]->photo().id, app.shown(0).id);
    EXPECT_EQ(cells[1]->photo().id, app.shown(2).id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cells[0]->hiResImage().isNull() && !cells[1]->hiResImage().isNull(); }, 10000));

    // Both cells show their photo: the fixture's gradient, not the column's flat background.
    const QColor background = app.store().previewBackgroundColor();
    const auto sample = [&](const QImage& shot, MultiPreviewCell* cell, int i) {
        const double k = double(shot.width()) / app.window.width();
        return cell->mapTo(&app.window, QPoint(cell->width() * i / 8, cell->height() / 3)) * k;
    };
    (void)QTest::qWaitFor([&] {
        const QImage shot = app.window.grab().toImage();
        for (MultiPreviewCell* cell : cells)
            for (int i = 1; i < 8; ++i)
                if (shot.pixelColor(sample(shot, cell, i)) == background) return false;
        return true;
    }, 10000);
    const QImage shot = app.window.grab().toImage();
    for (MultiPreviewCell* cell : cells) {
        ASSERT_TRUE(cell->isVisible());
        EXPECT_GT(cell->width(), 150);
        EXPECT_GT(cell->height(), 150);
        QSet<QRgb> colours;
        for (int i = 1; i < 8; ++i) {
            const QPoint at = sample(shot, cell, i);
            colours.insert(shot.pixel(at));
            EXPECT_NE(shot.pixelColor(at), background) << i;
        }
        EXPECT_GT(colours.size(), 3);
    }

    QTest::mouseClick(cells[1], Qt::LeftButton);
    EXPECT_EQ(app.store().selectedPhotoIDs(), QSet<QUuid>{app.shown(2).id});
    EXPECT_FALSE(split->multiGrid()->isVisible());
    PhotoPreviewView* preview = app.preview();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(preview->photo().has_value());
    EXPECT_EQ(preview->photo()->id, app.shown(2).id);
}

// The information overlay shows a photo's camera and exposure wherever it stands in a large
// folder, and shutter speeds read "1/125s".
TEST(ShellRoad, TheInfoOverlayReadsExifForPhotosBeyondTheFirstBatch) {
    QTemporaryDir dir;
    Fixtures::Metadata meta;
    meta.make = QStringLiteral("Korvanel");
    meta.model = QStringLiteral("K1");
    meta.exposureTime = 1.0 / 125;
    meta.fNumber = 4.0;
    meta.iso = 200;
    meta.dateTimeOriginal = QStringLiteral("2026:05:01 10:20:30");
    ComposedApp app(folderOf(dir, 60, meta), 60);
    app.store().selectPhoto(app.shown(59).id, false, false);
    PhotoPreviewView* preview = app.preview();
    ASSERT_NE(preview, nullptr);
    app.press(Qt::Key_I);  // the information box
    ASSERT_TRUE(app.store().showMetadataOverlay());
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->metadataLines().contains(QStringLiteral("Korvanel K1")); }, 5000))
        << preview->metadataLines().join(QLatin1Char('|')).toStdString();
    const QStringList lines = preview->metadataLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("1/125s  f/4  ISO 200"))) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("2026-05-01 10:20:30")));
}

// The toolkit's file chooser speaks Korean and opens at the folder last worked in.
TEST(ShellRoad, TheFolderChooserIsKoreanAndStartsAtTheLastFolder) {
    QTemporaryDir dir;
    ComposedApp app(folderOf(dir, 2), 2);
    ASSERT_TRUE(StartupTask::installToolkitTranslations());
    QString lookIn, started;
    ShellTest::answerWhenShown<QFileDialog>([&](QFileDialog* dialog) {
        started = dialog->directory().absolutePath();
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))) lookIn = label->text();
        dialog->reject();
    });
    app.parts.actions().openFolder();
    EXPECT_EQ(started, QDir(dir.path()).absolutePath());
    EXPECT_EQ(lookIn, QStringLiteral("다음에서 찾기:"));
}

// The active-filter badge counts the photos shown, not the folder rows listed beside them.
TEST(ShellRoad, TheFilterBadgeCountsPhotosOnly) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    ComposedApp app(folderOf(dir, 4), 4);
    RatingOperations::setRating(app.store(), 5, app.shown(0).id);
    RatingOperations::setRating(app.store(), 5, app.shown(1).id);
    app.store().ratingFilters = QSet<int>{5};
    ActiveFilterBadge* badge = app.window.browsing()->row1()->activeFilterBadge();
    ASSERT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->visibleCount(), 2);
}

// In the alternative grid look a click on empty space below the photos empties the selection: the
// status bar counts none, and the focused photo keeps the focus without being selected.
TEST(ShellRoad, AlternativeLookEmptySpaceClickLeavesTheFocusUnselected) {
    UserDefaults::standard().setBool(QStringLiteral("useLazyVGrid"), true);
    QTemporaryDir dir;
    ComposedApp app(folderOf(dir, 3), 3);
    ThumbnailCollectionView* grid = app.grid();
    ASSERT_NE(grid, nullptr);
    grid->flushUpdates();
    const auto centreOf = [&](int i) { return grid->itemViewportRect(app.rowOfShown(i)).center(); };
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, centreOf(0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, centreOf(1));
    auto* status = app.window.findChild<GridStatusBar*>();
    ASSERT_NE(status, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return status->selectedLabel()->text() == QStringLiteral("선택: 2장"); }, 5000));
    const QUuid focus = app.shown(1).id;
    const QPoint below(centreOf(2).x(), grid->itemViewportRect(app.rowOfShown(2)).bottom() + 40);
    ASSERT_TRUE(grid->viewport()->rect().contains(below));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, below);
    ShellTest::handlePosted();
    grid->flushUpdates();
    ShellTest::handlePosted();
    EXPECT_TRUE(app.store().selectedPhotoIDs->isEmpty());
    EXPECT_EQ(app.store().selectedPhotoID.get(), focus);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !status->selectedLabel()->isVisible(); }, 5000));
    UserDefaults::standard().removeObject(QStringLiteral("useLazyVGrid"));
}

// The folder prewarm starts from the performance profile picker of toolbar row 1 and grows the
// disk cache's thumbnails through its passes up to the picture each file stores; the memory cache
// keeps thumbnails, never the larger pictures.
TEST(ShellRoad, ThePrewarmStartsFromTheProfilePicker) {
    QTemporaryDir dir;
    Fixtures::RawSpec spec;
    spec.previewSize = QSize(2000, 1250);
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(Fixtures::writeRaw(dir.filePath(QStringLiteral("IMG_%1.DNG").arg(i)), spec));
    ComposedApp app(dir.path(), 3);
    auto* picker = app.window.findChild<PerformanceProfilePicker*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isVisible());
    picker->segment(2)->click();
    EXPECT_EQ(app.store().performanceProfile(), PerformanceProfile::prewarm);
    // The parent-folder row counts.
    EXPECT_TRUE(Shown::read(picker).contains(QStringLiteral("사전 생성 준비 (4장)"))) << Shown::read(picker).join(" | ").toStdString();
    ASSERT_TRUE(picker->startButton()->isVisible());
    // Every step the prewarm publishes, as it comes: a short run can start and end between two
    // looks at it.
    InitialPreviewGenerator& prewarm = InitialPreviewGenerator::shared();
    QList<int> totals;  // the files of each pass, as the run announced them
    bool ended = false;
    QObject watch;
    QObject::connect(&prewarm, &InitialPreviewGenerator::progressChanged, &watch, [&] {
        if (prewarm.isRunning()) {
            if (totals.isEmpty() || prewarm.current() == 0) totals << prewarm.total();
        } else if (!totals.isEmpty()) {
            ended = true;
        }
    });
    picker->startButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 120000)) << "the prewarm did not run to its end";
    // It went over the photos, not the parent-folder row.
    ASSERT_FALSE(totals.isEmpty());
    EXPECT_EQ(totals.first(), 3);
    EXPECT_TRUE(Shown::read(picker).contains(QStringLiteral("사전 생성 준비 (4장)"))) << Shown::read(picker).join(" | ").toStdString();
    for (int i = 0; i < 3; ++i) {
        const QString path = app.shown(i).displayURL();
        const QImage thumb = ThumbnailCache::shared().get(path);
        ASSERT_FALSE(thumb.isNull());
        EXPECT_LE(std::max(thumb.width(), thumb.height()), ThumbnailCache::maxThumbnailSide);
        // The disk cache is written in the background.
        const auto onDisk = [&] { return DiskThumbnailCache::shared().getByPath(path).width(); };
        EXPECT_TRUE(QTest::qWaitFor([&] { return onDisk() == 2000; }, 30000)) << onDisk();
    }
}

// Wiring without a button of its own: the folder's selection backup is imported from the 셀렉
// menu and a failed import is told (a cancelled chooser is not); the cache sweeper decodes each
// preview from the file the preview itself shows (the RAW of a pair when RAW is preferred).
TEST(ShellRoad, BackupImportAndTheSweepersPreviewSourceAreWired) {
    QTemporaryDir dir;
    ComposedApp app(folderOf(dir, 3), 3);
    QStringList items;
    for (QAction* menu : app.window.menuBar()->actions())
        if (menu->menu())
            for (QAction* a : menu->menu()->actions()) items << a->text();
    // The backup import lives in 설정 › 일반; the 셀렉 menu holds the exchange file's two items.
    EXPECT_FALSE(items.contains(QStringLiteral("셀렉 백업 가져오기...")));
    EXPECT_TRUE(items.contains(QStringLiteral("셀렉 내보내기...")));
    EXPECT_TRUE(items.contains(QStringLiteral("셀렉 가져오기...")));

    const QString failed = QStringLiteral("셀렉 백업 파일을 읽을 수 없습니다");
    NotificationCenter::defaultCenter().post(QStringLiteral("ImportSelectionBackupFailed"), {},
                                             QVariantMap{{QStringLiteral("cancelled"), true}});
    QCoreApplication::processEvents();  // the notice is handled on the main thread
    EXPECT_NE(app.store().toastMessage(), failed);
    NotificationCenter::defaultCenter().post(QStringLiteral("ImportSelectionBackupFailed"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.store().toastMessage() == failed; }, 2000));

    PhotoItem pair;
    pair.jpgURL = dir.filePath(QStringLiteral("IMG_9.JPG"));
    pair.rawURL = dir.filePath(QStringLiteral("IMG_9.CR3"));
    const auto& source = app.parts.actions().background.previewSourceURL;
    ASSERT_TRUE(source);
    UserDefaults::standard().setBool(QStringLiteral("preferRAWOverJPG"), true);
    EXPECT_EQ(source(pair), *pair.rawURL);
    UserDefaults::standard().setBool(QStringLiteral("preferRAWOverJPG"), false);
    EXPECT_EQ(source(pair), pair.jpgURL);
}
