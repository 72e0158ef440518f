#include "selection/KorvanelFileService.h"

#include "selection/SelectionFixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace {

using namespace KorvanelFileService;

PhotoItem item(const QString& path, int rating = 0) {
    PhotoItem p;
    p.jpgURL = path;
    p.rating = rating;
    return p;
}

class KorvanelFileServiceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
};

TEST_F(KorvanelFileServiceTest, ExportWritesQualifyingPhotosInTheExactForm) {
    QList<PhotoItem> photos{item(QStringLiteral("/s/.."), 0), item(QStringLiteral("/s/sub"), 0),
                            item(QStringLiteral("/s/IMG_1.JPG"), 3), item(QStringLiteral("/s/IMG_2.JPG")),
                            item(QStringLiteral("/s/IMG_3.CR2")), item(QStringLiteral("/s/IMG_4.JPG"))};
    photos[0].isFolder = photos[0].isParentFolder = true;
    photos[1].isFolder = true;
    photos[2].colorLabel = ColorLabel::green;
    photos[4].comments = {QStringLiteral("좋아요"), QStringLiteral("b")};
    photos[5].isGSelected = true;
    const QDateTime now(QDate(2024, 1, 2), QTime(3, 4, 5));
    const auto file = buildExport(photos, QStringLiteral("Wedding"), now);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->totalPhotos, 4);
    EXPECT_EQ(file->selectedPhotos, 3);
    EXPECT_EQ(QString::fromUtf8(encode(*file)),
              QStringLiteral(R"({
  "appVersion": "%1",
  "exportDate": "2024-01-02 03:04:05",
  "files": [
    {
      "colorLabel": "초록",
      "gSelect": false,
      "name": "IMG_1",
      "rating": 3,
      "spacePick": false
    },
    {
      "comments": [
        "좋아요",
        "b"
      ],
      "gSelect": false,
      "name": "IMG_3",
      "rating": 0,
      "spacePick": false
    },
    {
      "gSelect": true,
      "name": "IMG_4",
      "rating": 0,
      "spacePick": false
    }
  ],
  "selectedPhotos": 3,
  "sourceFolderName": "Wedding",
  "totalPhotos": 4,
  "version": 2
})")
                  .arg(appVersion()));
    EXPECT_EQ(proposedFileName(QStringLiteral("Wedding")), QStringLiteral("Wedding_셀렉.korvanel"));
}

TEST_F(KorvanelFileServiceTest, ExportWithNothingMarkedAsksNothing) {
    bool asked = false;
    const auto url = exportSelection({item(QStringLiteral("/s/a.jpg"))}, QStringLiteral("F"), [&](const QString&) {
        asked = true;
        return std::optional<QString>(QStringLiteral("/tmp/x.korvanel"));
    });
    EXPECT_FALSE(url);
    EXPECT_FALSE(asked);
}

TEST_F(KorvanelFileServiceTest, ExportThenImportRoundTrips) {
    QList<PhotoItem> source{item(QStringLiteral("/a/IMG_1.JPG"), 5), item(QStringLiteral("/a/IMG_2.JPG"))};
    source[0].colorLabel = ColorLabel::purple;
    source[1].isSpacePicked = true;
    QString proposed;
    const auto url = exportSelection(source, QStringLiteral("A"), [&](const QString& name) {
        proposed = name;
        return std::optional<QString>(dir.filePath(name));
    });
    ASSERT_TRUE(url);
    EXPECT_EQ(proposed, QStringLiteral("A_셀렉.korvanel"));

    QList<PhotoItem> target{item(QStringLiteral("/b/IMG_1.CR2"), 1), item(QStringLiteral("/b/IMG_2.JPG"), 4),
                            item(QStringLiteral("/b/IMG_3.JPG"), 2)};
    const auto result = applyKorvanelFile(*url, target);
    ASSERT_TRUE(result);
    EXPECT_EQ(target[0].rating, 5);
    EXPECT_EQ(target[0].colorLabel, ColorLabel::purple);
    EXPECT_EQ(target[1].rating, 0);  // overwritten with the file's 0
    EXPECT_TRUE(target[1].isSpacePicked);
    EXPECT_EQ(target[2].rating, 2);
    EXPECT_EQ(result->totalInFile, 2);
    EXPECT_EQ(result->sourceFolderName, QStringLiteral("A"));
    EXPECT_TRUE(result->unmatched.isEmpty());
}

// A photo and a clip of one name travel as two entries and come back to their own rows, from a
// file of ours and from the client viewer; a clip alone keeps the base name older readers know.
TEST_F(KorvanelFileServiceTest, APhotoAndAClipOfOneNameStayApart) {
    QList<PhotoItem> source{item(QStringLiteral("/a/IMG_1.JPG"), 5), item(QStringLiteral("/a/IMG_1.MOV"), 2),
                            item(QStringLiteral("/a/VID_2.MOV"), 3)};
    const auto file = buildExport(source, QStringLiteral("A"), QDateTime::currentDateTime());
    ASSERT_TRUE(file);
    QStringList names;
    for (const KorvanelEntry& e : file->files) names << e.name;
    EXPECT_EQ(names, QStringList({"IMG_1", "IMG_1.MOV", "VID_2"}));

    const QString url = write(QStringLiteral("x.korvanel"), encode(*file));
    QList<PhotoItem> target{item(QStringLiteral("/b/IMG_1.MOV")), item(QStringLiteral("/b/IMG_1.JPG")),
                            item(QStringLiteral("/b/VID_2.MOV"))};
    ASSERT_TRUE(applyKorvanelFile(url, target));
    EXPECT_EQ(target[0].rating, 2);
    EXPECT_EQ(target[1].rating, 5);
    EXPECT_EQ(target[2].rating, 3);

    const QByteArray json = R"({"photos":[{"originalFilename":"IMG_1.MOV","rating":4},{"originalFilename":"IMG_1.JPG","rating":1}]})";
    ASSERT_TRUE(applyKorvanelFile(write(QStringLiteral("w.json"), json), target));
    EXPECT_EQ(target[0].clientRating, 4);
    EXPECT_EQ(target[1].clientRating, 1);
}

TEST_F(KorvanelFileServiceTest, NativeImportMatchesExactNamesClampsAndCountsComments) {
    const QByteArray json = R"({"version":7,"appVersion":"x","exportDate":"d","sourceFolderName":"S","totalPhotos":1,
        "selectedPhotos":1,"extra":true,"files":[
        {"name":"IMG_1","rating":42,"spacePick":true,"gSelect":true,"colorLabel":"없음","comments":["a","b"]},
        {"name":"img_2","rating":1,"spacePick":false,"gSelect":false},
        {"name":"IMG_3","rating":-3,"spacePick":false,"gSelect":false,"colorLabel":"주황","comments":[]}]})";
    QList<PhotoItem> photos{item(QStringLiteral("/x/IMG_1.JPG")), item(QStringLiteral("/y/IMG_1.JPG")),
                            item(QStringLiteral("/x/IMG_2.JPG")), item(QStringLiteral("/x/IMG_3.JPG"), 4),
                            item(QStringLiteral("/x/IMG_1"))};
    photos[0].colorLabel = ColorLabel::red;
    photos[3].colorLabel = ColorLabel::blue;
    photos[3].comments = {QStringLiteral("keep")};
    photos[4].isFolder = true;
    const QList<PhotoItem> before = photos;
    const auto result = applyKorvanelFile(write(QStringLiteral("n.korvanel"), json), photos);
    ASSERT_TRUE(result);
    // What goes into the list: found by file in a list read again meanwhile (new ids), only the
    // marks that changed, nothing for a photo that is no longer listed.
    QList<PhotoItem> reread = before.mid(1);
    for (PhotoItem& p : reread) p.id = QUuid::createUuid();
    const auto marks = importedMarks(before, photos, reread);
    EXPECT_EQ(marks.size(), 2);  // /y/IMG_1 and IMG_3
    const RatingOperations::Mark one = marks.value(reread[0].id);
    EXPECT_EQ(one.rating, 5);
    EXPECT_EQ(one.pick, true);
    EXPECT_EQ(one.gSelect, true);
    EXPECT_FALSE(one.label.has_value());  // none before, none after
    const RatingOperations::Mark three = marks.value(reread[2].id);
    EXPECT_EQ(three.rating, 0);
    EXPECT_EQ(three.label, ColorLabel::none);
    EXPECT_FALSE(three.pick.has_value());
    for (int i : {0, 1}) {
        EXPECT_EQ(photos[i].rating, 5);
        EXPECT_TRUE(photos[i].isSpacePicked && photos[i].isGSelected);
        EXPECT_EQ(photos[i].colorLabel, ColorLabel::none);
        EXPECT_EQ(photos[i].comments, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    }
    EXPECT_EQ(photos[4].rating, 0);  // folder rows are never matched
    EXPECT_EQ(photos[3].rating, 0);
    EXPECT_EQ(photos[3].colorLabel, ColorLabel::none);  // unknown name gives none
    EXPECT_EQ(photos[3].comments, QStringList{QStringLiteral("keep")});
    EXPECT_EQ(result->matched.size(), 2);
    EXPECT_EQ(result->matched.first(), (KorvanelImportResult::Match{QStringLiteral("IMG_1"), 5, true}));
    EXPECT_EQ(result->unmatched, QStringList{QStringLiteral("img_2")});
    EXPECT_EQ(result->commentsCount, 4);
    EXPECT_EQ(result->commentDetails.size(), 1);
    EXPECT_EQ(result->totalInFile, 3);
}

TEST_F(KorvanelFileServiceTest, WebViewerDocumentFillsClientFieldsOnly) {
    const QByteArray json = R"({"session":{"name":"Client pick","clientName":"Lee"},"photos":[
        {"originalFilename":"IMG_0001.CR2","filename":"zzz.jpg","selected":true,"comment":"nice","rating":3.7,
         "penDrawings":[{"p":[1,2]}]},
        {"filename":"dup.jpg","rating":9},
        {"filename":"none.jpg","selected":true},
        {"filename":"IMG_0002.JPG","penDrawings":[],"rating":"5"}]})";
    QList<PhotoItem> photos{item(QStringLiteral("/s/img_0001.jpg"), 2), item(QStringLiteral("/s/DUP.JPG")),
                            item(QStringLiteral("/t/dup.jpg")), item(QStringLiteral("/s/IMG_0002.JPG"))};
    photos[3].clientPenDrawingsJSON = QStringLiteral("old");
    const auto result = applyKorvanelFile(write(QStringLiteral("w.json"), json), photos);
    ASSERT_TRUE(result);
    EXPECT_EQ(photos[0].rating, 2);  // the photographer's own rating stays
    EXPECT_TRUE(photos[0].clientSelected);
    EXPECT_EQ(photos[0].clientName, QStringLiteral("Lee"));
    EXPECT_EQ(photos[0].clientComments, QStringList{QStringLiteral("nice")});
    EXPECT_EQ(photos[0].clientRating, 3);
    EXPECT_EQ(photos[0].clientPenDrawingsJSON, QStringLiteral(R"([{"p":[1,2]}])"));
    EXPECT_EQ(photos[1].clientRating, 5);  // clamped; first row of that name only
    EXPECT_EQ(photos[2].clientRating, 0);
    EXPECT_EQ(photos[3].clientPenDrawingsJSON, QStringLiteral("old"));
    EXPECT_EQ(photos[3].clientRating, 0);
    EXPECT_EQ(result->unmatched, QStringList{QStringLiteral("none.jpg")});
    EXPECT_EQ(result->sourceFolderName, QStringLiteral("Client pick"));
    EXPECT_EQ(result->commentsCount, 1);
    EXPECT_EQ(result->totalInFile, 4);
    EXPECT_EQ(result->spacePickCount(), 1);
}

TEST_F(KorvanelFileServiceTest, SelectedWithoutClientNameClearsTheName) {
    QList<PhotoItem> photos{item(QStringLiteral("/s/a.jpg"))};
    photos[0].clientName = QStringLiteral("old");
    const auto result = applyKorvanelFile(
        write(QStringLiteral("c.json"), R"({"photos":[{"filename":"a.jpg","selected":true}]})"), photos);
    ASSERT_TRUE(result);
    EXPECT_FALSE(photos[0].clientName);
    EXPECT_TRUE(result->sourceFolderName.isEmpty());
}

TEST_F(KorvanelFileServiceTest, UnreadableOrForeignFilesChangeNothing) {
    QList<PhotoItem> photos{item(QStringLiteral("/s/a.jpg"), 3)};
    const QList<PhotoItem> before = photos;
    const char* bad[] = {"[1,2]", R"({"photos":[1]})", R"({"photos":{}})", "not json",
                         R"({"version":2,"appVersion":"x","exportDate":"d","sourceFolderName":"S","totalPhotos":1,
                             "selectedPhotos":1,"files":[{"name":"a","rating":1.5,"spacePick":true,"gSelect":true}]})"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(applyKorvanelFile(write(QStringLiteral("bad.korvanel"), text), photos));
        EXPECT_EQ(photos[0].rating, 3);
    }
    EXPECT_FALSE(applyKorvanelFile(dir.filePath(QStringLiteral("missing.korvanel")), photos));
    // Hostile files: nested 100,000 deep, a pipe and a link to /dev/zero under the chosen name.
    const QByteArray deep = "{\"photos\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    EXPECT_FALSE(applyKorvanelFile(write(QStringLiteral("deep.json"), deep), photos));
    const QString pipe = dir.filePath(QStringLiteral("pipe.korvanel"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_FALSE(applyKorvanelFile(pipe, photos));
    const QString zero = dir.filePath(QStringLiteral("zero.korvanel"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    EXPECT_FALSE(applyKorvanelFile(zero, photos));
    EXPECT_EQ(photos[0].rating, 3);
    const auto empty = applyKorvanelFile(write(QStringLiteral("e.json"), R"({"photos":[]})"), photos);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->totalInFile, 0);
    EXPECT_TRUE(empty->matched.isEmpty());
}

// A client file of 10,000 entries used to scan the whole list once per entry (about 20 s on the
// main thread). The list is indexed once now; the matches stay the same (the first row of a name,
// never a folder row), progress comes about a hundred times, and the changes go into the list as
// it is by then without undoing what the user changed meanwhile.
TEST_F(KorvanelFileServiceTest, ALargeClientFileIsAppliedThroughOneIndex) {
    constexpr int n = 10000;
    QList<PhotoItem> photos;
    photos << item(QStringLiteral("/s/IMG_00000"));  // a folder of a photo's name
    photos[0].isFolder = true;
    QJsonArray entries;
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("IMG_%1").arg(i, 5, 10, QLatin1Char('0'));
        photos << item(QStringLiteral("/s/") + name + QStringLiteral(".JPG"), 1);
        entries.append(QJsonObject{{"filename", name.toLower() + ".jpg"}, {"rating", 3}, {"selected", i % 2 == 0}});
    }
    photos << item(QStringLiteral("/t/IMG_00001.JPG"));  // a second row of that name
    entries.append(QJsonObject{{"filename", "missing.jpg"}, {"rating", 4}});
    const QByteArray json = QJsonDocument(QJsonObject{{"photos", entries}}).toJson(QJsonDocument::Compact);

    const QList<PhotoItem> before = photos;
    QList<QPair<int, int>> reports;
    const auto result = applyKorvanelFile(write(QStringLiteral("big.json"), json), photos, {},
                                          [&](int done, int total) { reports.append({done, total}); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->matched.size(), n);
    EXPECT_EQ(result->unmatched, QStringList{QStringLiteral("missing.jpg")});
    EXPECT_EQ(photos[0].clientRating, 0);
    EXPECT_EQ(photos[1].clientRating, 3);
    EXPECT_TRUE(photos[1].clientSelected);
    EXPECT_EQ(photos[n].clientRating, 3);
    EXPECT_EQ(photos[n + 1].clientRating, 0);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last(), qMakePair(n + 1, n + 1));
    EXPECT_GE(reports.size(), 50);
    EXPECT_LE(reports.size(), 200);

    // Meanwhile the user rated one matched photo and labelled another; the list also gained a row.
    QList<PhotoItem> current = before;
    current[1].rating = 5;
    current[2].colorLabel = ColorLabel::red;
    current.prepend(item(QStringLiteral("/s/new.JPG")));
    copyImportedNotes(before, photos, current);
    EXPECT_EQ(current[2].rating, 5);                  // not a field this import changes
    EXPECT_EQ(current[2].clientRating, 3);
    EXPECT_TRUE(current[2].clientSelected);
    EXPECT_EQ(current[3].colorLabel, ColorLabel::red);
    EXPECT_FALSE(current[3].clientSelected);
    EXPECT_EQ(current[3].clientRating, 3);
    EXPECT_EQ(current[0].clientRating, 0);
}

} // namespace
