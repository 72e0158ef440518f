// The thumbnails of a whole folder in the composed window: made from the opening in the
// background, what is on screen first, kept in memory only for what is looked at, made at once for
// files that appear, always of the photo as it is now (turned, rewritten), and bounded in what they
// read from files that claim more than they hold.
#include "ComposedApp.h"
#include "app/BrowsingView.h"
#include "app/GridStatusBar.h"
#include "app/StartupTask.h"
#include "app/ToolbarButtonsView.h"
#include "app/ToolbarRow1Bar.h"
#include "browser/ListSorting.h"
#include "fileops/BatchRotation.h"
#include "browser/ListTableModel.h"
#include "browser/NativeTableListView.h"
#include "grid/PhotoGridModel.h"
#include "grid/ThumbnailCollectionItemView.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "support/BackgroundWork.h"
#include "support/Fixtures.h"
#include "thumbnails/BrokenFiles.h"
#include "thumbnails/DiskThumbnailCache.h"
#include "thumbnails/ThumbnailCache.h"
#include "thumbnails/ThumbnailLoader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool writePhotoThumbnailPass(const QString& path, QSize size = QSize(64, 48), Fixtures::Content content = Fixtures::Content::gradient) {
    Fixtures::JpegSpec spec;
    spec.size = size;
    spec.content = content;
    return Fixtures::writeJpeg(path, spec);
}

// The extraction of every thumbnail as the loader makes it: the files it was asked to read, and a
// gate that holds every file but those let through (by default all are held).
class ExtractionGate {
public:
    ExtractionGate() {
        ThumbnailLoader::shared().setExtractorForTesting([this](const QString& path, bool slow, int size) {
            {
                std::unique_lock l(m_);
                started_.append(path);
                cv_.notify_all();
                cv_.wait(l, [&] { return all_ || allowed_.contains(path); });
            }
            return slow ? ThumbnailLoader::extractThumbnailFast(path, size) : ThumbnailLoader::extractThumbnail(path, size);
        });
    }
    ~ExtractionGate() {
        openAll();
        ThumbnailLoader::shared().setExtractorForTesting(nullptr);
        ThumbnailLoader::shared().waitForIdle();
    }
    void allow(const QStringList& paths) {
        std::lock_guard l(m_);
        for (const QString& p : paths) allowed_.insert(p);
        cv_.notify_all();
    }
    void openAll() {
        std::lock_guard l(m_);
        all_ = true;
        cv_.notify_all();
    }
    // Files the loader began to read that are held now.
    QStringList held() {
        std::lock_guard l(m_);
        QStringList out;
        if (all_) return out;
        for (const QString& p : started_)
            if (!allowed_.contains(p)) out << p;
        return out;
    }
    QStringList started() {
        std::lock_guard l(m_);
        return started_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool all_ = false;
    QSet<QString> allowed_;
    QStringList started_;
};

// The files of the grid's photo cells on screen.
QStringList onScreen(ThumbnailCollectionView* grid) {
    QStringList out;
    const auto vis = grid->visibleItems();
    if (!vis) return out;
    for (int row = vis->first; row <= vis->second; ++row) {
        const PhotoItem* item = grid->gridModel().photoAt(row);
        if (item && !item->isFolder && !item->isParentFolder && grid->itemViewportRect(row).intersects(grid->viewport()->rect()))
            out << grid->gridModel().sourceAt(row);
    }
    return out;
}

// Which way the fixtures' gradient runs (red grows to the right in the file): the clockwise
// quarter turns it has been given, -1 when it cannot be told.
int turnOf(const QImage& image) {
    if (image.isNull() || image.width() < 8 || image.height() < 8) return -1;
    auto meanRed = [&](const QRect& r) {
        qint64 sum = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) sum += qRed(image.pixel(x, y));
        return double(sum) / (r.width() * r.height());
    };
    const int w = image.width(), h = image.height();
    const double left = meanRed(QRect(0, 0, w / 4, h)), right = meanRed(QRect(w - w / 4, 0, w / 4, h));
    const double top = meanRed(QRect(0, 0, w, h / 4)), bottom = meanRed(QRect(0, h - h / 4, w, h / 4));
    const double horizontal = right - left, vertical = bottom - top;
    if (std::max(std::abs(horizontal), std::abs(vertical)) < 40) return -1;
    if (std::abs(horizontal) > std::abs(vertical)) return horizontal > 0 ? 0 : 180;
    return vertical > 0 ? 90 : 270;
}

// The photo's grid cell turned the right way, also as drawn on screen.
bool cellShowsTurn(ComposedApp& app, const QString& path, int turn) {
    const QImage cached = app.parts.actions().cachedThumbnail(path);
    if (turnOf(cached) != turn) return false;
    ThumbnailCollectionView* grid = app.grid();
    grid->flushUpdates();
    const QImage shot = grid->viewport()->grab().toImage();
    const QRect cell = grid->itemViewportRect(app.rowOfShown(0));
    const QRectF box = ThumbnailCollectionViewItem::layoutParts(cell.width(), cell.height(), app.store().thumbnailSize(), false)
                           .picture.translated(cell.topLeft());
    // The picture fitted into its box, a little inside its edges.
    const QSizeF fitted = QSizeF(cached.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF picture(box.center() - QPointF(fitted.width(), fitted.height()) / 2, fitted);
    const double k = shot.devicePixelRatio();
    const QRect inShot = QRectF(picture.topLeft() * k, picture.size() * k).toRect().adjusted(3, 3, -3, -3);
    return turnOf(shot.copy(inShot)) == turn;
}

// Turns the i-th photo a quarter clockwise through its menu in the grid, as a person does.
bool turnThroughTheGrid(ComposedApp& app, int i) {
    ThumbnailCollectionView* grid = app.grid();
    grid->flushUpdates();
    const QPoint at = grid->itemViewportRect(app.rowOfShown(i)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(grid->viewport(), &click);
    QMenu* menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 10000))
        return false;
    QMenu* turns = nullptr;
    for (QAction* a : menu->actions())
        if (a->menu() && a->text().startsWith(QStringLiteral("회전"))) turns = a->menu();
    if (!turns) return false;
    menu->setActiveAction(turns->menuAction());
    return ShellTest::chooseFromMenu(turns, QStringLiteral("90° 시계방향"), menu->mapToGlobal(QPoint(menu->width(), 0)));
}

}  // namespace

// A folder opened with no key: the cells on screen get their thumbnails while the background pass
// over the folder is held back, also after the scroll bar was dragged to the end of the folder (in
// steps closer together than the grid tells the loader where it is), and once the pass may go on
// every photo of the folder gets its thumbnail without a key.
TEST(ThumbnailPassRoad, WhatIsOnScreenGoesFirstAndTheWholeFolderFollows) {
    ManualClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir dir;
    constexpr int kPhotos = 240;
    for (int i = 0; i < kPhotos; ++i)
        ASSERT_TRUE(writePhotoThumbnailPass(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')))));
    ExtractionGate gate;
    ComposedApp app(dir.path(), kPhotos);
    ThumbnailCollectionView* grid = app.grid();
    ASSERT_NE(grid, nullptr);
    const auto& cached = app.parts.actions().cachedThumbnail;
    auto shownWhileHeld = [&](const QStringList& screen) {
        return QTest::qWaitFor([&] {
            for (const QString& path : screen)
                if (cached(path).isNull()) return false;
            return true;
        }, 20000);
    };

    grid->flushUpdates();
    const QStringList first = onScreen(grid);
    ASSERT_FALSE(first.isEmpty());
    gate.allow(first);
    EXPECT_TRUE(shownWhileHeld(first));

    // The bar dragged to the bottom in two steps at once; the scroll then comes to rest.
    QScrollBar* bar = grid->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    bar->setValue(bar->maximum());
    clock.advanceForTesting(0.25);
    grid->flushUpdates();
    const QStringList end = onScreen(grid);
    ASSERT_FALSE(end.isEmpty());
    ASSERT_FALSE(end.contains(first.first()));
    gate.allow(end);
    EXPECT_TRUE(shownWhileHeld(end)) << "the cells at the end wait";
    // The pass around the focus starts a moment after the list was shown, and is held.
    clock.advanceForTesting(1.5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !gate.held().isEmpty(); }, 20000));

    // The rest of the folder is filled while the photographer is idle.
    gate.openAll();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        clock.advanceForTesting(0.5);
        for (int i = 0; i < kPhotos; ++i)
            if (!DiskThumbnailCache::shared().hasThumb(app.shown(i).jpgURL)) return false;
        return true;
    }, 60000)) << "not every photo got its thumbnail";
    // Each photo was read once.
    const QStringList all = gate.started();
    EXPECT_EQ(QSet<QString>(all.cbegin(), all.cend()).size(), all.size());
}

// A folder opened while no thumbnail has been made yet: toolbar row 1 shows no thumbnail
// progress, the counters read the folder as done from the start.
TEST(ThumbnailPassRoad, TheToolbarShowsNoThumbnailProgressWhileTheFolderIsPrepared) {
    QTemporaryDir dir;
    constexpr int kPhotos = 150;
    for (int i = 0; i < kPhotos; ++i)
        ASSERT_TRUE(writePhotoThumbnailPass(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')))));
    ExtractionGate gate;
    ComposedApp app(dir.path(), kPhotos);
    // Opened before the window goes: it waits for the work in hand.
    const auto openGate = qScopeGuard([&] { gate.openAll(); });
    PhotoStore& store = app.store();
    ToolbarRow1Bar* row1 = app.window.findChild<ToolbarRow1Bar*>();
    ASSERT_NE(row1, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.thumbsTotal() == kPhotos; }, 20000)) << store.thumbsTotal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !gate.held().isEmpty(); }, 10000)) << "nothing is being made";
    EXPECT_EQ(store.thumbsLoaded(), kPhotos);
    QCoreApplication::processEvents();
    EXPECT_FALSE(row1->thumbnailProgress()->isVisible());
}

// The idle sweeper's pass also fills memory, within the memory cache's own limit: once every photo
// of the folder has its thumbnail on disk, the cells on screen hold theirs and memory holds no more
// than the cache allows.
TEST(ThumbnailPassRoad, TheFolderPassKeepsMemoryWithinTheCachesLimit) {
    QTemporaryDir dir;
    constexpr int kPhotos = 400;
    for (int i = 0; i < kPhotos; ++i)
        ASSERT_TRUE(writePhotoThumbnailPass(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')))));
    ThumbnailCache::shared().removeAll();
    ComposedApp app(dir.path(), kPhotos);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int i = 0; i < kPhotos; ++i)
            if (!DiskThumbnailCache::shared().hasThumb(app.shown(i).jpgURL)) return false;
        return true;
    }, 60000));
    const QStringList screen = onScreen(app.grid());
    ASSERT_FALSE(screen.isEmpty());
    const auto& cached = app.parts.actions().cachedThumbnail;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (const QString& path : screen)
            if (cached(path).isNull()) return false;
        return true;
    }, 20000)) << "the cells on screen hold their thumbnails";
    // Whatever the loader still had in hand has landed before memory is counted.
    ThumbnailLoader::shared().waitForIdle();
    QCoreApplication::processEvents();
    int inMemory = 0;
    for (int i = 0; i < kPhotos; ++i) inMemory += ThumbnailCache::shared().contains(app.shown(i).jpgURL);
    EXPECT_LE(inMemory, ThumbnailCache::shared().countLimit()) << "on screen " << screen.size();
    for (const QString& path : screen) EXPECT_TRUE(ThumbnailCache::shared().contains(path)) << path.toStdString();
}

// A photo that appears in the open folder (copied in by another program) is listed with its
// thumbnail: nothing waits for a quiet moment of the background passes.
TEST(ThumbnailPassRoad, APhotoThatAppearsGetsItsThumbnailAtOnce) {
    ManualClock clock;
    ScopedClock scoped(clock);
    QTemporaryDir dir;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writePhotoThumbnailPass(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i))));
    ComposedApp app(dir.path(), 3);
    const auto& cached = app.parts.actions().cachedThumbnail;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cached(app.shown(i).jpgURL).isNull(); }, 20000));

    const QString added = dir.filePath(QStringLiteral("IMG_9.JPG"));
    ASSERT_TRUE(writePhotoThumbnailPass(added, QSize(64, 48), Fixtures::Content::solid));
    // The watcher's quiet time, and no more: the time of the background passes never comes.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        clock.advanceForTesting(0.25);
        return app.store().photoCount() == 4;
    }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cached(added).isNull(); }, 20000));
    ThumbnailCollectionView* grid = app.grid();
    // The grid lays out the new cell on its next turn.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        grid->flushUpdates();
        return onScreen(grid).contains(added);
    }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        grid->flushUpdates();
        const QImage shot = grid->viewport()->grab().toImage();
        int row = -1;
        for (int r = 0; r < grid->gridModel().rowCount(); ++r)
            if (grid->gridModel().sourceAt(r) == added) row = r;
        const QPoint centre = grid->itemViewportRect(row).center() * shot.devicePixelRatio();
        const QColor c = shot.pixelColor(centre);
        return std::abs(c.red() - 120) < 30 && std::abs(c.green() - 140) < 30 && std::abs(c.blue() - 160) < 30;
    }, 20000));
}

// RAW files turned three times in a row in the grid, all selected, show each turn on screen, in
// memory and in the disk cache (a later run), also those below the window once scrolled to, and so
// does the list; their files never change, only their turn. Turning several at once leaves time for
// pictures of the earlier turn to be made while the new one is stored: none of those may be kept.
TEST(ThumbnailPassRoad, ARawFileShowsEveryTurn) {
    QTemporaryDir dir, other;
    Fixtures::RawSpec raw;
    raw.previewSize = QSize(320, 240);
    constexpr int kRaws = 16;
    QStringList raws;
    for (int i = 1; i <= kRaws; ++i) {
        raws << dir.filePath(QStringLiteral("IMG_%1.DNG").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(Fixtures::writeRaw(raws.last(), raw));
    }
    ASSERT_TRUE(writePhotoThumbnailPass(other.filePath(QStringLiteral("IMG_0100.JPG"))));
    ComposedApp app(dir.path(), kRaws);
    // The first photo of the grid, whose cell the checks read on screen.
    const QString photo = app.shown(0).jpgURL;
    ASSERT_TRUE(QTest::qWaitFor([&] { return cellShowsTurn(app, photo, 0); }, 20000));
    app.clickThumbnail(0);
    app.type(Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().selectedPhotoIDs->size() == kRaws; }, 10000));
    // The files with a picture of another turn in memory or on disk, and those on screen whose
    // picture in memory is not of the turn (not made yet). The window shows only part of the folder:
    // the cells below it are made when scrolled to, or by a sweep when the application is idle, so
    // they may have none yet. (The focused photo's picture may come from its preview, which leaves
    // the disk to the next run.)
    const auto notTurned = [&](int turn) {
        app.grid()->flushUpdates();
        const QStringList visible = onScreen(app.grid());
        QStringList out;
        for (const QString& path : raws) {
            const QImage cached = app.parts.actions().cachedThumbnail(path);
            const int inMemory = turnOf(cached);
            const QImage onDisk = DiskThumbnailCache::shared().getByPath(path);
            if (((visible.contains(path) || !cached.isNull()) && inMemory != turn) || (!onDisk.isNull() && turnOf(onDisk) != turn))
                out << QStringLiteral("%1 (%2/%3)").arg(QFileInfo(path).fileName()).arg(inMemory).arg(turnOf(onDisk));
        }
        return out;
    };
    for (int turns = 1; turns <= 3; ++turns) {
        const int turn = 90 * turns;
        ASSERT_TRUE(turnThroughTheGrid(app, 0)) << turns;
        EXPECT_TRUE(QTest::qWaitFor([&] { return cellShowsTurn(app, photo, turn) && notTurned(turn).isEmpty(); }, 20000))
            << "turn " << turn << ", not turned: " << notTurned(turn).join(' ').toStdString();
        // Nothing made before the turn lands afterwards.
        ThumbnailLoader::shared().waitForIdle();
        QCoreApplication::processEvents();
        EXPECT_TRUE(cellShowsTurn(app, photo, turn)) << "turn " << turn;
        EXPECT_EQ(notTurned(turn), QStringList()) << "turn " << turn;
    }
    // The cells below the window, scrolled to, show the last turn too.
    QStringList below;
    for (const QString& path : raws)
        if (!onScreen(app.grid()).contains(path)) below << path;
    ASSERT_FALSE(below.isEmpty()) << "the window shows the whole folder";
    QScrollBar* bar = app.grid()->verticalScrollBar();
    bar->setValue(bar->maximum());
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QStringList visible = onScreen(app.grid());
        for (const QString& path : below)
            if (!visible.contains(path)) return false;
        return notTurned(270).isEmpty();
    }, 20000)) << "not turned: " << notTurned(270).join(' ').toStdString();
    bar->setValue(0);
    EXPECT_EQ(turnOf(DiskThumbnailCache::shared().getByPath(photo)), 270);

    // A later run: nothing in memory, the folder opened again.
    ThumbnailCache::shared().removeAll();
    ASSERT_TRUE(app.window.handleDrop({QUrl::fromLocalFile(other.path())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().folderURL() == other.path() && !app.store().isLoading(); }, 10000));
    ASSERT_TRUE(app.open(dir.path(), kRaws));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cellShowsTurn(app, photo, 270); }, 20000));

    // The list shows the same.
    QTest::mouseClick(app.window.browsing()->split()->statusBar()->listModeButton(), Qt::LeftButton);
    auto* list = app.window.findChild<NativeTableListView*>();
    ASSERT_TRUE(list && QTest::qWaitFor([&] { return list->isVisible(); }, 10000));
    int nameColumn = 0;
    while (ListSorting::allColumns().at(nameColumn).id != QLatin1String("name")) ++nameColumn;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        list->refreshIfNeeded();
        const QModelIndex name = list->listModel().index(list->listModel().rowOf(app.shown(0).id).value(), nameColumn);
        const QPixmap pixmap = list->listModel().data(name, Qt::DecorationRole).value<QPixmap>();
        return turnOf(pixmap.toImage()) == 270;
    }, 20000));
    QTest::mouseClick(app.window.browsing()->split()->statusBar()->gridModeButton(), Qt::LeftButton);
    UserDefaults::standard().removeObject(QStringLiteral("rotationOverrideCW_v1"));
}

// Files that claim far more than they hold, beside real photos: a JPEG whose header says 65000 x
// 65000, a "JPEG" of several hundred megabytes, a PNG and a TIFF with the same claim, a RAW whose
// preview is said to be huge. The real photos get their thumbnails, the others are marked
// unreadable, and opening the folder costs no more than tens of megabytes.
TEST(ThumbnailPassRoad, FilesThatClaimMoreThanTheyHoldCostLittleMemory) {
    QTemporaryDir dir;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writePhotoThumbnailPass(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i))));
    // A JPEG header with a frame of 65000 x 65000 and a little entropy data.
    QByteArray huge = Fixtures::readBytes([&] {
        const QString tmp = dir.filePath(QStringLiteral(".tmp.jpg"));
        writePhotoThumbnailPass(tmp, QSize(64, 48));
        return tmp;
    }());
    QFile::remove(dir.filePath(QStringLiteral(".tmp.jpg")));
    const int sof = int(huge.indexOf(QByteArray::fromHex("FFC0")));
    ASSERT_GT(sof, 0);
    huge[sof + 5] = char(0xFD);
    huge[sof + 6] = char(0xE8);
    huge[sof + 7] = char(0xFD);
    huge[sof + 8] = char(0xE8);
    ASSERT_TRUE(Fixtures::writeText(dir.filePath(QStringLiteral("HUGE.JPG")), huge));
    // A real JPEG head followed by hundreds of megabytes that are not there (a sparse file).
    const QByteArray head = Fixtures::readBytes([&] {
        const QString tmp = dir.filePath(QStringLiteral(".tmp2.jpg"));
        writePhotoThumbnailPass(tmp, QSize(6000, 4000), Fixtures::Content::solid);
        return tmp;
    }());
    QFile::remove(dir.filePath(QStringLiteral(".tmp2.jpg")));
    const QString big = dir.filePath(QStringLiteral("BIG.JPG"));
    ASSERT_TRUE(Fixtures::writeText(big, head.left(head.indexOf(QByteArray::fromHex("FFDA")) + 20)));
    ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), 768LL * 1024 * 1024), 0);
    // A PNG whose header says 65000 x 65000.
    QByteArray png = QByteArray::fromHex("89504E470D0A1A0A0000000D49484452") + QByteArray::fromHex("0000FDE80000FDE80802000000");
    png += QByteArray(4, '\0') + QByteArray(64, '\0');
    ASSERT_TRUE(Fixtures::writeText(dir.filePath(QStringLiteral("CLAIM.PNG")), png));
    // A RAW whose preview is said to run far beyond the file.
    Fixtures::RawSpec rawSpec;
    const QString rawPath = dir.filePath(QStringLiteral("SPARSE.DNG"));
    ASSERT_TRUE(Fixtures::writeRaw(rawPath, rawSpec));
    ASSERT_EQ(::truncate(QFile::encodeName(rawPath).constData(), 768LL * 1024 * 1024), 0);

    auto residentMB = [] {
        QFile f(QStringLiteral("/proc/self/status"));
        if (!f.open(QIODevice::ReadOnly)) return 0.0;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        return 0.0;
    };
    ComposedApp app(QString(), 0);
    // What starting up set going has ended before the high-water mark is reset.
    ASSERT_TRUE(ShellTest::handlePosted());
    BackgroundWork::finish();
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        ASSERT_TRUE(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1);
    }
    const double before = residentMB();
    ASSERT_TRUE(app.open(dir.path(), 7)) << app.store().photoCount();
    const auto& cached = app.parts.actions().cachedThumbnail;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(QTest::qWaitFor([&] { return !cached(dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i))).isNull(); }, 30000));
    for (const char* name : {"HUGE.JPG", "CLAIM.PNG"})
        EXPECT_TRUE(QTest::qWaitFor([&] { return BrokenFiles::shared().knownReason(dir.filePath(QString::fromLatin1(name))).has_value(); },
                                    60000))
            << name;
    ThumbnailLoader::shared().waitForIdle();
    EXPECT_LT(residentMB() - before, 150.0);
}

// Between two runs another program edits a photo in place, as an EXIF tool does: a new turn
// written into the file, its size and time put back. The next run shows the photo turned. What only
// changes the file's status (its mode, a rename away and back, a new link to it) keeps the
// thumbnail, which is not read from the photo again.
TEST(ThumbnailPassRoad, APhotoEditedInPlaceBetweenRunsShowsItsNewTurn) {
    QTemporaryDir dir, other, elsewhere;
    Fixtures::JpegSpec upright;
    upright.size = QSize(300, 200);
    upright.meta.orientation = 1;
    const QString photo = dir.filePath(QStringLiteral("IMG_0001.JPG"));
    ASSERT_TRUE(Fixtures::writeJpeg(photo, upright));
    ASSERT_TRUE(writePhotoThumbnailPass(other.filePath(QStringLiteral("IMG_0100.JPG"))));
    ExtractionGate gate;
    gate.openAll();
    const auto reads = [&] { return int(gate.started().count(photo)); };
    ComposedApp app(dir.path(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cellShowsTurn(app, photo, 0) && DiskThumbnailCache::shared().hasCurrentThumb(photo); },
                                20000));
    ThumbnailLoader::shared().waitForIdle();
    ASSERT_EQ(reads(), 1);

    // The application closed (nothing in memory), the photo changed, the folder opened again.
    const auto nextRun = [&](const std::function<bool()>& change) {
        const qint64 seen = Fixtures::changeTimeOf(photo);
        ASSERT_TRUE(app.window.handleDrop({QUrl::fromLocalFile(other.path())}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().folderURL() == other.path() && !app.store().isLoading(); }, 10000));
        ThumbnailLoader::shared().waitForIdle();
        ThumbnailCache::shared().removeAll();
        ASSERT_TRUE(change());
        ASSERT_TRUE(Fixtures::changeTimeMovedFrom(photo, seen));
        ASSERT_TRUE(app.open(dir.path(), 1));
    };
    const QString link = elsewhere.filePath(QStringLiteral("IMG_0001.JPG"));
    const QString moved = dir.filePath(QStringLiteral("moved.tmp"));
    const struct {
        const char* name;
        std::function<bool()> change;
    } statusOnly[] = {
        {"mode changed", [&] { return QFile::setPermissions(photo, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup); }},
        {"renamed away and back", [&] { return QFile::rename(photo, moved) && QFile::rename(moved, photo); }},
        {"linked elsewhere", [&] { return ::link(QFile::encodeName(photo).constData(), QFile::encodeName(link).constData()) == 0; }},
    };
    for (const auto& c : statusOnly) {
        SCOPED_TRACE(c.name);
        nextRun(c.change);
        EXPECT_TRUE(QTest::qWaitFor([&] { return cellShowsTurn(app, photo, 0); }, 20000));
        ThumbnailLoader::shared().waitForIdle();
        EXPECT_EQ(reads(), 1) << "the photo was read again";
    }

    nextRun([&] { return Fixtures::setOrientationKeepingIdentity(photo, 1, 6); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return cellShowsTurn(app, photo, 90); }, 20000))
        << "shows turn " << turnOf(app.parts.actions().cachedThumbnail(photo));
}

// The colour at the centre of a photo's grid cell as drawn on screen.
QColor cellCentre(ComposedApp& app, const QString& path) {
    ThumbnailCollectionView* grid = app.grid();
    grid->flushUpdates();
    const QImage shot = grid->viewport()->grab().toImage();
    for (int row = 0; row < grid->gridModel().rowCount(); ++row)
        if (grid->gridModel().sourceAt(row) == path)
            return shot.pixelColor(grid->itemViewportRect(row).center() * shot.devicePixelRatio());
    return {};
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30 && std::abs(a.blue() - b.blue()) < 30;
}

// Another program encodes a camera photo's picture again and carries the camera's EXIF block over,
// its thumbnail of the picture as it was with it (ImageMagick's convert does): while the folder is
// open, and, resized, while it is closed. The cell shows the new picture both times.
TEST(ThumbnailPassRoad, APictureAnotherProgramEncodesAgainShowsAsItIsNow) {
    QTemporaryDir dir, other;
    Fixtures::JpegSpec camera;
    camera.size = QSize(600, 400);
    camera.content = Fixtures::Content::solid;
    camera.color = QColor(120, 140, 160);
    camera.meta.thumbnail = QSize(160, 120);
    camera.meta.exif = {{"Exif.Photo.PixelXDimension", "600"}, {"Exif.Photo.PixelYDimension", "400"}};
    const QString photo = dir.filePath(QStringLiteral("IMG_0001.JPG"));
    ASSERT_TRUE(Fixtures::writeJpeg(photo, camera));
    QFile f(photo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray cameraBytes = f.readAll();
    f.close();
    ASSERT_TRUE(writePhotoThumbnailPass(other.filePath(QStringLiteral("IMG_0100.JPG"))));
    ComposedApp app(dir.path(), 1);
    const auto& cached = app.parts.actions().cachedThumbnail;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cached(photo).isNull(); }, 20000));

    const QColor blue(30, 60, 200);
    ASSERT_TRUE(Fixtures::writeText(
        photo, Fixtures::exifCarriedOver(cameraBytes, Fixtures::makeImage(QSize(600, 400), Fixtures::Content::solid, blue), true)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(cellCentre(app, photo), blue); }, 20000))
        << "the cell shows " << qPrintable(cellCentre(app, photo).name());

    ASSERT_TRUE(app.window.handleDrop({QUrl::fromLocalFile(other.path())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().folderURL() == other.path() && !app.store().isLoading(); }, 10000));
    ThumbnailLoader::shared().waitForIdle();
    ThumbnailCache::shared().removeAll();
    const QColor magenta(200, 40, 180);
    ASSERT_TRUE(Fixtures::writeText(
        photo, Fixtures::exifCarriedOver(cameraBytes, Fixtures::makeImage(QSize(300, 200), Fixtures::Content::solid, magenta), false)));
    ASSERT_TRUE(app.open(dir.path(), 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(cellCentre(app, photo), magenta); }, 20000))
        << "the cell shows " << qPrintable(cellCentre(app, photo).name());
}

// A folder another program wrote (a JFIF header ahead of each camera's EXIF block) shows the EXIF
// thumbnails at once, before the pass has looked at a single picture; the pass then shows the
// picture where the thumbnail is of another one, and leaves the others as they are.
TEST(ThumbnailPassRoad, ExifThumbnailsBehindAJfifHeaderShowAtOnceAndGiveWayToAPictureTheyDoNotShow) {
    QTemporaryDir dir;
    Fixtures::JpegSpec camera;
    camera.size = QSize(600, 400);
    camera.meta.thumbnail = QSize(150, 100);  // a gradient tinted (200, 100, 50)
    camera.meta.exif = {{"Exif.Photo.PixelXDimension", "600"}, {"Exif.Photo.PixelYDimension", "400"}};
    const QString cameraPath = dir.filePath(QStringLiteral("camera.tmp"));
    ASSERT_TRUE(Fixtures::writeJpeg(cameraPath, camera));
    QFile f(cameraPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray cameraBytes = f.readAll();
    f.close();
    QFile::remove(cameraPath);
    const QColor tint(200, 100, 50), blue(30, 60, 200);
    const QString same = dir.filePath(QStringLiteral("IMG_0001.JPG")), other = dir.filePath(QStringLiteral("IMG_0002.JPG"));
    ASSERT_TRUE(Fixtures::writeText(
        same, Fixtures::exifCarriedOver(cameraBytes, Fixtures::makeImage(QSize(600, 400), Fixtures::Content::gradient, tint), true)));
    ASSERT_TRUE(Fixtures::writeText(
        other, Fixtures::exifCarriedOver(cameraBytes, Fixtures::makeImage(QSize(600, 400), Fixtures::Content::solid, blue), true)));
    // What the grid is given for each photo, in order.
    std::mutex m;
    QHash<QString, QList<QColor>> given;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(ThumbnailCache::insertedNotification), Delivery::Direct, [&](const Notification& n) {
            const QString path = n.object.toString();
            const QImage image = ThumbnailCache::shared().get(path);
            std::lock_guard l(m);
            if (!image.isNull()) given[path].append(image.pixelColor(image.width() / 2, image.height() / 2));
        });
    auto givenOf = [&](const QString& path) {
        std::lock_guard l(m);
        return given.value(path);
    };
    // Cells no larger than the thumbnails: none asks for a sharper one decoded from its photo.
    ComposedApp app(QString(), 0);
    app.store().thumbnailSize = 80;
    ASSERT_TRUE(app.window.handleDrop({QUrl::fromLocalFile(dir.path())}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return near(cellCentre(app, other), blue); }, 20000))
        << "the cell shows " << qPrintable(cellCentre(app, other).name());
    ThumbnailLoader::shared().waitForIdle();
    NotificationCenter::defaultCenter().removeObserver(token);
    // The camera's thumbnail is warm where the picture under it is blue.
    const QList<QColor> first = givenOf(other), second = givenOf(same);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_GT(first.first().red(), first.first().blue() + 40) << "the EXIF thumbnail first, not " << qPrintable(first.first().name());
    EXPECT_TRUE(near(first.last(), blue)) << qPrintable(first.last().name());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_GT(second.first().red(), second.first().blue() + 40);
    for (const QColor& c : second) EXPECT_TRUE(near(c, second.first())) << qPrintable(c.name());
    EXPECT_GT(cellCentre(app, same).red(), cellCentre(app, same).blue() + 40) << qPrintable(cellCentre(app, same).name());
}

// A RAW file turned in the grid keeps its turn through what leaves its bytes as they are (a touch,
// a byte-identical copy put back); another RAW moved over it by another program (its sidecar gone
// too) while the folder is open shows as it is, also in a later run, and one turn of it is one turn.
TEST(ThumbnailPassRoad, AnotherRawMovedOverATurnedOneShowsAsItIs) {
    QTemporaryDir dir, other;
    UserDefaults::standard().removeObject(QStringLiteral("rotationOverrideCW_v1"));
    Fixtures::RawSpec raw;
    raw.previewSize = QSize(320, 240);
    const QString photo = dir.filePath(QStringLiteral("IMG_0001.DNG"));
    const QString newcomer = other.filePath(QStringLiteral("IMG_0200.DNG"));
    const QString copy = other.filePath(QStringLiteral("copy.DNG"));
    ASSERT_TRUE(Fixtures::writeRaw(photo, raw));
    raw.previewQuality = 70;  // other bytes, the same look
    ASSERT_TRUE(Fixtures::writeRaw(newcomer, raw));
    ComposedApp app(dir.path(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cellShowsTurn(app, photo, 0); }, 20000));
    ASSERT_TRUE(turnThroughTheGrid(app, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cellShowsTurn(app, photo, 90); }, 20000));
    BatchRotation::rotationQueue().sync([] {});

    // The same bytes: a new modification time, a copy of itself put back.
    const struct timespec later[2] = {{0, UTIME_OMIT}, {1'900'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(photo).constData(), later, 0), 0);
    EXPECT_EQ(ThumbnailLoader::rotationOverride(photo), 90);
    ASSERT_TRUE(QFile::copy(photo, copy));
    ASSERT_EQ(::rename(QFile::encodeName(copy).constData(), QFile::encodeName(photo).constData()), 0);
    EXPECT_EQ(ThumbnailLoader::rotationOverride(photo), 90);

    QFile::remove(dir.filePath(QStringLiteral("IMG_0001.xmp")));
    ASSERT_EQ(::rename(QFile::encodeName(newcomer).constData(), QFile::encodeName(photo).constData()), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return cellShowsTurn(app, photo, 0); }, 20000))
        << "shows turn " << turnOf(app.parts.actions().cachedThumbnail(photo));

    ASSERT_TRUE(app.window.handleDrop({QUrl::fromLocalFile(other.path())}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.store().folderURL() == other.path() && !app.store().isLoading(); }, 10000));
    ThumbnailLoader::shared().waitForIdle();
    ThumbnailCache::shared().removeAll();
    ASSERT_TRUE(app.open(dir.path(), 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cellShowsTurn(app, photo, 0); }, 20000));

    ASSERT_TRUE(turnThroughTheGrid(app, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return cellShowsTurn(app, photo, 90); }, 20000))
        << "shows turn " << turnOf(app.parts.actions().cachedThumbnail(photo));
}

// A RAW file with no preview inside (phone and converter DNGs may carry none) shows its developed
// data in the grid, not a broken file's mark.
TEST(ThumbnailPassRoad, ARawFileWithoutAPreviewShowsItsPicture) {
    QTemporaryDir dir;
    Fixtures::RawSpec raw;
    raw.rawSize = QSize(96, 64);
    raw.previewSize = QSize();
    const QString dng = dir.filePath(QStringLiteral("PXL_0001.dng"));
    ASSERT_TRUE(Fixtures::writeRaw(dng, raw));
    ComposedApp app(dir.path(), 1);
    const auto& cached = app.parts.actions().cachedThumbnail;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cached(dng).isNull(); }, 20000));
    ThumbnailLoader::shared().waitForIdle();
    EXPECT_FALSE(BrokenFiles::shared().stillBroken(dng));
    EXPECT_GT(cached(dng).width(), cached(dng).height());
}

// The first start after an update that changed the disk cache's layout, reopening the last folder:
// the old cache is emptied before that folder's thumbnails are made, not under them, so each photo
// is read once and every one keeps its thumbnail on disk.
TEST(ThumbnailPassRoad, AStartThatEmptiesAnOlderCacheReadsEachPhotoOnce) {
    QTemporaryDir dir;
    constexpr int kPhotos = 200;
    QStringList photos;
    for (int i = 0; i < kPhotos; ++i) {
        photos << dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')));
        ASSERT_TRUE(writePhotoThumbnailPass(photos.last()));
    }
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(QString::fromLatin1(PhotoStore::lastFolderKey), dir.path());
    defaults.setString(QString::fromLatin1(StartupTask::thumbCacheVersionKey), QStringLiteral("an older layout"));
    ExtractionGate gate;
    gate.openAll();
    // A cell does not read beside the folder's pass however slowly a busy machine lets it read:
    // every second reading counted here is one the emptied cache caused.
    ThumbnailLoader::shared().setLaneReadingGraceForTesting(1e9);
    const auto graceBack = qScopeGuard(
        [] { ThumbnailLoader::shared().setLaneReadingGraceForTesting(ThumbnailLoader::laneReadingGrace); });
    ComposedApp app(QString(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return app.store().folderURL() == dir.path() && app.store().photoCount() == kPhotos && !app.store().isLoading();
    }, 30000));
    // The cache's layout is checked (and the cache emptied) by now.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return defaults.string(QString::fromLatin1(StartupTask::thumbCacheVersionKey)) ==
               QString::fromLatin1(StartupTask::thumbCacheVersionTag);
    }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (const QString& photo : photos)
            if (!DiskThumbnailCache::shared().hasThumb(photo)) return false;
        return true;
    }, 60000)) << "not every photo has its thumbnail on disk";
    ThumbnailLoader::shared().waitForIdle();
    // The photos the previews decode take their thumbnails from them, unread by the pass.
    const QStringList read = gate.started();
    EXPECT_LE(read.size(), kPhotos);
    EXPECT_EQ(QSet<QString>(read.cbegin(), read.cend()).size(), read.size()) << "a photo was read twice";
}
