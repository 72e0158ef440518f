#include "selection/RatingsRestore.h"

#include "selection/ExifTool.h"
#include "selection/RatingsSaver.h"
#include "selection/SelectionBackupFile.h"
#include "selection/SelectionFixture.h"
#include "selection/StoredMarks.h"
#include "selection/XMPService.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

namespace {

class RatingsRestoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhotoStore& s = fx.make();
        s.folderURL = fx.folderPath();
        saver = std::make_unique<RatingsSaver>(s);
        restore = std::make_unique<RatingsRestore>(s, saver.get());
    }
    void TearDown() override {
        restore.reset();
        saver.reset();
    }
    PhotoStore& store() { return *fx.store; }
    void setList(const QList<PhotoItem>& list) { store().photos = list; }
    const PhotoItem& byName(const QString& fileName, const QString& sub = QStringLiteral("shoot")) {
        const QString path = fx.folderPath(sub) + QLatin1Char('/') + fileName;
        for (const PhotoItem& p : store().photos.get())
            if (p.jpgURL == path) return p;
        static PhotoItem none;
        ADD_FAILURE() << "no " << path.toStdString();
        return none;
    }
    void setFolderKey(const char* key, const QString& folder, const QVariantMap& value) {
        QVariantMap all = fx.defaults->dictionary(QString::fromLatin1(key)).value_or(QVariantMap());
        all.insert(folder, value);
        fx.defaults->setDictionary(QString::fromLatin1(key), all);
    }
    void applyAndWait() {
        restore->applySavedRatings();
        restore->waitForIdle();
    }

    SelectionFixture fx;
    std::unique_ptr<RatingsSaver> saver;
    std::unique_ptr<RatingsRestore> restore;
};

TEST_F(RatingsRestoreTest, DefaultsWinOverTheBackupFileAndTheFlatKeyIsIgnored) {
    const QString dir = fx.folderPath();
    setFolderKey("folderRatings", dir, {{QStringLiteral("A"), 3}});
    fx.defaults->setDictionary(QStringLiteral("photoRatings"), {{QStringLiteral("B"), 4}});
    SelectionBackupFile::Marks file;
    file.ratings = {{QStringLiteral("A"), 5}, {QStringLiteral("B"), 2}};
    ASSERT_TRUE(SelectionBackupFile::write(dir, file));
    setList({fx.photo(QStringLiteral("A.JPG")), fx.photo(QStringLiteral("B.JPG"))});
    applyAndWait();
    EXPECT_EQ(byName(QStringLiteral("A.JPG")).rating, 3);
    EXPECT_EQ(byName(QStringLiteral("B.JPG")).rating, 0);
}

TEST_F(RatingsRestoreTest, BackupFileWhenTheDefaultsHoldNothingAndValueRules) {
    const QString dir = fx.folderPath();
    setFolderKey("folderRatings", dir, {});  // an empty member counts as nothing
    QFile f(SelectionBackupFile::filePath(dir));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"ratings":{"A":0,"B":9,"RAWNAME":2,"sub":5},"spPicks":{"A":false,"C":true},
               "colorLabels":{"A":"없음","B":"주황","C":"분홍","D":"초록"}})");
    f.close();
    PhotoItem a = fx.photo(QStringLiteral("A.JPG"), 4);
    a.colorLabel = ColorLabel::blue;
    a.isSpacePicked = true;
    PhotoItem pair = fx.photo(QStringLiteral("JPGNAME.JPG"));
    pair.rawURL = dir + QStringLiteral("/RAWNAME.CR2");
    PhotoItem c = fx.photo(QStringLiteral("C.JPG"));
    c.colorLabel = ColorLabel::yellow;
    setList({fx.parentRow(), fx.folderRow(QStringLiteral("sub")), a, fx.photo(QStringLiteral("B.JPG")), c,
             fx.photo(QStringLiteral("D.JPG")), pair});
    applyAndWait();
    const PhotoItem& ra = byName(QStringLiteral("A.JPG"));
    EXPECT_EQ(ra.rating, 4);                    // a stored 0 never clears
    EXPECT_TRUE(ra.isSpacePicked);              // a stored false never clears
    EXPECT_EQ(ra.colorLabel, ColorLabel::none); // "없음" clears
    EXPECT_EQ(byName(QStringLiteral("B.JPG")).rating, 5);  // clamped
    EXPECT_EQ(byName(QStringLiteral("B.JPG")).colorLabel, ColorLabel::red);
    EXPECT_TRUE(byName(QStringLiteral("C.JPG")).isSpacePicked);
    EXPECT_EQ(byName(QStringLiteral("C.JPG")).colorLabel, ColorLabel::yellow);  // unknown text: unchanged
    EXPECT_EQ(byName(QStringLiteral("D.JPG")).colorLabel, ColorLabel::green);
    EXPECT_EQ(byName(QStringLiteral("JPGNAME.JPG")).rating, 2);  // matched by the RAW's name
    EXPECT_EQ(byName(QStringLiteral("sub")).rating, 0);          // folder rows take no marks
}

TEST_F(RatingsRestoreTest, EntriesOfOtherFoldersTakeOnlyTheirOwnFoldersMarks) {
    const QString dir = fx.folderPath();
    const QString s1 = fx.folderPath(QStringLiteral("shoot/s1"));
    const QString s2 = fx.folderPath(QStringLiteral("shoot/s2"));
    QDir().mkpath(s1);
    QDir().mkpath(s2);
    setFolderKey("folderRatings", dir, {{QStringLiteral("IMG_1"), 1}});
    setFolderKey("folderSpacePicks", s1, {{QStringLiteral("IMG_1"), true}});
    SelectionBackupFile::Marks s1File;
    s1File.ratings = {{QStringLiteral("IMG_1"), 4}};  // not read: s1 has a defaults entry
    ASSERT_TRUE(SelectionBackupFile::write(s1, s1File));
    SelectionBackupFile::Marks s2File;
    s2File.ratings = {{QStringLiteral("IMG_1"), 5}};
    ASSERT_TRUE(SelectionBackupFile::write(s2, s2File));
    setList({fx.photo(QStringLiteral("IMG_1.JPG")), fx.photo(QStringLiteral("IMG_1.JPG"), 0, QStringLiteral("shoot/s1")),
             fx.photo(QStringLiteral("IMG_1.JPG"), 0, QStringLiteral("shoot/s2"))});
    restore->applySavedRatings();
    EXPECT_EQ(byName(QStringLiteral("IMG_1.JPG")).rating, 1);
    const PhotoItem& one = byName(QStringLiteral("IMG_1.JPG"), QStringLiteral("shoot/s1"));
    EXPECT_EQ(one.rating, 0);
    EXPECT_TRUE(one.isSpacePicked);
    EXPECT_EQ(byName(QStringLiteral("IMG_1.JPG"), QStringLiteral("shoot/s2")).rating, 5);
    restore->waitForIdle();
}

TEST_F(RatingsRestoreTest, UnratedEntriesTakeSidecarThenImageRatings) {
    const QString dir = fx.folderPath();
    XMPService::writeRating(dir + QStringLiteral("/S.JPG"), 4, std::nullopt, false);
    Fixtures::JpegSpec spec;
    spec.meta.rating = 3;
    ASSERT_TRUE(Fixtures::writeJpeg(dir + QStringLiteral("/E.JPG"), spec));
    XMPService::writeRating(dir + QStringLiteral("/E.JPG"), 0, QStringLiteral("Green"), false);
    XMPService::writeRating(dir + QStringLiteral("/U.JPG"), 5, std::nullopt, false);
    setList({fx.photo(QStringLiteral("S.JPG")), fx.photo(QStringLiteral("E.JPG")), fx.photo(QStringLiteral("U.JPG"))});
    QSignalSpy finished(restore.get(), &RatingsRestore::backgroundPassFinished);
    restore->applySavedRatings();
    // The user rates U before the background pass comes back.
    store().updatePhoto(byName(QStringLiteral("U.JPG")).id, [](PhotoItem& p) { p.rating = 1; });
    restore->waitForIdle();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().toInt(), 3);
    EXPECT_EQ(byName(QStringLiteral("S.JPG")).rating, 4);
    EXPECT_EQ(byName(QStringLiteral("E.JPG")).rating, 3);
    EXPECT_EQ(byName(QStringLiteral("E.JPG")).colorLabel, ColorLabel::green);  // a label needs no rating
    EXPECT_EQ(byName(QStringLiteral("U.JPG")).rating, 1);
}

TEST_F(RatingsRestoreTest, ALaterLoadIsNotTouchedByAnOldBackgroundPass) {
    XMPService::writeRating(fx.folderPath() + QStringLiteral("/S.JPG"), 4, std::nullopt, false);
    setList({fx.photo(QStringLiteral("S.JPG"))});
    restore->applySavedRatings();
    setList({fx.photo(QStringLiteral("S.JPG"))});  // the folder is loaded again: new entries
    restore->waitForIdle();
    EXPECT_EQ(byName(QStringLiteral("S.JPG")).rating, 0);
}

TEST_F(RatingsRestoreTest, ExifToolSidecarIsRestoredOnLoad) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    const QString sidecar = fx.folderPath() + QStringLiteral("/IMG_5.xmp");
    const auto [code, out] = ExifTool::run({QStringLiteral("-o"), sidecar, QStringLiteral("-XMP:Rating=4"),
                                            QStringLiteral("-XMP:Label=Green")});
    ASSERT_EQ(code, 0) << out.constData();
    PhotoItem pair = fx.photo(QStringLiteral("IMG_5.JPG"));
    pair.rawURL = fx.folderPath() + QStringLiteral("/IMG_5.CR2");
    setList({pair});
    applyAndWait();
    EXPECT_EQ(byName(QStringLiteral("IMG_5.JPG")).rating, 4);
    EXPECT_EQ(byName(QStringLiteral("IMG_5.JPG")).colorLabel, ColorLabel::green);
}

TEST_F(RatingsRestoreTest, ARestoredFolderSavesTheListAsIs) {
    const QString dir = fx.folderPath();
    setFolderKey("folderRatings", dir, {{QStringLiteral("A"), 3}, {QStringLiteral("B"), 2}});
    setList({fx.photo(QStringLiteral("A.JPG")), fx.photo(QStringLiteral("B.JPG"))});
    applyAndWait();
    store().updatePhoto(byName(QStringLiteral("B.JPG")).id, [](PhotoItem& p) { p.rating = 0; });
    saver->performSaveRatings();
    saver->waitForIdle();
    EXPECT_EQ(fx.defaults->dictionary(QStringLiteral("folderRatings"))->value(dir).toMap(),
              (QVariantMap{{QStringLiteral("A"), 3}}));
}

TEST_F(RatingsRestoreTest, TheNewerOfTheSettingsAndTheSelectionFileCounts) {
    const QString dir = fx.folderPath();
    const QDateTime t0(QDate(2024, 5, 1), QTime(10, 0, 0), Qt::UTC);
    struct Case {
        const char* what;
        QDateTime settingsAt;
        QDateTime fileAt;
        int expected;
    };
    const Case cases[] = {
        // A kill between the two writes of a save: whichever was written last wins.
        {"file newer", t0, t0.addSecs(3), 4},
        {"settings newer", t0.addSecs(3), t0, 2},
        {"same second", t0.addMSecs(700), t0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setFolderKey("folderRatings", dir, {{QStringLiteral("A"), 2}});
        fx.defaults->setDictionary(QStringLiteral("folderSavedAt"), {{dir, StoredMarks::timeText(c.settingsAt)}});
        SelectionBackupFile::Marks file;
        file.ratings = {{QStringLiteral("A"), 4}};
        ASSERT_TRUE(SelectionBackupFile::write(dir, file, c.fileAt));
        setList({fx.photo(QStringLiteral("A.JPG"))});
        applyAndWait();
        EXPECT_EQ(byName(QStringLiteral("A.JPG")).rating, c.expected);
    }
}

TEST_F(RatingsRestoreTest, AClearedRatingStaysClearedAfterARestart) {
    const QString dir = fx.folderPath();
    const QString photo = dir + QStringLiteral("/A.JPG");
    ASSERT_TRUE(Fixtures::writeText(photo, "photo"));
    auto session = [&](const std::function<void()>& culling) {
        restore.reset();
        saver.reset();
        saver = std::make_unique<RatingsSaver>(store());
        restore = std::make_unique<RatingsRestore>(store(), saver.get());
        setList({fx.photo(QStringLiteral("A.JPG"))});
        applyAndWait();
        culling();
        saver->flushAndWait();  // quit
    };
    session([&] { store().updatePhoto(byName(QStringLiteral("A.JPG")).id, [](PhotoItem& p) { p.rating = 3; }); saver->saveRatings(); });
    session([&] {
        ASSERT_EQ(byName(QStringLiteral("A.JPG")).rating, 3);
        store().updatePhoto(byName(QStringLiteral("A.JPG")).id, [](PhotoItem& p) { p.rating = 0; });
        saver->saveRatings();
    });
    session([] {});
    EXPECT_EQ(byName(QStringLiteral("A.JPG")).rating, 0);
    EXPECT_EQ(XMPService::readRating(photo), std::nullopt);
}

TEST_F(RatingsRestoreTest, APartlyBadSelectionFileKeepsItsGoodEntriesAndIsKeptAside) {
    const QString dir = fx.folderPath();
    const QByteArray damaged = R"({"ratings":{"A":3,"B":"4","C":2.5,"D":5},"spPicks":{"A":true}})";
    QFile f(SelectionBackupFile::filePath(dir));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(damaged);
    f.close();
    for (const char* name : {"A.JPG", "B.JPG", "C.JPG", "D.JPG"}) ASSERT_TRUE(Fixtures::writeText(dir + "/" + name, "x"));
    setList({fx.photo(QStringLiteral("A.JPG")), fx.photo(QStringLiteral("B.JPG")), fx.photo(QStringLiteral("C.JPG")),
             fx.photo(QStringLiteral("D.JPG"))});
    applyAndWait();
    EXPECT_EQ(byName(QStringLiteral("A.JPG")).rating, 3);
    EXPECT_TRUE(byName(QStringLiteral("A.JPG")).isSpacePicked);
    EXPECT_EQ(byName(QStringLiteral("D.JPG")).rating, 5);
    // The first save rewrites the file from the list and keeps the damaged one aside.
    saver->performSaveRatings();
    saver->waitForIdle();
    EXPECT_EQ(SelectionBackupFile::read(dir)->ratings,
              (QMap<QString, int>{{QStringLiteral("A"), 3}, {QStringLiteral("D"), 5}}));
    const QStringList aside = QDir(dir).entryList({QStringLiteral(".korvanel_selection.json.bad-*")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(dir + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
}

TEST_F(RatingsRestoreTest, StoresLeftDisagreeingByACutSaveShowTheNewestAndTheNextSaveWritesIt) {
    // A bulk change to 2 cut short: the settings were written, the selection file still says 1
    // (written earlier), the sidecars are half and half.
    const QString dir = fx.folderPath();
    QList<PhotoItem> list;
    QVariantMap settings;
    SelectionBackupFile::Marks old;
    for (int i = 0; i < 40; ++i) {
        const QString base = QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(Fixtures::writeText(dir + QLatin1Char('/') + base + QStringLiteral(".JPG"), "x"));
        XMPService::writeRating(dir + QLatin1Char('/') + base + QStringLiteral(".JPG"), i < 25 ? 2 : 1, std::nullopt, false);
        // Each written just after the stores of the save it belongs to.
        QFile sidecar(dir + QLatin1Char('/') + base + QStringLiteral(".xmp"));
        ASSERT_TRUE(sidecar.open(QIODevice::ReadWrite));
        ASSERT_TRUE(sidecar.setFileTime(QDateTime::currentDateTimeUtc().addSecs(i < 25 ? -29 : -59), QFileDevice::FileModificationTime));
        settings.insert(base, 2);
        old.ratings.insert(base, 1);
        list << fx.photo(base + QStringLiteral(".JPG"));
    }
    ASSERT_TRUE(SelectionBackupFile::write(dir, old, QDateTime::currentDateTimeUtc().addSecs(-60)));
    setFolderKey("folderRatings", dir, settings);
    fx.defaults->setDictionary(QStringLiteral("folderSavedAt"),
                               {{dir, StoredMarks::timeText(QDateTime::currentDateTimeUtc().addSecs(-30))}});
    setList(list);
    applyAndWait();
    for (const PhotoItem& p : store().photos.get()) EXPECT_EQ(p.rating, 2);
    // Nothing was marked: the stores are only read.
    fx.clock.advanceForTesting(RatingsSaver::debounceSeconds);
    saver->waitForIdle();
    EXPECT_EQ(SelectionBackupFile::read(dir)->ratings.value(QStringLiteral("P39")), 1);
    // The next mark writes the list's marks to the selection file and its own photo's sidecar;
    // the sidecars of photos not marked stay as they are.
    const QUuid marked = store().photos.get().at(30).id;
    store().updatePhoto(marked, [](PhotoItem& p) { p.rating = 3; });
    saver->saveRatings();
    fx.clock.advanceForTesting(RatingsSaver::debounceSeconds);
    saver->waitForIdle();
    const auto file = SelectionBackupFile::read(dir);
    ASSERT_TRUE(file);
    for (const PhotoItem& p : store().photos.get()) {
        const QString base = QFileInfo(p.jpgURL).completeBaseName();
        const int shown = p.id == marked ? 3 : 2;
        EXPECT_EQ(file->ratings.value(base), shown) << base.toStdString();
        const int held = p.id == marked ? 3 : base < QStringLiteral("P25") ? 2 : 1;
        EXPECT_EQ(XMPService::readRating(p.jpgURL)->rating, held) << base.toStdString();
    }
}

TEST_F(RatingsRestoreTest, FoundRatingsAreAppliedInOnePass) {
    QList<PhotoItem> list;
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("S%1.JPG").arg(i, 3, 10, QLatin1Char('0'));
        XMPService::writeRating(fx.folderPath() + QLatin1Char('/') + name, 1 + i % 5, std::nullopt, false);
        list << fx.photo(name);
    }
    setList(list);
    int listChanges = 0;
    QSignalSpy finished(restore.get(), &RatingsRestore::backgroundPassFinished);
    restore->applySavedRatings();
    const int before = store().photosVersion;
    const auto connection = QObject::connect(&store(), &PhotoStore::listChanged, [&] { ++listChanges; });
    restore->waitForIdle();
    QObject::disconnect(connection);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.first().first().toInt(), 300);
    EXPECT_LE(store().photosVersion - before, 2);
    EXPECT_LE(listChanges, 2);
    EXPECT_EQ(byName(QStringLiteral("S004.JPG")).rating, 5);
}

} // namespace
