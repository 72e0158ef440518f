// The sidecar names of a photo as other programs write them, and which of them a photo, a pair
// and a clip own.
#include "model/SidecarFiles.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <tuple>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

QStringList names(const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) out << p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
    return out;
}

}  // namespace

TEST(SidecarFiles, EachEntryOwnsTheFormsOfItsOwnNames) {
    struct Case {
        const char* what;
        SidecarFiles::Owner owner;
        QStringList candidates;
        QString newName;
    };
    const QList<Case> cases{
        {"photo", {QStringLiteral("/a/IMG_1.JPG")}, {"IMG_1.xmp", "IMG_1.XMP", "IMG_1.JPG.xmp", "IMG_1.JPG.XMP"}, "IMG_1.xmp"},
        {"pair",
         {QStringLiteral("/a/IMG_1.JPG"), QStringLiteral("/a/IMG_1.CR2")},
         {"IMG_1.xmp", "IMG_1.XMP", "IMG_1.JPG.xmp", "IMG_1.JPG.XMP", "IMG_1.CR2.xmp", "IMG_1.CR2.XMP"},
         "IMG_1.xmp"},
        {"file without extension", {QStringLiteral("/a/noext")}, {"noext.xmp", "noext.XMP"}, "noext.xmp"},
        // "<base>.xmp" may be a deleted photo's: only the folder's record gives it to a clip alone.
        {"clip alone", {QStringLiteral("/a/IMG_1.MOV")}, {"IMG_1.MOV.xmp", "IMG_1.MOV.XMP"}, "IMG_1.MOV.xmp"},
        {"clip alone its record gives the base name's sidecar", {QStringLiteral("/a/IMG_2.MOV")},
         {"IMG_2.MOV.xmp", "IMG_2.MOV.XMP", "IMG_2.xmp", "IMG_2.XMP"}, "IMG_2.MOV.xmp"},
        {"clip of a photo's name", {QStringLiteral("/a/IMG_1.MOV"), std::nullopt, true}, {"IMG_1.MOV.xmp", "IMG_1.MOV.XMP"},
         "IMG_1.MOV.xmp"},
    };
    SidecarFiles::noteClipKeepsBaseName(QStringLiteral("/a/IMG_2.MOV"), true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(SidecarFiles::candidates(c.owner)), c.candidates);
        EXPECT_EQ(names({SidecarFiles::newPath(c.owner)}), QStringList{c.newName});
    }
    EXPECT_TRUE(SidecarFiles::belongsTo(QStringLiteral("/a/img_1.jpg.XMP"), {QStringLiteral("/a/IMG_1.JPG")}));
    EXPECT_FALSE(SidecarFiles::belongsTo(QStringLiteral("/a/IMG_1.xmp"), {QStringLiteral("/a/IMG_1.MOV"), std::nullopt, true}));
    EXPECT_FALSE(SidecarFiles::belongsTo(QStringLiteral("/b/IMG_1.xmp"), {QStringLiteral("/a/IMG_1.JPG")}));
    SidecarFiles::noteClipKeepsBaseName(QStringLiteral("/a/IMG_2.MOV"), false);
    EXPECT_FALSE(SidecarFiles::belongsTo(QStringLiteral("/a/IMG_2.xmp"), {QStringLiteral("/a/IMG_2.MOV")}));
}

TEST(SidecarFiles, RenamedKeepsTheFormAndTheCase) {
    EXPECT_EQ(SidecarFiles::renamed(QStringLiteral("IMG_1.xmp"), QStringLiteral("IMG_1"), QStringLiteral("W_01")), QStringLiteral("W_01.xmp"));
    EXPECT_EQ(SidecarFiles::renamed(QStringLiteral("IMG_1.XMP"), QStringLiteral("IMG_1"), QStringLiteral("W_01")), QStringLiteral("W_01.XMP"));
    EXPECT_EQ(SidecarFiles::renamed(QStringLiteral("IMG_1.CR2.xmp"), QStringLiteral("IMG_1"), QStringLiteral("W_01")),
              QStringLiteral("W_01.CR2.xmp"));
    EXPECT_EQ(SidecarFiles::renamed(QStringLiteral("IMG_1 (1).xmp"), QStringLiteral("IMG_1"), QStringLiteral("W")), QStringLiteral("W.xmp"));
    // Moved with its photo; renamed in place beside a RAW kept in another folder.
    EXPECT_EQ(SidecarFiles::follow(QStringLiteral("/a/IMG_1.JPG.XMP"), QStringLiteral("/a/IMG_1.JPG"), QStringLiteral("/b/IMG_1.JPG")),
              QStringLiteral("/b/IMG_1.JPG.XMP"));
    EXPECT_EQ(SidecarFiles::follow(QStringLiteral("/raw/IMG_1.xmp"), QStringLiteral("/a/IMG_1.JPG"), QStringLiteral("/a/W_1.JPG")),
              QStringLiteral("/raw/W_1.xmp"));
    // A sidecar named after the whole file follows a new extension or case of it.
    for (const auto& [sidecar, from, to, want] : QList<std::tuple<const char*, const char*, const char*, const char*>>{
             {"/a/IMG_1.JPG.xmp", "/a/IMG_1.JPG", "/a/img_1.jpg", "/a/img_1.jpg.xmp"},
             {"/a/IMG_2.JPG.XMP", "/a/IMG_2.JPG", "/a/Wed_2.jpeg", "/a/Wed_2.jpeg.XMP"},
             {"/a/IMG_3.CR2.xmp", "/a/IMG_3.JPG", "/a/W_3.JPG", "/a/W_3.CR2.xmp"},
             {"/a/IMG_4.xmp", "/a/IMG_4.JPG", "/a/W_4.jpeg", "/a/W_4.xmp"},
             // A clip's sidecar of its base name, as an older version wrote it, goes by the clip's name.
             {"/a/IMG_5.xmp", "/a/IMG_5.MOV", "/a/W_5.MOV", "/a/W_5.MOV.xmp"}})
        EXPECT_EQ(SidecarFiles::follow(QString::fromLatin1(sidecar), QString::fromLatin1(from), QString::fromLatin1(to)),
                  QString::fromLatin1(want))
            << sidecar;
}

// Only files that are there, each once: two links to one file are two names the folder lists;
// a pipe or a folder under a sidecar's name is no sidecar.
TEST(SidecarFiles, ExistingListsTheFilesThatAreThere) {
    QTemporaryDir dir;
    const auto at = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };
    ASSERT_TRUE(Fixtures::writeText(at("A.XMP"), "x"));
    ASSERT_TRUE(Fixtures::writeText(at("A.JPG.xmp"), "x"));
    ASSERT_EQ(::link(QFile::encodeName(at("A.JPG.xmp")).constData(), QFile::encodeName(at("A.JPG.XMP")).constData()), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("B.xmp")));
    EXPECT_EQ(names(SidecarFiles::existing({at("A.JPG")})), QStringList({"A.XMP", "A.JPG.xmp", "A.JPG.XMP"}));
    EXPECT_EQ(names(SidecarFiles::targets({at("A.JPG")})), QStringList({"A.XMP", "A.JPG.xmp", "A.JPG.XMP"}));
    EXPECT_TRUE(SidecarFiles::existing({at("B.JPG")}).isEmpty());
    EXPECT_EQ(names(SidecarFiles::targets({at("C.JPG")})), QStringList{"C.xmp"});
}
