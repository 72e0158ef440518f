#include "StoreFixture.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <ctime>

namespace {

PhotoItem dated(const QString& name, qint64 secs) {
    PhotoItem p = photo(name);
    p.fileModDate = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    return p;
}

PhotoItem withModel(const QString& name, std::optional<QString> model) {
    PhotoItem p = photo(name);
    if (model) {
        ExifData exif;
        exif.cameraModel = *model;
        p.exifData = exif;
    }
    return p;
}

class SortTest : public ::testing::Test {
protected:
    QStringList sorted(SortMode mode, const QList<PhotoItem>& items) {
        PhotoStore& s = f.store ? *f.store : f.make();
        s.sortMode = mode;
        return names(s.sortPhotos(items));
    }
    StoreFixture f;
};

}  // namespace

TEST_F(SortTest, EmptyAndSingleListsComeBackInEveryMode) {
    for (SortMode mode : allCases<SortMode>()) {
        EXPECT_TRUE(sorted(mode, {}).isEmpty());
        EXPECT_EQ(sorted(mode, {photo("x.jpg")}), QStringList({"x.jpg"}));
    }
}

TEST_F(SortTest, OrdersAreStableWithoutSecondKey) {
    const QList<PhotoItem> dates = {dated("b.jpg", 100), dated("a.jpg", 100), dated("c.jpg", 50)};
    EXPECT_EQ(sorted(SortMode::dateAsc, dates), QStringList({"c.jpg", "b.jpg", "a.jpg"}));
    EXPECT_EQ(sorted(SortMode::dateDesc, dates), QStringList({"b.jpg", "a.jpg", "c.jpg"}));

    const QList<PhotoItem> named = {photo("IMG_10.jpg"), photo("A.png"), photo("IMG_9.jpg"), photo("A.jpg")};
    EXPECT_EQ(sorted(SortMode::nameAsc, named), QStringList({"A.png", "A.jpg", "IMG_9.jpg", "IMG_10.jpg"}));
    EXPECT_EQ(sorted(SortMode::nameDesc, named), QStringList({"IMG_10.jpg", "IMG_9.jpg", "A.png", "A.jpg"}));

    QList<PhotoItem> picks = {photo("a.jpg"), photo("b.jpg"), photo("c.jpg"), photo("d.jpg")};
    picks[1].isSpacePicked = true;
    picks[3].isSpacePicked = true;
    EXPECT_EQ(sorted(SortMode::spacePickFirst, picks), QStringList({"b.jpg", "d.jpg", "a.jpg", "c.jpg"}));

    const QList<PhotoItem> rated = {photo("a.jpg", 2), photo("b.jpg", 5), photo("c.jpg", 2)};
    EXPECT_EQ(sorted(SortMode::ratingDesc, rated), QStringList({"b.jpg", "a.jpg", "c.jpg"}));
    EXPECT_EQ(sorted(SortMode::ratingAsc, rated), QStringList({"a.jpg", "c.jpg", "b.jpg"}));
}

TEST_F(SortTest, NameOrderUsesTheRawBaseName) {
    PhotoItem pair = photo("Z_1.JPG");
    pair.rawURL = QStringLiteral("/shoot/A_1.CR3");
    EXPECT_EQ(sorted(SortMode::nameAsc, {photo("M.jpg"), pair}), QStringList({"Z_1.JPG", "M.jpg"}));
}

TEST_F(SortTest, SizeExtensionCameraOrders) {
    PhotoItem small = photo("small.jpg");
    small.jpgFileSize = 20'000'000;
    PhotoItem pair = photo("pair.jpg");
    pair.jpgFileSize = 5'000'000;
    pair.rawFileSize = 30'000'000;
    EXPECT_EQ(sorted(SortMode::sizeAsc, {pair, small}), QStringList({"small.jpg", "pair.jpg"}));
    EXPECT_EQ(sorted(SortMode::sizeDesc, {small, pair}), QStringList({"pair.jpg", "small.jpg"}));

    EXPECT_EQ(sorted(SortMode::extensionSort,
                     {photo("a.jpg"), photo("b.JPG"), photo("c.cr3"), photo("d.arw"), photo("noext")}),
              QStringList({"noext", "d.arw", "c.cr3", "a.jpg", "b.JPG"}));

    EXPECT_EQ(sorted(SortMode::cameraSort, {withModel("none.jpg", std::nullopt), withModel("lower.jpg", "px-7"),
                                            withModel("upper.jpg", "PX-7"), withModel("dx.jpg", "DX-100"),
                                            withModel("hangul.jpg", QStringLiteral("\uce74\uba54\ub77c")),
                                            withModel("empty.jpg", QString())}),
              QStringList({"empty.jpg", "dx.jpg", "upper.jpg", "lower.jpg", "none.jpg", "hangul.jpg"}));
}

TEST_F(SortTest, CustomOrder) {
    const QList<PhotoItem> items = {photo("a.jpg"), photo("b.jpg"), photo("c.jpg"), photo("d.jpg")};
    EXPECT_EQ(sorted(SortMode::customOrder, items), QStringList({"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
    f.store->customOrderMap = {{items[0].id, 2}, {items[1].id, 0}, {items[2].id, 1}};
    EXPECT_EQ(sorted(SortMode::customOrder, items), QStringList({"b.jpg", "c.jpg", "a.jpg", "d.jpg"}));
}

TEST_F(SortTest, ManualReorderSwitchesToCustomOrder) {
    PhotoStore& s = f.make();
    s.sortMode = SortMode::nameAsc;
    s.photos = {photo("a.jpg"), photo("b.jpg"), photo("c.jpg"), photo("d.jpg")};
    const QList<PhotoItem> list = s.filteredPhotos();
    s.movePhoto(list[0].id, list[2].id);
    EXPECT_EQ(s.sortMode.get(), SortMode::customOrder);
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"b.jpg", "c.jpg", "a.jpg", "d.jpg"}));
    s.movePhotos({list[0].id, list[3].id}, list[1].id, true);
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"a.jpg", "d.jpg", "b.jpg", "c.jpg"}));
    s.movePhotos({list[0].id, list[1].id}, list[1].id, true);  // target inside the set: nothing
    EXPECT_EQ(names(s.filteredPhotos()), QStringList({"a.jpg", "d.jpg", "b.jpg", "c.jpg"}));
}

TEST_F(SortTest, CustomOrderCases) {
    // Each case starts from A B C D E in name order with no custom positions.
    struct Step {
        QStringList moved;
        QString target;
        bool before;
    };
    struct Case {
        const char* name;
        QList<Step> steps;
        QStringList result;
        SortMode mode;
    };
    const QList<Case> cases = {
        {"one photo onto another", {{{"a"}, "c", true}}, {"b", "c", "a", "d", "e"}, SortMode::customOrder},
        {"then D onto B", {{{"a"}, "c", true}, {{"d"}, "b", true}}, {"d", "b", "c", "a", "e"}, SortMode::customOrder},
        {"two after E", {{{"b", "d"}, "e", false}}, {"a", "c", "e", "b", "d"}, SortMode::customOrder},
        {"two before C keep list order", {{{"e", "a"}, "c", true}}, {"b", "a", "e", "c", "d"}, SortMode::customOrder},
        {"a single photo ignores the side", {{{"a"}, "c", false}}, {"b", "c", "a", "d", "e"}, SortMode::customOrder},
        {"onto itself", {{{"b"}, "b", true}}, {"a", "b", "c", "d", "e"}, SortMode::nameAsc},
        {"an empty set", {{{}, "b", true}}, {"a", "b", "c", "d", "e"}, SortMode::nameAsc},
    };
    for (const Case& c : cases) {
        StoreFixture fixture;
        PhotoStore& s = fixture.make();
        s.sortMode = SortMode::nameAsc;
        s.photos = {photo("a.jpg"), photo("b.jpg"), photo("c.jpg"), photo("d.jpg"), photo("e.jpg")};
        QHash<QString, QUuid> ids;
        for (const PhotoItem& p : s.photos.get()) ids.insert(QFileInfo(p.jpgURL).baseName(), p.id);
        for (const Step& step : c.steps) {
            QSet<QUuid> moved;
            for (const QString& m : step.moved) moved.insert(ids.value(m));
            s.movePhotos(moved, ids.value(step.target), step.before);
        }
        QStringList got;
        for (const PhotoItem& p : s.filteredPhotos()) got << QFileInfo(p.jpgURL).baseName();
        EXPECT_EQ(got, c.result) << c.name;
        EXPECT_EQ(s.sortMode.get(), c.mode) << c.name;
        if (c.mode == SortMode::nameAsc) {
            EXPECT_TRUE(s.customOrderMap.isEmpty()) << c.name;
        }
    }
}

TEST(FileNumber, Table) {
    struct Row {
        const char* name;
        std::optional<qint64> expected;
    };
    const Row rows[] = {
        {"/x/IMG_0042.JPG", 42},
        {"/x/DSC01234-2.ARW", 2},
        {"/x/2024-05-01_shoot.jpg", 1},
        {"/x/1234abc.jpg", 1234},
        {"/x/IMG_12a34.jpg", 34},
        {"/x/photo.jpg", std::nullopt},
        {"/x/clip.mp4", std::nullopt},
        {"/x/99999999999999999999.jpg", std::nullopt},
        {"/x/9223372036854775807.jpg", 9223372036854775807LL},
        {"/x/IMG_\xef\xbc\x91\xef\xbc\x92.jpg", std::nullopt},  // full-width digits
        {"/x/IMG_\xd9\xa3.jpg", std::nullopt},                  // Arabic-Indic digit
        {"/x/IMG_12\xe2\x85\xa0.jpg", std::nullopt},            // a Roman numeral ends the run
        {"/x/IMG_7\xe4\xb8\x89.jpg", std::nullopt},              // a CJK numeral counts too
        {"/x/IMG_007.jpg", 7},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PhotoStore::extractFileNumber(QString::fromUtf8(row.name)), row.expected) << row.name;
}

TEST_F(SortTest, LocalTimesOrderAsInstantsAcrossZoneChanges) {
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QList<PhotoItem> items;
    // Around the spring and autumn changes of 2024, and a few ordinary hours.
    const QDateTime starts[] = {QDateTime(QDate(2024, 3, 31), QTime(0, 30), Qt::LocalTime),
                                QDateTime(QDate(2024, 10, 27), QTime(1, 30), Qt::LocalTime),
                                QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::LocalTime)};
    int n = 0;
    for (const QDateTime& start : starts)
        for (int minutes = 0; minutes < 240; minutes += 7) {
            PhotoItem p = photo(QStringLiteral("p%1.jpg").arg(n++));
            p.fileModDate = start.addSecs(minutes * 60);
            items.append(p);
        }
    std::reverse(items.begin(), items.end());
    QList<PhotoItem> expected = items;
    std::stable_sort(expected.begin(), expected.end(), [](const PhotoItem& a, const PhotoItem& b) {
        return a.fileModDate.toMSecsSinceEpoch() < b.fileModDate.toMSecsSinceEpoch();
    });
    EXPECT_EQ(sorted(SortMode::dateAsc, items), names(expected));
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
}
