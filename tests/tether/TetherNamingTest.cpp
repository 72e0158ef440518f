// Names of tethered files: the prefix and running number, camera names reduced to one safe
// component, the frame's own sidecars following it, and nothing in the folder ever overwritten.
#include "tether/TetherNaming.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace TetherNaming;

namespace {

QString write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

TEST(TetherNaming, NameTable) {
    struct Case {
        const char* camera;
        const char* prefix;
        qint64 number;
        const char* expected;
    };
    const Case cases[] = {
        {"IMG_0001.CR3", "TEST_", 7, "TEST_0007.CR3"},
        {"IMG_0001.CR3", "TEST_", 12345, "TEST_12345.CR3"},
        {"IMG_0001.cr3", "TEST_", 7, "TEST_0007.cr3"},       // the extension keeps its case
        {"IMG_0001", "TEST_", 7, "TEST_0007"},                // no extension, no dot
        {"IMG_0001.CR3", "", 7, "IMG_0001.CR3"},              // empty prefix keeps the camera name
        {"../../etc/passwd", "", 1, "passwd"},                // a path is cut to its last component
        {"..", "", 1, "unknown"},
        {"", "", 1, "unknown"},
        {"/DCIM/100/.hidden.JPG", "", 1, "hidden.JPG"},
        {"a\x01" "b\x1f" "c.JPG", "", 1, "abc.JPG"},          // control characters dropped
        {"C:\\DCIM\\IMG_0002.JPG", "", 1, "IMG_0002.JPG"},
        {"IMG_0001.CR3", "sub/dir_", 3, "subdir_0003.CR3"},  // the prefix cannot make a path either
    };
    for (const Case& c : cases)
        EXPECT_EQ(buildFilename(QString::fromUtf8(c.camera), QString::fromUtf8(c.prefix), c.number),
                  QString::fromUtf8(c.expected))
            << c.camera << " / " << c.prefix;
    // NUL inside a name.
    EXPECT_EQ(safeCameraName(QString::fromUtf8("IMG\0_1.JPG", 11)), "IMG_1.JPG");
    // A long name still fits a file system's limit.
    EXPECT_LE(QFile::encodeName(safeCameraName(QString(400, u'가') + ".JPG")).size(), 255);
}

TEST(TetherNaming, FrameAndItsSidecarTakeTheNumberAndNothingIsOverwritten) {
    QTemporaryDir dir;
    const QDir d(dir.path());
    // From an earlier shoot: a same-named sidecar that did not come with this frame, and the
    // name the prefix would give.
    write(d.filePath("IMG_0001.XMP"), "older sidecar");
    write(d.filePath("TEST_0007.CR3"), "earlier frame");

    const Downloaded frame{write(d.filePath(".t1.part"), "raw bytes"), "IMG_0001.CR3"};
    const Downloaded sidecar{write(d.filePath(".t2.part"), "new sidecar"), "IMG_0001.XMP"};
    const auto placed = place(dir.path(), frame, {sidecar}, "TEST_", 7);
    ASSERT_TRUE(placed);
    EXPECT_TRUE(placed->usedPrefix);
    EXPECT_EQ(placed->path, d.filePath("TEST_0007_2.CR3"));
    EXPECT_EQ(read(placed->path), "raw bytes");
    ASSERT_EQ(placed->sidecars.size(), 1);
    EXPECT_EQ(placed->sidecars.first(), d.filePath("TEST_0007_2.XMP"));
    EXPECT_EQ(read(d.filePath("TEST_0007_2.XMP")), "new sidecar");
    EXPECT_EQ(read(d.filePath("TEST_0007.CR3")), "earlier frame");
    EXPECT_EQ(read(d.filePath("IMG_0001.XMP")), "older sidecar");
    EXPECT_FALSE(QFile::exists(frame.tempPath));
    EXPECT_FALSE(QFile::exists(sidecar.tempPath));
}

TEST(TetherNaming, SidecarFollowsItsFrameAndEmptyPrefixNeverReplaces) {
    QTemporaryDir dir;
    const QDir d(dir.path());
    const Downloaded frame{write(d.filePath(".a.part"), "frame"), "IMG_0001.CR3"};
    const Downloaded sidecar{write(d.filePath(".b.part"), "xmp"), "IMG_0001.XMP"};
    const auto placed = place(dir.path(), frame, {sidecar}, "TEST_", 7);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->path, d.filePath("TEST_0007.CR3"));
    EXPECT_EQ(read(d.filePath("TEST_0007.XMP")), "xmp");

    // Without a prefix the camera name is kept; a second card's IMG_0001 gets a free name.
    write(d.filePath("IMG_0002.JPG"), "first card");
    const Downloaded again{write(d.filePath(".c.part"), "second card"), "IMG_0002.JPG"};
    const auto second = place(dir.path(), again, {}, "", 8);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->usedPrefix);
    EXPECT_EQ(second->path, d.filePath("IMG_0002_2.JPG"));
    EXPECT_EQ(read(d.filePath("IMG_0002.JPG")), "first card");
}

TEST(TetherNaming, AFrameThatCannotBePlacedLeavesNoTemporaryFiles) {
    QTemporaryDir dir;
    const QString missingFolder = dir.filePath("gone");
    const Downloaded frame{write(dir.filePath(".x.part"), "frame"), "IMG_0001.JPG"};
    QString error;
    EXPECT_FALSE(place(missingFolder, frame, {}, "TEST_", 1, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(frame.tempPath));
}
