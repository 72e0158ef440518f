#include "selection/RatingsSaver.h"

#include "model/ExifService.h"
#include "platform/AtomicFile.h"
#include "selection/ExifTool.h"
#include "selection/MarksCarry.h"
#include "selection/RatingOperations.h"
#include "selection/RatingsRestore.h"
#include "selection/SelectionBackupFile.h"
#include "selection/SelectionFixture.h"
#include "selection/XMPService.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <mutex>
#include <condition_variable>
#include <QScopeGuard>

#include <unistd.h>

namespace {

QByteArray readBytesRatingsSaver(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RatingsSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhotoStore& s = fx.make();
        s.folderURL = fx.folderPath();
        saver = std::make_unique<RatingsSaver>(s);
        spy = std::make_unique<QSignalSpy>(saver.get(), &RatingsSaver::saveFinished);
    }
    void TearDown() override { saver.reset(); }

    PhotoStore& store() { return *fx.store; }
    // Lists the photo; its file is made unless it exists (a save writes sidecars only for
    // photos that are still there).
    QUuid add(PhotoItem p) {
        if (!p.isFolder && !QFileInfo::exists(p.jpgURL)) Fixtures::writeText(p.jpgURL, "photo");
        store().photos.mutate([&](QList<PhotoItem>& l) { l.append(p); });
        store().rebuildIndex();
        return p.id;
    }
    void edit(const QUuid& id, const std::function<void(PhotoItem&)>& f) { store().updatePhoto(id, f); }
    QVariantMap member(const char* key, const QString& folder) {
        return fx.defaults->dictionary(QString::fromLatin1(key)).value_or(QVariantMap()).value(folder).toMap();
    }
    // As after a restoring load: the list's marks are the folder's marks.
    void markRestored() {
        QSet<QUuid> ids;
        for (const PhotoItem& p : store().photos.get()) ids.insert(p.id);
        saver->noteRestored(ids);
    }
    void saveNow() {
        saver->performSaveRatings();
        saver->waitForIdle();
    }
    QString sidecar(const QString& name) const { return fx.folderPath() + QLatin1Char('/') + name + QStringLiteral(".xmp"); }

    SelectionFixture fx;
    std::unique_ptr<RatingsSaver> saver;
    std::unique_ptr<QSignalSpy> spy;
};

// Requests 0.1 s apart make one save, 2.0 s after the last of them.
TEST_F(RatingsSaverTest, RequestsWithinTwoSecondsMakeOneSaveAfterTheLast) {
    const QUuid a = add(fx.photo(QStringLiteral("A.JPG")));
    for (int i = 1; i <= 10; ++i) {
        edit(a, [i](PhotoItem& p) { p.rating = i % 5 + 1; });
        saver->saveRatings();
        fx.clock.advanceForTesting(0.1);
    }
    fx.clock.advanceForTesting(1.85);  // 1.95 s after the last request
    saver->waitForIdle();
    EXPECT_EQ(spy->count(), 0);
    fx.clock.advanceForTesting(0.1);
    saver->waitForIdle();
    EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(member("folderRatings", fx.folderPath()), (QVariantMap{{QStringLiteral("A"), 1}}));
}

// A save never starts while a navigation key repeats or bursts: it is put off 2.0 s at a time.
TEST_F(RatingsSaverTest, HeldNavigationKeysPutTheSaveOffInTwoSecondSteps) {
    add(fx.photo(QStringLiteral("A.JPG"), 2));
    store().isKeyRepeat = true;
    saver->saveRatings();
    fx.clock.advanceForTesting(3.9);
    saver->waitForIdle();
    EXPECT_EQ(spy->count(), 0);
    store().isKeyRepeat = false;
    store().isNavigationBurst = true;
    fx.clock.advanceForTesting(0.15);  // fell due at 4.0 s during the burst
    saver->waitForIdle();
    EXPECT_EQ(spy->count(), 0);
    store().isNavigationBurst = false;
    fx.clock.advanceForTesting(1.9);  // re-armed at 4.0 s: due at 6.0 s
    saver->waitForIdle();
    EXPECT_EQ(spy->count(), 0);
    fx.clock.advanceForTesting(0.1);
    saver->waitForIdle();
    EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(member("folderRatings", fx.folderPath()).value(QStringLiteral("A")), 2);
}

// A request falling due while a save writes is left to the next save, which writes it.
TEST_F(RatingsSaverTest, ARequestFallingDueDuringASaveIsWrittenByTheNextSave) {
    const QUuid a = add(fx.photo(QStringLiteral("A.JPG"), 1));
    add(fx.photo(QStringLiteral("B.JPG"), 1));
    std::mutex lock;
    std::condition_variable wake;
    bool hold = true;
    RatingsSaver::setSidecarWrittenHookForTesting([&](const QString&) {
        std::unique_lock l(lock);
        wake.wait(l, [&] { return !hold; });
    });
    const auto release = qScopeGuard([&] {
        {
            std::lock_guard l(lock);
            hold = false;
        }
        wake.notify_all();
        RatingsSaver::setSidecarWrittenHookForTesting(nullptr);
    });
    saver->performSaveRatings();
    ASSERT_TRUE(saver->isSaveInflight());
    edit(a, [](PhotoItem& p) { p.rating = 5; });
    saver->saveRatings();
    fx.clock.advanceForTesting(2.0);  // falls due while the first save is held
    {
        std::lock_guard l(lock);
        hold = false;
    }
    wake.notify_all();
    saver->waitForIdle();
    EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(member("folderRatings", fx.folderPath()).value(QStringLiteral("A")), 1);
    EXPECT_TRUE(saver->hasUnsavedRequest());
    saver->saveRatings();
    fx.clock.advanceForTesting(2.0);
    saver->waitForIdle();
    EXPECT_EQ(spy->count(), 2);
    EXPECT_EQ(member("folderRatings", fx.folderPath()).value(QStringLiteral("A")), 5);
}

TEST_F(RatingsSaverTest, WritesDefaultsBackupFileAndSidecars) {
    const QString dir = fx.folderPath();
    add(fx.parentRow());
    PhotoItem folderRow = fx.folderRow(QStringLiteral("sub"));
    folderRow.rating = 5;  // never saved
    add(folderRow);
    PhotoItem a = fx.photo(QStringLiteral("A.JPG"), 3);
    a.colorLabel = ColorLabel::green;
    PhotoItem b = fx.photo(QStringLiteral("B.JPG"));
    b.isSpacePicked = true;
    PhotoItem c = fx.photo(QStringLiteral("C.JPG"), 5);
    c.rawURL = dir + QStringLiteral("/C_raw.CR2");
    PhotoItem d = fx.photo(QStringLiteral("D.JPG"));
    d.colorLabel = ColorLabel::purple;
    for (const PhotoItem& p : {a, b, c, d, fx.photo(QStringLiteral("E.JPG"))}) add(p);
    saveNow();

    const QVariantMap ratings{{QStringLiteral("A"), 3}, {QStringLiteral("C_raw"), 5}};
    EXPECT_EQ(fx.defaults->dictionary(QStringLiteral("photoRatings")), ratings);
    EXPECT_EQ(member("folderRatings", dir), ratings);
    EXPECT_EQ(member("folderSpacePicks", dir), (QVariantMap{{QStringLiteral("B"), true}}));
    EXPECT_EQ(member("folderColorLabels", dir),
              (QVariantMap{{QStringLiteral("A"), QStringLiteral("초록")}, {QStringLiteral("D"), QStringLiteral("보라")}}));

    const auto file = SelectionBackupFile::read(dir);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->ratings, (QMap<QString, int>{{QStringLiteral("A"), 3}, {QStringLiteral("C_raw"), 5}}));
    EXPECT_EQ(file->spPicks.keys(), QStringList{QStringLiteral("B")});

    EXPECT_EQ(XMPService::readRating(dir + QStringLiteral("/A.JPG")), (XMPService::RatingRecord{3, QStringLiteral("Green")}));
    EXPECT_EQ(XMPService::readRating(dir + QStringLiteral("/C.JPG")), (XMPService::RatingRecord{5, std::nullopt}));
    QFile bSidecar(sidecar(QStringLiteral("B")));
    ASSERT_TRUE(bSidecar.open(QIODevice::ReadOnly));
    const QByteArray bText = bSidecar.readAll();
    // A pick alone is written as the label "Red", beside "0" stars.
    EXPECT_TRUE(bText.contains("xmp:Label=\"Red\"") && bText.contains("xmp:Rating=\"0\""));
    EXPECT_TRUE(QFileInfo::exists(sidecar(QStringLiteral("D"))));
    EXPECT_FALSE(QFileInfo::exists(sidecar(QStringLiteral("E"))));
    EXPECT_FALSE(QFileInfo::exists(sidecar(QStringLiteral("sub"))));
}

// A save on a full disk used to be remembered as done: the selection file and the sidecars kept
// the old marks until the marks changed again. Now the previous files stay whole and the next
// save, once there is room, writes them.
TEST_F(RatingsSaverTest, AFailedWriteIsTriedAgainAtTheNextSave) {
    const QString dir = fx.folderPath();
    const QUuid a = add(fx.photo(QStringLiteral("A.JPG"), 2));
    saveNow();
    const QByteArray fileBefore = readBytesRatingsSaver(SelectionBackupFile::filePath(dir));
    const QByteArray sidecarBefore = readBytesRatingsSaver(sidecar(QStringLiteral("A")));
    ASSERT_FALSE(fileBefore.isEmpty());
    ASSERT_FALSE(sidecarBefore.isEmpty());

    AtomicFile::setFaultHookForTesting([](AtomicFile::Step s, const QString&) { return s == AtomicFile::Step::write ? ENOSPC : 0; });
    edit(a, [](PhotoItem& p) { p.rating = 4; });
    saveNow();
    EXPECT_EQ(readBytesRatingsSaver(SelectionBackupFile::filePath(dir)), fileBefore);
    EXPECT_EQ(readBytesRatingsSaver(sidecar(QStringLiteral("A"))), sidecarBefore);

    AtomicFile::setFaultHookForTesting({});
    saveNow();  // the same marks: only what failed is written
    EXPECT_EQ(SelectionBackupFile::read(dir)->ratings.value(QStringLiteral("A")), 4);
    EXPECT_EQ(XMPService::readRating(dir + QStringLiteral("/A.JPG"))->rating, 4);
}

TEST_F(RatingsSaverTest, UnchangedMarksAreNotRewrittenRemovedMarksAreCleared) {
    const QUuid a = add(fx.photo(QStringLiteral("A.JPG"), 4));
    markRestored();
    saveNow();
    ASSERT_TRUE(QFile::remove(sidecar(QStringLiteral("A"))));
    ASSERT_TRUE(QFile::remove(SelectionBackupFile::filePath(fx.folderPath())));
    saveNow();
    // Neither the selection file nor a sidecar someone removed is written for unchanged marks.
    EXPECT_FALSE(QFileInfo::exists(sidecar(QStringLiteral("A"))));
    EXPECT_FALSE(QFileInfo::exists(SelectionBackupFile::filePath(fx.folderPath())));
    EXPECT_EQ(member("folderRatings", fx.folderPath()).value(QStringLiteral("A")), 4);

    // Moving the label between photos with equal counts still changes the file.
    edit(a, [](PhotoItem& p) { p.rating = 0; });
    saveNow();
    // The sidecar another program deleted is not made again only to say there are no stars.
    EXPECT_FALSE(QFileInfo::exists(sidecar(QStringLiteral("A"))));
    EXPECT_FALSE(QFileInfo::exists(SelectionBackupFile::filePath(fx.folderPath())));  // nothing to keep, no file

    edit(a, [](PhotoItem& p) { p.rating = 2; });
    saveNow();
    ASSERT_TRUE(SelectionBackupFile::read(fx.folderPath()));
    edit(a, [](PhotoItem& p) { p.rating = 0; });
    saveNow();
    const auto emptied = SelectionBackupFile::read(fx.folderPath());
    ASSERT_TRUE(emptied);  // an existing file is rewritten empty
    EXPECT_TRUE(emptied->isEmpty());
    EXPECT_TRUE(member("folderRatings", fx.folderPath()).isEmpty());
}

TEST_F(RatingsSaverTest, ARequestDuringASaveIsQueued) {
    QList<QUuid> ids;
    for (int i = 0; i < 150; ++i) ids << add(fx.photo(QStringLiteral("P%1.JPG").arg(i, 3, 10, QLatin1Char('0')), 1));
    saver->performSaveRatings();
    EXPECT_TRUE(saver->isSaveInflight());
    edit(ids.first(), [](PhotoItem& p) { p.rating = 5; });
    saver->performSaveRatings();  // while the first job writes 150 sidecars
    saver->waitForIdle();
    EXPECT_EQ(spy->count(), 2);
    EXPECT_EQ(member("folderRatings", fx.folderPath()).value(QStringLiteral("P000")), 5);
    EXPECT_EQ(XMPService::readRating(fx.folderPath() + QStringLiteral("/P000.JPG"))->rating, 5);
}

TEST_F(RatingsSaverTest, ASaveAskedForDuringASaveKeepsItsOwnFolderAndEntries) {
    QList<QUuid> ids;
    for (int i = 0; i < 150; ++i) ids << add(fx.photo(QStringLiteral("P%1.JPG").arg(i, 3, 10, QLatin1Char('0')), 1));
    markRestored();
    saver->performSaveRatings();
    ASSERT_TRUE(saver->isSaveInflight());
    // The last mark in this folder, then another folder opens while the first save still writes.
    edit(ids.last(), [](PhotoItem& p) { p.rating = 4; });
    saver->saveRatings();
    store().flushPendingRatings();
    const QString other = fx.folderPath(QStringLiteral("other"));
    QDir().mkpath(other);
    store().folderURL = other;
    store().photos = QList<PhotoItem>{fx.photo(QStringLiteral("X.JPG"), 0, QStringLiteral("other"))};
    saver->waitForIdle();
    EXPECT_EQ(member("folderRatings", fx.folderPath()).value(QStringLiteral("P149")), 4);
    EXPECT_EQ(SelectionBackupFile::read(fx.folderPath())->ratings.value(QStringLiteral("P149")), 4);
    EXPECT_EQ(XMPService::readRating(fx.folderPath() + QStringLiteral("/P149.JPG"))->rating, 4);
    EXPECT_EQ(member("folderRatings", fx.folderPath()).size(), 150);
}

TEST_F(RatingsSaverTest, SettingsAndSelectionFileAreOnDiskBeforeTheSidecars) {
    for (int i = 0; i < 150; ++i) add(fx.photo(QStringLiteral("P%1.JPG").arg(i, 3, 10, QLatin1Char('0')), 2));
    markRestored();
    saveNow();
    const auto modified = [](const QString& path) { return QFileInfo(path).lastModified(); };
    const QDateTime firstSidecar = modified(sidecar(QStringLiteral("P000")));
    ASSERT_TRUE(firstSidecar.isValid());
    // The settings and the selection file are written again after the sidecars (to note what
    // they hold), each keeping the time of the save that wrote its marks.
    const auto file = SelectionBackupFile::readDocument(fx.folderPath());
    ASSERT_TRUE(file && file->savedAt);
    EXPECT_LE(*file->savedAt, firstSidecar);
    EXPECT_EQ(file->sidecars.ratings.size(), 150);
    // The settings on disk already hold the folder's marks and their save time.
    const UserDefaults onDisk(fx.defaults->filePath());
    EXPECT_EQ(onDisk.dictionary(QStringLiteral("folderRatings")).value_or(QVariantMap()).value(fx.folderPath()).toMap().size(), 150);
    const QDateTime settingsSaved = QDateTime::fromString(
        onDisk.dictionary(QStringLiteral("folderSavedAt")).value_or(QVariantMap()).value(fx.folderPath()).toString(),
        Qt::ISODateWithMs);
    ASSERT_TRUE(settingsSaved.isValid());
    EXPECT_LE(settingsSaved, firstSidecar);
    EXPECT_EQ(onDisk.dictionary(QStringLiteral("folderSidecarRatings")).value_or(QVariantMap()).value(fx.folderPath()).toMap().size(),
              150);
}

TEST_F(RatingsSaverTest, AClearedMarkIsClearedInASidecarAnotherProcessWrote) {
    // Rated 3 in an earlier run: its sidecar says 3, this process never wrote it.
    XMPService::writeRating(fx.folderPath() + QStringLiteral("/A.JPG"), 3, QStringLiteral("Green"), false);
    XMPService::writeRating(fx.folderPath() + QStringLiteral("/B.JPG"), 2, std::nullopt, false);
    const QUuid a = add(fx.photo(QStringLiteral("A.JPG"), 3));
    add(fx.photo(QStringLiteral("B.JPG"), 2));
    markRestored();
    edit(a, [](PhotoItem& p) { p.rating = 0; });
    saveNow();
    EXPECT_EQ(XMPService::readRating(fx.folderPath() + QStringLiteral("/A.JPG")), std::nullopt);
    const auto marks = ExifService::readSidecarMarks(fx.folderPath() + QStringLiteral("/A.JPG"));
    ASSERT_TRUE(marks);
    EXPECT_EQ(marks->rating, 0);
    EXPECT_EQ(marks->label, std::nullopt);
    // A sidecar that already says what the list says is left as it is.
    EXPECT_EQ(XMPService::readRating(fx.folderPath() + QStringLiteral("/B.JPG"))->rating, 2);
}

TEST_F(RatingsSaverTest, ASidecarIsNeverWrittenForAPhotoThatIsGone) {
    add(fx.photo(QStringLiteral("A.JPG"), 3));
    add(fx.photo(QStringLiteral("B.JPG"), 4));
    markRestored();
    ASSERT_TRUE(QFile::remove(fx.folderPath() + QStringLiteral("/B.JPG")));  // another program removed it
    saveNow();
    EXPECT_TRUE(QFileInfo::exists(sidecar(QStringLiteral("A"))));
    EXPECT_FALSE(QFileInfo::exists(sidecar(QStringLiteral("B"))));
    // A RAW pair whose JPEG went away still has its RAW: its sidecar is written.
    PhotoItem pair = fx.photo(QStringLiteral("C.JPG"), 2);
    pair.rawURL = fx.folderPath() + QStringLiteral("/C.CR2");
    add(pair);
    ASSERT_TRUE(Fixtures::writeText(*pair.rawURL, "raw"));
    ASSERT_TRUE(QFile::remove(pair.jpgURL));
    markRestored();
    saveNow();
    EXPECT_TRUE(QFileInfo::exists(sidecar(QStringLiteral("C"))));
}

TEST_F(RatingsSaverTest, PendingMarksAreSavedAtQuit) {
    add(fx.photo(QStringLiteral("Q.JPG"), 3));
    saver->saveRatings();
    saver->flushAndWait();  // what aboutToQuit runs
    EXPECT_EQ(member("folderRatings", fx.folderPath()).value(QStringLiteral("Q")), 3);
    EXPECT_FALSE(store().saveRatingsWorkItem.isPending());
    // On disk too: nothing later in the quit writes the settings file again.
    const UserDefaults onDisk(fx.defaults->filePath());
    EXPECT_EQ(onDisk.dictionary(QStringLiteral("folderRatings")).value_or(QVariantMap()).value(fx.folderPath()).toMap().value(QStringLiteral("Q")), 3);
}

TEST_F(RatingsSaverTest, MarksThatWereNotRestoredAreNeverWiped) {
    const QString dir = fx.folderPath();
    fx.defaults->setDictionary(QStringLiteral("folderRatings"),
                               {{dir, QVariantMap{{QStringLiteral("X"), 4}, {QStringLiteral("A"), 2}}}});
    fx.defaults->setDictionary(QStringLiteral("folderSpacePicks"), {{dir, QVariantMap{{QStringLiteral("X"), true}}}});
    fx.defaults->setDictionary(QStringLiteral("folderSavedAt"), {{dir, QStringLiteral("2020-01-01T00:00:00.000Z")}});
    // The selection file is newer and also knows Y's label.
    SelectionBackupFile::Marks marks;
    marks.ratings = {{QStringLiteral("X"), 4}, {QStringLiteral("A"), 2}};
    marks.spPicks = {{QStringLiteral("X"), true}};
    marks.colorLabels = {{QStringLiteral("Y"), QStringLiteral("파랑")}};
    ASSERT_TRUE(SelectionBackupFile::write(dir, marks));
    XMPService::writeRating(dir + QStringLiteral("/X.JPG"), 4, std::nullopt, false);

    // A list loaded without restoring: X shows unrated, the user labels it and rates A.
    const QUuid a = add(fx.photo(QStringLiteral("A.JPG")));
    const QUuid x = add(fx.photo(QStringLiteral("X.JPG")));
    edit(a, [](PhotoItem& p) { p.rating = 5; });
    edit(x, [](PhotoItem& p) { p.colorLabel = ColorLabel::red; });
    saveNow();
    EXPECT_EQ(member("folderRatings", dir), (QVariantMap{{QStringLiteral("A"), 5}, {QStringLiteral("X"), 4}}));
    EXPECT_EQ(member("folderSpacePicks", dir), (QVariantMap{{QStringLiteral("X"), true}}));
    const auto file = SelectionBackupFile::read(dir);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->ratings, (QMap<QString, int>{{QStringLiteral("A"), 5}, {QStringLiteral("X"), 4}}));
    EXPECT_EQ(file->colorLabels.value(QStringLiteral("Y")), QStringLiteral("파랑"));
    EXPECT_EQ(file->colorLabels.value(QStringLiteral("X")), QStringLiteral("빨강"));
    EXPECT_EQ(XMPService::readRating(dir + QStringLiteral("/X.JPG")), (XMPService::RatingRecord{4, QStringLiteral("Red")}));

    // Once the list holds the restored marks, the list is what counts.
    markRestored();
    saveNow();
    EXPECT_EQ(member("folderRatings", dir), (QVariantMap{{QStringLiteral("A"), 5}}));
    EXPECT_TRUE(member("folderSpacePicks", dir).isEmpty());
}

TEST_F(RatingsSaverTest, APhotoAddedAfterTheRestoreKeepsItsStoredMarks) {
    const QString dir = fx.folderPath();
    fx.defaults->setDictionary(QStringLiteral("folderRatings"),
                               {{dir, QVariantMap{{QStringLiteral("X"), 4}, {QStringLiteral("A"), 2}}}});
    add(fx.photo(QStringLiteral("A.JPG"), 2));
    markRestored();
    // A recursive scan still adding: X arrives after the restore and shows unrated.
    add(fx.photo(QStringLiteral("X.JPG")));
    saveNow();
    EXPECT_EQ(member("folderRatings", dir), (QVariantMap{{QStringLiteral("A"), 2}, {QStringLiteral("X"), 4}}));
}

TEST_F(RatingsSaverTest, EachFolderOfAMixedListGetsItsOwnRecords) {
    const QString sub = fx.folderPath(QStringLiteral("shoot/sub"));
    QDir().mkpath(sub);
    add(fx.photo(QStringLiteral("A.JPG"), 2));
    add(fx.photo(QStringLiteral("B.JPG"), 4, QStringLiteral("shoot/sub")));
    markRestored();
    saveNow();
    EXPECT_EQ(fx.defaults->dictionary(QStringLiteral("photoRatings")), (QVariantMap{{QStringLiteral("A"), 2}}));
    EXPECT_EQ(member("folderRatings", sub), (QVariantMap{{QStringLiteral("B"), 4}}));
    EXPECT_EQ(SelectionBackupFile::read(sub)->ratings.value(QStringLiteral("B")), 4);
    EXPECT_EQ(SelectionBackupFile::read(fx.folderPath())->ratings.value(QStringLiteral("A")), 2);
}

// A folder this process cannot write into (a read-only mount; root writes everywhere else).
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : path_(path) {
        QDir().mkpath(path);
        if (::geteuid() != 0) {
            ok_ = QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
            return;
        }
        mounted_ = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                               QStringLiteral("-o"), QStringLiteral("ro,size=64k"),
                                                               QStringLiteral("tmpfs"), path}) == 0;
        ok_ = mounted_;
    }
    ~ReadOnlyFolder() {
        if (mounted_) QProcess::execute(QStringLiteral("umount"), {path_});
        else QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool ok() const { return ok_; }

private:
    QString path_;
    bool ok_ = false;
    bool mounted_ = false;
};

TEST_F(RatingsSaverTest, AReadOnlyFolderKeepsMarksInTheSettingsAndSaysSoOnce) {
    const QString dir = fx.folderPath(QStringLiteral("readonly"));
    // The photos are there before the folder turns read-only; a mount hides what is beneath it,
    // so with a mount the list names photos the save sees as gone: the selection file is what
    // needs the folder then.
    const ReadOnlyFolder folder(dir);
    REQUIRE_POSSIBLE(folder.ok(), "a read-only folder (a read-only mount, as root)");
    store().folderURL = dir;
    PhotoItem a = fx.photo(QStringLiteral("A.JPG"), 3, QStringLiteral("readonly"));
    store().photos.mutate([&](QList<PhotoItem>& l) { l.append(a); });
    store().rebuildIndex();
    markRestored();
    store().toastMessage = QString();
    saveNow();
    fx.drain();
    EXPECT_EQ(member("folderRatings", dir).value(QStringLiteral("A")), 3);
    EXPECT_FALSE(QFileInfo::exists(SelectionBackupFile::filePath(dir)));
    EXPECT_EQ(store().toastMessage.get(), QString::fromUtf8(RatingsSaver::readOnlyFolderMessage));
    // Said once: the next save keeps quiet.
    store().toastMessage = QString();
    edit(a.id, [](PhotoItem& p) { p.rating = 5; });
    saveNow();
    fx.drain();
    EXPECT_EQ(member("folderRatings", dir).value(QStringLiteral("A")), 5);
    EXPECT_EQ(store().toastMessage.get(), QString());
}

TEST_F(RatingsSaverTest, NoOpenFolderSavesNothing) {
    store().folderURL = std::nullopt;
    add(fx.photo(QStringLiteral("A.JPG"), 2));
    saveNow();
    EXPECT_EQ(spy->count(), 0);
    EXPECT_FALSE(saver->isSaveInflight());
    EXPECT_FALSE(fx.defaults->contains(QStringLiteral("photoRatings")));
}

TEST_F(RatingsSaverTest, ExifToolReadsMarksSetThroughTheStore) {
    REQUIRE_INSTALLED(ExifTool::available(), "exiftool");
    const QString dir = fx.folderPath();
    const QString jpg = dir + QStringLiteral("/IMG_1.JPG");
    ASSERT_TRUE(Fixtures::writeJpeg(jpg));
    const QByteArray before = Fixtures::jpegScanData(jpg);
    const QUuid a = add(fx.photo(QStringLiteral("IMG_1.JPG")));
    const QUuid b = add(fx.photo(QStringLiteral("IMG_2.JPG")));
    RatingOperations::setRating(store(), 4, a);
    RatingOperations::setColorLabel(store(), ColorLabel::yellow, a);
    RatingOperations::toggleSpacePick(store(), b);
    fx.clock.advanceForTesting(RatingsSaver::debounceSeconds);
    saver->waitForIdle();
    ASSERT_EQ(spy->count(), 1);

    QJsonObject tags = ExifTool::read(sidecar(QStringLiteral("IMG_1")), {QStringLiteral("-XMP:Rating"), QStringLiteral("-XMP:Label")});
    EXPECT_EQ(tags.value(QStringLiteral("XMP:Rating")).toInt(), 4);
    EXPECT_EQ(tags.value(QStringLiteral("XMP:Label")).toString(), QStringLiteral("Yellow"));
    tags = ExifTool::read(sidecar(QStringLiteral("IMG_2")), {QStringLiteral("-XMP:Rating"), QStringLiteral("-XMP:Label")});
    EXPECT_EQ(tags.value(QStringLiteral("XMP:Rating")).toInt(), 0);
    EXPECT_EQ(tags.value(QStringLiteral("XMP:Label")).toString(), QStringLiteral("Red"));
    EXPECT_EQ(Fixtures::jpegScanData(jpg), before);  // the photo itself is untouched
}

} // namespace

// A photo carried into the open folder (a paste) is not in the list yet: a save of the list keeps
// the marks it came with, until the list has taken them; after that the list decides again.
TEST_F(RatingsSaverTest, APhotoCarriedInKeepsItsMarksUntilTheListTakesThem) {
    const QUuid a = add(fx.photo(QStringLiteral("A.JPG")));
    edit(a, [](PhotoItem& p) { p.rating = 2; });
    markRestored();
    saveNow();
    const QString folder = fx.folderPath();
    MarksCarry::carry({{QStringLiteral("/elsewhere"), QStringLiteral("B"), folder, QStringLiteral("B"),
                        MarksCarry::PhotoMarks{4, true, {}}}},
                      *fx.defaults);
    EXPECT_EQ(member("folderRatings", folder).value(QStringLiteral("B")).toInt(), 4);

    edit(a, [](PhotoItem& p) { p.rating = 3; });
    saveNow();  // the list does not hold B yet
    EXPECT_EQ(member("folderRatings", folder).value(QStringLiteral("A")).toInt(), 3);
    EXPECT_EQ(member("folderRatings", folder).value(QStringLiteral("B")).toInt(), 4);
    EXPECT_TRUE(member("folderSpacePicks", folder).value(QStringLiteral("B")).toBool());

    // The list takes B with its marks; clearing them then sticks.
    const QUuid b = add(fx.photo(QStringLiteral("B.JPG")));
    RatingsRestore restore(store(), saver.get());
    restore.applySavedRatings(QSet<QUuid>{b});
    restore.waitForIdle();
    EXPECT_EQ(store().photos->at(*store().idx(b)).rating, 4);
    edit(b, [](PhotoItem& p) {
        p.rating = 0;
        p.isSpacePicked = false;
    });
    saveNow();
    EXPECT_FALSE(member("folderRatings", folder).contains(QStringLiteral("B")));
    EXPECT_FALSE(member("folderSpacePicks", folder).contains(QStringLiteral("B")));
}
