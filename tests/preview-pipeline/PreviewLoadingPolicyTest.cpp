#include <gtest/gtest.h>

#include "model/PhotoItem.h"
#include "preview-pipeline/PreviewLoadingPolicy.h"

using namespace PreviewLoadingPolicy;

TEST(PreviewLoadingPolicy, CacheKeyNamesSourceAndResolution) {
    struct Case {
        QString item;
        int resolution;
        std::optional<QString> source;
        QString expected;
    };
    const Case cases[] = {
        {"/p/IMG_1.JPG", 0, std::nullopt, "/p/IMG_1.JPG.src-self-jpg.orig"},
        {"/p/IMG_1.JPG", 0, QString("/p/IMG_1.JPG"), "/p/IMG_1.JPG.src-self-jpg.orig"},
        {"/p/IMG_1.JPG", -5, std::nullopt, "/p/IMG_1.JPG.src-self-jpg.orig"},
        {"/p/IMG_1.JPG", 1, std::nullopt, "/p/IMG_1.JPG.src-self-jpg.r1"},
        {"/p/IMG_1.JPG", 2000, QString("/p/IMG_1.CR2"), "/p/IMG_1.JPG.src-raw-cr2.r2000"},
        {"/p/IMG_1.JPG", 1600, QString("/p/IMG_1.tif"), "/p/IMG_1.JPG.src-tif.r1600"},
        {"/p/IMG_1.JPG", 1600, QString("/p/README"), "/p/IMG_1.JPG.src-file.r1600"},
        {"/p/noext", 0, std::nullopt, "/p/noext.src-self-none.orig"},
        {"/p/a.b/IMG.Nef", 3000, std::nullopt, "/p/a.b/IMG.Nef.src-self-nef.r3000"},
    };
    for (const Case& c : cases) EXPECT_EQ(cacheKey(c.item, c.resolution, c.source), c.expected) << qPrintable(c.item);
}

TEST(PreviewLoadingPolicy, KeysOfTheStagesAndOtherProducersNeverCollide) {
    // The multi-preview cells use "<url>.r<n>" without a source tag.
    const QString cell = QStringLiteral("/p/IMG_1.JPG.r1600");
    EXPECT_NE(cacheKey("/p/IMG_1.JPG", 1600), cell);
    EXPECT_NE(cacheKey("/p/IMG_1.JPG", 1600), cacheKey("/p/IMG_1.JPG", 1600, QString("/p/IMG_1.CR2")));
    EXPECT_NE(cacheKey("/p/IMG_1.JPG", 0), cacheKey("/p/IMG_1.JPG", 1));
}

TEST(PreviewLoadingPolicy, SourceFollowsPairAndPreference) {
    const PhotoItem jpgOnly{.jpgURL = "/p/a.jpg"};
    const PhotoItem pair{.jpgURL = "/p/b.jpg", .rawURL = QString("/p/b.cr2")};
    const PhotoItem rawOnly{.jpgURL = "/p/c.nef", .rawURL = QString("/p/c.nef")};
    const PhotoItem rawNoField{.jpgURL = "/p/d.arw"};
    struct Case {
        const PhotoItem* item;
        bool prefer;
        QString expected;
    };
    const Case cases[] = {
        {&jpgOnly, false, "/p/a.jpg"}, {&jpgOnly, true, "/p/a.jpg"},
        {&pair, false, "/p/b.jpg"},    {&pair, true, "/p/b.cr2"},
        {&rawOnly, false, "/p/c.nef"}, {&rawOnly, true, "/p/c.nef"},
        {&rawNoField, false, "/p/d.arw"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(previewSourceURL(*c.item, c.prefer), c.expected) << qPrintable(c.item->jpgURL) << c.prefer;
}

TEST(PreviewLoadingPolicy, PreviewSizeSetting) {
    struct Case {
        std::optional<QString> setting;
        int resolution;
        int edge;
    };
    const Case cases[] = {
        {std::nullopt, 0, 1584}, {QString("original"), 0, 1584}, {QString(""), 0, 1584},
        {QString("2000"), 2000, 2000}, {QString("500"), 500, 500}, {QString("abc"), 0, 1584},
        {QString("0"), 0, 1584}, {QString("-3"), -3, 1584}, {QString("12.5"), 0, 1584},
    };
    for (const Case& c : cases) {
        const auto s = previewSizeFromSetting(c.setting, 1584);
        EXPECT_EQ(s.keyResolution, c.resolution) << qPrintable(c.setting.value_or("<none>"));
        EXPECT_EQ(s.longEdge, c.edge) << qPrintable(c.setting.value_or("<none>"));
    }
}
