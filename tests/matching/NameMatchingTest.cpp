// The name matchers: list parsing, the four phases of both matchers, the edit distance and the
// decoding of list files.
#include "matching/FilenameMatchingService.h"
#include "matching/JPGReturnMatchingService.h"
#include "matching/ListFileReader.h"
#include "matching/MatchText.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

QList<PhotoItem> listOf(const QStringList& names) {
    QList<PhotoItem> out;
    for (const QString& n : names) {
        PhotoItem p{.jpgURL = QStringLiteral("/shoot/") + n};
        if (n.endsWith('/')) {
            p.jpgURL.chop(1);
            p.isFolder = true;
        }
        out.append(p);
    }
    return out;
}

// "name→position" pairs of a result, unmatched as "name→-".
QStringList pairs(const FilenameMatchingService::MatchResult& r) {
    QStringList out;
    for (const auto& m : r.matched) out << m.filename + "→" + QString::number(m.photoIndex);
    for (const auto& u : r.unmatched) out << u + "→-";
    return out;
}

QString decomposed(const QString& s) { return s.normalized(QString::NormalizationForm_D); }

}  // namespace

TEST(NameMatching, ParsesPastedLists) {
    struct Case {
        QString text;
        QStringList names;
    };
    const QList<Case> cases{
        {"a.JPG, b.cr3;c|d", {"a", "b", "c", "d"}},
        {"n.cr3.jpg", {"n.cr3"}},
        {"x.xmp\ny.jpeg\r\nz.HEIC\u2028w.png", {"x.xmp", "y", "z", "w"}},
        {"IMG_1 IMG_2\tIMG_3", {"IMG_1", "IMG_2", "IMG_3"}},
        {"my photo\nyour photo", {"my photo", "your photo"}},
        {"  \u201C a b \u201D , 'c' ", {" a b ", "c"}},
        {" ,;| \n \"\" '' ", {}},
        {"", {}},
        {"dir/img.Jpg", {"dir/img"}},
        {"dir.v2/img", {"dir.v2/img"}},
        {"clip.mov", {"clip.mov"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FilenameMatchingService::parseFilenames(c.text), c.names) << c.text.toStdString();
}

TEST(NameMatching, EditDistanceCountsCharactersAndFoldsCanonicalForms) {
    struct Case {
        QString a, b;
        int distance;
    };
    const QList<Case> cases{
        {"", "abc", 3},
        {"kitten", "sitting", 3},
        {"img_0001", "img_0001", 0},
        {"사진", decomposed("사진"), 0},
        {"café", decomposed("cafe\u0301") , 0},
        {"cafe", decomposed("café"), 1},
        {"👍🏽a", "a", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringDistance::levenshteinForTesting(c.a, c.b), c.distance) << c.a.toStdString() << " / " << c.b.toStdString();
        EXPECT_EQ(StringDistance::levenshteinForTesting(c.b, c.a), c.distance);
    }
    EXPECT_EQ(MatchText::numberChars(QStringLiteral("사진 三十 ½ ① 12")), QStringLiteral("三十½①12"));
}

TEST(NameMatching, FourPhasesInOrderEachPhotoOnce) {
    QList<PhotoItem> photos = listOf({
        "IMG_0001.JPG",   // 0
        "IMG_0002.JPG",   // 1
        "DSC_4321.JPG",   // 2
        "portrait.JPG",   // 3
        "IMG_0001.CR3",   // 4: same key as 0, not paired
        "sub/",           // 5: folder row named like a list entry
        "사진.JPG",        // 6
        "1.JPG",          // 7
    });
    photos[5].jpgURL = QStringLiteral("/shoot/subfolder");
    const QStringList names{
        "img_0001",          // A exact, first position
        "IMG_0001",          // A again: the next photo of the key
        "IMG_0002.xmp",      // B: contains the key
        "IMG_0001",          // no free photo of that key, nothing near enough: unmatched
        "ABC4321",           // C: same frame number under another prefix
        "portriat",          // D: two edits
        "landscape",         // nothing within 3 edits
        "subfolder",         // folder rows are never matched
        decomposed("사진"),   // A with the composed key
        "1",                 // under three characters: no containment, no stray match
    };
    const auto r = FilenameMatchingService::match(names, photos, 3);
    EXPECT_EQ(pairs(r), (QStringList{"img_0001→0", "IMG_0001→4", "IMG_0002.xmp→1", "ABC4321→2", "portriat→3",
                                     decomposed("사진") + "→6", "1→7", "IMG_0001→-", "landscape→-", "subfolder→-"}));
    // A name under three characters takes no photo merely because a key contains it.
    EXPECT_TRUE(FilenameMatchingService::match({"1"}, listOf({"IMG_0001.JPG"}), 3).matched.isEmpty());

    // Threshold 0 turns the edit-distance phase off; no names, nothing at all.
    EXPECT_TRUE(FilenameMatchingService::match({"portriat"}, photos, 0).matched.isEmpty());
    const auto none = FilenameMatchingService::match({}, photos, 3);
    EXPECT_TRUE(none.matched.isEmpty() && none.unmatched.isEmpty());
    // An empty list leaves every name unmatched.
    EXPECT_EQ(FilenameMatchingService::match({"a", "b"}, {}, 3).unmatched, (QStringList{"a", "b"}));
}

TEST(NameMatching, ContainmentAndNumbersTakeCandidatesInListOrder) {
    const QList<PhotoItem> photos = listOf({"A_1234_x.JPG", "B_1234_y.JPG", "C_1234.JPG"});
    // Both a and b contain "1234": the earlier photo in the list wins each time.
    const auto r = FilenameMatchingService::match({"1234", "1234", "zz1234"}, photos, 3);
    EXPECT_EQ(pairs(r), (QStringList{"1234→0", "1234→1", "zz1234→2"}));
    // Frame numbers compare as text: 001 is not 0001.
    EXPECT_TRUE(FilenameMatchingService::match({"X001"}, listOf({"Y0001.JPG"}), 0).matched.isEmpty());
}

TEST(NameMatching, ReturnedFilesReportHowTheyMatched) {
    using JPGReturnMatchingService::MatchType;
    const QList<PhotoItem> photos = listOf({"IMG_0001.CR3", "IMG_0002.JPG", "DSC_0777.JPG", "EOS_0777.JPG", "beach.JPG"});
    const QStringList returned{"/back/img_0001.jpg", "/back/IMG_0002 (1).jpg", "/back/kakao_0777.png",
                               "/back/kakao_0777.jpg", "/back/beahc.jpg", "/back/zz.jpg"};
    const auto r = JPGReturnMatchingService::match(returned, photos, 3);
    ASSERT_EQ(r.matched.size(), 5);
    const QList<JPGReturnMatchingService::Match> expected{
        {"/back/img_0001.jpg", 0, MatchType::exact},
        {"/back/IMG_0002 (1).jpg", 1, MatchType::fuzzy},
        {"/back/kakao_0777.png", 2, MatchType::numberPattern},
        {"/back/kakao_0777.jpg", 3, MatchType::numberPattern},
        {"/back/beahc.jpg", 4, MatchType::fuzzy},
    };
    EXPECT_EQ(r.matched, expected);
    EXPECT_EQ(r.unmatched, QStringList{"/back/zz.jpg"});

    // The frame number goes to the first free photo of the list, not the first free photo of the
    // first name with that number: IMG_0777 has two photos (0 and 2), DSC_0777 lies between them.
    const QList<PhotoItem> twice = listOf({"IMG_0777.JPG", "DSC_0777.JPG", "IMG_0777.jpeg"});
    const auto n = JPGReturnMatchingService::match({"/back/img_0777.jpg", "/back/kakao_0777.jpg", "/back/k_0777.jpg"},
                                                   twice, 0);
    const QList<JPGReturnMatchingService::Match> byList{
        {"/back/img_0777.jpg", 0, MatchType::exact},
        {"/back/kakao_0777.jpg", 1, MatchType::numberPattern},
        {"/back/k_0777.jpg", 2, MatchType::numberPattern},
    };
    EXPECT_EQ(n.matched, byList);
}

TEST(NameMatching, ReturnedFolderListsPicturesOnly) {
    QTemporaryDir dir;
    for (const char* name : {"b.jpg", "a.PNG", "c.CR3", ".hidden.jpg", "notes.txt", "d.heic"})
        ASSERT_TRUE(Fixtures::writeText(dir.filePath(name), "x"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("folder.jpg"));
    ASSERT_TRUE(Fixtures::writeText(dir.filePath("sub/e.jpg"), "x"));
    QStringList names;
    for (const QString& p : JPGReturnMatchingService::scanJPGs(dir.path())) names << QFileInfo(p).fileName();
    EXPECT_EQ(names, (QStringList{"a.PNG", "b.jpg", "d.heic"}));
    EXPECT_TRUE(JPGReturnMatchingService::scanJPGs(dir.filePath("missing")).isEmpty());
}

TEST(NameMatching, ListFilesDecodeByMarkThenUtf8ThenCp949) {
    const QString korean = QStringLiteral("사진_001.jpg, 사진_002.jpg");
    const QByteArray cp949("\xBB\xE7\xC1\xF8_001.jpg, \xBB\xE7\xC1\xF8_002.jpg");
    EXPECT_EQ(ListFileReader::decode(korean.toUtf8()), korean);
    EXPECT_EQ(ListFileReader::decode("\xEF\xBB\xBF" + korean.toUtf8()), korean);
    QByteArray utf16("\xFF\xFE");
    utf16 += QByteArray(reinterpret_cast<const char*>(korean.utf16()), korean.size() * 2);
    EXPECT_EQ(ListFileReader::decode(utf16), korean);
    // Cut short in the middle of a character: no list.
    EXPECT_FALSE(ListFileReader::decode(utf16.chopped(1)).has_value());
    EXPECT_EQ(ListFileReader::decode(cp949), korean);
    QTemporaryDir dir;
    ASSERT_TRUE(Fixtures::writeText(dir.filePath("list.csv"), cp949));
    EXPECT_EQ(ListFileReader::load(dir.filePath("list.csv")).text, korean);
    EXPECT_FALSE(ListFileReader::load(dir.filePath("missing.txt")).text.has_value());
    // A pipe picked in the dialog is refused at once instead of holding the reading thread.
    const QString pipe = dir.filePath("pipe.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_EQ(ListFileReader::load(pipe).refusal, QStringLiteral("파일을 읽을 수 없습니다"));
}

TEST(NameMatching, ListTextsThatCannotBeListsAreRefused) {
    struct Case {
        const char* what;
        QString text;
        bool refused;
    };
    const QString line(ListFileReader::maxLineChars, QLatin1Char('a'));
    const QList<Case> cases{
        {"names", QStringLiteral("IMG_0001.JPG\r\nIMG_0002.JPG"), false},
        {"a line at the cap", line + QStringLiteral("\n") + line, false},
        {"a line past the cap", QStringLiteral("IMG_1\n") + line + QStringLiteral("a"), true},
        {"a few stray control characters", QStringLiteral("IMG_1\x01\nIMG_2\x1b\n") + QString(2000, QLatin1Char('b')), false},
        {"a zero character", QStringLiteral("IMG_1") + QChar(0), true},
        {"mostly control characters", QString(400, QChar(0x02)), true},
    };
    for (const Case& c : cases) EXPECT_EQ(!ListFileReader::refusalOf(c.text).isEmpty(), c.refused) << c.what;
}
