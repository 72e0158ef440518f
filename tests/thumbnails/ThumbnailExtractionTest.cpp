#include <gtest/gtest.h>

#include "support/Fixtures.h"
#include "thumbnails/ThumbnailLoader.h"
#include "support/SetupTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <libheif/heif.h>

#include <cstring>

using Storage = ThumbnailLoader::StorageType;

namespace {

// A probe that answers from fixed values instead of the machine's mounts.
ThumbnailLoader::VolumeProbe fakeProbe(std::optional<bool> local, std::optional<qint64> capacity,
                                       bool memoryCard = false, bool rotational = false) {
    ThumbnailLoader::VolumeProbe p;
    p.isLocal = [=](const QString&) { return local; };
    p.totalCapacity = [=](const QString&) { return capacity; };
    p.isMemoryCard = [=](const QString&) { return memoryCard; };
    p.isRotational = [=](const QString&) { return rotational; };
    return p;
}

QImage noise(QSize size) { return Fixtures::makeImage(size, Fixtures::Content::noise); }

}  // namespace

TEST(StorageClasses, ByNameDeviceAndCapacity) {
    const QString user = qEnvironmentVariable("USER").isEmpty() ? QFileInfo(QDir::homePath()).fileName()
                                                                : qEnvironmentVariable("USER");
    const QString media = "/media/" + user + "/";
    const qint64 TB = 1000LL * 1000 * 1000 * 1000;
    struct Case {
        const char* name;
        QString path;
        ThumbnailLoader::VolumeProbe probe;
        Storage expected;
    };
    const Case cases[] = {
        {"untitled card", media + "Untitled/DCIM", fakeProbe(true, TB), Storage::sdCard},
        {"WD Elements", media + "WD Elements/photos", fakeProbe(true, TB), Storage::externalHDD},
        {"Samsung T7", "/run/media/" + user + "/Samsung T7/x", fakeProbe(true, TB), Storage::externalSSD},
        {"WD SSD is an HDD by the list order", "/mnt/WD SSD/x", fakeProbe(true, TB), Storage::externalHDD},
        {"network share on a mount root", media + "Samsung T7/x", fakeProbe(false, TB), Storage::network},
        {"network share anywhere", "/srv/nas/x", fakeProbe(false, TB), Storage::network},
        {"home folder", "/home/" + user + "/Pictures", fakeProbe(true, TB), Storage::localSSD},
        {"32 GB unnamed volume", media + "VOL/x", fakeProbe(true, 32000000000LL), Storage::sdCard},
        {"66 GB: not by capacity, by file-system size", media + "VOL/x", fakeProbe(true, 66000000000LL),
         Storage::sdCard},
        {"1 TB unnamed volume", media + "VOL/x", fakeProbe(true, TB), Storage::externalSSD},
        {"unreadable size", media + "VOL/x", fakeProbe(true, std::nullopt), Storage::externalSSD},
        {"memory card reader", media + "VOL/x", fakeProbe(true, TB, true), Storage::sdCard},
        {"rotational disk", media + "VOL/x", fakeProbe(true, TB, false, true), Storage::externalHDD},
        {"/mnt volume", "/mnt/EOS_DIGITAL", fakeProbe(true, TB), Storage::sdCard},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThumbnailLoader::detectStorageType(c.path, c.probe), c.expected) << c.name;

    EXPECT_EQ(ThumbnailLoader::checkIfSDCard("nikon d850", "", fakeProbe(true, TB)), Storage::sdCard);
    EXPECT_EQ(ThumbnailLoader::checkIfSDCard("vol", "", fakeProbe(true, 1)), std::nullopt);
    EXPECT_EQ(ThumbnailLoader::mountedVolume("/run/media/" + user + "/CARD/DCIM/100"),
              std::make_pair("/run/media/" + user + "/CARD", QString("CARD")));
    EXPECT_EQ(ThumbnailLoader::mountedVolume("/home/x"), std::nullopt);
    // The live probe classifies this machine's temporary folder without failing.
    EXPECT_NE(ThumbnailLoader::detectStorageType(QDir::tempPath()), Storage::network);
}

TEST(Extraction, SubsampleFactor) {
    struct Case {
        int longest, S, factor;
    };
    const Case cases[] = {{6000, 140, 8}, {500, 140, 2}, {200, 140, 1}, {1121, 140, 8}, {1120, 140, 4},
                          {561, 140, 4}, {281, 140, 2}, {280, 140, 1}};
    for (const Case& c : cases) EXPECT_EQ(ThumbnailLoader::subsampleFactor(c.longest, c.S), c.factor) << c.longest;
}

TEST(Extraction, ApplyOrientation) {
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::black);
    img.setPixel(0, 0, qRgb(255, 0, 0));  // a red mark at the top left
    EXPECT_FALSE(ThumbnailLoader::applyOrientation(img, 1));
    EXPECT_FALSE(ThumbnailLoader::applyOrientation(img, 9));
    EXPECT_FALSE(ThumbnailLoader::applyOrientation(QImage(), 6));
    struct Case {
        int o;
        QSize size;
        QPoint mark;
    };
    const Case cases[] = {{2, {40, 20}, {39, 0}}, {3, {40, 20}, {39, 19}}, {4, {40, 20}, {0, 19}},
                          {5, {20, 40}, {0, 0}},  {6, {20, 40}, {19, 0}},  {7, {20, 40}, {19, 39}},
                          {8, {20, 40}, {0, 39}}};
    for (const Case& c : cases) {
        const auto out = ThumbnailLoader::applyOrientation(img, c.o);
        ASSERT_TRUE(out) << c.o;
        EXPECT_EQ(out->size(), c.size) << c.o;
        EXPECT_EQ(qRed(out->pixel(c.mark)), 255) << c.o;
    }
}

TEST(Extraction, RawPreviewOrientationRule) {
    const QImage landscape(60, 40, QImage::Format_RGB32);
    const QImage portrait(40, 60, QImage::Format_RGB32);
    struct Case {
        const char* name;
        QImage preview;
        int o;
        bool portraitByMeta;
        std::optional<int> flip;
        QSize expected;
    };
    const Case cases[] = {
        {"o=1, flip 6, landscape preview: turned", landscape, 1, false, 6, {40, 60}},
        {"o=1, flip 3: unrotated", landscape, 1, true, 3, {60, 40}},
        {"o=1, flip 5 means 8", landscape, 1, false, 5, {40, 60}},
        {"o=1, no LibRaw, portrait by metadata", landscape, 1, true, std::nullopt, {40, 60}},
        {"o=1, no LibRaw, landscape photo", landscape, 1, false, std::nullopt, {60, 40}},
        {"o=6, landscape preview", landscape, 6, true, std::nullopt, {40, 60}},
        {"o=6, preview already upright", portrait, 6, true, std::nullopt, {40, 60}},
        {"o=3 half turn", landscape, 3, false, std::nullopt, {60, 40}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThumbnailLoader::orientRawPreview(c.preview, c.o, c.portraitByMeta, c.flip).size(), c.expected)
            << c.name;
}

TEST(Extraction, JpegWithAndWithoutExifThumbnail) {
    QTemporaryDir dir;
    Fixtures::JpegSpec spec;
    spec.size = QSize(1200, 800);
    spec.content = Fixtures::Content::noise;
    spec.meta.orientation = 6;
    spec.meta.thumbnail = QSize(160, 120);
    const QString withThumb = dir.filePath("with.JPG");
    ASSERT_TRUE(Fixtures::writeJpeg(withThumb, spec));
    spec.meta.thumbnail = QSize();
    const QString without = dir.filePath("without.jpg");
    ASSERT_TRUE(Fixtures::writeJpeg(without, spec));

    // The stored 4:3 thumbnail cut back to the photo's 3:2, scaled to S and turned upright.
    EXPECT_EQ(ThumbnailLoader::extractThumbnailFast(withThumb, 140).size(), QSize(93, 140));
    EXPECT_EQ(ThumbnailLoader::extractThumbnail(withThumb, 140).size(), QSize(93, 140));
    // No stored thumbnail: the fast path gives nothing, the normal one decodes the image.
    EXPECT_TRUE(ThumbnailLoader::extractThumbnailFast(without, 140).isNull());
    EXPECT_EQ(ThumbnailLoader::extractThumbnail(without, 140).size(), QSize(93, 140));
    EXPECT_EQ(ThumbnailLoader::extractThumbnail(without, 90).size(), QSize(60, 90));

    // A lossless turn that kept the EXIF block (jpegtran -rotate 90 -copy all) leaves a landscape
    // thumbnail in a portrait photo: it shows the photo as it was, so the photo is decoded.
    spec.size = QSize(800, 1200);
    spec.meta.orientation = 0;
    spec.meta.thumbnail = QSize(160, 120);
    const QString turned = dir.filePath("turned.jpg");
    ASSERT_TRUE(Fixtures::writeJpeg(turned, spec));
    EXPECT_TRUE(ThumbnailLoader::extractThumbnailFast(turned, 140).isNull());
    EXPECT_EQ(ThumbnailLoader::extractThumbnail(turned, 140).size(), QSize(93, 140));
}

// What a thumbnail of the EXIF block or of the pixels looks like at its centre.
QColor centreOf(const QImage& image) { return image.pixelColor(image.width() / 2, image.height() / 2); }

// The EXIF thumbnail stands for the picture only while the picture is the camera's: another program
// that encoded it again and carried the block over left a thumbnail of what was.
TEST(Extraction, AnExifThumbnailLeftBehindByAnotherProgramIsNotShown) {
    QTemporaryDir dir;
    Fixtures::JpegSpec spec;
    spec.size = QSize(600, 400);
    spec.content = Fixtures::Content::solid;
    spec.color = QColor(120, 140, 160);
    spec.meta.thumbnail = QSize(160, 120);  // a gradient tinted (200, 100, 50)
    spec.meta.exif = {{"Exif.Photo.PixelXDimension", "600"}, {"Exif.Photo.PixelYDimension", "400"}};
    const QString camera = dir.filePath("camera.JPG");
    ASSERT_TRUE(Fixtures::writeJpeg(camera, spec));
    QFile f(camera);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray cameraBytes = f.readAll();
    ASSERT_EQ(uchar(cameraBytes[3]), 0xE1) << "a camera's file begins with its EXIF block";
    const QColor blue(30, 60, 200);
    const struct {
        const char* name;
        QByteArray bytes;
        bool thumbnailShown;
    } cases[] = {
        {"as the camera wrote it", cameraBytes, true},
        {"pixels encoded again with a JFIF header ahead",
         Fixtures::exifCarriedOver(cameraBytes, Fixtures::makeImage(QSize(600, 400), Fixtures::Content::solid, blue), true), false},
        {"resized, the block's size left", Fixtures::exifCarriedOver(cameraBytes, Fixtures::makeImage(QSize(300, 200), Fixtures::Content::solid, blue), false),
         false},
        {"padded to whole blocks by the encoder", Fixtures::exifCarriedOver(cameraBytes, Fixtures::makeImage(QSize(608, 400), Fixtures::Content::solid, blue), false),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath("case.JPG");
        ASSERT_TRUE(Fixtures::writeText(path, c.bytes));
        const QImage fast = ThumbnailLoader::extractThumbnailFast(path, 140);
        const QImage normal = ThumbnailLoader::extractThumbnail(path, 140);
        ASSERT_FALSE(normal.isNull());
        EXPECT_EQ(fast.isNull(), !c.thumbnailShown);
        const QColor centre = centreOf(normal);
        if (c.thumbnailShown) {
            EXPECT_GT(centre.red(), centre.blue()) << "the EXIF thumbnail";
        } else {
            EXPECT_NEAR(centre.blue(), blue.blue(), 30) << "the picture itself";
            EXPECT_NEAR(centre.red(), blue.red(), 30);
        }
    }
}

TEST(Extraction, OtherKindsOfFiles) {
    QTemporaryDir dir;
    const QString png = dir.filePath("big.png");
    ASSERT_TRUE(noise({700, 350}).save(png));
    EXPECT_EQ(ThumbnailLoader::extractThumbnail(png, 140).size(), QSize(140, 70));
    EXPECT_TRUE(ThumbnailLoader::extractThumbnailFast(png, 140).isNull());

    const QString unknown = dir.filePath("notes.xyz");
    ASSERT_TRUE(Fixtures::writeText(unknown, "hello"));
    EXPECT_EQ(ThumbnailLoader::extractThumbnail(unknown, 140).size(), QSize(140, 140));
    EXPECT_TRUE(ThumbnailLoader::extractThumbnailFast(unknown, 140).isNull());

    const QString video = dir.filePath("clip.mp4");
    if (!Fixtures::sampleVideo().isEmpty() && Fixtures::writeVideo(video)) {
        const QImage frame = ThumbnailLoader::extractThumbnail(video, 140);
        ASSERT_FALSE(frame.isNull());
        EXPECT_LE(std::max(frame.width(), frame.height()), 400);
        EXPECT_TRUE(ThumbnailLoader::extractThumbnailFast(video, 140).isNull());
    }
    EXPECT_TRUE(ThumbnailLoader::extractThumbnail(dir.filePath("missing.jpg"), 140).isNull());
}

// Photos a few pixels across keep a pixel in the thin direction at every step of the extraction
// (the JPEG's scaled decode, the reader's reduction of other formats), never an empty picture.
TEST(Extraction, ExtremeShapesKeepAPixelAcross) {
    struct Case {
        const char* name;
        QSize size;
        QSize thumbnail;
    };
    const Case cases[] = {
        {"tall.jpg", {8, 1201}, {1, 140}},
        {"wide.jpg", {4000, 3}, {140, 1}},
        {"tall.png", {3, 1201}, {1, 140}},
        {"wide.png", {4000, 3}, {140, 1}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (path.endsWith(QLatin1String(".png"))) {
            ASSERT_TRUE(noise(c.size).save(path)) << c.name;
        } else {
            Fixtures::JpegSpec jpeg;
            jpeg.size = c.size;
            ASSERT_TRUE(Fixtures::writeJpeg(path, jpeg)) << c.name;
        }
        EXPECT_EQ(ThumbnailLoader::extractThumbnail(path, 140).size(), c.thumbnail) << c.name;
    }
}

TEST(Extraction, RawPreviews) {
    QTemporaryDir dir;
    Fixtures::RawSpec spec;
    spec.previewSize = QSize(600, 400);
    spec.previewContent = Fixtures::Content::noise;
    spec.meta.orientation = 8;
    const QString dng = dir.filePath("a.DNG");
    ASSERT_TRUE(Fixtures::writeRaw(dng, spec));
    EXPECT_EQ(ThumbnailLoader::extractThumbnailFast(dng, 140).size(), QSize(93, 140));
    EXPECT_EQ(ThumbnailLoader::extractThumbnail(dng, 140).size(), QSize(93, 140));
    EXPECT_EQ(ThumbnailLoader::extractThumbnail(dng, 100, true).size(), QSize(66, 100));

    // Orientation 1 in the metadata: LibRaw's flip (also 1 → 0 here) leaves it landscape.
    spec.meta.orientation = 1;
    const QString flat = dir.filePath("b.dng");
    ASSERT_TRUE(Fixtures::writeRaw(flat, spec));
    EXPECT_EQ(ThumbnailLoader::extractThumbnailFast(flat, 140).size(), QSize(140, 93));

    // Only previews below 80 pixels: the fast path falls back to the byte search, which skips
    // streams of 4096 bytes or less.
    spec.previewSize = QSize(70, 50);
    const QString tiny = dir.filePath("tiny.dng");
    ASSERT_TRUE(Fixtures::writeRaw(tiny, spec));
    EXPECT_TRUE(ThumbnailLoader::extractThumbnailFast(tiny, 140).isNull());
}

// A RAW file with no preview inside (phone and converter DNGs may carry none) shows its RAW data,
// developed, not a broken file.
TEST(Extraction, ARawFileWithoutAPreviewShowsItsData) {
    QTemporaryDir dir;
    Fixtures::RawSpec spec;
    spec.rawSize = QSize(96, 64);
    spec.previewSize = QSize();
    spec.meta.orientation = 1;
    const QString dng = dir.filePath("phone.dng");
    ASSERT_TRUE(Fixtures::writeRaw(dng, spec));
    const QImage thumb = ThumbnailLoader::extractThumbnail(dng, 140);
    ASSERT_FALSE(thumb.isNull());
    EXPECT_GT(thumb.width(), thumb.height());
}

TEST(Extraction, EmbeddedJpegSearch) {
    QTemporaryDir dir;
    // A photo with an EXIF thumbnail buried at an offset in other bytes.
    Fixtures::JpegSpec spec;
    spec.size = QSize(640, 480);
    spec.content = Fixtures::Content::noise;
    spec.meta.thumbnail = QSize(160, 120);
    const QString src = dir.filePath("src.jpg");
    ASSERT_TRUE(Fixtures::writeJpeg(src, spec));
    QFile in(src);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray jpeg = in.readAll();
    const QByteArray junk(300000, '\x42');
    const QString blob = dir.filePath("blob.raw");
    ASSERT_TRUE(Fixtures::writeText(blob, junk + jpeg + junk));

    // The largest stream wins: the photo itself, not its nested thumbnail.
    const QImage found = ThumbnailLoader::extractEmbeddedJPEG(blob, 1000);
    EXPECT_EQ(found.size(), QSize(640, 480));
    EXPECT_EQ(ThumbnailLoader::extractEmbeddedJPEG(blob, 140).size(), QSize(140, 105));
    // A tiny stream (4096 bytes or less) does not count.
    const QByteArray small = Fixtures::encodeJpeg(Fixtures::makeImage({32, 24}, Fixtures::Content::solid));
    ASSERT_LE(small.size(), 4096);
    EXPECT_TRUE(ThumbnailLoader::findBestEmbeddedJPEG(junk + small + junk, 140).isNull());
    // Beyond the first 3,000,000 bytes nothing is searched.
    const QString far = dir.filePath("far.raw");
    ASSERT_TRUE(Fixtures::writeText(far, QByteArray(3000000, '\x01') + jpeg));
    EXPECT_TRUE(ThumbnailLoader::extractEmbeddedJPEG(far, 140).isNull());
}

namespace {

// A HEIF file (AV1-coded: the encoder this system has) with a stored thumbnail.
bool writeHeif(const QString& path, QSize size, int thumbnailSide) {
    if (!heif_have_encoder_for_format(heif_compression_AV1)) return false;
    heif_context* ctx = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    bool ok = heif_context_get_encoder_for_format(ctx, heif_compression_AV1, &encoder).code == heif_error_Ok &&
              heif_image_create(size.width(), size.height(), heif_colorspace_RGB,
                                heif_chroma_interleaved_RGB, &image).code == heif_error_Ok &&
              heif_image_add_plane(image, heif_channel_interleaved, size.width(), size.height(), 8).code ==
                  heif_error_Ok;
    if (ok) {
        int stride = 0;
        uint8_t* p = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        const QImage src = noise(size).convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < size.height(); ++y) std::memcpy(p + y * stride, src.constScanLine(y), size_t(size.width()) * 3);
        heif_encoder_set_lossy_quality(encoder, 50);
        heif_image_handle* handle = nullptr;
        ok = heif_context_encode_image(ctx, image, encoder, nullptr, &handle).code == heif_error_Ok;
        if (ok && thumbnailSide > 0) {
            heif_image_handle* thumb = nullptr;
            ok = heif_context_encode_thumbnail(ctx, image, handle, encoder, nullptr, thumbnailSide, &thumb).code ==
                 heif_error_Ok;
            if (thumb) heif_image_handle_release(thumb);
        }
        if (handle) heif_image_handle_release(handle);
        ok = ok && heif_context_write_to_file(ctx, QFile::encodeName(path).constData()).code == heif_error_Ok;
    }
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(ctx);
    return ok;
}

}  // namespace

TEST(Extraction, HeifStoredThumbnailAndPrimaryImage) {
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.heic");
    REQUIRE_INSTALLED(writeHeif(path, QSize(400, 200), 200), "libheif's encoder");
    // The fast path takes only a stored thumbnail (at least 80 pixels each way); the normal one
    // also decodes the image.
    EXPECT_EQ(ThumbnailLoader::extractThumbnailFast(path, 140).size(), QSize(140, 70));
    EXPECT_EQ(ThumbnailLoader::extractThumbnail(path, 140).size(), QSize(140, 70));
    const QString small = dir.filePath("small.heic");
    ASSERT_TRUE(writeHeif(small, QSize(400, 200), 100));  // 100 x 50: too small
    EXPECT_TRUE(ThumbnailLoader::extractThumbnailFast(small, 140).isNull());
    const QString bare = dir.filePath("bare.heic");
    ASSERT_TRUE(writeHeif(bare, QSize(400, 200), 0));
    EXPECT_TRUE(ThumbnailLoader::extractThumbnailFast(bare, 140).isNull());
    EXPECT_EQ(ThumbnailLoader::extractThumbnail(bare, 140).size(), QSize(140, 70));
}
