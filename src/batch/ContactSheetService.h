#pragma once

#include "model/PhotoItem.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

// Photos laid out as a grid on PDF pages: a title, a footer with page numbers, and under each
// picture its file name, stars and exposure line. Stateless; writes no file.
namespace ContactSheetService {

struct PageSize {
    QString label;  // "A4 세로" …
    QSizeF size;    // points
};
// The six paper presets, in picker order.
const QList<PageSize>& pageSizes();

struct Options {
    int columns = 4;
    int rows = 5;
    QSizeF pageSize{595, 842};
    double margin = 30;
    double spacing = 8;
    bool showFilename = true;
    bool showRating = true;
    bool showExif = false;
    QString headerText;  // empty: no title and no title band
    QString footerText;  // empty: no footer and no page numbers
    QColor backgroundColor = Qt::white;
    QColor fontColor = Qt::black;
};

// Geometry of every page, in points with the origin at the page's bottom-left corner, y upwards.
struct Layout {
    double titleBand = 0;
    double footerBand = 0;
    double filenameBand = 0;
    double starBand = 0;
    double exposureBand = 0;
    double textBand = 0;
    double cellWidth = 0;
    double cellHeight = 0;
    double imageBoxHeight = 0;
    double gridTop = 0;
    double thumbnailPixels = 0;  // longer side asked of each picture
    int columns = 1;
    int rows = 1;
    double margin = 0;
    double spacing = 0;

    // Cell at `index` on its page (row by row from the top): x = left edge, y = bottom edge.
    QRectF cell(int index) const;
    // Where a picture of `picture` pixels is drawn in `cell`: fitted into the image box (enlarged
    // when smaller), centred.
    QRectF pictureRect(const QRectF& cell, QSizeF picture) const;
};
Layout layout(const Options& options);

// max(1, ⌈photos / (columns × rows)⌉).
int pageCount(int photos, int columns, int rows);
// "★★★☆☆" for 3; empty for 0 (ratings outside 0…5 are clamped).
QString starLine(int rating);
// "ISO100 1/250s f/4.0"; parts that are not set are left out; empty when none is.
QString exposureLine(const ExifData& exif);
// footer + " — Page k/n".
QString footerLine(const QString& footer, int page, int pages);
// Folder entries and the parent-folder row left out, order kept.
QList<PhotoItem> printable(const QList<PhotoItem>& photos);

// The PDF, or nothing when the PDF output cannot be set up. Pictures are decoded in parallel
// (from the full image, never an embedded preview) and pages are drawn in order on the calling
// thread; `progress` (may be empty) is called there after each photo with (position from 1, N).
std::optional<QByteArray> generatePDF(const QList<PhotoItem>& photos, const Options& options,
                                      const std::function<void(int, int)>& progress);

}  // namespace ContactSheetService
