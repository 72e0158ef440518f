#include "browser/FilmstripLayout.h"
#include "browser/ListSorting.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace ListSorting;

namespace {
PhotoItem entry(const QString& name, int rating = 0, qint64 size = 0, int minute = 0) {
    PhotoItem p;
    p.jpgURL = QStringLiteral("/s/") + name;
    p.rating = rating;
    p.jpgFileSize = size;
    p.fileModDate = QDateTime(QDate(2024, 5, 1), QTime(10, minute), Qt::UTC);
    return p;
}
QStringList names(const QList<PhotoItem>& list) {
    QStringList out;
    for (const PhotoItem& p : list) out << p.jpgURL.section(QLatin1Char('/'), -1);
    return out;
}
} // namespace

TEST(ListSorting, FoldersStayOnTopAndEachColumnSorts) {
    PhotoItem folder;
    folder.jpgURL = QStringLiteral("/s/zfolder");
    folder.isFolder = true;
    PhotoItem b = entry(QStringLiteral("b.JPG"), 3, 300, 2);
    b.exifData = ExifData{};
    b.exifData.mutate().cameraModel = QStringLiteral("Z9");
    b.exifData.mutate().lensModel = QStringLiteral("50mm");
    b.exifData.mutate().imageWidth = 10;
    b.exifData.mutate().imageHeight = 10;
    PhotoItem a = entry(QStringLiteral("IMG_10.JPG"), 5, 100, 3);
    a.exifData = ExifData{};
    a.exifData.mutate().cameraModel = QStringLiteral("A1");
    a.exifData.mutate().imageWidth = 20;
    a.exifData.mutate().imageHeight = 20;
    const PhotoItem c = entry(QStringLiteral("IMG_9.png"), 1, 200, 1);
    const QList<PhotoItem> items{b, folder, a, c};

    struct Case { QString key; bool ascending; QStringList expected; };
    const std::vector<Case> cases{
        {"name", true, {"zfolder", "IMG_10.JPG", "IMG_9.png", "b.JPG"}},  // code points: upper case first
        {"name", false, {"zfolder", "b.JPG", "IMG_9.png", "IMG_10.JPG"}},
        {"date", false, {"zfolder", "IMG_10.JPG", "b.JPG", "IMG_9.png"}},
        {"size", true, {"zfolder", "IMG_10.JPG", "IMG_9.png", "b.JPG"}},
        {"rating", false, {"zfolder", "IMG_10.JPG", "b.JPG", "IMG_9.png"}},
        {"type", true, {"zfolder", "b.JPG", "IMG_10.JPG", "IMG_9.png"}},
        {"resolution", true, {"zfolder", "IMG_9.png", "b.JPG", "IMG_10.JPG"}},
        {"camera", true, {"zfolder", "IMG_9.png", "IMG_10.JPG", "b.JPG"}},
        {"lens", false, {"zfolder", "b.JPG", "IMG_9.png", "IMG_10.JPG"}},  // ties reversed too
        {"", true, {"zfolder", "b.JPG", "IMG_10.JPG", "IMG_9.png"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names(applySorting(items, {{c.key, c.ascending}})), c.expected) << c.key.toStdString();
}

TEST(ListSorting, DescendingReversesTies) {
    const QList<PhotoItem> items{entry("a.JPG", 2), entry("b.JPG", 2), entry("c.JPG", 1)};
    EXPECT_EQ(names(applySorting(items, {{"rating", true}})), (QStringList{"c.JPG", "a.JPG", "b.JPG"}));
    EXPECT_EQ(names(applySorting(items, {{"rating", false}})), (QStringList{"b.JPG", "a.JPG", "c.JPG"}));
}

TEST(ListSorting, TextsOfTheColumns) {
    EXPECT_EQ(signature({{"date", false}}), QStringLiteral("date:false"));
    EXPECT_EQ(signature({{"name", true}, {"size", false}}), QStringLiteral("name:true|size:false"));
    EXPECT_EQ(formatSize(0), QStringLiteral("--"));
    // The unit of every other size in the window.
    EXPECT_EQ(formatSize(950272), QStringLiteral("928 KB"));
    EXPECT_EQ(formatSize(1048576), QStringLiteral("1.0 MB"));
    EXPECT_EQ(prettyKind(entry("x.cr3")), QStringLiteral("Canon RAW"));
    EXPECT_EQ(prettyKind(entry("x.webp")), QStringLiteral("WEBP"));
    PhotoItem pair = entry("x.JPG");
    pair.rawURL = QStringLiteral("/s/x.NEF");
    EXPECT_EQ(prettyKind(pair), QStringLiteral("JPEG 이미지"));
    EXPECT_EQ(allColumns().size(), 8);
    EXPECT_EQ(allColumns().last().id, QStringLiteral("lens"));
    EXPECT_TRUE(allColumns().last().hiddenByDefault);
}

TEST(FilmstripLayout, WindowAndWheelSteps) {
    using namespace FilmstripLayout;
    EXPECT_EQ(cellHeight(120), 100);
    EXPECT_DOUBLE_EQ(cellWidth(120), 56 * 1.3 + 4);
    const double cw = 100;
    EXPECT_EQ(visibleSlots(490, cw), 3);   // 4.9 cells
    EXPECT_EQ(visibleSlots(620, cw), 5);   // 6.2 cells
    EXPECT_EQ(visibleSlots(100, cw), 3);
    EXPECT_EQ(windowStart(0, 5, 100), 0);
    EXPECT_EQ(windowStart(50, 5, 100), 48);
    EXPECT_EQ(windowStart(99, 5, 100), 95);
    EXPECT_EQ(windowStart(2, 5, 3), 0);

    WheelAccumulator notch;
    EXPECT_EQ(notch.feed(0, -120, false), 1);   // wheel down: next entry
    EXPECT_EQ(notch.feed(0, 120, false), -1);
    WheelAccumulator pad;
    EXPECT_EQ(pad.feed(50, 0, true), 0);
    EXPECT_EQ(pad.feed(50, 0, true), 1);         // 100 points: one step, 20 kept
    EXPECT_DOUBLE_EQ(pad.remainder(), 20);
    EXPECT_EQ(pad.feed(0, 0.005, true), 0);
}
