// The thumbnail grid over 10,000 photos: painting a frame while scrolling from top to bottom
// (every cell with a cached thumbnail, in both looks), the model's data() per row and role, a store change that
// only touches ratings, and the cost of a selection change.
#include "grid/GridActions.h"
#include "grid/GridThumbnails.h"
#include "grid/PhotoGridModel.h"
#include "grid/ThumbnailCollectionItemView.h"
#include "grid/ThumbnailCollectionView.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"
#include "thumbnails/ThumbnailCache.h"

#include "BenchSupport.h"
#include "BenchWindow.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <memory>

namespace {

constexpr int photoCount = 10000;

// The application's window showing a 10,000-photo list in its grid; the thumbnails, when asked
// for, sit in the memory cache the grid draws from.
struct GridWorld {
    std::unique_ptr<BenchSupport::ComposedWindow> app;
    PhotoStore* store = nullptr;
    ThumbnailCollectionView* grid = nullptr;

    ~GridWorld() {
        app.reset();
        GridThumbnailSource::waitForIdle();
        ThumbnailCache::shared().removeAll();
    }

    explicit GridWorld(bool withThumbnails, bool alternativeLook = false) {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setBool(QStringLiteral("useLazyVGrid"), alternativeLook);
        // Room for every thumbnail, so each frame paints real pictures.
        defaults.setDouble(QStringLiteral("thumbnailCacheMaxGB"), 4);
        ThumbnailCache::shared().applyCacheLimits();
        app = std::make_unique<BenchSupport::ComposedWindow>(QSize(2560, 1440));
        if (alternativeLook) {
            // Every mark of that look shows somewhere: labels, G-Select, client marks, develop badges.
            GridActions::shared().hasDevelopAdjustments = [](const QString& path) { return path.endsWith(QLatin1Char('5') + QStringLiteral(".JPG")); };
            GridActions::shared().gSelectUploadingID = [] { return std::optional<QUuid>(); };
        }
        store = &app->store();
        store->sortMode = SortMode::nameAsc;
        QList<PhotoItem> list;
        list.reserve(photoCount);
        for (int i = 0; i < photoCount; ++i) {
            PhotoItem p;
            // The alternative look breaks long names over two lines: most names there are long.
            p.jpgURL = alternativeLook && i % 4 != 0
                           ? QStringLiteral("/bench/2026-12-13_Ceremony_Hall_A_Second_Shooter_IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'))
                           : QStringLiteral("/bench/IMG_%1.JPG").arg(i, 5, 10, QLatin1Char('0'));
            if (i % 3 == 0) p.rawURL = QStringLiteral("/bench/IMG_%1.CR2").arg(i, 5, 10, QLatin1Char('0'));
            p.rating = i % 6;
            p.isSpacePicked = i % 7 == 0;
            p.comments = i % 11 == 0 ? QStringList{QStringLiteral("c")} : QStringList{};
            if (alternativeLook) {
                p.colorLabel = i % 5 == 0 ? ColorLabel::blue : ColorLabel::none;
                p.isGSelected = i % 4 == 0;
                p.clientSelected = i % 9 == 0;
                if (i % 13 == 0) p.clientComments = QStringList{QStringLiteral("더 밝게")};
                if (i % 9 == 0) p.clientName = QStringLiteral("고객 %1").arg(i % 17);
                if (i % 8 == 0) p.faceGroupID = i % 5;
                if (i % 6 == 0) {
                    p.aiCategory = QStringLiteral("인물");
                    p.aiScore = i % 100;
                }
            }
            p.fileModDate = QDateTime::fromMSecsSinceEpoch(1700000000000LL + i * 1000LL, Qt::UTC);
            list << p;
            if (withThumbnails) {
                // 140 x 105 thumbnails as the loader makes them, one colour per photo.
                QImage img(140, 105, QImage::Format_RGB32);
                img.fill(QColor::fromHsv(i % 360, 160, 200));
                ThumbnailCache::shared().setForTesting(p.jpgURL, img);
            }
        }
        store->folderURL = QStringLiteral("/bench");
        store->photos = list;
        store->startupMode = StartupMode::viewer;
        app->exposed();
        grid = app->grid();
        QCoreApplication::processEvents();
        grid->flushUpdates();
    }
};

// One frame: every visible cell painted into an image of the viewport's size.
void paintFrame(ThumbnailCollectionView& grid, QImage& target) {
    QPainter p(&target);
    const auto vis = grid.visibleItems();
    if (!vis) return;
    for (int i = vis->first; i <= vis->second; ++i) grid.cellPainter().paintRow(p, grid.itemViewportRect(i), i);
}

void BM_ScrollPaintFrame(benchmark::State& state) {
    const bool cached = state.range(0) != 0;
    GridWorld world(cached);
    ThumbnailCollectionView& grid = *world.grid;
    QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = grid.verticalScrollBar();
    const int stepPx = 40;  // a wheel notch
    int cells = 0;
    for (auto _ : state) {
        int next = bar->value() + stepPx;
        if (next > bar->maximum()) next = 0;
        bar->setValue(next);
        paintFrame(grid, frame);
        if (const auto vis = grid.visibleItems()) cells = vis->second - vis->first + 1;
    }
    state.counters["cells_per_frame"] = cells;
    state.SetLabel(cached ? "thumbnails cached" : "placeholders");
}
BENCHMARK(BM_ScrollPaintFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same scroll in the "useLazyVGrid" look with its marks (label dots, chips sized with the
// thumbnail, rings, badges, scene chips) and names long enough to take two lines.
void BM_AlternativeLookScrollPaintFrame(benchmark::State& state) {
    GridWorld world(true, true);
    world.store->thumbnailSize = double(state.range(0));
    world.grid->flushUpdates();
    ThumbnailCollectionView& grid = *world.grid;
    QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = grid.verticalScrollBar();
    for (auto _ : state) {
        int next = bar->value() + 40;
        if (next > bar->maximum()) next = 0;
        bar->setValue(next);
        paintFrame(grid, frame);
    }
    if (const auto vis = grid.visibleItems()) state.counters["cells_per_frame"] = vis->second - vis->first + 1;
    state.SetLabel("thumbnail size " + std::to_string(state.range(0)));
}
BENCHMARK(BM_AlternativeLookScrollPaintFrame)->Arg(100)->Arg(250)->Unit(benchmark::kMillisecond);

// A fast fling: every frame shows new rows, so every cell scales its thumbnail (and, in the
// alternative look, breaks its name anew).
void BM_FlingPaintFrame(benchmark::State& state) {
    GridWorld world(true, state.range(0) != 0);
    ThumbnailCollectionView& grid = *world.grid;
    QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = grid.verticalScrollBar();
    for (auto _ : state) {
        int next = bar->value() + grid.viewport()->height();
        if (next > bar->maximum()) next = 0;
        bar->setValue(next);
        paintFrame(grid, frame);
    }
}
BENCHMARK(BM_FlingPaintFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ModelData(benchmark::State& state) {
    GridWorld world(true);
    const PhotoGridModel& model = world.grid->gridModel();
    const int role = int(state.range(0));
    int row = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.data(model.index(row), role));
        row = (row + 1) % photoCount;
    }
    state.SetLabel(role == Qt::DisplayRole      ? "display"
                   : role == Qt::DecorationRole ? "decoration"
                                                : "selected");
}
BENCHMARK(BM_ModelData)->Arg(Qt::DisplayRole)->Arg(Qt::DecorationRole)->Arg(PhotoGridModel::SelectedRole);

// A rating change bumps the list version: the grid takes the new list and redraws one row.
void BM_RatingChangeUpdate(benchmark::State& state) {
    GridWorld world(true);
    const QList<PhotoItem> shown = world.store->filteredPhotos();
    int i = 0;
    for (auto _ : state) {
        const QUuid id = shown[i % photoCount].id;
        world.store->updatePhoto(id, [](PhotoItem& p) { p.rating = (p.rating + 1) % 6; });
        world.grid->flushUpdates();
        ++i;
    }
}
BENCHMARK(BM_RatingChangeUpdate)->Unit(benchmark::kMillisecond);

void BM_SelectAll(benchmark::State& state) {
    GridWorld world(true);
    for (auto _ : state) {
        world.store->selectAll();
        world.grid->flushUpdates();
        world.store->selectedPhotoIDs = QSet<QUuid>();
        world.grid->flushUpdates();
    }
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    BenchSupport::useOffscreenScreen(QSize(2560, 1440));
    QTemporaryDir home;
    BenchSupport::useHome(home.path());
    QApplication app(argc, argv);
    BenchSupport::Args args = BenchSupport::parseArgs(argc, argv);
    return BenchSupport::runBenchmarks(args);
}
