#include "batch/ContactSheetService.h"

#include "batch/BatchImageIO.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFuture>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>

namespace ContactSheetService {

const QList<PageSize>& pageSizes() {
    static const QList<PageSize> sizes = {
        {QStringLiteral("A4 세로"), {595, 842}},     {QStringLiteral("A4 가로"), {842, 595}},
        {QStringLiteral("A3 세로"), {842, 1191}},    {QStringLiteral("A3 가로"), {1191, 842}},
        {QStringLiteral("Letter 세로"), {612, 792}}, {QStringLiteral("Letter 가로"), {792, 612}},
    };
    return sizes;
}

Layout layout(const Options& o) {
    Layout l;
    l.columns = std::max(1, o.columns);
    l.rows = std::max(1, o.rows);
    l.margin = o.margin;
    l.spacing = o.spacing;
    l.titleBand = o.headerText.isEmpty() ? 0 : 30;
    l.footerBand = o.footerText.isEmpty() ? 0 : 20;
    l.filenameBand = o.showFilename ? 14 : 0;
    l.starBand = o.showRating ? 10 : 0;
    l.exposureBand = o.showExif ? 10 : 0;
    l.textBand = l.filenameBand + l.starBand + l.exposureBand;
    const double W = o.pageSize.width(), H = o.pageSize.height();
    l.cellWidth = (W - 2 * o.margin - o.spacing * (l.columns - 1)) / l.columns;
    l.cellHeight = (H - 2 * o.margin - l.titleBand - l.footerBand - o.spacing * (l.rows - 1)) / l.rows;
    l.imageBoxHeight = l.cellHeight - l.textBand;
    l.gridTop = H - o.margin - l.titleBand;
    l.thumbnailPixels = 2 * std::max(l.cellWidth, l.imageBoxHeight);
    return l;
}

QRectF Layout::cell(int index) const {
    const int r = index / columns, c = index % columns;
    const double left = margin + c * (cellWidth + spacing);
    const double bottom = gridTop - (r + 1) * cellHeight - r * spacing;
    return {left, bottom, cellWidth, cellHeight};
}

QRectF Layout::pictureRect(const QRectF& cell, QSizeF picture) const {
    if (picture.isEmpty()) return {};
    const double scale = std::min(imageBoxHeight / picture.height(), cell.width() / picture.width());
    const double dw = picture.width() * scale, dh = picture.height() * scale;
    return {cell.x() + (cell.width() - dw) / 2, cell.y() + textBand + (imageBoxHeight - dh) / 2, dw, dh};
}

int pageCount(int photos, int columns, int rows) {
    const int perPage = std::max(1, columns) * std::max(1, rows);
    return std::max(1, (photos + perPage - 1) / perPage);
}

QString starLine(int rating) {
    const int r = std::clamp(rating, 0, 5);
    if (r == 0) return {};
    return QString(r, QChar(0x2605)) + QString(5 - r, QChar(0x2606));
}

QString exposureLine(const ExifData& exif) {
    QStringList parts;
    if (exif.iso) parts << QStringLiteral("ISO%1").arg(*exif.iso);
    if (exif.shutterSpeed) parts << *exif.shutterSpeed;
    if (exif.aperture) parts << QString::asprintf("f/%.1f", *exif.aperture);
    return parts.join(QLatin1Char(' '));
}

QString footerLine(const QString& footer, int page, int pages) {
    return footer + QStringLiteral(" \u2014 Page %1/%2").arg(page).arg(pages);
}

QList<PhotoItem> printable(const QList<PhotoItem>& photos) {
    QList<PhotoItem> out;
    out.reserve(photos.size());
    for (const PhotoItem& p : photos)
        if (!p.isFolder && !p.isParentFolder) out.append(p);
    return out;
}

namespace {

// The interface sans-serif with Hangul, stars and dashes. Shaping is left off: text that needs
// none then keeps glyphs the PDF's text layer maps back to characters (digits included).
QFont pdfFont(double points, bool bold = false) {
    QFont f(QStringLiteral("Noto Sans CJK KR"));
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

// Qt writes empty Title and Creator entries into the document information; they are blanked in
// place (same length, so every offset of the file stays valid) to leave the dictionary without them.
void dropEmptyInfoEntries(QByteArray& pdf) {
    const qsizetype window = std::min<qsizetype>(pdf.size(), 4096);
    for (const QByteArray& key : {QByteArrayLiteral("/Title ()"), QByteArrayLiteral("/Creator ()")}) {
        const qsizetype at = pdf.indexOf(key);
        if (at >= 0 && at + key.size() <= window) pdf.replace(at, key.size(), QByteArray(key.size(), ' '));
    }
}

void drawLine(QPainter& p, const QString& text, const QFont& font, const QColor& color, QPointF baseline) {
    if (text.isEmpty()) return;
    p.save();
    p.setFont(font);
    p.setPen(color);
    p.drawText(baseline, text);
    p.restore();
}

}  // namespace

std::optional<QByteArray> generatePDF(const QList<PhotoItem>& input, const Options& options,
                                      const std::function<void(int, int)>& progress) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    const double W = options.pageSize.width(), H = options.pageSize.height();
    if (!(W > 0) || !(H > 0)) return std::nullopt;

    QPdfWriter writer(&buffer);
    writer.setResolution(72);  // one unit is one point
    writer.setCreator(QString());
    writer.setTitle(QString());
    const QPageSize pageSize(QSizeF(W, H), QPageSize::Point, QString(), QPageSize::ExactMatch);
    if (!writer.setPageLayout(QPageLayout(pageSize, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point)))
        return std::nullopt;

    const QList<PhotoItem> photos = printable(input);
    const int N = int(photos.size());
    const Layout L = layout(options);
    const int perPage = L.columns * L.rows;
    const int pages = pageCount(N, L.columns, L.rows);
    const int thumbnailPixels = int(std::ceil(L.thumbnailPixels));

    QThreadPool pool;
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    auto decodePage = [&](int page) {
        const QList<PhotoItem> slice = photos.mid(qsizetype(page) * perPage, perPage);
        return QtConcurrent::mapped(&pool, slice, [thumbnailPixels](const PhotoItem& photo) {
            return BatchImageIO::decodeFitting(photo.jpgURL, thumbnailPixels);
        });
    };

    QPainter p;
    if (!p.begin(&writer)) return std::nullopt;
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QFont titleFont = pdfFont(14, true), footerFont = pdfFont(8), nameFont = pdfFont(7), starFont = pdfFont(6),
                exposureFont = pdfFont(5);
    const QColor gray(128, 128, 128), lightGray(170, 170, 170), orange(255, 128, 0);
    const QFontMetricsF titleMetrics(titleFont, &writer), nameMetrics(nameFont, &writer);
    auto down = [H](double yUp) { return H - yUp; };  // page space → painter space

    // The next page's pictures decode while this one is drawn.
    QFuture<QImage> pending = N > 0 ? decodePage(0) : QFuture<QImage>();
    int position = 0;
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !writer.newPage()) {
            p.end();
            return std::nullopt;
        }
        const QList<QImage> pictures = N > page * perPage ? pending.results() : QList<QImage>();
        if (N > (page + 1) * perPage) pending = decodePage(page + 1);

        p.fillRect(QRectF(0, 0, W, H), options.backgroundColor);
        if (!options.headerText.isEmpty())
            drawLine(p, options.headerText, titleFont, options.fontColor,
                     QPointF(options.margin, down(H - options.margin - titleMetrics.height())));
        if (!options.footerText.isEmpty())
            drawLine(p, footerLine(options.footerText, page + 1, pages), footerFont, gray,
                     QPointF(options.margin, down(options.margin - 5)));

        for (int i = 0; i < pictures.size(); ++i) {
            const PhotoItem& photo = photos[page * perPage + i];
            const QRectF cell = L.cell(i);
            const QImage& picture = pictures[i];
            if (!picture.isNull()) {
                const QRectF r = L.pictureRect(cell, picture.size());
                const QRectF drawn(r.x(), down(r.y() + r.height()), r.width(), r.height());
                p.save();
                p.setPen(QPen(lightGray, 0.5));
                p.setBrush(Qt::NoBrush);
                p.drawRect(drawn.adjusted(-0.5, -0.5, 0.5, 0.5));
                p.restore();
                p.drawImage(drawn, picture);
            }
            const double bottom = cell.y();
            if (options.showFilename) {
                // A name wider than its cell is shortened in the middle, keeping its start and extension.
                const QString name = nameMetrics.elidedText(QFileInfo(photo.displayURL()).fileName(), Qt::ElideMiddle,
                                                            cell.width());
                drawLine(p, name, nameFont, options.fontColor,
                         QPointF(cell.x(), down(bottom + L.exposureBand + L.starBand)));
            }
            if (options.showRating)
                drawLine(p, starLine(photo.rating), starFont, orange, QPointF(cell.x(), down(bottom + L.exposureBand)));
            if (options.showExif && photo.exifData)
                drawLine(p, exposureLine(*photo.exifData), exposureFont, gray, QPointF(cell.x(), down(bottom)));
            ++position;
            if (progress) progress(position, N);
        }
    }
    if (!p.end()) return std::nullopt;
    buffer.close();
    dropEmptyInfoEntries(bytes);
    return bytes;
}

}  // namespace ContactSheetService
