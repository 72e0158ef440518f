// Whole smart-cull runs over a generated shoot on a store of its own: the marks of a result as
// one undo step, cancelling, an empty input, and sorting the clusters into folders.
#include "platform/UserDefaults.h"
#include "selection/CullingUndo.h"
#include "smart-cull/BurstFolder.h"
#include "smart-cull/SmartCullService.h"
#include "smart-cull/SmartCullStages.h"
#include "store/PhotoStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Shoot {
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    StoreServices services;
    std::unique_ptr<PhotoStore> store;
    int saves = 0;
    QList<PhotoItem> photos;

    explicit Shoot(const BurstFolder::Spec& spec = {}, bool pairs = false) {
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.json"));
        services.defaults = defaults.get();
        services.saveRatings = [this] { ++saves; };
        services.undo = [this] { CullingUndo::undo(*store); };
        store = std::make_unique<PhotoStore>(services);
        for (const BurstFolder::Shot& s : BurstFolder::make(folder(), spec)) {
            PhotoItem p;
            p.jpgURL = s.path;
            p.fileModDate = QFileInfo(s.path).lastModified();
            p.captureDate = s.time;
            if (pairs) {
                const QString raw = s.path.chopped(4) + ".CR2";
                QFile f(raw);
                f.open(QIODevice::WriteOnly);
                f.write("raw " + s.path.toUtf8());
                f.close();
                QFile x(s.path.chopped(4) + ".xmp");
                x.open(QIODevice::WriteOnly);
                x.write("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
                x.close();
                p.rawURL = raw;
            }
            photos.append(p);
        }
        store->folderURL = folder();
        store->photos = photos;
    }
    QString folder() const { return dir.filePath("shoot"); }
    QString sortRoot() const { return QDir(folder()).filePath("_AI분류"); }
    const PhotoItem& at(int i) { return store->photos->at(*store->idx(photos[i].id)); }
};

bool run(SmartCullService& service, Shoot& shoot, const QList<PhotoItem>& photos) {
    QSignalSpy done(&service, &SmartCullService::runFinished);
    service.runSmartCull(photos, *shoot.store);
    return done.count() > 0 || done.wait(60000);
}

bool sort(SmartCullService& service, Shoot& shoot, bool copy) {
    QSignalSpy done(&service, &SmartCullService::sortFinished);
    service.sortIntoFolders(*shoot.store, copy);
    return done.wait(20000);
}

int filesUnder(const QString& root) {
    int n = 0;
    for (const QString& d : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        n += int(QDir(QDir(root).filePath(d)).entryList(QDir::Files).size());
    return n;
}

}  // namespace

TEST(SmartCullService, RunMarksEveryClusterAsOneUndoStepAndOneSave) {
    Shoot shoot;
    SmartCullService service;
    QList<double> progress;
    QObject::connect(&service, &SmartCullProgress::changed, [&] { progress << service.progress(); });
    // A rated photo keeps its stars unless it is a reject or an A-cut.
    shoot.store->updatePhoto(shoot.photos[1].id, [](PhotoItem& p) { p.rating = 2; });
    const int savesBefore = shoot.saves;
    ASSERT_TRUE(run(service, shoot, shoot.photos));

    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^완료! (\\d+)개 그룹, (\\d+)개 클러스터, A컷 (\\d+)개$")).match(service.statusMessage());
    ASSERT_TRUE(m.hasMatch()) << service.statusMessage().toStdString();
    EXPECT_EQ(m.captured(1).toInt(), 1);
    int clusters = 0, aCuts = 0, members = 0;
    for (const PhotoGroup& g : service.groups())
        for (const PhotoCluster& c : g.clusters) {
            ++clusters;
            members += int(c.photoIDs.size());
            if (c.bestPhotoID) {
                ++aCuts;
                const PhotoItem& best = shoot.store->photos->at(*shoot.store->idx(*c.bestPhotoID));
                EXPECT_EQ(best.rating, 5);
                EXPECT_EQ(best.colorLabel, ColorLabel::green);
            }
        }
    EXPECT_EQ(m.captured(2).toInt(), clusters);
    EXPECT_EQ(m.captured(3).toInt(), aCuts);
    EXPECT_EQ(members, shoot.photos.size());
    EXPECT_EQ(service.groups()[0].name, QStringLiteral("그룹 1"));
    EXPECT_EQ(service.progress(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // The out-of-focus frame (the fourth) is a reject; every photo ends up rated.
    EXPECT_EQ(shoot.at(3).rating, 1);
    EXPECT_EQ(shoot.at(3).colorLabel, ColorLabel::red);
    for (int i = 0; i < shoot.photos.size(); ++i) EXPECT_GE(shoot.at(i).rating, 1) << i;
    EXPECT_TRUE(shoot.at(1).rating == 2 || shoot.at(1).rating == 5);

    ASSERT_EQ(shoot.store->undoStack.size(), 1);
    EXPECT_EQ(shoot.store->undoStack.last().action, QStringLiteral("스마트 컬링"));
    EXPECT_EQ(shoot.saves - savesBefore, 1);
    shoot.store->undo();
    for (int i = 0; i < shoot.photos.size(); ++i) {
        EXPECT_EQ(shoot.at(i).rating, i == 1 ? 2 : 0) << i;
        EXPECT_EQ(shoot.at(i).colorLabel, ColorLabel::none) << i;
    }
}

// Each photo is read once: the descriptor, the quality, the eye check and the lookbook's clothing
// measures all come from that one picture, as the genre asks for them.
TEST(SmartCullService, FeatureVectorsCarryEveryMeasureTheGenreAsksFor) {
    Shoot shoot;
    SmartCullService service;
    // A frame of the astronaut (a face) and the out-of-focus frame, measured here once each.
    const QList<PhotoItem> photos{shoot.photos[0], shoot.photos[3]};
    QList<double> sharpness;
    QList<bool> closed;
    for (const PhotoItem& p : photos) {
        const QImage image = SmartCullStages::loadImage(p, 480);
        sharpness << SmartCullStages::quickQualityScore(image);
        closed << SmartCullStages::detectClosedEyes(image);
    }
    for (const CullGenre genre : {CullGenre::general, CullGenre::wedding, CullGenre::sports, CullGenre::lookbook}) {
        SCOPED_TRACE(CullGenres::rawValue(genre).toStdString());
        const QList<FeatureVector> vectors = service.extractFeatureVectors(photos, genre);
        ASSERT_EQ(vectors.size(), photos.size());
        for (int i = 0; i < vectors.size(); ++i) {
            const FeatureVector& v = vectors[i];
            EXPECT_EQ(v.photoID, photos[i].id);
            EXPECT_DOUBLE_EQ(v.sharpness, sharpness[i]);
            EXPECT_DOUBLE_EQ(v.qualityScore, CullGenres::qualityWeight(genre) * v.sharpness);
            EXPECT_EQ(v.isBlurry, v.sharpness < 8);
            EXPECT_EQ(v.hasClosedEyes, CullGenres::checksClosedEyes(genre) && closed[i]);
            ASSERT_TRUE(v.featurePrint);
            // The person's outline comes from a randomised segmentation: only its presence is checked.
            EXPECT_EQ(v.colorSignature.size(), genre == CullGenre::lookbook ? 6u : 0u);
        }
        EXPECT_TRUE(vectors[1].isBlurry);
    }
}

TEST(SmartCullService, CancelledRunPublishesAndWritesNothing) {
    Shoot shoot;
    SmartCullService service;
    QSignalSpy done(&service, &SmartCullService::runFinished);
    service.runSmartCull(shoot.photos, *shoot.store);
    EXPECT_TRUE(service.isProcessing());
    EXPECT_EQ(service.statusMessage(), QStringLiteral("분석 준비 중..."));
    service.runSmartCull(shoot.photos, *shoot.store);  // a second start while one runs: nothing
    service.cancel();
    ASSERT_TRUE(done.wait(30000));
    service.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(done.count(), 1);
    EXPECT_FALSE(service.isProcessing());
    EXPECT_EQ(service.statusMessage(), QStringLiteral("취소됨"));
    EXPECT_TRUE(service.groups().isEmpty());
    EXPECT_TRUE(shoot.store->undoStack.isEmpty());
    for (int i = 0; i < shoot.photos.size(); ++i) EXPECT_EQ(shoot.at(i).rating, 0);

    // Nothing to analyse: said so, and the next run is not affected by the earlier cancel.
    PhotoItem folderRow;
    folderRow.isFolder = true;
    ASSERT_TRUE(run(service, shoot, {folderRow}));
    EXPECT_EQ(service.statusMessage(), QStringLiteral("⚠️ 분석할 사진이 없습니다"));
    EXPECT_FALSE(service.isProcessing());
    ASSERT_TRUE(run(service, shoot, shoot.photos.mid(0, 4)));
    EXPECT_TRUE(service.statusMessage().startsWith(QStringLiteral("완료!")));
}

TEST(SmartCullService, CopySortFillsOneFolderPerClusterOnceWithPairsAndTheACutStar) {
    BurstFolder::Spec spec;
    spec.pauseBeforeScene = 3;  // two time groups: their clusters still get folders of their own
    Shoot shoot(spec, true);
    SmartCullService service;
    QStringList opened;
    service.setOpenFolderHook([&](const QString& f) { opened << f; });
    service.setGenre(CullGenre::general);
    ASSERT_TRUE(run(service, shoot, shoot.photos));
    ASSERT_EQ(service.groups().size(), 2);

    QStringList expected;
    int n = 0, withStar = 0;
    for (const PhotoGroup& g : service.groups())
        for (const PhotoCluster& c : g.clusters)
            if (c.photoIDs.size() >= 2) {
                expected << QString::asprintf("클러스터_%03d_%d장", ++n, int(c.photoIDs.size()));
                if (c.bestPhotoID) ++withStar;
            }
    ASSERT_GT(n, 0) << "no cluster of two or more photos";
    ASSERT_TRUE(sort(service, shoot, true));
    const QDir root(shoot.sortRoot());
    EXPECT_EQ(root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name), expected);
    int files = 0;
    for (const QString& d : expected) {
        const QDir dir(root.filePath(d));
        const int k = QRegularExpression("_(\\d+)장$").match(d).captured(1).toInt();
        EXPECT_EQ(dir.entryList({"IMG_*.JPG"}, QDir::Files).size(), k) << d.toStdString();
        EXPECT_EQ(dir.entryList({"IMG_*.CR2"}, QDir::Files).size(), k) << d.toStdString();
        EXPECT_TRUE(dir.entryList({"*.xmp"}, QDir::Files).isEmpty());  // copies carry no sidecar
        files += int(dir.entryList(QDir::Files).size());
    }
    EXPECT_EQ(filesUnder(shoot.sortRoot()) - files, 0);
    EXPECT_EQ(root.entryList({"*"}, QDir::Dirs | QDir::NoDotAndDotDot).size(), n);
    EXPECT_EQ(filesUnder(shoot.sortRoot()), [&] {
        int k = 0;
        for (const QString& d : expected) k += 2 * QRegularExpression("_(\\d+)장$").match(d).captured(1).toInt();
        return k + withStar;
    }());
    EXPECT_EQ(opened, QStringList{shoot.sortRoot()});
    for (const PhotoItem& p : shoot.photos) EXPECT_TRUE(QFileInfo::exists(p.jpgURL));  // copies leave the originals

    // Sorting again adds nothing and says the files were there.
    const int before = filesUnder(shoot.sortRoot());
    ASSERT_TRUE(sort(service, shoot, true));
    EXPECT_EQ(filesUnder(shoot.sortRoot()), before);
    EXPECT_TRUE(shoot.store->toastMessage().contains(QStringLiteral("이미 있음")));
}

TEST(SmartCullService, MoveSortCarriesSidecarsAndOneUndoBringsEverythingBack) {
    Shoot shoot({}, true);
    SmartCullService service;
    ASSERT_TRUE(run(service, shoot, shoot.photos));
    shoot.store->undoStack.clear();
    QStringList moved;
    for (const PhotoGroup& g : service.groups())
        for (const PhotoCluster& c : g.clusters)
            if (c.photoIDs.size() >= 2)
                for (const QUuid& id : c.photoIDs) moved << shoot.store->photos->at(*shoot.store->idx(id)).jpgURL;
    ASSERT_FALSE(moved.isEmpty());
    ASSERT_TRUE(sort(service, shoot, false));
    for (const QString& jpg : moved) {
        EXPECT_FALSE(QFileInfo::exists(jpg));
        EXPECT_FALSE(QFileInfo::exists(jpg.chopped(4) + ".xmp"));
        EXPECT_FALSE(QFileInfo::exists(jpg.chopped(4) + ".CR2"));
    }
    int sidecars = 0;
    for (const QString& d : QDir(shoot.sortRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sidecars += int(QDir(QDir(shoot.sortRoot()).filePath(d)).entryList({"*.xmp"}, QDir::Files).size());
    EXPECT_EQ(sidecars, moved.size());  // one sidecar per pair, carried with its files

    ASSERT_EQ(shoot.store->undoStack.size(), 1);
    shoot.store->undo();
    for (const QString& jpg : moved) {
        EXPECT_TRUE(QFileInfo::exists(jpg)) << jpg.toStdString();
        EXPECT_TRUE(QFileInfo::exists(jpg.chopped(4) + ".xmp"));
        EXPECT_TRUE(QFileInfo::exists(jpg.chopped(4) + ".CR2"));
    }
}
