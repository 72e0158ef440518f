#include "viewer-tools/CompareView.h"

#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"
#include "support/Fixtures.h"
#include "support/ShownTexts.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// The one text the header label of that name shows.
QString shown(const CompareView& view, const char* name) {
    return Shown::texts(&view, QString::fromLatin1(name)).value(0);
}

QList<QUuid> idsOf(const QList<PhotoItem>& list) {
    QList<QUuid> out;
    for (const PhotoItem& p : list) out << p.id;
    return out;
}

TEST(CompareLogic, ZoomSteps) {
    QList<double> up{1.0};
    while (const auto s = CompareLogic::zoomIn(up.last())) up << *s;
    EXPECT_EQ(up, (QList<double>{1.0, 1.5, 2.0, 3.0, 5.0}));
    QList<double> down{1.0};
    while (const auto s = CompareLogic::zoomOut(down.last())) down << *s;
    EXPECT_EQ(down, (QList<double>{1.0, 0.75, 0.5}));
}

TEST(CompareLogic, CyclingMovesTheSetByOnePhoto) {
    QList<PhotoItem> list{PhotoItem{.jpgURL = "/s/sub", .isFolder = true}};
    for (int i = 0; i < 5; ++i) list << PhotoItem{.jpgURL = QStringLiteral("/s/%1.JPG").arg(i)};
    list << PhotoItem{.jpgURL = "/s/clip.MOV"};
    const auto p = [&](int i) { return list[i + 1]; };  // photo i (0-based), past the folder row

    const struct {
        QList<int> current;
        int direction;
        QList<int> expected;  // empty: nothing happens
    } cases[] = {
        {{1, 3}, +1, {2, 3}},  // not contiguous: becomes contiguous from the next place
        {{0, 1}, -1, {4, 0}},  // wraps backward
        {{3, 4}, +1, {4, 0}},  // wraps forward
        {{0, 1, 2, 3}, +1, {1, 2, 3, 4}},
        {{0, 1, 2, 3, 4}, +1, {}},  // comparing every photo
    };
    for (const auto& c : cases) {
        QList<PhotoItem> current;
        for (int i : c.current) current << p(i);
        const auto next = CompareLogic::cycle(current, int(current.size()), list, c.direction);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(next);
            continue;
        }
        ASSERT_TRUE(next);
        QList<PhotoItem> expected;
        for (int i : c.expected) expected << p(i);
        EXPECT_EQ(idsOf(*next), idsOf(expected));
    }
    // The first compared photo no longer listed: nothing.
    EXPECT_FALSE(CompareLogic::cycle({PhotoItem{.jpgURL = "/x.JPG"}, p(0)}, 2, list, 1));
}

TEST(CompareLogic, GeometryFitsZoomsAndClamps) {
    // A 3:2 image in a 300 x 300 area fits 300 x 200.
    auto g = CompareLogic::geometry({300, 300}, {600, 400}, 1.0, {50, 50});
    EXPECT_EQ(g.imageRect, QRectF(0, 50, 300, 200));  // not zoomed: not moved
    g = CompareLogic::geometry({300, 300}, {600, 400}, 0.5, {});
    EXPECT_EQ(g.imageRect, QRectF(0, 50, 300, 200));  // below 100 % it stays fitted
    g = CompareLogic::geometry({300, 300}, {600, 400}, 2.0, {1000, 0});
    EXPECT_DOUBLE_EQ(g.maxX, 150);
    EXPECT_DOUBLE_EQ(g.maxY, 50);
    EXPECT_EQ(g.imageRect, QRectF(0, -50, 600, 400));  // the offset stops at the image's edge
    EXPECT_EQ(CompareLogic::clampOffset({-1000, 20}, g), QPointF(-150, 20));
}

class CompareViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("d.json")));
        StoreServices services;
        services.defaults = defaults.get();
        store = std::make_unique<PhotoStore>(services);
        QList<PhotoItem> list;
        for (int i = 0; i < 5; ++i) {
            const QString path = dir.filePath(QStringLiteral("IMG_%1.JPG").arg(i));
            Fixtures::JpegSpec spec;
            spec.size = QSize(120, 80);
            EXPECT_TRUE(Fixtures::writeJpeg(path, spec));
            PhotoItem p{.jpgURL = path};
            p.rating = i;
            list << p;
        }
        ExifData e;
        e.iso = 400;
        e.shutterSpeed = "1/250s";
        e.aperture = 2.8;
        e.focalLength = 85.7;
        list[0].exifData = e;
        QualityAnalysis q;
        q.isAnalyzed = true;
        list[0].quality = q;
        store->photos = list;
        store->sortMode = SortMode::nameAsc;
        for (const PhotoItem& p : store->filteredPhotos()) ids << p.id;
    }
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PhotoStore> store;
    QList<QUuid> ids;
};

// The real sheet: header, panels (a turning ring until an image is in) and the arrow keys stepping
// through the visible list.
TEST_F(CompareViewTest, ArrowKeysStepTheComparedSet) {
    store->selectedPhotoIDs = QSet<QUuid>{ids[4], ids[3]};
    CompareView view(CompareLogic::initialPhotos(*store), *store);
    view.show();
    EXPECT_EQ(shown(view, "compareTitle"), QStringLiteral("사진 비교 (2장)"));
    EXPECT_EQ(idsOf(view.currentPhotos()), (QList<QUuid>{ids[3], ids[4]}));
    ASSERT_EQ(view.areas().size(), 2);
    // A panel turns a small ring on its grey ground until its photo's first image is in.
    const auto spinning = [&](int panel) {
        auto* ring = view.areas()[panel]->findChild<QWidget*>(QStringLiteral("busyIndicator"));
        return ring && ring->isVisible();
    };
    EXPECT_TRUE(spinning(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.areas()[0]->image().isNull(); }, 5000));
    EXPECT_FALSE(spinning(0));

    view.findChild<QToolButton*>(QStringLiteral("zoomIn"))->click();
    EXPECT_EQ(shown(view, "zoomPercent"), QStringLiteral("150%"));
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_EQ(idsOf(view.currentPhotos()), (QList<QUuid>{ids[4], ids[0]}));
    EXPECT_EQ(shown(view, "zoomPercent"), QStringLiteral("100%"));  // stepping resets the zoom
    QTest::keyClick(&view, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(idsOf(view.currentPhotos()), (QList<QUuid>{ids[2], ids[3]}));
    // The panels follow: the new photo's image, its name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.areas()[0]->photo().id == ids[2] && !view.areas()[0]->image().isNull(); }, 5000));
    QStringList names;
    for (QLabel* l : view.findChildren<QLabel*>(QStringLiteral("name"))) names << l->text();
    EXPECT_TRUE(names.contains(QStringLiteral("IMG_2")));

    // Sync off: panels fitted, the percentage still shows the shared scale.
    view.zoomIn();
    view.zoomIn();
    view.setSynced(false);
    EXPECT_EQ(shown(view, "zoomPercent"), QStringLiteral("200%"));
    EXPECT_FALSE(view.areas()[0]->isZoomed());
    view.setSynced(true);
    EXPECT_TRUE(view.areas()[0]->isZoomed());

    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
}

TEST_F(CompareViewTest, PanelsShowValuesGradesAndTheEmptyCell) {
    store->selectedPhotoIDs = QSet<QUuid>{ids[0], ids[1], ids[2], ids[3], ids[4]};
    CompareView view(CompareLogic::initialPhotos(*store), *store);
    EXPECT_EQ(view.compareCount(), 4);
    EXPECT_EQ(shown(view, "compareTitle"), QStringLiteral("사진 비교 (4장)"));
    auto* grade = view.findChild<QLabel*>(QStringLiteral("gradeBadge"));
    ASSERT_NE(grade, nullptr);
    EXPECT_EQ(grade->text(), QualityAnalysis::label(QualityAnalysis::gradeOf(QualityAnalysis{.isAnalyzed = true}.score())));
    QStringList values;
    for (QLabel* l : view.findChildren<QLabel*>()) values << l->text();
    for (const char* v : {"ISO 400", "1/250s", "f/2.8", "85mm"}) EXPECT_TRUE(values.contains(QString::fromUtf8(v))) << v;

    // The grades of the scores at the borders.
    for (auto [score, text] : {std::pair{70, "좋음"}, {69, "보통"}, {40, "보통"}, {39, "문제"}})
        EXPECT_EQ(QualityAnalysis::label(QualityAnalysis::gradeOf(score)), QString::fromUtf8(text));

    store->selectedPhotoIDs = QSet<QUuid>{ids[0], ids[1], ids[2]};
    CompareView three(CompareLogic::initialPhotos(*store), *store);
    EXPECT_EQ(three.areas().size(), 3);
}

}  // namespace
