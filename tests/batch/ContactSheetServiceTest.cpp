// Contact sheets read back with poppler's pdfinfo, pdftotext and pdftoppm.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "batch/ContactSheetService.h"
#include "support/Fixtures.h"
#include "support/SetupTools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

using namespace ContactSheetService;

namespace {

bool popplerAvailable() {
    return !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty();
}

QString runTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000)) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString writePdf(const QTemporaryDir& dir, const QByteArray& bytes, const QString& name = QStringLiteral("sheet.pdf")) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

QImage renderPage(const QTemporaryDir& dir, const QString& pdf, int page) {
    const QString prefix = dir.filePath(QStringLiteral("page"));
    runTool(QStringLiteral("pdftoppm"), {"-r", "72", "-png", "-f", QString::number(page), "-l", QString::number(page),
                                         "-singlefile", pdf, prefix});
    return QImage(prefix + ".png");
}

PhotoItem photoAt(const QString& path, int rating = 0) {
    PhotoItem p;
    p.jpgURL = path;
    p.rating = rating;
    return p;
}

}  // namespace

TEST(ContactSheetLayout, CellsBandsAndThumbnailSizes) {
    struct Case {
        int paper;
        int columns, rows;
        bool title, footer, name, stars, exif;
        double cellW, cellH, boxH, thumb;
    };
    const Case cases[] = {
        {0, 4, 5, true, false, true, true, false, 127.75, 144, 120, 255.5},
        {1, 4, 5, true, false, true, true, false, 189.5, 94.6, 70.6, 379},
        {0, 4, 5, true, true, true, true, true, 127.75, 140, 106, 255.5},
        {1, 8, 10, true, true, true, true, true, 90.75, 41.3, 7.3, 181.5},
        {0, 4, 5, false, false, false, false, false, 127.75, 150, 150, 300},
    };
    for (const Case& c : cases) {
        ContactSheetService::Options o;
        o.pageSize = pageSizes()[c.paper].size;
        o.columns = c.columns;
        o.rows = c.rows;
        o.headerText = c.title ? QStringLiteral("T") : QString();
        o.footerText = c.footer ? QStringLiteral("F") : QString();
        o.showFilename = c.name;
        o.showRating = c.stars;
        o.showExif = c.exif;
        const Layout l = layout(o);
        EXPECT_NEAR(l.cellWidth, c.cellW, 1e-9);
        EXPECT_NEAR(l.cellHeight, c.cellH, 1e-9);
        EXPECT_NEAR(l.imageBoxHeight, c.boxH, 1e-9);
        EXPECT_NEAR(l.thumbnailPixels, c.thumb, 1e-9);
    }
    ContactSheetService::Options o;
    o.headerText = QStringLiteral("T");
    const Layout l = layout(o);
    EXPECT_EQ(l.cell(0), QRectF(30, 842 - 30 - 30 - 144, 127.75, 144));
    EXPECT_EQ(l.cell(5), QRectF(30 + 127.75 + 8, 842 - 60 - 2 * 144 - 8, 127.75, 144));
    o.headerText.clear();
    EXPECT_EQ(layout(o).gridTop, 842 - 30);  // an empty title frees its band
    // A wide picture in the box: full width, centred vertically above the text band.
    EXPECT_EQ(l.pictureRect(l.cell(0), QSizeF(300, 100)).size(), QSizeF(127.75, 127.75 / 3));
    const QRectF tall = l.pictureRect(l.cell(0), QSizeF(20, 40));  // enlarged to the box's height
    EXPECT_DOUBLE_EQ(tall.height(), 120);
    EXPECT_DOUBLE_EQ(tall.x() - 30, (127.75 - 60) / 2);

    EXPECT_EQ(pageSizes().size(), 6);
    EXPECT_EQ(pageSizes()[5].label, QStringLiteral("Letter 가로"));
    EXPECT_EQ(pageCount(0, 4, 5), 1);
    EXPECT_EQ(pageCount(21, 4, 5), 2);
    EXPECT_EQ(pageCount(45, 8, 10), 1);
}

TEST(ContactSheetLines, StarsExposureAndFooter) {
    EXPECT_EQ(starLine(3), QStringLiteral("★★★☆☆"));
    EXPECT_EQ(starLine(0), QString());
    EXPECT_EQ(starLine(9), QStringLiteral("★★★★★"));
    ExifData e;
    e.iso = 100;
    e.shutterSpeed = QStringLiteral("1/250s");
    e.aperture = 4;
    EXPECT_EQ(exposureLine(e), QStringLiteral("ISO100 1/250s f/4.0"));
    ExifData a;
    a.aperture = 2.8;
    EXPECT_EQ(exposureLine(a), QStringLiteral("f/2.8"));
    EXPECT_EQ(exposureLine(ExifData{}), QString());
    EXPECT_EQ(footerLine(QStringLiteral("Studio"), 1, 2), QStringLiteral("Studio — Page 1/2"));
}

TEST(ContactSheetPdf, PagesTextsAndDocumentInfo) {
    REQUIRE_INSTALLED(popplerAvailable(), "poppler-utils");
    QTemporaryDir dir;
    const QString jpg = dir.filePath("IMG_0001.JPG");
    ASSERT_TRUE(Fixtures::writeJpeg(jpg, {.size = {60, 40}}));
    QList<PhotoItem> photos;
    PhotoItem folder;
    folder.jpgURL = dir.path();
    folder.isFolder = true;
    photos.append(folder);
    for (int i = 0; i < 21; ++i) photos.append(photoAt(jpg, i == 0 ? 3 : 0));
    photos[1].exifData = ExifData{.iso = 100, .shutterSpeed = QStringLiteral("1/250s"), .aperture = 4.0};
    photos[2].rawURL = dir.filePath("IMG_0002.CR2");  // a pair prints its RAW's name
    photos[3].exifData = ExifData{.aperture = 2.8};

    ContactSheetService::Options o;
    o.headerText = QStringLiteral("한글 촬영 폴더");
    o.footerText = QStringLiteral("Studio");
    o.showExif = true;
    QList<std::pair<int, int>> progress;
    const auto pdf = generatePDF(photos, o, [&](int d, int t) { progress.append({d, t}); });
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(progress.size(), 21);
    EXPECT_EQ(progress.last(), std::make_pair(21, 21));
    const QString path = writePdf(dir, *pdf);

    const QString info = runTool("pdfinfo", {path});
    EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+2\n"))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+595 x 842 pts"))) << info.toStdString();
    EXPECT_FALSE(info.contains("Title:")) << info.toStdString();
    EXPECT_FALSE(info.contains("Creator:")) << info.toStdString();
    EXPECT_FALSE(info.contains("Author:")) << info.toStdString();

    const QString text = runTool("pdftotext", {"-layout", path, "-"});
    EXPECT_TRUE(text.contains("Studio — Page 1/2")) << text.toStdString();
    EXPECT_TRUE(text.contains("Studio — Page 2/2"));
    EXPECT_TRUE(text.contains("한글 촬영 폴더"));
    EXPECT_TRUE(text.contains("★★★☆☆"));
    EXPECT_EQ(text.count("★"), 3);  // unrated photos print no stars
    EXPECT_TRUE(text.contains("ISO100 1/250s f/4.0"));
    EXPECT_TRUE(text.contains("f/2.8"));
    EXPECT_TRUE(text.contains("IMG_0002.CR2"));
    EXPECT_EQ(text.count("IMG_0001.JPG"), 20);

    // No photos: one page, numbered 1/1; landscape paper keeps its orientation.
    o.pageSize = pageSizes()[1].size;
    const auto empty = generatePDF({}, o, {});
    ASSERT_TRUE(empty.has_value());
    const QString emptyPath = writePdf(dir, *empty, "empty.pdf");
    const QString emptyInfo = runTool("pdfinfo", {emptyPath});
    EXPECT_TRUE(emptyInfo.contains(QRegularExpression("Pages:\\s+1\n")));
    EXPECT_TRUE(emptyInfo.contains(QRegularExpression("Page size:\\s+842 x 595 pts"))) << emptyInfo.toStdString();
    EXPECT_TRUE(runTool("pdftotext", {emptyPath, "-"}).contains("Studio — Page 1/1"));
}

TEST(ContactSheetPdf, PicturesSitInTheirComputedCellsAndUnreadableFilesKeepTheirTexts) {
    REQUIRE_INSTALLED(popplerAvailable(), "poppler-utils");
    QTemporaryDir dir;
    const QString red = dir.filePath("RED.JPG"), blue = dir.filePath("BLUE.JPG");
    ASSERT_TRUE(Fixtures::writeJpeg(red, {.size = {300, 200}, .content = Fixtures::Content::solid, .color = Qt::red}));
    // Stored sideways: the sheet shows it upright (portrait).
    ASSERT_TRUE(Fixtures::writeJpeg(blue, {.size = {300, 200}, .content = Fixtures::Content::solid, .color = Qt::blue,
                                           .meta = {.orientation = 6}}));
    const QString broken = dir.filePath("BROKEN.JPG");
    ASSERT_TRUE(Fixtures::writeText(broken, "no picture"));
    const QString longName = dir.filePath("A_VERY_LONG_FILE_NAME_THAT_DOES_NOT_FIT_INTO_ITS_CELL_AT_ALL_1234.JPG");
    ASSERT_TRUE(QFile::copy(red, longName));

    ContactSheetService::Options o;
    o.headerText = QStringLiteral("T");
    QList<std::pair<int, int>> progress;
    const auto pdf = generatePDF({photoAt(red), photoAt(blue), photoAt(broken), photoAt(longName)}, o,
                                 [&](int d, int t) { progress.append({d, t}); });
    ASSERT_TRUE(pdf.has_value());
    EXPECT_EQ(progress, (QList<std::pair<int, int>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    const QString path = writePdf(dir, *pdf);
    const QImage page = renderPage(dir, path, 1);
    ASSERT_EQ(page.size(), QSize(595, 842));

    const Layout l = layout(o);
    auto toPage = [](const QRectF& r) { return QRectF(r.x(), 842 - r.y() - r.height(), r.width(), r.height()); };
    const QRectF first = toPage(l.pictureRect(l.cell(0), QSizeF(300, 200)));
    const QRectF second = toPage(l.pictureRect(l.cell(1), QSizeF(200, 300)));
    auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
    };
    EXPECT_TRUE(near(page.pixelColor(first.center().toPoint()), Qt::red));
    EXPECT_TRUE(near(page.pixelColor(second.center().toPoint()), Qt::blue));
    // A portrait picture in a wide box: blank on both sides, frame just outside it.
    EXPECT_TRUE(near(page.pixelColor(int(second.left()) - 5, int(second.center().y())), Qt::white));
    EXPECT_TRUE(near(page.pixelColor(int(second.right()) + 5, int(second.center().y())), Qt::white));
    EXPECT_TRUE(near(page.pixelColor(int(first.center().x()), int(first.top()) - 6), Qt::white));
    // The unreadable file's box stays blank; the grid's margin too.
    const QRectF third = toPage(QRectF(l.cell(2).x(), l.cell(2).y() + l.textBand, l.cellWidth, l.imageBoxHeight));
    EXPECT_TRUE(near(page.pixelColor(third.center().toPoint()), Qt::white));
    EXPECT_TRUE(near(page.pixelColor(10, 10), Qt::white));

    const QString text = runTool("pdftotext", {"-layout", path, "-"});
    EXPECT_TRUE(text.contains("BROKEN.JPG"));
    // The long name is shortened in the middle and keeps its start and its end.
    EXPECT_FALSE(text.contains("A_VERY_LONG_FILE_NAME_THAT_DOES_NOT_FIT_INTO_ITS_CELL_AT_ALL_1234.JPG"));
    EXPECT_TRUE(text.contains(QRegularExpression("A_VERY_LONG_\\S*…\\S*_1234\\.JPG"))) << text.toStdString();
}
