#include "store/PhotoStore.h"

#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

PhotoItem photo(const QString& path, std::optional<QDateTime> taken, std::optional<QString> camera) {
    PhotoItem p;
    p.jpgURL = path;
    ExifData exif;
    exif.dateTaken = taken;
    exif.cameraModel = camera;
    p.exifData = exif;
    p.fileModDate = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5));
    return p;
}

const QDateTime march22(QDate(2026, 3, 22), QTime(14, 5, 9));

TEST(PreviewRename, PatternTable) {
    const QString missing = QStringLiteral("/nonexistent/korvanel/IMG_0001.JPG");
    const struct {
        QString pattern;
        QString path;
        std::optional<QString> camera;
        int index, digits, start;
        QString format;
        QString expected;
    } cases[] = {
        {"{date}_{seq}", missing, {}, 0, 4, 1, "yyyyMMdd", "20260322_0001"},
        {"{date}_{seq}", missing, {}, 11, 4, 1, "yyyyMMdd", "20260322_0012"},
        {"{seq}", missing, {}, 150, 2, 1, "yyyyMMdd", "151"},
        {"{camera}_{seq}", missing, QStringLiteral(" Canon EOS R5 "), 0, 4, 1, "yyyyMMdd", "Canon_EOS_R5_0001"},
        {"{camera}_{seq}", missing, QStringLiteral("Cam X1"), 0, 4, 1, "yyyyMMdd", "Cam_X1_0001"},
        {"{camera}_{seq}", missing, {}, 0, 4, 1, "yyyyMMdd", "0001"},
        {"{original}", "/nonexistent/korvanel/_MG_1234.CR2", {}, 0, 4, 1, "yyyyMMdd", "MG_1234"},
        {"{original}", "/nonexistent/korvanel/IMG__0001.JPG", {}, 0, 4, 1, "yyyyMMdd", "IMG_0001"},
        {"{original}", "/nonexistent/korvanel/trip.day1.jpg", {}, 0, 4, 1, "yyyyMMdd", "trip.day1"},
        {"a_.b", missing, {}, 0, 4, 1, "yyyyMMdd", "a_b"},
        {"a._b", missing, {}, 0, 4, 1, "yyyyMMdd", "a.b"},
        {"a-_b", missing, {}, 0, 4, 1, "yyyyMMdd", "a-b"},
        {"a_-b", missing, {}, 0, 4, 1, "yyyyMMdd", "a_b"},
        {"x.-.y", missing, {}, 0, 4, 1, "yyyyMMdd", "x..y"},
        {"{seq}", missing, {}, 0, 4, -5, "yyyyMMdd", "005"},
        {"{date}_{seq}", missing, {}, 0, 4, -5, "yyyyMMdd", "20260322_005"},
        {"{date}-{time}", missing, {}, 0, 4, 1, "yyyy-MM-dd", "2026-03-22-140509"},
        {"{seq}_{seq}", missing, {}, 2, 3, 1, "yyyyMMdd", "003_003"},
        {"", missing, {}, 0, 4, 1, "yyyyMMdd", ""},
        {"{camera}", missing, {}, 0, 4, 1, "yyyyMMdd", ""},
    };
    for (const auto& c : cases) {
        const PhotoItem p = photo(c.path, march22, c.camera);
        EXPECT_EQ(PhotoStore::previewRename(p, c.pattern, c.index, c.format, c.digits, c.start), c.expected)
            << c.pattern.toStdString() << " -> " << c.expected.toStdString();
    }
}

TEST(PreviewRename, DisplayFileGivesTheOriginalNameAndMissingValuesComeFromTheFile) {
    QTemporaryDir dir;
    PhotoItem pair = photo(dir.filePath(QStringLiteral("IMG_0001.JPG")), march22, QStringLiteral("X"));
    pair.rawURL = dir.filePath(QStringLiteral("IMG_0001.CR2"));
    EXPECT_EQ(PhotoStore::previewRename(pair, QStringLiteral("{original}-{seq}"), 0, QStringLiteral("yyyyMMdd"), 4, 1),
              QStringLiteral("IMG_0001-0001"));

    // No EXIF summary: the file's DateTimeOriginal and Model.
    Fixtures::JpegSpec spec;
    spec.meta.dateTimeOriginal = QStringLiteral("2025:12:31 23:59:58");
    spec.meta.model = QStringLiteral("Body 9");
    const QString path = dir.filePath(QStringLiteral("A.JPG"));
    ASSERT_TRUE(Fixtures::writeJpeg(path, spec));
    PhotoItem bare;
    bare.jpgURL = path;
    EXPECT_EQ(PhotoStore::previewRename(bare, QStringLiteral("{date}_{time}_{camera}"), 0, QStringLiteral("yyyyMMdd"), 4, 1),
              QStringLiteral("20251231_235958_Body_9"));

    // Nothing in the file either: the file's modification date.
    PhotoItem none;
    none.jpgURL = dir.filePath(QStringLiteral("missing.JPG"));
    none.fileModDate = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5));
    EXPECT_EQ(PhotoStore::previewRename(none, QStringLiteral("{date}"), 0, QStringLiteral("yyyyMMdd"), 4, 1),
              QStringLiteral("20200102"));
}

}  // namespace
