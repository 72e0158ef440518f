// The batch and contact-sheet sheets through the real window: opened from toolbar row 1's export
// menu on a generated folder, driven by their own controls, and their files read back.
#include "ComposedApp.h"
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/FilterControlsBar.h"
#include "app/AppComposition.h"
#include "app/MainWindow.h"
#include "app/SheetRegistry.h"
#include "app/ToolbarRow1Bar.h"
#include "batch/BatchProcessView.h"
#include "batch/ContactSheetView.h"
#include "batch/WatermarkPreviewView.h"
#include "thumbnails/AsyncThumbnailView.h"
#include "platform/AtomicFile.h"
#include "platform/SystemError.h"
#include "input/KeyCaptureView.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"
#include "support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorSpace>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPdfDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <exiv2/exiv2.hpp>

namespace {

bool waitForBatchSheets(const std::function<bool()>& condition, int ms = 15000) { return QTest::qWaitFor(condition, ms); }

QAction* menuAction(MainWindow& window, const QString& text) {
    auto* row1 = window.findChild<ToolbarRow1Bar*>();
    if (!row1) return nullptr;
    for (QAction* a : row1->exportMenu()->actions())
        if (a->text() == text) return a;
    return nullptr;
}

QAbstractButton* segment(QWidget* root, const QString& picker, const QString& text) {
    auto* row = root->findChild<QWidget*>(picker);
    return row ? ShellTest::buttonWithText(row, text) : nullptr;
}

QString labelText(QWidget* root, const QString& name) {
    auto* l = root->findChild<QLabel*>(name);
    return l ? l->text() : QString();
}

using ShellTest::shoot;

struct BatchSheetsWindow : ComposedApp {
    BatchSheetsWindow() : ComposedApp(QString(), 0) {}
    bool open(const QString& folder) { return ComposedApp::open(folder, -1, 15000); }
};

}  // namespace

// "비율 유지" off on a photo its camera stored turned (orientation 6): the width asked for is the
// width of the photo as it is seen, and its upright height stays; it is not squashed sideways.
TEST(BatchSheets, ResizeWithoutAspectKeepsATurnedPhotoUpright) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Turned");
    Fixtures::JpegSpec spec;
    spec.size = QSize(1200, 800);
    spec.meta.orientation = 6;
    ASSERT_TRUE(Fixtures::writeJpeg(folder + "/IMG_0001.JPG", spec));

    BatchSheetsWindow w;
    ASSERT_TRUE(w.open(folder));
    menuAction(w.window, QStringLiteral("배치 처리 (리사이즈+워터마크)"))->trigger();
    BatchProcessView* sheet = nullptr;
    ASSERT_TRUE(waitForBatchSheets([&] { return (sheet = qobject_cast<BatchProcessView*>(w.window.sheets().currentDialog())) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    segment(sheet, "resizePicker", QStringLiteral("직접 입력"))->click();
    auto* custom = sheet->findChild<QLineEdit*>("customWidth");
    custom->selectAll();
    QTest::keyClicks(custom, QStringLiteral("600"));
    QAbstractButton* aspect = ShellTest::buttonWithText(sheet, QStringLiteral("비율 유지"));
    ASSERT_NE(aspect, nullptr);
    ASSERT_TRUE(aspect->isChecked());
    aspect->click();
    ShellTest::buttonWithText(sheet, QStringLiteral("시작"))->click();
    ASSERT_TRUE(waitForBatchSheets([&] { return sheet->resultMessage().has_value(); }));
    EXPECT_TRUE(sheet->resultMessage()->startsWith(QStringLiteral("완료: 1장 성공"))) << sheet->resultMessage()->toStdString();
    QImageReader written(folder + "/BatchOutput/IMG_0001.jpg");
    EXPECT_EQ(written.size(), QSize(600, 1200));
}

// A batch copy is a clean copy in every format: none of the shoot's facts (capture time, camera,
// lens, exposure, place, copyright, orientation, thumbnail), only the colour profile of its pixels
// (a phone's Display P3), which a viewer needs to show them right; the pixels are upright (read
// back with exiftool, an independent reader).
TEST(BatchSheets, BatchCopiesCarryNoneOfTheShootsFactsButTheirColourProfile) {
    REQUIRE_INSTALLED(!QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty(), "exiftool");
    QTemporaryDir dir;
    const QString folder = dir.filePath("Facts");
    Fixtures::JpegSpec spec;
    spec.size = QSize(1200, 800);
    spec.meta.orientation = 6;
    spec.meta.make = QStringLiteral("Canon");
    spec.meta.model = QStringLiteral("Canon EOS R5");
    spec.meta.lens = QStringLiteral("RF24-70mm F2.8 L IS USM");
    spec.meta.exposureTime = 1.0 / 250;
    spec.meta.dateTimeOriginal = QStringLiteral("2024:05:01 10:20:30");
    spec.meta.gps = Fixtures::Gps{37.5665, 126.978, {}, {}, std::nullopt};
    spec.meta.thumbnail = QSize(160, 120);
    spec.meta.exif.insert(QStringLiteral("Exif.Photo.OffsetTimeOriginal"), QStringLiteral("+09:00"));
    spec.meta.exif.insert(QStringLiteral("Exif.Image.Copyright"), QStringLiteral("Studio K"));
    ASSERT_TRUE(Fixtures::writeJpeg(folder + "/IMG_0001.JPG", spec));
    {
        // A phone's JPEG: its pixels are Display P3, as the profile it carries says.
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(folder + "/IMG_0001.JPG").toStdString());
        image->readMetadata();
        const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        Exiv2::DataBuf buf(reinterpret_cast<const Exiv2::byte*>(icc.constData()), long(icc.size()));
        image->setIccProfile(buf);
        image->writeMetadata();
    }
    const auto tagsOf = [](const QString& file) {
        QProcess exiftool;
        exiftool.start(QStringLiteral("exiftool"), {QStringLiteral("-j"), QStringLiteral("-n"), file});
        EXPECT_TRUE(exiftool.waitForFinished(60000));
        return QJsonDocument::fromJson(exiftool.readAllStandardOutput()).array().first().toObject();
    };
    const QString profile = tagsOf(folder + "/IMG_0001.JPG").value(QStringLiteral("ProfileDescription")).toString();
    ASSERT_FALSE(profile.isEmpty());

    BatchSheetsWindow w;
    ASSERT_TRUE(w.open(folder));
    const struct {
        const char* format;
        const char* file;
    } cases[] = {{"JPEG", "IMG_0001.jpg"}, {"PNG", "IMG_0001.png"}, {"TIFF", "IMG_0001.tiff"}, {"16bit TIFF", "IMG_0001.tiff"}};
    for (const auto& c : cases) {
        const QString out = folder + "/BatchOutput/" + QString::fromLatin1(c.file);
        QFile::remove(out);
        menuAction(w.window, QStringLiteral("배치 처리 (리사이즈+워터마크)"))->trigger();
        BatchProcessView* sheet = nullptr;
        ASSERT_TRUE(waitForBatchSheets([&] { return (sheet = qobject_cast<BatchProcessView*>(w.window.sheets().currentDialog())) != nullptr; }));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        segment(sheet, "resizePicker", QStringLiteral("직접 입력"))->click();
        auto* custom = sheet->findChild<QLineEdit*>("customWidth");
        custom->selectAll();
        QTest::keyClicks(custom, QStringLiteral("600"));
        QAbstractButton* format = segment(sheet, "formatPicker", QString::fromLatin1(c.format));
        ASSERT_NE(format, nullptr) << c.format;
        format->click();
        ShellTest::buttonWithText(sheet, QStringLiteral("시작"))->click();
        ASSERT_TRUE(waitForBatchSheets([&] { return sheet->resultMessage().has_value(); })) << c.format;
        EXPECT_TRUE(sheet->resultMessage()->startsWith(QStringLiteral("완료: 1장 성공"))) << sheet->resultMessage()->toStdString();
        sheet->reject();
        ASSERT_TRUE(waitForBatchSheets([&] { return w.window.sheets().currentDialog() == nullptr; }));

        const QJsonObject tags = tagsOf(out);
        const auto text = [&](const char* tag) { return tags.value(QLatin1String(tag)).toVariant().toString(); };
        for (const char* tag : {"DateTimeOriginal", "OffsetTimeOriginal", "Make", "Model", "LensModel", "ExposureTime",
                                "GPSLatitude", "GPSLongitude", "Copyright", "ExifImageWidth", "ThumbnailImage"})
            EXPECT_FALSE(tags.contains(QLatin1String(tag))) << c.format << " " << tag << " " << text(tag).toStdString();
        EXPECT_EQ(tags.value(QStringLiteral("Orientation")).toInt(1), 1) << c.format;
        EXPECT_EQ(text("ProfileDescription"), profile) << c.format;
        // The written pixels are upright (taller than wide).
        const QSize written(tags.value(QStringLiteral("ImageWidth")).toInt(), tags.value(QStringLiteral("ImageHeight")).toInt());
        EXPECT_GT(written.height(), written.width()) << c.format;
        EXPECT_FALSE(tags.contains(QStringLiteral("ThumbnailImage"))) << c.format;
    }
}

namespace {

// Runs the batch sheet on the open folder in `format`, into `destination` (empty: its own
// "BatchOutput"), and returns the sheet's result text.
QString runBatchSheet(BatchSheetsWindow& w, const QString& format, const QString& destination = {}) {
    menuAction(w.window, QStringLiteral("배치 처리 (리사이즈+워터마크)"))->trigger();
    BatchProcessView* sheet = nullptr;
    if (!waitForBatchSheets([&] { return (sheet = qobject_cast<BatchProcessView*>(w.window.sheets().currentDialog())) != nullptr; }))
        return QStringLiteral("no sheet");
    QTest::qWaitForWindowExposed(sheet);
    if (!destination.isEmpty()) {
        ShellTest::buttonWithText(sheet, QStringLiteral("선택..."))->click();
        QFileDialog* panel = nullptr;
        if (!waitForBatchSheets([&] { return (panel = sheet->findChild<QFileDialog*>("destinationChooser")) != nullptr; }))
            return QStringLiteral("no panel");
        ShellTest::chooseInPanel(panel, destination);
        waitForBatchSheets([&] { return sheet->destinationURL() == destination; });
    }
    segment(sheet, "formatPicker", format)->click();
    ShellTest::buttonWithText(sheet, QStringLiteral("시작"))->click();
    if (!waitForBatchSheets([&] { return sheet->resultMessage().has_value(); }, 60000)) return QStringLiteral("no result");
    const QString result = labelText(sheet, "resultMessage");
    sheet->reject();
    waitForBatchSheets([&] { return w.window.sheets().currentDialog() == nullptr; });
    return result;
}

}  // namespace

// Copies made from a RAW say the colour space it was developed into (sRGB), in every format, as a
// RAW to JPEG conversion does: without it a reader has to guess.
TEST(BatchSheets, BatchCopiesOfARawSayTheirColourSpaceInEveryFormat) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Raw");
    Fixtures::RawSpec raw;
    raw.rawSize = QSize(128, 96);
    ASSERT_TRUE(Fixtures::writeRaw(folder + "/IMG_0001.DNG", raw));
    BatchSheetsWindow w;
    ASSERT_TRUE(w.open(folder));
    const struct {
        const char* format;
        const char* file;
    } cases[] = {{"JPEG", "IMG_0001.jpg"}, {"PNG", "IMG_0001.png"}, {"TIFF", "IMG_0001.tiff"}, {"16bit TIFF", "IMG_0001.tiff"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const QString out = folder + "/BatchOutput/" + QString::fromLatin1(c.file);
        QFile::remove(out);
        const QString result = runBatchSheet(w, QString::fromLatin1(c.format));
        EXPECT_TRUE(result.startsWith(QStringLiteral("완료: 1장 성공"))) << result.toStdString();
        const QImage written = QImageReader(out).read();
        ASSERT_FALSE(written.isNull());
        EXPECT_EQ(written.colorSpace(), QColorSpace(QColorSpace::SRgb)) << written.colorSpace().description().toStdString();
    }
}

// A full disk is said as the reason in every format, the 16-bit TIFF written by libtiff included.
TEST(BatchSheets, AFullDiskIsTheReasonSaidInEveryFormat) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Shoot");
    Fixtures::JpegSpec spec;
    spec.size = QSize(1200, 800);
    spec.content = Fixtures::Content::noise;
    ASSERT_TRUE(Fixtures::writeJpeg(folder + "/IMG_0001.JPG", spec));
    const QString full = dir.filePath("full");
    MOUNT_SMALL_DISK(disk, full, "size=16k");
    BatchSheetsWindow w;
    ASSERT_TRUE(w.open(folder));
    for (const char* format : {"JPEG", "PNG", "TIFF", "16bit TIFF"}) {
        SCOPED_TRACE(format);
        const QStringList lines = runBatchSheet(w, QString::fromLatin1(format), full).split('\n');
        ASSERT_EQ(lines.size(), 2) << lines.join(" | ").toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("실패"))) << lines[0].toStdString();
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" — 저장할 수 없습니다 (%1)").arg(SystemError::text(ENOSPC)))) << lines[1].toStdString();
        EXPECT_TRUE(QDir(full).entryList(QDir::Files | QDir::Hidden).isEmpty()) << QDir(full).entryList(QDir::Files | QDir::Hidden).join(",").toStdString();
    }
}

TEST(BatchSheets, BatchRunFromTheToolbarWritesWatermarkedCopiesIntoBatchOutput) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Shoot");
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 4;
    spec.jpeg.size = QSize(1200, 800);
    spec.jpeg.content = Fixtures::Content::gradient;
    spec.jpeg.meta.make = QStringLiteral("Camera Maker");
    ASSERT_EQ(Fixtures::makeFolder(folder, spec).jpgs.size(), 4);

    BatchSheetsWindow w;
    ASSERT_TRUE(w.open(folder));
    QAction* entry = menuAction(w.window, QStringLiteral("배치 처리 (리사이즈+워터마크)"));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    ASSERT_TRUE(waitForBatchSheets([&] { return qobject_cast<BatchProcessView*>(w.window.sheets().currentDialog()) != nullptr; }));
    auto* sheet = qobject_cast<BatchProcessView*>(w.window.sheets().currentDialog());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));

    // No selection: the filtered photos; the destination is the folder's BatchOutput.
    EXPECT_EQ(sheet->sourceMode(), BatchProcessView::SourceMode::filtered);
    EXPECT_EQ(labelText(sheet, "sourceCount"), QStringLiteral("4장"));
    EXPECT_EQ(sheet->destinationURL(), QDir(folder).filePath("BatchOutput"));
    EXPECT_EQ(labelText(sheet, "destination"), QStringLiteral("BatchOutput"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/BatchOutput"));

    // Custom long side 600, diagonal text watermark, JPEG.
    segment(sheet, "resizePicker", QStringLiteral("직접 입력"))->click();
    auto* custom = sheet->findChild<QLineEdit*>("customWidth");
    ASSERT_TRUE(custom->isVisible());
    custom->selectAll();
    QTest::keyClicks(custom, QStringLiteral("+600"));
    auto* text = sheet->findChild<QLineEdit*>("watermarkText");
    text->insert(QStringLiteral("© 코르바넬 스튜디오"));  // typed the way an input method commits it
    segment(sheet, "positionPicker", QStringLiteral("사선 채우기"))->click();
    auto* preview = sheet->findChild<WatermarkPreviewView*>("watermarkPreview");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->state().text, QStringLiteral("© 코르바넬 스튜디오"));
    ASSERT_TRUE(preview->state().photo.has_value());
    shoot(sheet, "batch-sheet");

    QAbstractButton* start = ShellTest::buttonWithText(sheet, QStringLiteral("시작"));
    ASSERT_TRUE(start && start->isEnabled());
    start->click();
    ASSERT_TRUE(waitForBatchSheets([&] { return sheet->resultMessage().has_value(); }));
    EXPECT_TRUE(sheet->resultMessage()->startsWith(QStringLiteral("완료: 4장 성공, 0장 실패 ("))) << sheet->resultMessage()->toStdString();
    EXPECT_TRUE(labelText(sheet, "resultMessage").startsWith(QStringLiteral("완료: 4장")));
    shoot(sheet, "batch-sheet-done");
    const QString out = folder + "/BatchOutput";
    const QStringList files = QDir(out).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg", "IMG_0004.jpg"}));
    EXPECT_EQ(QImageReader(out + "/IMG_0001.jpg").size(), QSize(600, 400));
    if (!qEnvironmentVariable("KORVANEL_SHOTS").isEmpty())
        QFile::copy(out + "/IMG_0001.jpg", qEnvironmentVariable("KORVANEL_SHOTS") + "/batch-output.jpg");

    // Two or more selected photos: the next opening picks "선택한 사진", in list order.
    sheet->reject();
    ASSERT_TRUE(waitForBatchSheets([&] { return w.window.sheets().currentDialog() == nullptr; }));
    EXPECT_FALSE(w.store().showBatchProcess());
    QUuid second, fourth;
    QList<QUuid> listOrder;
    for (const PhotoItem& p : w.store().photos()) {
        if (p.jpgURL.endsWith("IMG_0002.JPG")) second = p.id;
        if (p.jpgURL.endsWith("IMG_0004.JPG")) fourth = p.id;
        if (p.id == second || p.id == fourth) listOrder.append(p.id);
    }
    w.store().selectedPhotoIDs = QSet<QUuid>{fourth, second};
    entry->trigger();
    ASSERT_TRUE(waitForBatchSheets([&] { return qobject_cast<BatchProcessView*>(w.window.sheets().currentDialog()) != nullptr; }));
    sheet = qobject_cast<BatchProcessView*>(w.window.sheets().currentDialog());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->sourceMode(), BatchProcessView::SourceMode::selected);
    EXPECT_EQ(labelText(sheet, "sourceCount"), QStringLiteral("2장"));
    const QList<PhotoItem> chosen = sheet->sourcePhotos();
    ASSERT_EQ(chosen.size(), 2);
    EXPECT_EQ((QList<QUuid>{chosen[0].id, chosen[1].id}), listOrder);
    // A second run into the same folder replaces the copies (full size, TIFF now beside them).
    segment(sheet, "formatPicker", QStringLiteral("TIFF"))->click();
    ShellTest::buttonWithText(sheet, QStringLiteral("시작"))->click();
    ASSERT_TRUE(waitForBatchSheets([&] { return sheet->resultMessage().has_value(); }));
    EXPECT_TRUE(sheet->resultMessage()->startsWith(QStringLiteral("완료: 2장 성공, 0장 실패")));
    EXPECT_EQ(QImageReader(out + "/IMG_0004.tiff").size(), QSize(1200, 800)) << QDir(out).entryList().join(" ").toStdString();

    // A destination that cannot be made does not stop the run: every photo fails and is counted.
    const QString blocker = dir.filePath("file");
    ASSERT_TRUE(Fixtures::writeText(blocker, "x"));
    sheet->setDestination(blocker + "/out");
    ShellTest::buttonWithText(sheet, QStringLiteral("시작"))->click();
    ASSERT_TRUE(waitForBatchSheets([&] { return !sheet->isProcessing() && sheet->resultMessage().has_value(); }));
    EXPECT_TRUE(sheet->resultMessage()->startsWith(QStringLiteral("실패: 0장 성공, 2장 실패"))) << sheet->resultMessage()->toStdString();
    EXPECT_TRUE(QFileInfo(blocker).isFile());
    sheet->reject();
}

// The watermark preview shows the copy the run then writes: the diagonal text falling from left to
// right as in the file, the logo tiled as in the file, at the copy's own proportions.
TEST(BatchSheets, TheWatermarkPreviewShowsTheCopyTheRunWrites) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Shoot");
    Fixtures::JpegSpec spec;
    spec.size = QSize(1200, 800);
    spec.content = Fixtures::Content::solid;
    spec.color = QColor(40, 40, 40);
    ASSERT_TRUE(Fixtures::writeJpeg(folder + "/IMG_0001.JPG", spec));
    QImage logo(200, 100, QImage::Format_ARGB32);
    logo.fill(QColor(230, 30, 30));
    ASSERT_TRUE(logo.save(dir.filePath("logo.png")));

    BatchSheetsWindow w;
    ASSERT_TRUE(w.open(folder));
    menuAction(w.window, QStringLiteral("배치 처리 (리사이즈+워터마크)"))->trigger();
    BatchProcessView* sheet = nullptr;
    ASSERT_TRUE(waitForBatchSheets([&] { return (sheet = qobject_cast<BatchProcessView*>(w.window.sheets().currentDialog())) != nullptr; }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    segment(sheet, "resizePicker", QStringLiteral("직접 입력"))->click();
    auto* custom = sheet->findChild<QLineEdit*>("customWidth");
    custom->selectAll();
    QTest::keyClicks(custom, QStringLiteral("600"));
    QTest::keyClicks(sheet->findChild<QLineEdit*>("watermarkText"), QStringLiteral("STUDIO PROOF"));
    segment(sheet, "positionPicker", QStringLiteral("사선 채우기"))->click();
    auto* preview = sheet->findChild<WatermarkPreviewView*>("watermarkPreview");
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(waitForBatchSheets([&] { return !preview->sampleView()->image().isNull(); }));

    const QRect picture = preview->pictureRect().toAlignedRect();
    const auto compare = [&](const QString& file) {
        const QImage shown = preview->grab().toImage().copy(picture).convertToFormat(QImage::Format_RGB32);
        const QImage written = QImageReader(file).read().scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .convertToFormat(QImage::Format_RGB32);
        double same = 0, mirrored = 0;
        const QImage flipped = written.mirrored(true, false);
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                same += std::abs(qGray(shown.pixel(x, y)) - qGray(written.pixel(x, y)));
                mirrored += std::abs(qGray(shown.pixel(x, y)) - qGray(flipped.pixel(x, y)));
            }
        return std::make_pair(same / (shown.width() * shown.height()), mirrored / (shown.width() * shown.height()));
    };

    // Text alone, then text and a logo chosen through "로고 선택".
    for (const bool withLogo : {false, true}) {
        SCOPED_TRACE(withLogo ? "text and logo" : "text");
        if (withLogo) {
            ShellTest::buttonWithText(sheet, QStringLiteral("로고 선택"))->click();
            QFileDialog* panel = nullptr;
            ASSERT_TRUE(waitForBatchSheets([&] { return (panel = sheet->findChild<QFileDialog*>("logoChooser")) != nullptr && panel->isVisible(); }));
            ShellTest::chooseInPanel(panel, dir.filePath("logo.png"));
            ASSERT_TRUE(waitForBatchSheets([&] { return !preview->logo().isNull(); }));
        }
        const QString out = folder + "/BatchOutput/IMG_0001.jpg";
        ShellTest::buttonWithText(sheet, QStringLiteral("시작"))->click();
        ASSERT_TRUE(waitForBatchSheets([&] { return sheet->resultMessage().has_value() && !sheet->isProcessing(); }));
        EXPECT_TRUE(sheet->resultMessage()->startsWith(QStringLiteral("완료: 1장 성공"))) << sheet->resultMessage()->toStdString();
        ASSERT_EQ(QImageReader(out).size(), QSize(600, 400));
        const auto [same, mirrored] = compare(out);
        EXPECT_LT(same, 2.0);
        EXPECT_GT(mirrored, 2 * same + 1.0);
    }
    sheet->reject();
}

// The folder the photos are in, chosen as the destination: a copy named as its original
// ("IMG_0001.jpg") replaced the original, and a failed photo was only counted. The originals stay
// now, each copy taking a free name, and every failed photo is named with its reason: one whose
// copy the full disk would not take, one whose file is damaged.
TEST(BatchSheets, BatchRunIntoThePhotosOwnFolderKeepsTheOriginalsAndNamesEachFailure) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Shoot");
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 2;
    spec.jpgExtension = QStringLiteral("jpg");
    spec.jpeg.size = QSize(300, 200);
    const Fixtures::FolderContents files = Fixtures::makeFolder(folder, spec);
    ASSERT_EQ(files.jpgs.size(), 2);
    const QString damaged = folder + "/IMG_0003.jpg";
    ASSERT_TRUE(Fixtures::writeText(damaged, QByteArray("\xFF\xD8\xFF\xE0 not a picture")));
    QHash<QString, QByteArray> originals;
    for (const QString& file : files.jpgs + QStringList{damaged}) originals[file] = Fixtures::readBytes(file);

    BatchSheetsWindow w;
    ASSERT_TRUE(w.open(folder));
    menuAction(w.window, QStringLiteral("배치 처리 (리사이즈+워터마크)"))->trigger();
    ASSERT_TRUE(waitForBatchSheets([&] { return qobject_cast<BatchProcessView*>(w.window.sheets().currentDialog()) != nullptr; }));
    auto* sheet = qobject_cast<BatchProcessView*>(w.window.sheets().currentDialog());
    ASSERT_EQ(labelText(sheet, "sourceCount"), QStringLiteral("3장"));
    ShellTest::buttonWithText(sheet, QStringLiteral("선택..."))->click();
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(waitForBatchSheets([&] { return (panel = sheet->findChild<QFileDialog*>("destinationChooser")) != nullptr; }));
    ShellTest::chooseInPanel(panel, folder);
    ASSERT_TRUE(waitForBatchSheets([&] { return sheet->destinationURL() == folder; })) << sheet->destinationURL().value_or("-").toStdString();

    AtomicFile::setFaultHookForTesting([](AtomicFile::Step step, const QString& target) {
        return step == AtomicFile::Step::write && QFileInfo(target).fileName().startsWith("IMG_0002") ? ENOSPC : 0;
    });
    ShellTest::buttonWithText(sheet, QStringLiteral("시작"))->click();
    ASSERT_TRUE(waitForBatchSheets([&] { return sheet->resultMessage().has_value(); }));
    AtomicFile::setFaultHookForTesting({});
    const QStringList lines = labelText(sheet, "resultMessage").split('\n');
    ASSERT_EQ(lines.size(), 3) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("일부 실패: 1장 성공, 2장 실패"))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("IMG_0002.jpg — 저장할 수 없습니다 (%1)").arg(SystemError::text(ENOSPC)));
    EXPECT_EQ(lines[2], QStringLiteral("IMG_0003.jpg — 사진을 읽을 수 없습니다 (손상되었거나 지원하지 않는 형식)"));
    shoot(sheet, "batch-own-folder");
    for (auto it = originals.cbegin(); it != originals.cend(); ++it)
        EXPECT_EQ(Fixtures::readBytes(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name).filter(QRegularExpression("^(?!\\.korvanel_)")),
              (QStringList{"IMG_0001.jpg", "IMG_0001_2.jpg", "IMG_0002.jpg", "IMG_0003.jpg"}));
    EXPECT_EQ(QImageReader(folder + "/IMG_0001_2.jpg").size(), QSize(300, 200));
    sheet->reject();
}

TEST(BatchSheets, BatchRunCorrectsAWarmCastWhenAsked) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Warm");
    QDir().mkpath(folder);
    QImage warm(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < warm.height(); ++y)
        for (int x = 0; x < warm.width(); ++x) warm.setPixel(x, y, qRgb(150 + x / 8, 110 + y / 8, 50 + (x + y) / 20));
    ASSERT_TRUE(warm.save(folder + "/IMG_0001.JPG", "JPG", 95));
    const auto redOverBlue = [](const QString& file) {
        const QImage image = QImage(file).convertToFormat(QImage::Format_RGB32);
        double r = 0, b = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) r += qRed(image.pixel(x, y)), b += qBlue(image.pixel(x, y));
        return b > 0 ? r / b : 0.0;
    };

    BatchSheetsWindow w;
    ASSERT_TRUE(w.open(folder));
    menuAction(w.window, QStringLiteral("배치 처리 (리사이즈+워터마크)"))->trigger();
    BatchProcessView* sheet = nullptr;
    ASSERT_TRUE(waitForBatchSheets([&] { return (sheet = qobject_cast<BatchProcessView*>(w.window.sheets().currentDialog())); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    auto* enhance = sheet->findChild<QCheckBox*>("autoEnhance");
    ASSERT_NE(enhance, nullptr);
    ASSERT_NE(sheet->findChild<QCheckBox*>("denoise"), nullptr);
    // No enhancement model on this machine: the sheet says the classical filters do it.
    EXPECT_EQ(labelText(sheet, "correctionNote"), QStringLiteral("보정 모델이 없어 기본 필터로 보정합니다"));
    enhance->click();
    ShellTest::buttonWithText(sheet, QStringLiteral("시작"))->click();
    ASSERT_TRUE(waitForBatchSheets([&] { return sheet->resultMessage().has_value(); }));
    EXPECT_TRUE(sheet->resultMessage()->startsWith(QStringLiteral("완료: 1장 성공")));
    const QString corrected = folder + "/BatchOutput/IMG_0001.jpg";
    EXPECT_LT(redOverBlue(corrected), redOverBlue(folder + "/IMG_0001.JPG") - 0.3);
    // A 16-bit TIFF keeps its depth and is not corrected; the sheet says so.
    segment(sheet, "formatPicker", QStringLiteral("16bit TIFF"))->click();
    EXPECT_FALSE(enhance->isEnabled());
    EXPECT_EQ(labelText(sheet, "correctionNote"), QStringLiteral("16bit TIFF에는 자동 보정을 적용하지 않습니다"));
    sheet->reject();
}

TEST(BatchSheets, ContactSheetIsPreviewedSavedAndRevealed) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("촬영 2024");
    Fixtures::FolderSpec spec;
    spec.jpgOnly = 5;
    spec.jpeg.size = QSize(600, 400);
    ASSERT_EQ(Fixtures::makeFolder(folder, spec).jpgs.size(), 5);

    BatchSheetsWindow w;
    ASSERT_TRUE(w.open(folder));
    // The window's reveal action (the file manager over D-Bus or xdg-open) is watched here.
    QStringList revealed;
    const auto reveal = w.window.actions().revealInFileManager;
    ASSERT_TRUE(bool(reveal));
    w.window.actions().revealInFileManager = [&](const QString& file) { revealed << file; };
    {
        QList<PhotoItem> photos = w.store().photos();
        photos[0].rating = 3;
        w.store().photos = photos;
    }
    const auto openSheet = [&]() -> ContactSheetView* {
        menuAction(w.window, QStringLiteral("컨택트시트 PDF"))->trigger();
        if (!waitForBatchSheets([&] { return qobject_cast<ContactSheetView*>(w.window.sheets().currentDialog()) != nullptr; }))
            return nullptr;
        auto* opened = qobject_cast<ContactSheetView*>(w.window.sheets().currentDialog());
        return QTest::qWaitForWindowExposed(opened) ? opened : nullptr;
    };
    // Only the focused photo selected while the window shows the 3-star photo alone: the sheet
    // prints every photo of the folder, and its summary counts them.
    auto* filters = w.window.findChild<FilterControlsBar*>();
    ASSERT_NE(filters, nullptr);
    const auto shownPhotos = [&] {
        int n = 0;
        for (const PhotoItem& p : w.store().filteredPhotos()) n += !p.isFolder && !p.isParentFolder;
        return n;
    };
    QTest::mouseClick(filters->starButton(3), Qt::LeftButton);
    ASSERT_EQ(shownPhotos(), 1);
    auto* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(labelText(sheet, "summary"), QStringLiteral("5장 → 1페이지"));
    ShellTest::buttonWithText(sheet, QStringLiteral("미리보기"))->click();
    auto* firstPages = sheet->findChild<PdfDocumentView*>();
    ASSERT_NE(firstPages, nullptr);
    ASSERT_TRUE(waitForBatchSheets([&] { return !sheet->isGenerating() && firstPages->document() && firstPages->document()->pageCount() == 1; }));
    const QString printed = firstPages->document()->getAllText(0).text();
    for (const PhotoItem& p : w.store().photos()) {
        if (p.isFolder || p.isParentFolder) continue;
        EXPECT_TRUE(printed.contains(QFileInfo(p.jpgURL).fileName())) << QFileInfo(p.jpgURL).fileName().toStdString();
    }
    ShellTest::buttonWithText(sheet, QStringLiteral("취소"))->click();
    ASSERT_TRUE(waitForBatchSheets([&] { return w.window.sheets().currentDialog() == nullptr; }));
    QTest::mouseClick(filters->starButton(3), Qt::LeftButton);
    ASSERT_EQ(shownPhotos(), 5);

    // The whole folder selected: the selection.
    w.store().selectAll();
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->headerText(), QStringLiteral("촬영 2024"));
    EXPECT_EQ(labelText(sheet, "summary"), QStringLiteral("5장 → 1페이지"));
    EXPECT_EQ(sheet->proposedFileName(), QStringLiteral("촬영 2024.pdf"));
    sheet->findChild<QSpinBox*>("columnsStepper")->setValue(2);
    sheet->findChild<QSpinBox*>("rowsStepper")->setValue(2);
    EXPECT_EQ(labelText(sheet, "summary"), QStringLiteral("5장 → 2페이지"));
    shoot(sheet, "contact-sheet-empty");

    // Escape alone leaves the sheet open.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_EQ(w.window.sheets().currentDialog(), sheet);

    ShellTest::buttonWithText(sheet, QStringLiteral("미리보기"))->click();
    auto* pages = sheet->findChild<PdfDocumentView*>();
    ASSERT_NE(pages, nullptr);
    const auto shownPages = [&] { return pages->document() ? pages->document()->pageCount() : 0; };
    ASSERT_TRUE(waitForBatchSheets([&] { return shownPages() == 2; }));
    EXPECT_FALSE(sheet->isGenerating());
    // The view draws its pages in the background: printed lines (dark on the paper) once drawn.
    EXPECT_TRUE(waitForBatchSheets([&] {
        const QImage shown = pages->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < shown.height(); y += 2)
            for (int x = 0; x < shown.width(); x += 2)
                if (qGray(shown.pixel(x, y)) < 80) return true;
        return false;
    }));
    shoot(sheet, "contact-sheet-preview");

    sheet->findChild<QSpinBox*>("columnsStepper")->setValue(4);
    sheet->findChild<QSpinBox*>("rowsStepper")->setValue(5);
    sheet->findChild<QLineEdit*>("footerField")->setText(QStringLiteral("Studio K"));
    sheet->findChild<QAbstractButton*>("saveButton")->click();
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(waitForBatchSheets([&] { return (panel = sheet->findChild<QFileDialog*>("contactSheetSavePanel")) != nullptr; }));
    EXPECT_EQ(shownPages(), 1);  // the preview shows what is about to be saved
    const QString target = dir.filePath("saved.pdf");
    QString chosenFile;
    QObject::connect(panel, &QFileDialog::fileSelected, [&](const QString& f) { chosenFile = f; });
    panel->setDirectory(dir.path());
    // The panel proposes the folder's name; the user types another one.
    auto* nameField = panel->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(nameField, nullptr);
    EXPECT_EQ(nameField->text(), QStringLiteral("촬영 2024.pdf"));
    nameField->setText(QStringLiteral("saved.pdf"));
    static_cast<QDialog*>(panel)->accept();
    ASSERT_TRUE(waitForBatchSheets([&] { return QFileInfo::exists(target); })) << w.store().toastMessage().toStdString() << " / " << chosenFile.toStdString();
    EXPECT_EQ(w.store().toastMessage(), QStringLiteral("PDF 저장 완료 → saved.pdf"));
    EXPECT_EQ(revealed, QStringList{target});
    EXPECT_EQ(w.window.sheets().currentDialog(), sheet);  // the sheet stays open

    // A disk that is full: the lasting message says why and names the file, and nothing is left.
    AtomicFile::setFaultHookForTesting([](AtomicFile::Step step, const QString&) { return step == AtomicFile::Step::write ? ENOSPC : 0; });
    sheet->findChild<QAbstractButton*>("saveButton")->click();
    ASSERT_TRUE(waitForBatchSheets([&] { return (panel = sheet->findChild<QFileDialog*>("contactSheetSavePanel")) != nullptr; }));
    const QString full = dir.filePath("full.pdf");
    ShellTest::chooseInPanel(panel, full);
    const QString failed = QStringLiteral("PDF 저장 실패: %1 (%2)").arg(SystemError::text(ENOSPC), full);
    EXPECT_TRUE(waitForBatchSheets([&] { return w.store().toastMessage() == failed; })) << w.store().toastMessage().toStdString();
    AtomicFile::setFaultHookForTesting({});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"saved.pdf"});

    if (SetupTools::present(!QStandardPaths::findExecutable("pdftoppm").isEmpty(), "poppler-utils")) {
        QProcess p;
        p.start("pdfinfo", {target});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains("595 x 842 pts"));
        if (!qEnvironmentVariable("KORVANEL_SHOTS").isEmpty()) {
            p.start("pdftoppm", {"-r", "110", "-png", "-singlefile", target, qEnvironmentVariable("KORVANEL_SHOTS") + "/contact-page1"});
            p.waitForFinished(30000);
        }
    }
    ShellTest::buttonWithText(sheet, QStringLiteral("취소"))->click();
    ASSERT_TRUE(waitForBatchSheets([&] { return w.window.sheets().currentDialog() == nullptr; }));
    EXPECT_FALSE(w.store().showContactSheet());
}
