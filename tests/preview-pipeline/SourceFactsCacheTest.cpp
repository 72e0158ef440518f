// A photo's header (its size and orientation) is read once per file identity and shared by the
// preview and the decoders. Files are changed in place with their identity kept to see which of
// them read the head again.
#include <gtest/gtest.h>

#include "preview-pipeline/PreviewImageCache.h"
#include "preview-pipeline/PreviewPipeline.h"
#include "preview-pipeline/SourceFactsCache.h"
#include "support/Fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A later modification time: the file is another one now.
bool touch(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_sec += 2;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

}  // namespace

// Whichever comes first, the preview reading the photo's size or the decoder reading the file,
// leaves the header's facts for the other; once the file changes, both read it afresh.
TEST(SourceFactsCache, TheFirstReaderOfAHeaderServesTheOther) {
    struct Case {
        const char* name;
        bool previewFirst;
    };
    for (const Case c : {Case{"preview reads the size first", true}, Case{"decoder reads the file first", false}}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.jpg"));
        Fixtures::JpegSpec spec;
        spec.size = {300, 200};
        spec.meta.orientation = 6;
        ASSERT_TRUE(Fixtures::writeJpeg(path, spec)) << c.name;
        SourceFactsCache::shared().removeAllForTesting();

        if (c.previewFirst) {
            const auto dims = PreviewPipeline::readDimensions(path);
            ASSERT_TRUE(dims) << c.name;
            EXPECT_EQ(dims->orientation, 6) << c.name;
        } else {
            EXPECT_EQ(PreviewImageCache::loadOptimized(path, 150).size(), QSize(100, 150)) << c.name;
        }
        const auto known = SourceFactsCache::shared().knownForTesting(path);
        ASSERT_TRUE(known && known->headRead && known->head) << c.name;
        EXPECT_EQ(known->head->orientation, 6) << c.name;
        EXPECT_EQ(known->head->pixelSize, QSize(300, 200)) << c.name;

        // The same file to anyone who trusts its identity: the second reader uses what the first read.
        ASSERT_TRUE(Fixtures::setOrientationKeepingIdentity(path, 6, 1)) << c.name;
        if (c.previewFirst) {
            EXPECT_EQ(PreviewImageCache::loadOptimized(path, 150).size(), QSize(100, 150)) << c.name;
        } else {
            const auto dims = PreviewPipeline::readDimensions(path);
            ASSERT_TRUE(dims) << c.name;
            EXPECT_EQ(dims->orientation, 6) << c.name;
            EXPECT_EQ(dims->pixelSize, QSize(300, 200)) << c.name;
        }
        EXPECT_EQ(SourceFactsCache::shared().countForTesting(), 1) << c.name;

        // Changed: read again by both.
        ASSERT_TRUE(touch(path)) << c.name;
        EXPECT_EQ(PreviewImageCache::loadOptimized(path, 150).size(), QSize(150, 100)) << c.name;
        const auto dims = PreviewPipeline::readDimensions(path);
        ASSERT_TRUE(dims) << c.name;
        EXPECT_EQ(dims->orientation, 1) << c.name;
        EXPECT_EQ(SourceFactsCache::shared().countForTesting(), 1) << c.name;
    }
}

// A RAW file's developed size is asked of LibRaw once: the preview's size and the decoder's
// check whether the embedded preview is full size share it, and a changed file is read again.
TEST(SourceFactsCache, ARawFilesSizeIsReadOnceAndAgainWhenItChanges) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.dng"));
    Fixtures::RawSpec raw;
    raw.rawSize = QSize(64, 48);
    raw.previewSize = QSize(320, 240);
    raw.meta.orientation = 8;
    ASSERT_TRUE(Fixtures::writeRaw(path, raw));
    SourceFactsCache::shared().removeAllForTesting();

    const auto dims = PreviewPipeline::readDimensions(path);
    ASSERT_TRUE(dims);
    EXPECT_EQ(dims->orientation, 8);
    const auto known = SourceFactsCache::shared().knownForTesting(path);
    ASSERT_TRUE(known && known->rawRead && known->raw);
    EXPECT_EQ(known->raw->storedSize, dims->pixelSize);
    EXPECT_EQ(known->raw->orientation, 8);

    ASSERT_TRUE(Fixtures::setOrientationKeepingIdentity(path, 8, 1));
    const auto again = PreviewPipeline::readDimensions(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->orientation, 8);

    ASSERT_TRUE(touch(path));
    const auto changed = PreviewPipeline::readDimensions(path);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->orientation, 1);
    EXPECT_EQ(SourceFactsCache::shared().countForTesting(), 1);
}

// Files that cannot be read leave nothing behind, so they are read once they can be; the cache
// stays within its bound, the oldest files going first.
TEST(SourceFactsCache, UnreadableFilesAreNotKeptAndTheCacheIsBounded) {
    QTemporaryDir dir;
    // A link to a file not there yet: unreadable even to root.
    const QString locked = dir.filePath(QStringLiteral("locked.jpg"));
    const QString target = dir.filePath(QStringLiteral("later.jpg"));
    ASSERT_TRUE(QFile::link(target, locked));
    Fixtures::JpegSpec spec;
    spec.size = {120, 80};
    spec.meta.orientation = 3;
    SourceFactsCache cache(2);
    EXPECT_FALSE(cache.head(locked));
    EXPECT_FALSE(cache.knownForTesting(locked));
    // A file LibRaw cannot open is read, fails, and leaves nothing either.
    const QString notRaw = dir.filePath(QStringLiteral("notraw.nef"));
    {
        QFile f(notRaw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    EXPECT_FALSE(cache.raw(notRaw));
    EXPECT_FALSE(cache.knownForTesting(notRaw));
    EXPECT_EQ(cache.countForTesting(), 0);

    ASSERT_TRUE(Fixtures::writeJpeg(target, spec));
    const auto facts = cache.head(locked);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->orientation, 3);
    EXPECT_FALSE(cache.head(dir.filePath(QStringLiteral("missing.jpg"))));

    QStringList paths{locked};
    for (int i = 0; i < 2; ++i) {
        paths << dir.filePath(QStringLiteral("p%1.jpg").arg(i));
        ASSERT_TRUE(Fixtures::writeJpeg(paths.last(), spec));
        ASSERT_TRUE(cache.head(paths.last()));
    }
    EXPECT_EQ(cache.countForTesting(), 2);
    EXPECT_FALSE(cache.knownForTesting(paths[0]));
    EXPECT_TRUE(cache.knownForTesting(paths[1]));
    EXPECT_TRUE(cache.knownForTesting(paths[2]));
}
