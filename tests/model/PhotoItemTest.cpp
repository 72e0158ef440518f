#include "model/AIPhotoClassification.h"
#include "model/PhotoItem.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

QualityIssue issue(QualityIssue::Severity severity) {
    return QualityIssue{.type = QualityIssue::IssueType::blur, .severity = severity, .message = {}};
}

}  // namespace

TEST(PhotoItem, NewEntryHasInitialValuesAndFreshId) {
    const PhotoItem a{.jpgURL = "/p/a.jpg"};
    const PhotoItem b{.jpgURL = "/p/a.jpg"};
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a, b);  // same files, two scans: two entries
    EXPECT_FALSE(a.rawURL);
    EXPECT_EQ(a.rating, 0);
    EXPECT_EQ(a.colorLabel, ColorLabel::none);
    EXPECT_FALSE(a.exifData);
    EXPECT_FALSE(a.quality);
    EXPECT_EQ(a.fileModDate, QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_TRUE(a.fileModDate.isValid());
    EXPECT_LT(a.fileModDate, QDateTime::fromSecsSinceEpoch(0));
    EXPECT_TRUE(a.iptcTitle.isEmpty());
    EXPECT_FALSE(a.aiScore);
}

TEST(PhotoItem, EqualityAndHashFollowIdOnly) {
    PhotoItem item{.jpgURL = "/p/a.jpg", .rating = 2};
    const PhotoItem before = item;
    item.rating = 5;
    item.colorLabel = ColorLabel::red;
    EXPECT_EQ(item, before);
    EXPECT_EQ(qHash(item), qHash(before));
    QSet<PhotoItem> set{before};
    EXPECT_TRUE(set.contains(item));
}

TEST(PhotoItem, UrlsOfTheEntryKinds) {
    struct Case {
        const char* name;
        PhotoItem item;
        bool prefer;
        QString display;
        QString thumb;
        bool hasRAW;
    };
    const QString jpg = "/p/IMG_1.JPG", raw = "/p/IMG_1.CR3";
    const Case cases[] = {
        {"pair", PhotoItem{.jpgURL = jpg, .rawURL = raw}, false, raw, jpg, true},
        {"pair prefer", PhotoItem{.jpgURL = jpg, .rawURL = raw}, true, raw, raw, true},
        {"raw alone", PhotoItem{.jpgURL = raw, .rawURL = raw}, false, raw, raw, true},
        {"raw alone prefer", PhotoItem{.jpgURL = raw, .rawURL = raw}, true, raw, raw, true},
        {"jpeg alone prefer", PhotoItem{.jpgURL = jpg}, true, jpg, jpg, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.item.displayURL(), c.display);
        EXPECT_EQ(c.item.thumbnailSourceURL(c.prefer), c.thumb);
        EXPECT_EQ(c.item.hasRAW(), c.hasRAW);
    }
}

TEST(PhotoItem, FileTypeBadgeAndFileKind) {
    struct Case {
        QString jpg;
        std::optional<QString> raw;
        QString text;
        QString color;
        bool video;
        bool generic;
    };
    const Case cases[] = {
        {"/p/a.jpg", QString("/p/a.cr2"), "R+J", "green", false, false},
        {"/p/a.JPEG", std::nullopt, "JPG", "blue", false, false},
        {"/p/a.jpeg", std::nullopt, "JPG", "blue", false, false},
        {"/p/a.CR3", QString("/p/a.CR3"), "CR3", "orange", false, false},
        {"/p/a.dng", QString("/p/a.dng"), "DNG", "orange", false, false},
        {"/p/clip.MOV", std::nullopt, "MOV", "purple", true, false},
        {"/p/clip.m4v", QString("/p/clip.arw"), "M4V", "purple", true, false},
        {"/p/shot.png", std::nullopt, "PNG", "teal", false, false},
        {"/p/shot.HeIc", std::nullopt, "HEIC", "teal", false, false},
        {"/p/notes.txt", std::nullopt, "TXT", "gray", false, true},
        {"/p/README", std::nullopt, "FILE", "gray", false, true},
        {"/p/dir.v2/README", std::nullopt, "FILE", "gray", false, true},
        {"/p/trailing.", std::nullopt, "FILE", "gray", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jpg.toStdString());
        const PhotoItem item{.jpgURL = c.jpg, .rawURL = c.raw};
        EXPECT_EQ(item.fileTypeBadge(), (FileTypeBadge{c.text, c.color}));
        EXPECT_EQ(item.isVideoFile(), c.video);
        EXPECT_EQ(item.isGenericFile(), c.generic);
    }
}

TEST(PhotoItem, ResolutionSortKey) {
    EXPECT_EQ(PhotoItem{.jpgURL = "/a.jpg"}.resolutionSortKey(), 0);
    EXPECT_EQ((PhotoItem{.jpgURL = "/a.jpg", .exifData = ExifData{.imageWidth = 6000}}.resolutionSortKey()), 0);
    EXPECT_EQ((PhotoItem{.jpgURL = "/a.jpg", .exifData = ExifData{.imageHeight = 4000}}.resolutionSortKey()), 0);
    EXPECT_EQ((PhotoItem{.jpgURL = "/a.jpg", .exifData = ExifData{.imageWidth = 6000, .imageHeight = 4000}}
                   .resolutionSortKey()),
              24'000'000);
    // Large panoramas must not overflow.
    EXPECT_EQ((PhotoItem{.jpgURL = "/a.jpg", .exifData = ExifData{.imageWidth = 100000, .imageHeight = 60000}}
                   .resolutionSortKey()),
              6'000'000'000LL);
}

TEST(PhotoItem, AutomaticPick) {
    using S = QualityIssue::Severity;
    // nimaScore 7.5 + one warning = 70; nimaScore 8 + one warning = 75.
    struct Case {
        const char* name;
        std::optional<QualityAnalysis> quality;
        bool pick;
    };
    const Case cases[] = {
        {"no analysis", std::nullopt, false},
        {"score 75 with a warning", QualityAnalysis{.issues = {issue(S::warning)}, .nimaScore = 8, .isAnalyzed = true}, true},
        {"score 74", QualityAnalysis{.issues = {issue(S::warning)}, .nimaScore = 7.9, .isAnalyzed = true}, false},
        {"score 90 with a bad finding", QualityAnalysis{.issues = {issue(S::bad)}, .nimaScore = 10, .isAnalyzed = true}, false},
        {"info does not block", QualityAnalysis{.issues = {issue(S::info)}, .nimaScore = 9, .isAnalyzed = true}, true},
        {"not analysed", QualityAnalysis{.nimaScore = 10, .isAnalyzed = false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PhotoItem item{.jpgURL = "/a.jpg", .quality = c.quality};
        EXPECT_EQ(item.isAIPick(), c.pick);
    }
}

TEST(PhotoItem, CopiesDoNotShareWrites) {
    PhotoItem a{.jpgURL = "/a.jpg", .exifData = ExifData{.iso = 100}};
    const PhotoItem copy = a;
    a.exifData.mutate().iso = 3200;
    EXPECT_EQ(a.exifData->iso, 3200);
    EXPECT_EQ(copy.exifData->iso, 100);

    PhotoItem b{.jpgURL = "/b.jpg"};
    b.quality.mutate().isAnalyzed = true;  // absent: starts from an empty analysis
    ASSERT_TRUE(b.quality);
    EXPECT_TRUE(b.quality->isAnalyzed);
    b.quality = std::nullopt;
    EXPECT_FALSE(b.quality);
}

TEST(PhotoItem, AIClassificationFillsTheAiFields) {
    PhotoItem item{.jpgURL = "/a.jpg"};
    item.applyAIClassification(AIPhotoClassification{.category = "인물",
                                                     .subcategory = "웨딩",
                                                     .mood = "밝음",
                                                     .usability = "high",
                                                     .bestFor = "앨범",
                                                     .description = "설명",
                                                     .score = 8,
                                                     .peopleCount = "2",
                                                     .cameraAwareness = "aware"});
    EXPECT_EQ(item.aiCategory, QString("인물"));
    EXPECT_EQ(item.aiUsability, QString("high"));
    EXPECT_EQ(item.aiScore, 8);
}
