// Matching by picture content and capture time: the score bands, the order rules of the scoring,
// and hashes of real files (copies, recompressed copies, uniform and unreadable pictures).
#include "matching/AISimilarityService.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

using AISimilarityService::Fingerprint;

namespace {

const QDateTime t0 = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0));

// A hash with the lowest `bits` bits set: that many bits differ from 0.
quint64 bitsSet(int bits) { return bits >= 64 ? ~quint64(0) : (quint64(1) << bits) - 1; }

Fingerprint fp(std::optional<quint64> hash, std::optional<int> secondsFromT0 = std::nullopt) {
    Fingerprint f;
    f.hash = hash;
    if (secondsFromT0) f.taken = t0.addSecs(*secondsFromT0);
    return f;
}

}  // namespace

TEST(PhotoSimilarity, ScoreBandsAtThresholdPointEight) {
    struct Case {
        int differingBits;
        std::optional<int> secondsApart;
        double score;
    };
    const QList<Case> cases{
        {0, 0, 1.0},
        {12, std::nullopt, 0.8125},
        {13, std::nullopt, 0.796875},
        {12, 60, 0.8125},
        {16, 30, 0.8},
        {17, 30, 0.784375},
        {19, 1, 0.853125},
        {20, 1, 0.8375},
        {22, 1, 0.80625},
        {23, 1, 0.790625},
    };
    for (const Case& c : cases) {
        const auto s = AISimilarityService::score(fp(bitsSet(c.differingBits), c.secondsApart ? std::optional<int>(0) : std::nullopt),
                                                  fp(0, c.secondsApart));
        EXPECT_DOUBLE_EQ(s.value, c.score) << c.differingBits << " bits";
    }
    // A picture that could not be read never scores, not even against another such picture.
    EXPECT_EQ(AISimilarityService::score(fp(std::nullopt, 0), fp(std::nullopt, 0)).value, 0.0);
    EXPECT_EQ(AISimilarityService::score(fp(0), fp(std::nullopt)).value, 0.0);
}

TEST(PhotoSimilarity, EqualScoresGoToTheEarlierPhotoAndEachPhotoMatchesOnce) {
    // Two burst frames with the same hash; three client copies of them; one hopeless picture.
    const QList<QPair<int, Fingerprint>> folder{{2, fp(0xF0F0)}, {5, fp(0xF0F0)}, {7, fp(std::nullopt)}};
    const QStringList clients{"/c/a.jpg", "/c/b.jpg", "/c/c.jpg", "/c/d.jpg"};
    const QList<Fingerprint> client{fp(0xF0F0), fp(0xF0F0), fp(0xF0F0), fp(~quint64(0xF0F0))};
    QList<QPair<int, int>> progress;
    const auto r = AISimilarityService::matchFingerprints(clients, client, folder, 0.8,
                                                          [&](int d, int t) { progress.append({d, t}); });
    ASSERT_EQ(r.matched.size(), 2);
    EXPECT_EQ(r.matched[0].matchedPhotoIndex, 2);
    EXPECT_EQ(r.matched[1].matchedPhotoIndex, 5);
    EXPECT_EQ(r.unmatched, (QStringList{"/c/c.jpg", "/c/d.jpg"}));
    EXPECT_EQ(progress, (QList<QPair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    // Threshold 0 takes any candidate at all; all 64 bits apart is no candidate.
    const auto any = AISimilarityService::matchFingerprints({"/c/x.jpg", "/c/y.jpg"}, {fp(0x1), fp(~quint64(0))},
                                                            {{0, fp(0xFFFF)}}, 0.0);
    ASSERT_EQ(any.matched.size(), 1);
    EXPECT_EQ(any.unmatched, QStringList{"/c/y.jpg"});
}

TEST(PhotoSimilarity, CopiesOfAPictureMatchItAndUnreadableFilesDoNot) {
    QTemporaryDir dir;
    // Two different scenes: a dark block left or right on a light ground, with a soft gradient.
    auto scene = [](bool right) {
        QImage img(640, 480, QImage::Format_RGB32);
        QPainter p(&img);
        QLinearGradient g(0, 0, 0, 480);
        g.setColorAt(0, QColor(230, 220, 200));
        g.setColorAt(1, QColor(150, 160, 180));
        p.fillRect(img.rect(), g);
        p.fillRect(right ? QRect(380, 60, 200, 300) : QRect(60, 120, 220, 320), QColor(30, 40, 50));
        return img;
    };
    auto write = [&](const QString& name, const QImage& img, int quality, const QString& taken) {
        const QString path = dir.filePath(name);
        if (!Fixtures::writeText(path, Fixtures::encodeJpeg(img, quality))) return false;
        if (taken.isEmpty()) return true;
        Fixtures::Metadata meta;
        meta.dateTimeOriginal = taken;
        return Fixtures::writeMetadata(path, meta);
    };
    ASSERT_TRUE(write("shoot/IMG_0001.JPG", scene(false), 90, "2024:05:01 10:20:30"));
    ASSERT_TRUE(write("shoot/IMG_0002.JPG", scene(true), 90, "2024:05:01 11:00:00"));
    ASSERT_TRUE(Fixtures::writeText(dir.filePath("shoot/IMG_0003.JPG"), "not a picture"));
    ASSERT_TRUE(Fixtures::writeText(dir.filePath("shoot/IMG_0004.JPG"), "not a picture either"));
    // What a messenger sends back: smaller, recompressed, renamed, no metadata; and an unchanged
    // copy with its metadata.
    ASSERT_TRUE(write("client/KakaoTalk_1.jpg", scene(false).scaled(320, 240), 55, {}));
    ASSERT_TRUE(QFile::copy(dir.filePath("shoot/IMG_0002.JPG"), dir.filePath("client/copy.jpg")));
    ASSERT_TRUE(Fixtures::writeText(dir.filePath("client/broken.jpg"), "garbage"));

    Fixtures::JpegSpec uniform;
    uniform.content = Fixtures::Content::solid;
    ASSERT_TRUE(Fixtures::writeJpeg(dir.filePath("uniform.jpg"), uniform));
    EXPECT_EQ(AISimilarityService::computePHash(dir.filePath("uniform.jpg")), quint64(0));
    EXPECT_FALSE(AISimilarityService::computePHash(dir.filePath("shoot/IMG_0003.JPG")).has_value());
    EXPECT_FALSE(AISimilarityService::computePHash(dir.filePath("missing.jpg")).has_value());
    EXPECT_EQ(AISimilarityService::extractEXIFDate(dir.filePath("shoot/IMG_0001.JPG")),
              QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30)));
    // The time as written, to the second, on this machine's clock: an original's sub-seconds and
    // zone offset, which a messenger copy loses, move nothing.
    struct Written {
        const char* name;
        QString subSeconds, offset;
    };
    for (const Written& c : {Written{"sub.jpg", "900", ""}, Written{"zone.jpg", "", "+09:00"}, Written{"both.jpg", "5", "-05:30"}}) {
        Fixtures::Metadata meta;
        meta.dateTimeOriginal = "2024:05:01 10:00:00";
        if (!c.subSeconds.isEmpty()) meta.exif.insert("Exif.Photo.SubSecTimeOriginal", c.subSeconds);
        if (!c.offset.isEmpty()) meta.exif.insert("Exif.Photo.OffsetTimeOriginal", c.offset);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(Fixtures::writeJpeg(path, Fixtures::JpegSpec{.meta = meta}));
        EXPECT_EQ(AISimilarityService::extractEXIFDate(path), QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0))) << c.name;
    }

    QList<PhotoItem> photos{PhotoItem{.jpgURL = dir.filePath("shoot"), .isParentFolder = true}};
    for (const char* n : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG", "IMG_0004.JPG"})
        photos.append(PhotoItem{.jpgURL = dir.filePath(QStringLiteral("shoot/") + n)});
    const QStringList clients = AISimilarityService::scanImages(dir.filePath("client"));
    ASSERT_EQ(clients.size(), 3);
    std::atomic<int> hashed{0};
    const auto r = AISimilarityService::match(clients, photos, 0.8, {}, [&](int, int) { ++hashed; });
    EXPECT_EQ(hashed.load(), 4 + 3);
    ASSERT_EQ(r.matched.size(), 2) << r.unmatched.join(", ").toStdString();
    EXPECT_EQ(r.matched[0].matchedPhotoIndex, 1);
    EXPECT_GE(r.matched[0].similarity, 0.8);
    EXPECT_EQ(r.matched[1].matchedPhotoIndex, 2);
    EXPECT_DOUBLE_EQ(r.matched[1].similarity, 1.0);
    EXPECT_EQ(r.unmatched, QStringList{dir.filePath("client/broken.jpg")});
}
