#include "fileops/BatchRotation.h"

#include "model/RotationService.h"
#include "model/SidecarFiles.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/WorkQueue.h"
#include "selection/SelectionFixture.h"
#include "support/Fixtures.h"
#include "thumbnails/ThumbnailCache.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

namespace {

// The orientation the photo's sidecar on disk says.
QString sidecarTurn(const QString& photo) {
    return Fixtures::sidecarValue(SidecarFiles::newPath({photo}), "Xmp.tiff.Orientation");
}

class BatchRotationTest : public ::testing::Test {
protected:
    void SetUp() override {
        fx.make().folderURL = fx.folderPath();
        UserDefaults::standard().removeObject(QString::fromLatin1(BatchRotation::overridesKey));
        token = NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(BatchRotation::invalidateNotification), Delivery::Direct,
            [this](const Notification& n) { notified << n.object.toString(); });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token); }

    PhotoStore& store() { return *fx.store; }
    QString path(const QString& name) const { return fx.folderPath() + QLatin1Char('/') + name; }
    PhotoItem jpeg(const QString& name) {
        PhotoItem p = fx.photo(name);
        EXPECT_TRUE(Fixtures::writeJpeg(p.jpgURL));
        return p;
    }
    PhotoItem raw(const QString& name) {
        PhotoItem p = fx.photo(name);
        EXPECT_TRUE(Fixtures::writeRaw(p.jpgURL));
        p.rawURL = p.jpgURL;
        return p;
    }
    void list(const QList<PhotoItem>& photos) { store().photos = photos; }

    // Runs a batch and waits for its main-thread end; false when nothing was started.
    bool rotate(const QSet<QUuid>& ids, int degrees) {
        bool done = false;
        BatchRotation::Hooks hooks;
        hooks.purgePreviews = [this](const QString& url) {
            std::lock_guard g(purgeLock);
            purged << url;
        };
        hooks.finished = [&](int, int) { done = true; };
        BatchRotation::batchRotate(store(), ids, degrees, hooks);
        BatchRotation::rotationQueue().waitForIdle();
        // The batch's last step was queued before the queue went idle; the main queue runs in order.
        bool flushed = false;
        MainQueue::async([&] { flushed = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return flushed; }, 10000));
        return done;
    }
    QHash<QString, int> overrides() const { return BatchRotation::loadRotationOverrides(); }
    QString toast() { return store().toastMessage.get(); }

    SelectionFixture fx;
    std::mutex purgeLock;
    QStringList purged;
    QStringList notified;
    ObserverToken token = 0;
};

TEST_F(BatchRotationTest, OnlyQuarterTurnsOfPhotosStart) {
    const PhotoItem a = jpeg(QStringLiteral("A.JPG"));
    const PhotoItem folder = fx.folderRow(QStringLiteral("sub"));
    const PhotoItem parent = fx.parentRow();
    list({parent, folder, a});
    const QByteArray before = [&] {
        QFile f(a.jpgURL);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const struct {
        QSet<QUuid> ids;
        int degrees;
    } cases[] = {{{a.id}, 45}, {{a.id}, -90}, {{a.id}, 0}, {{a.id}, 360}, {{folder.id, parent.id}, 90}, {{QUuid::createUuid()}, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_FALSE(rotate(c.ids, c.degrees));
    }
    QFile f(a.jpgURL);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(toast().isEmpty());
    EXPECT_TRUE(notified.isEmpty());
}

TEST_F(BatchRotationTest, JpegsTurnLosslesslyAndLoseOverrides) {
    const PhotoItem a = jpeg(QStringLiteral("A.JPG"));
    const PhotoItem b = jpeg(QStringLiteral("B.jpeg"));
    const PhotoItem c = jpeg(QStringLiteral("C.jpg"));
    list({fx.folderRow(QStringLiteral("sub")), a, b, c});
    UserDefaults::standard().setDictionary(QString::fromLatin1(BatchRotation::overridesKey),
                                           QVariantMap{{a.jpgURL, 90}, {QStringLiteral("/elsewhere.CR2"), 270}});
    const QByteArray scan = Fixtures::jpegScanData(a.jpgURL);
    ThumbnailCache::shared().setForTesting(a.jpgURL, QImage(8, 8, QImage::Format_RGB32));
    const int version = store().photosVersion;

    ASSERT_TRUE(rotate({a.id, b.id, c.id, fx.parentRow().id}, 90));
    for (const PhotoItem& p : {a, b, c}) EXPECT_EQ(RotationService::readOrientation(p.jpgURL), 6);
    EXPECT_EQ(Fixtures::jpegScanData(a.jpgURL), scan);  // pixels untouched
    EXPECT_EQ(overrides(), (QHash<QString, int>{{QStringLiteral("/elsewhere.CR2"), 270}}));
    EXPECT_FALSE(ThumbnailCache::shared().contains(a.jpgURL));
    EXPECT_EQ(notified, (QStringList{a.jpgURL, b.jpgURL, c.jpgURL}));
    EXPECT_EQ(purged, (QStringList{a.jpgURL, b.jpgURL, c.jpgURL}));
    EXPECT_EQ(store().photosVersion.get(), version + 1);
    EXPECT_EQ(toast(), QStringLiteral("↻ 3장 회전 완료 (90°)"));
}

TEST_F(BatchRotationTest, RawOverridesAddUpAndFourTurnsClearThem) {
    const PhotoItem r = raw(QStringLiteral("R.CR2"));
    list({r});
    ASSERT_TRUE(rotate({r.id}, 90));
    ASSERT_TRUE(rotate({r.id}, 90));
    EXPECT_EQ(overrides().value(r.jpgURL), 180);
    EXPECT_EQ(sidecarTurn(r.jpgURL), QStringLiteral("3"));
    EXPECT_EQ(notified, (QStringList{r.jpgURL, r.jpgURL}));  // once per turned file, not twice for RAW-only
    ASSERT_TRUE(rotate({r.id}, 90));
    ASSERT_TRUE(rotate({r.id}, 90));
    EXPECT_FALSE(overrides().contains(r.jpgURL));
    EXPECT_EQ(sidecarTurn(r.jpgURL), QStringLiteral("1"));
    EXPECT_EQ(toast(), QStringLiteral("↻ 1장 회전 완료 (90°)"));
}

TEST_F(BatchRotationTest, PairTurnsJpegInPlaceAndRawThroughSidecar) {
    PhotoItem pair = jpeg(QStringLiteral("P.JPG"));
    pair.rawURL = path(QStringLiteral("P.NEF"));
    ASSERT_TRUE(Fixtures::writeRaw(*pair.rawURL));
    list({pair});

    ASSERT_TRUE(rotate({pair.id}, 180));
    EXPECT_EQ(RotationService::readOrientation(pair.jpgURL), 3);
    EXPECT_EQ(sidecarTurn(*pair.rawURL), QStringLiteral("3"));
    EXPECT_EQ(overrides(), (QHash<QString, int>{{*pair.rawURL, 180}}));
    EXPECT_EQ(notified, (QStringList{pair.jpgURL, *pair.rawURL}));
    EXPECT_EQ(toast(), QStringLiteral("↻ 1장 회전 완료 (180°)"));
}

TEST_F(BatchRotationTest, FailuresAreCountedAndTurnedFilesStillPurged) {
    PhotoItem missing1 = fx.photo(QStringLiteral("GONE1.JPG"));
    PhotoItem missing2 = fx.photo(QStringLiteral("GONE2.JPG"));
    list({missing1, missing2});
    ASSERT_TRUE(rotate({missing1.id, missing2.id}, 90));
    EXPECT_EQ(toast(), QStringLiteral("↻ 0장 완료 / 2장 실패"));
    EXPECT_TRUE(purged.isEmpty());

    // The JPEG turns, the RAW's sidecar cannot be read: counted as failed, yet the turned JPEG
    // must not stay on screen from an old cached image.
    PhotoItem pair = jpeg(QStringLiteral("Q.JPG"));
    pair.rawURL = path(QStringLiteral("Q.CR2"));
    ASSERT_TRUE(Fixtures::writeRaw(*pair.rawURL));
    ASSERT_TRUE(Fixtures::writeText(path(QStringLiteral("Q.xmp")), QByteArray("\xff\xfe\x00<broken", 9)));
    const PhotoItem ok = jpeg(QStringLiteral("S.JPG"));
    list({pair, ok});
    ThumbnailCache::shared().setForTesting(pair.jpgURL, QImage(8, 8, QImage::Format_RGB32));
    notified.clear();

    ASSERT_TRUE(rotate({pair.id, ok.id}, 90));
    EXPECT_EQ(toast(), QStringLiteral("↻ 1장 완료 / 1장 실패"));
    EXPECT_EQ(RotationService::readOrientation(pair.jpgURL), 6);
    EXPECT_FALSE(overrides().contains(*pair.rawURL));
    EXPECT_FALSE(ThumbnailCache::shared().contains(pair.jpgURL));
    EXPECT_TRUE(purged.contains(pair.jpgURL));
    EXPECT_EQ(notified, (QStringList{pair.jpgURL, *pair.rawURL, ok.jpgURL}));
}

}  // namespace
