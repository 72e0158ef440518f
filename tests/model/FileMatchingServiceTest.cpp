#include "model/FileMatchingService.h"

#include <gtest/gtest.h>

using namespace FileMatchingService;

TEST(FileMatchingService, SetsHoldLowerCaseExtensions) {
    EXPECT_EQ(jpgExtensions().size(), 2);
    EXPECT_EQ(rawExtensions().size(), 26);
    EXPECT_EQ(imageExtensions().size(), 27);
    EXPECT_EQ(videoExtensions().size(), 4);
    for (const auto* set : {&jpgExtensions(), &rawExtensions(), &imageExtensions(), &videoExtensions()}) {
        for (const QString& ext : *set) EXPECT_EQ(ext, ext.toLower());
    }
    // No extension belongs to two sets.
    EXPECT_FALSE(rawExtensions().intersects(imageExtensions()));
    EXPECT_FALSE(jpgExtensions().intersects(imageExtensions()));
}

TEST(FileMatchingService, ClassifiesEveryMemberWhateverItsCase) {
    const std::pair<const QSet<QString>*, FileKind> sets[] = {{&jpgExtensions(), FileKind::jpg},
                                                              {&rawExtensions(), FileKind::raw},
                                                              {&imageExtensions(), FileKind::image},
                                                              {&videoExtensions(), FileKind::video}};
    for (auto [set, kind] : sets) {
        for (const QString& ext : *set) {
            EXPECT_EQ(kindOfExtension(ext), kind) << ext.toStdString();
            EXPECT_EQ(kindOfExtension(ext.toUpper()), kind) << ext.toStdString();
            EXPECT_EQ(kindOfFile("/x/name." + ext.toUpper()), kind) << ext.toStdString();
        }
    }
}

TEST(FileMatchingService, ExtensionsOfPaths) {
    struct Case {
        QString path;
        QString ext;
        FileKind kind;
    };
    const Case cases[] = {
        {"/a/b/IMG_0001.JpG", "JpG", FileKind::jpg},
        {"/a/b.raw/IMG_0001", "", FileKind::other},
        {"/a/b/archive.tar.NEF", "NEF", FileKind::raw},
        {"/a/b/name.", "", FileKind::other},
        {"/a/b/name.jpgx", "jpgx", FileKind::other},
        {"/a/b/name.j", "j", FileKind::other},
        {"/a/b/name.jpeg5", "jpeg5", FileKind::other},
        {"relative.mp4", "mp4", FileKind::video},
        {QString("/a/b/x.") + QChar(0) + "jpg", QString(QChar(0)) + "jpg", FileKind::other},
        {"/a/b/x.사진", "사진", FileKind::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(pathExtension(c.path), c.ext);
        EXPECT_EQ(kindOfFile(c.path), c.kind);
    }
    EXPECT_TRUE(isKnownExtension(u"Tif"));
    EXPECT_FALSE(isKnownExtension(u"txt"));
}
