#include "grid/ThumbnailCollectionItemView.h"

#include "grid/FolderPreviewCache.h"
#include "grid/GridActions.h"
#include "grid/GridCellRules.h"
#include "grid/GridGeometry.h"
#include "grid/GridThumbnails.h"
#include "grid/PhotoGridModel.h"
#include "model/AppTheme.h"
#include "model/Icons.h"
#include "model/StarDisplayView.h"
#include "platform/FittedSize.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QFontMetricsF>
#include <QPainter>
#include <QLinearGradient>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

namespace {

const QFont& badgeFont() {
    static const QFont f = AppTheme::systemFont(8, QFont::Bold);
    return f;
}
const QFont& captionFont() {
    static const QFont f = AppTheme::systemFont(AppTheme::fontCaption());
    return f;
}
const QFontMetrics& captionMetrics() {
    static const QFontMetrics fm(captionFont());
    return fm;
}
const QFontMetricsF& captionMetricsF() {
    static const QFontMetricsF fm(captionFont());
    return fm;
}

// Star glyphs are drawn once per size and colour, then blitted.
const QPixmap& starSprite(double side, bool filled, const QColor& color) {
    static QHash<QString, QPixmap> sprites;
    const QString key = QString::number(side, 'f', 2) + (filled ? QLatin1Char('f') : QLatin1Char('e')) + color.name(QColor::HexArgb);
    auto it = sprites.find(key);
    if (it == sprites.end()) {
        if (sprites.size() > 64) sprites.clear();
        const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
        QPixmap pm(QSize(int(std::ceil(side * dpr)), int(std::ceil(side * dpr))));
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter sp(&pm);
        sp.setRenderHint(QPainter::Antialiasing);
        StarDisplayView::paintStar(sp, QRectF(0, 0, side, side), filled, color);
        sp.end();
        it = sprites.insert(key, pm);
    }
    return it.value();
}

// A small rounded badge: bold 8-point text, 4 + 4 wide and 2 + 2 high around it.
QSizeF badgeSize(const QString& text) {
    static const QFontMetricsF fm(badgeFont());
    return QSizeF(fm.horizontalAdvance(text) + 8, fm.height() + 4);
}

void drawBadge(QPainter& p, const QRectF& r, const GridCellRules::Badge& badge) {
    p.setPen(Qt::NoPen);
    p.setBrush(badge.background);
    p.drawRoundedRect(r, 4, 4);
    p.setPen(Qt::white);
    p.setFont(badgeFont());
    p.drawText(r, Qt::AlignCenter, badge.text);
}

// A column of badges inside `area`, stacked top down, aligned left or right.
// Returns where the next piece of the column would start.
double drawColumn(QPainter& p, const QRectF& area, const QList<GridCellRules::Badge>& badges, bool trailing) {
    double y = area.top();
    for (const auto& b : badges) {
        const QSizeF sz = badgeSize(b.text);
        if (y + sz.height() > area.bottom() + 0.5) break;
        const double x = trailing ? area.right() - sz.width() : area.left();
        drawBadge(p, QRectF(QPointF(x, y), sz), b);
        y += sz.height() + 2;
    }
    return y;
}

// The colour label's dot: a filled circle of the label colour in a faint white ring.
void drawLabelDot(QPainter& p, double x, double y, double d, const QColor& color) {
    p.setPen(QPen(QColor(255, 255, 255, 153), 1));
    p.setBrush(color);
    p.drawEllipse(QRectF(x + 0.5, y + 0.5, d - 1, d - 1));
}


// Fonts of sizes that follow the thumbnail size, made once per pixel size, weight and design.
struct SizedFont {
    QFont font;
    QFontMetricsF metrics;
    explicit SizedFont(const QFont& f) : font(f), metrics(f) {}
};
const SizedFont& sized(double points, QFont::Weight weight, bool monospaced = false) {
    static std::unordered_map<int, std::unique_ptr<SizedFont>> fonts;
    const int pixels = std::max(1, int(std::lround(points)));
    const int key = (pixels * 1000 + int(weight)) * 2 + (monospaced ? 1 : 0);
    auto it = fonts.find(key);
    if (it == fonts.end()) {
        if (fonts.size() > 128) fonts.clear();
        QFont f = AppTheme::systemFont(pixels, weight);
        if (monospaced) {
            f.setStyleHint(QFont::Monospace);
            f.setFamily(QStringLiteral("monospace"));
        }
        it = fonts.emplace(key, std::make_unique<SizedFont>(f)).first;
    }
    return *it->second;
}

void drawChevronUp(QPainter& p, const QRectF& r, const QColor& c, double width) {
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF{QPointF(r.left(), r.bottom()), QPointF(r.center().x(), r.top()),
                             QPointF(r.right(), r.bottom())});
}

// A named symbol of the bundled drawings, as large as fits `box` and centred in it.
void drawSymbol(QPainter& p, const QString& name, const QRectF& box, const QColor& c) {
    const double side = std::min(box.width(), box.height());
    if (side < 1) return;
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPixmap pm = Icons::pixmap(name, c, int(std::lround(side)), dpr);
    p.drawPixmap(QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), pm, QRectF(pm.rect()));
}

// A filled folder: tab and body.
void drawFolderGlyph(QPainter& p, const QRectF& r, const QColor& c) {
    QPainterPath path;
    path.addRoundedRect(QRectF(r.left(), r.top(), r.width() * 0.45, r.height() * 0.3), 2, 2);
    path.addRoundedRect(QRectF(r.left(), r.top() + r.height() * 0.15, r.width(), r.height() * 0.85), 3, 3);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path.simplified());
}

// The folder picture behind the previews, drawn once per size and then blitted.
void drawFolderIcon(QPainter& p, const QRectF& frame) {
    static QHash<int, QPixmap> sprites;
    const int side = int(std::lround(frame.width()));
    if (side <= 0) return;
    auto it = sprites.find(side);
    if (it == sprites.end()) {
        if (sprites.size() > 16) sprites.clear();
        const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
        QPixmap pm(QSize(int(std::ceil(side * dpr)), int(std::ceil(side * dpr))));
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter sp(&pm);
        sp.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0, side * 0.1, side, side * 0.8);
        QPainterPath back;
        back.addRoundedRect(QRectF(r.left() + side * 0.02, r.top(), side * 0.42, r.height() * 0.25), side * 0.03, side * 0.03);
        back.addRoundedRect(QRectF(r.left() + side * 0.02, r.top() + r.height() * 0.08, side * 0.96, r.height() * 0.9),
                            side * 0.05, side * 0.05);
        sp.setPen(Qt::NoPen);
        sp.setBrush(QColor(74, 144, 226));
        sp.drawPath(back.simplified());
        sp.setBrush(QColor(110, 170, 240));
        sp.drawRoundedRect(QRectF(r.left() + side * 0.02, r.top() + r.height() * 0.2, side * 0.96, r.height() * 0.78),
                           side * 0.05, side * 0.05);
        sp.end();
        it = sprites.insert(side, pm);
    }
    p.drawPixmap(frame.topLeft(), it.value());
}

// One mark of the alternative look's top-left column at (x, y); returns its height. Texts and
// icons grow with the thumbnail size; the AI pick badge keeps the fixed badge size.
double drawMark(QPainter& p, double x, double y, double maxWidth, const GridCellRules::Mark& m,
                const GridCellRules::MarkSizes& sz) {
    using GridCellRules::MarkKind;
    if (m.kind == MarkKind::labelDot) {
        drawLabelDot(p, x, y, sz.labelDot, m.color);
        return sz.labelDot;
    }
    if (m.kind == MarkKind::aiPick) {
        const QSizeF size = badgeSize(m.text);
        drawBadge(p, QRectF(QPointF(x, y), size), GridCellRules::Badge{m.text, m.color});
        return size.height();
    }
    // Per kind: text font, icon side, insets (sides / top and bottom).
    const SizedFont* font = nullptr;
    double icon = 0, padX = 3, padY = 1, pen = 0;
    switch (m.kind) {
    case MarkKind::gSelect: font = &sized(sz.gLetter, QFont::Black); icon = sz.gIcon; break;
    case MarkKind::comments: font = &sized(AppTheme::fontMicro(), QFont::Bold); icon = sz.commentIcon; padX = 4; padY = 2; break;
    case MarkKind::client:
        font = &sized(sz.clientText, QFont::Bold);
        icon = sz.clientText;
        padX = 4;
        padY = 2;
        pen = m.pen ? sz.penIcon : 0;
        break;
    case MarkKind::faceGroup: font = &sized(sz.faceGroup, QFont::Bold); icon = sz.faceGroup; break;
    default: return 0;
    }
    const QFontMetricsF& fm = font->metrics;
    const double h = std::max(fm.height(), icon) + 2 * padY;
    const bool textFirst = m.kind == MarkKind::gSelect;
    QString text = m.text;
    double textWidth = fm.horizontalAdvance(text);
    const double fixedWidth = 2 * padX + icon + 2 + (pen > 0 ? pen + 2 : 0);
    if (fixedWidth + textWidth > maxWidth && m.kind == MarkKind::client) {
        text = fm.elidedText(text, Qt::ElideRight, std::max(0.0, maxWidth - fixedWidth));
        textWidth = fm.horizontalAdvance(text);
    }
    const QRectF chip(x, y, fixedWidth + textWidth, h);
    p.setPen(Qt::NoPen);
    if (m.kind == MarkKind::client) {
        QLinearGradient g(chip.topLeft(), chip.topRight());
        g.setColorAt(0, QColor(255, 55, 95));
        g.setColorAt(0.5, AppTheme::systemPurple());
        g.setColorAt(1, AppTheme::systemBlue());
        p.setBrush(g);
    } else {
        p.setBrush(m.color);
    }
    const bool capsule = m.kind == MarkKind::comments || m.kind == MarkKind::client;
    const double radius = capsule ? h / 2 : 3;
    p.drawRoundedRect(chip, radius, radius);
    auto glyphAt = [&](double left, double side) { return QRectF(left, y + (h - side) / 2, side, side); };
    auto textAt = [&](double left) {
        p.setPen(Qt::white);
        p.setFont(font->font);
        p.drawText(QRectF(left, y, textWidth + 1, h), Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    const double cx = x + padX;
    if (textFirst) {
        textAt(cx);
        drawSymbol(p, m.uploading ? QStringLiteral("arrow.up.circle") : QStringLiteral("checkmark.icloud.fill"),
                   glyphAt(cx + textWidth + 2, icon), Qt::white);
        return h;
    }
    const QString symbol = m.kind == MarkKind::comments ? QStringLiteral("bubble.left.fill")
                           : m.kind == MarkKind::client ? QStringLiteral("person.crop.circle.fill")
                                                        : QStringLiteral("person.fill");
    drawSymbol(p, symbol, glyphAt(cx, icon), Qt::white);
    textAt(cx + icon + 2);
    if (pen > 0) drawSymbol(p, QStringLiteral("pencil.tip"), glyphAt(cx + icon + 2 + textWidth + 2, pen), Qt::white);
    return h;
}

// The develop badge: a wand on an amber capsule, bottom centre of the picture.
// A file no decoder can read: a warning triangle over the empty picture box.
void drawBrokenGlyph(QPainter& p, const QRectF& box) {
    const double side = std::min(box.width(), box.height()) * 0.34;
    const QRectF r(box.center().x() - side / 2, box.center().y() - side / 2, side, side * 0.88);
    QPainterPath triangle;
    triangle.moveTo(r.center().x(), r.top());
    triangle.lineTo(r.right(), r.bottom());
    triangle.lineTo(r.left(), r.bottom());
    triangle.closeSubpath();
    const QColor orange = AppTheme::systemOrange();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(orange, std::max(1.5, side / 12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(triangle);
    const double x = r.center().x();
    p.drawLine(QPointF(x, r.top() + side * 0.32), QPointF(x, r.top() + side * 0.6));
    p.setBrush(orange);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(x, r.top() + side * 0.74), side / 18 + 0.8, side / 18 + 0.8);
    p.restore();
}

void drawDevelopBadge(QPainter& p, const QRectF& box, double S) {
    const double icon = std::max(0.07 * S, 8.0);
    const QRectF capsule(box.center().x() - (icon + 10) / 2, box.bottom() - 4 - (icon + 4), icon + 10, icon + 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawRoundedRect(capsule.adjusted(-1.5, -1.5, 1.5, 1.5), capsule.height() / 2 + 1.5, capsule.height() / 2 + 1.5);
    p.setBrush(QColor::fromRgbF(1.0f, 0.76f, 0.03f));
    p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    drawSymbol(p, QStringLiteral("wand.and.stars"), QRectF(capsule.left() + 5, capsule.top() + 2, icon, icon), Qt::black);
}

} // namespace

ThumbnailCollectionViewItem::ThumbnailCollectionViewItem(PhotoGridModel& model, GridThumbnailSource* thumbs,
                                                         QObject* parent)
    : QStyledItemDelegate(parent), model_(model), thumbs_(thumbs) {
    scaled_.setMaxCost(24 * 1024);  // KiB of scaled pictures
}

bool ThumbnailCollectionViewItem::setHovered(const std::optional<QUuid>& id) {
    if (hovered_ == id) return false;
    hovered_ = id;
    return true;
}

const GridCellRules::NameLines& ThumbnailCollectionViewItem::nameLines(const QString& path, double width) const {
    // Worked out once per name and width: breaking a name measures it several times.
    const int w = int(width);
    if (w != nameWidth_ || nameLines_.size() > 4096) {
        nameLines_.clear();
        nameWidth_ = w;
    }
    auto it = nameLines_.find(path);
    if (it == nameLines_.end()) {
        const QString file = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        // One shaping of the whole name; every span is read off its caret positions.
        QTextLayout layout(file, captionFont());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) line.setNumColumns(int(file.size()) + 1);
        layout.endLayout();
        auto x = [&](int pos) { return line.isValid() ? line.cursorToX(pos) : 0.0; };
        static const double ellipsis = captionMetricsF().horizontalAdvance(QString(QChar(0x2026)));
        it = nameLines_.insert(path, GridCellRules::twoLineName(file, w, [&](int from, int to) { return x(to) - x(from); }, ellipsis));
    }
    return it.value();
}

void ThumbnailCollectionViewItem::setContext(const Context& context) {
    if (context.thumbnailSize != ctx_.thumbnailSize) scaled_.clear();
    ctx_ = context;
}

QSize ThumbnailCollectionViewItem::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return GridGeometry::itemSize(ctx_.thumbnailSize,
                                  ctx_.lazyLook ? GridGeometry::Look::alternative : GridGeometry::Look::collection);
}

ThumbnailCollectionViewItem::Parts ThumbnailCollectionViewItem::layoutParts(double W, double H, double s, bool lazyLook) {
    Parts parts;
    if (W <= 1 || H <= 1) return parts;
    if (lazyLook) {
        // Padding 5, the picture S x 0.75 S, 3, up to two name lines, 3, the star row.
        const auto sizes = GridCellRules::MarkSizes::forSize(s);
        const double tw = std::min(std::max(W - 10, 20.0), s);
        const double x = (W - tw) / 2;
        const double nameHeight = 2.0 * GridGeometry::nameLineHeight;
        const double th = std::min(std::max(H - 5 - (3 + nameHeight + 3 + sizes.starRow + 5), 20.0), 0.75 * tw);
        const double side = sizes.star;
        parts.starSide = side;
        parts.picture = QRectF(x, 5, tw, th);
        parts.name = QRectF(5, 5 + th + 3, W - 10, nameHeight);
        const double rowTop = parts.name.bottom() + 3;
        parts.stars = QRectF((W - 5 * side) / 2, rowTop + (sizes.starRow - side) / 2 - 1, 5 * side, side + 2);
        parts.typeColumn = QRectF(x + tw - 50, 9, 46, std::min(th - 8, 34.0));
        parts.pickColumn = QRectF(x + 4, 9, std::max(20.0, tw - 8), th - 8);
        parts.grade = QRectF(x + 4, th - 15, 30, 16);
        parts.scene = QRectF(x + tw - 60, th - 15, 56, 16);
        return parts;
    }
    const double tw = std::min(std::max(W - 10, 20.0), s);
    const double x = (W - tw) / 2;
    const double side = std::max(0.06 * tw, 8.0) + 1;
    const double th = std::min(std::max(H - 5 - (side + 21 + 7), 20.0), 0.75 * tw);
    parts.starSide = side;
    parts.picture = QRectF(x, 5, tw, th);
    parts.name = QRectF(5, th + 9, W - 10, 14);
    parts.stars = QRectF((W - 5 * side) / 2, th + 26, 5 * side, side + 2);
    parts.typeColumn = QRectF(x + tw - 50, 9, 46, std::min(th - 8, 34.0));
    parts.pickColumn = QRectF(x + 4, 9, 50, std::min(th - 8, 70.0));
    parts.grade = QRectF(x + 4, th - 15, 30, 16);
    parts.scene = QRectF(x + tw - 60, th - 15, 56, 16);
    return parts;
}

void ThumbnailCollectionViewItem::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    if (!index.isValid()) return;
    paintRow(*painter, option.rect, index.row());
}

const QPixmap* ThumbnailCollectionViewItem::scaledPicture(const QString& source, const QSizeF& box, double dpr) const {
    if (!thumbs_) return nullptr;
    // The memory cache decides which picture is current: a replaced photo or a sharper thumbnail
    // gets a new image there, and with it a new key here.
    const QImage image = thumbs_->cached(source);
    if (image.isNull()) {
        thumbs_->request(source);
        return nullptr;
    }
    // A cell larger than the thumbnail (the camera's 160-pixel one, say) asks for a sharper one.
    const int wanted = int(std::ceil(std::max(box.width(), box.height()) * dpr));
    if (std::max(image.width(), image.height()) * 10 < wanted * 9) thumbs_->requestSharper(source, wanted);
    const QString key = source + QLatin1Char('|') + QString::number(int(box.width())) + QLatin1Char('|') +
                        QString::number(image.cacheKey());
    if (const QPixmap* hit = scaled_.object(key)) return hit;
    // At least a pixel across: a photo a few pixels high still draws as a line in its box.
    const QSize target = fittedSize(image.size(), (box * dpr).toSize());
    if (target.isEmpty()) return nullptr;
    auto* pm = new QPixmap(QPixmap::fromImage(image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    pm->setDevicePixelRatio(dpr);
    const int cost = std::max(1, int(qint64(pm->width()) * pm->height() * 4 / 1024));
    if (!scaled_.insert(key, pm, cost)) return nullptr;
    return scaled_.object(key);
}

void ThumbnailCollectionViewItem::paintFolder(QPainter& p, const QRectF& cell, const PhotoItem& photo,
                                              const Parts& parts) const {
    const QRectF pic = parts.picture.translated(cell.topLeft());
    p.setPen(Qt::NoPen);
    QColor bg = AppTheme::systemGray();
    bg.setAlphaF(0.08f);
    p.setBrush(bg);
    p.drawRoundedRect(pic, 6, 6);
    // A folder shape, or an up chevron for the parent row, a quarter of the size.
    const double g = 0.25 * ctx_.thumbnailSize;
    const QRectF glyph(pic.center().x() - g / 2, pic.center().y() - g * 0.4, g, g * 0.8);
    if (photo.isParentFolder)
        drawChevronUp(p, glyph, AppTheme::systemBlue(), std::max(2.0, g / 8));
    else
        drawFolderGlyph(p, glyph, AppTheme::systemBlue());
    p.setPen(ctx_.textColor);
    p.setFont(captionFont());
    const QRectF name = parts.name.translated(cell.topLeft());
    const QString text = QFileInfo(photo.jpgURL).fileName();
    p.drawText(name, Qt::AlignCenter | Qt::TextDontClip, captionMetrics().elidedText(text, Qt::ElideRight, int(name.width())));
}

void ThumbnailCollectionViewItem::paintLazyFolder(QPainter& p, const QRectF& cell, const PhotoItem& photo,
                                                  const Parts& parts, bool highlighted) const {
    const QRectF pic = parts.picture.translated(cell.topLeft());
    const double S = pic.width();
    const QString name = QFileInfo(photo.jpgURL).fileName();
    if (photo.isParentFolder) {
        // A tile with an up chevron in a circle and the parent folder's name.
        p.setPen(Qt::NoPen);
        if (highlighted) {
            QColor under = AppTheme::selectionBorder();
            under.setAlphaF(0.15f);
            p.setBrush(under);
            p.drawRoundedRect(pic, 8, 8);
        }
        QColor tile = highlighted ? AppTheme::accent() : ctx_.baseColor;
        tile.setAlphaF(highlighted ? 0.2f : 0.5f);
        p.setBrush(tile);
        p.drawRoundedRect(pic, 8, 8);
        const double d = 0.35 * S;
        const double nameHeight = std::max(0.055 * S, 9.0) + 4;
        const double top = pic.center().y() - (d + 6 + nameHeight) / 2;
        const QRectF circle(pic.center().x() - d / 2, top, d, d);
        QColor ring = AppTheme::accent();
        ring.setAlphaF(highlighted ? 0.3f : 0.12f);
        p.setBrush(ring);
        p.drawEllipse(circle);
        const double c = 0.14 * S;
        drawSymbol(p, QStringLiteral("chevron.up"), QRectF(circle.center().x() - c / 2, circle.center().y() - c / 2, c, c),
                   AppTheme::accent());
        p.setPen(highlighted ? QColor(Qt::white) : AppTheme::textSecondary());
        const SizedFont& f = sized(std::max(0.055 * S, 9.0), QFont::Medium);
        p.setFont(f.font);
        const QRectF line(pic.left() + 4, circle.bottom() + 6, pic.width() - 8, nameHeight);
        p.drawText(line, Qt::AlignCenter | Qt::TextDontClip, f.metrics.elidedText(name, Qt::ElideRight, line.width()));
        if (highlighted) {
            p.setPen(QPen(AppTheme::selectionBorder(), 3));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(pic, 8, 8);
        }
        return;
    }
    if (ctx_.folderPreviews) {
        paintFolderPreview(p, pic, photo.jpgURL);
    } else {
        p.setPen(Qt::NoPen);
        QColor bg = AppTheme::systemGray();
        bg.setAlphaF(0.08f);
        p.setBrush(bg);
        p.drawRoundedRect(pic, 8, 8);
        QColor blue = AppTheme::systemBlue();
        blue.setAlphaF(0.6f);
        const double g = 0.25 * S;
        drawSymbol(p, QStringLiteral("folder.fill"), QRectF(pic.center().x() - g / 2, pic.center().y() - g / 2, g, g), blue);
    }
    // The name: bold, shortened in the middle.
    static const QFont nameFont = AppTheme::systemFont(11, QFont::Bold);
    static const QFontMetricsF nameMetrics(nameFont);
    const QRectF area = parts.name.translated(cell.topLeft());
    const QRectF line(area.left(), area.top(), area.width(), std::min<double>(area.height(), GridGeometry::nameLineHeight));
    p.setPen(ctx_.textColor);
    p.setFont(nameFont);
    p.drawText(line, Qt::AlignCenter | Qt::TextDontClip, nameMetrics.elidedText(name, Qt::ElideMiddle, line.width()));
}

void ThumbnailCollectionViewItem::paintFolderPreview(QPainter& p, const QRectF& pic, const QString& folder) const {
    const double S = pic.width();
    const double I = 0.85 * S;
    const QRectF iconFrame(pic.center().x() - I / 2, pic.center().y() - I / 2, I, I);
    drawFolderIcon(p, iconFrame);
    const auto entry = FolderPreviewCache::shared().entry(folder);
    if (!entry) return;  // until the scan ends only the icon shows
    const QPointF centre = pic.center() + QPointF(0, 0.12 * I);
    if (!entry->images.isEmpty()) {
        // Two by two, 1 point apart, filling each tile.
        const QRectF mosaic(centre.x() - 0.34 * I, centre.y() - 0.21 * I, 0.68 * I, 0.42 * I);
        const double w = (mosaic.width() - 1) / 2;
        const double h = (mosaic.height() - 1) / 2;
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(mosaic, 3, 3);
        p.setClipPath(clip, Qt::IntersectClip);
        for (int i = 0; i < entry->images.size() && i < 4; ++i) {
            const QRectF tile(mosaic.left() + (i % 2) * (w + 1), mosaic.top() + (i / 2) * (h + 1), w, h);
            const QImage& img = entry->images[i];
            const QSizeF fill = QSizeF(img.size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
            p.save();
            p.setClipRect(tile, Qt::IntersectClip);
            p.drawImage(QRectF(tile.center().x() - fill.width() / 2, tile.center().y() - fill.height() / 2,
                               fill.width(), fill.height()),
                        img);
            p.restore();
        }
        p.restore();
    } else if (const QString line = FolderPreviewCache::statusLine(*entry, ctx_.englishFolderTexts); !line.isEmpty()) {
        const SizedFont& sf = sized(std::max((entry->subfolders ? 0.055 : 0.06) * S, 8.0), QFont::Medium);
        const QFont& f = sf.font;
        const double textHeight = sf.metrics.height();
        double y = centre.y() - textHeight / 2;
        if (entry->subfolders) {
            const double g = 0.1 * S;
            y = centre.y() - (g + 2 + textHeight) / 2;
            drawSymbol(p, QStringLiteral("folder.fill"), QRectF(centre.x() - g / 2, y, g, g), QColor(255, 255, 255, 153));
            y += g + 2;
        }
        p.setPen(QColor(255, 255, 255, 179));
        p.setFont(f);
        p.drawText(QRectF(pic.left(), y, pic.width(), textHeight), Qt::AlignCenter, line);
    }
    if (entry->count >= 1) {
        // The number of media files, at the bottom right of the icon.
        static const QFont countFont = [] {
            QFont f = AppTheme::systemFont(9, QFont::Bold);
            f.setStyleHint(QFont::Monospace);
            f.setFamily(QStringLiteral("monospace"));
            return f;
        }();
        static const QFontMetricsF fm(countFont);
        const QString text = QString::number(entry->count);
        const QSizeF sz(fm.horizontalAdvance(text) + 8, fm.height() + 2);
        const QRectF badge(iconFrame.right() - sz.width() - 2, iconFrame.bottom() - sz.height() - 4, sz.width(), sz.height());
        p.setPen(Qt::NoPen);
        QColor blue = AppTheme::systemBlue();
        blue.setAlphaF(0.8f);
        p.setBrush(blue);
        p.drawRoundedRect(badge, 4, 4);
        p.setPen(Qt::white);
        p.setFont(countFont);
        p.drawText(badge, Qt::AlignCenter, text);
    }
}

void ThumbnailCollectionViewItem::paintRow(QPainter& p, const QRect& cellRect, int row) const {
    const PhotoItem* photo = model_.photoAt(row);
    if (!photo) return;
    const QRectF cell(cellRect);
    const Parts parts = layoutParts(cell.width(), cell.height(), ctx_.thumbnailSize, ctx_.lazyLook);
    if (parts.picture.isEmpty()) return;
    const bool selected = model_.isSelected(row);
    const bool isFolderRow = photo->isFolder || photo->isParentFolder;
    const bool focused = !isFolderRow && model_.isFocused(row);
    // The alternative look's parent row lights up when focused or selected.
    const bool parentHighlighted = photo->isParentFolder && (selected || model_.isFocused(row));
    const bool picked = !isFolderRow && photo->isSpacePicked;

    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    if (ctx_.pendingCut.contains(photo->id)) p.setOpacity(0.45);

    // Border and tint behind everything.
    const auto look = !ctx_.lazyLook  ? GridCellRules::selectionLook(selected, focused, picked)
                      : isFolderRow ? GridCellRules::lazyFolderLook(selected && !photo->isParentFolder)
                                    : GridCellRules::lazyLook(*photo, selected, focused, hovered_ == photo->id);
    if (look.background.alpha() > 0 || look.borderWidth > 0) {
        p.setBrush(look.background);
        if (look.borderWidth > 0)
            p.setPen(QPen(look.border, look.borderWidth));
        else
            p.setPen(Qt::NoPen);
        const double half = look.borderWidth / 2.0;
        p.drawRoundedRect(cell.adjusted(half, half, -half, -half), 8, 8);
    }
    if (look.clientGradient) {
        // The client's pick: a rainbow just inside the edge.
        QLinearGradient g(cell.topLeft(), cell.bottomRight());
        const QColor stops[] = {QColor(255, 55, 95), AppTheme::systemPurple(), AppTheme::systemBlue(),
                                QColor(100, 210, 255), AppTheme::systemGreen(), AppTheme::systemYellow(),
                                AppTheme::systemOrange(), QColor(255, 69, 58)};
        for (int i = 0; i < 8; ++i) g.setColorAt(i / 7.0, stops[i]);
        p.setPen(QPen(QBrush(g), 2.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(cell.adjusted(1.1, 1.1, -1.1, -1.1), 8, 8);
    }
    if (ctx_.lazyLook && !isFolderRow)
        if (const auto ring = GridCellRules::lazyRing(*photo, selected, focused)) {
            p.setPen(QPen(ring->color, ring->width));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(cell.adjusted(3.5, 3.5, -3.5, -3.5), 6, 6);
        }

    if (isFolderRow) {
        if (ctx_.lazyLook)
            paintLazyFolder(p, cell, *photo, parts, parentHighlighted);
        else
            paintFolder(p, cell, *photo, parts);
        p.restore();
        return;
    }

    // Picture: placeholder until the cache has it; fitted and centred in the box.
    const QRectF box = parts.picture.translated(cell.topLeft());
    const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPixmap* pm = scaledPicture(model_.sourceAt(row), box.size(), dpr);
    QPainterPath clip;
    clip.addRoundedRect(box, 6, 6);
    if (pm) {
        const QSizeF sz = pm->deviceIndependentSize();
        const QRectF target(box.center().x() - sz.width() / 2, box.center().y() - sz.height() / 2, sz.width(),
                            sz.height());
        p.save();
        p.setClipPath(clip, Qt::IntersectClip);
        p.drawPixmap(target.topLeft(), *pm);
        p.restore();
    } else {
        QColor ph = AppTheme::systemGray();
        ph.setAlphaF(0.15f);
        p.fillPath(clip, ph);
        if (thumbs_ && thumbs_->isBroken(model_.sourceAt(row))) drawBrokenGlyph(p, box);
    }

    // Name line.
    const QRectF name = parts.name.translated(cell.topLeft());
    p.setPen(ctx_.textColor);
    p.setFont(captionFont());
    if (ctx_.lazyLook) {
        // That look always names the shown file with its extension, on up to two lines.
        const GridCellRules::NameLines& lines = nameLines(photo->displayURL(), name.width());
        const double lh = GridGeometry::nameLineHeight;
        if (lines.second.isEmpty()) {
            p.drawText(QRectF(name.left(), name.top(), name.width(), lh), Qt::AlignCenter | Qt::TextDontClip, lines.first);
        } else {
            p.drawText(QRectF(name.left(), name.top(), name.width(), lh), Qt::AlignCenter | Qt::TextDontClip, lines.first);
            p.drawText(QRectF(name.left(), name.top() + lh, name.width(), lh), Qt::AlignCenter | Qt::TextDontClip, lines.second);
        }
    } else {
        // Not clipped to the line: with Hangul in a name the fallback font's line is taller than
        // the box, and clipping would cut the underscores off.
        const QString& text = model_.nameAt(row);
        p.drawText(name, Qt::AlignCenter | Qt::TextDontClip, captionMetrics().elidedText(text, Qt::ElideRight, int(name.width())));
    }

    // Five stars: filled gold up to the rating, faint outlines beyond.
    const QRectF stars = parts.stars.translated(cell.topLeft());
    QColor empty = AppTheme::systemGray();
    empty.setAlphaF(0.25f);
    for (int i = 0; i < 5; ++i) {
        const QRectF star(stars.left() + i * parts.starSide, stars.top() + 1, parts.starSide, parts.starSide);
        const bool filled = photo->rating >= i + 1;
        p.drawPixmap(star.topLeft(), starSprite(parts.starSide, filled, filled ? AppTheme::starGold() : empty));
    }

    const GridCellRules::MarkSizes sizes = GridCellRules::MarkSizes::forSize(ctx_.thumbnailSize);
    // Badges over the picture.
    drawColumn(p, parts.typeColumn.translated(cell.topLeft()),
               GridCellRules::typeBadges(*photo, ctx_.showFileTypeBadge), true);
    if (ctx_.lazyLook) {
        const QRectF col = parts.pickColumn.translated(cell.topLeft());
        const auto& uploading = GridActions::shared().gSelectUploadingID;
        const auto marks = GridCellRules::lazyPickMarks(*photo, uploading ? uploading() : std::nullopt);
        double y = col.top();
        const double maxWidth = col.width();
        for (const auto& m : marks) {
            if (y > col.bottom()) break;
            y += drawMark(p, col.left(), y, maxWidth, m, sizes) + 2;
        }
    } else {
        // The colour label shows as a dot below the G-Select badge, as in the other look, so a
        // label set with the keys is seen where the photographer looks.
        QRectF col = parts.pickColumn.translated(cell.topLeft());
        QList<GridCellRules::Badge> badges = GridCellRules::pickBadges(*photo);
        if (photo->colorLabel != ColorLabel::none) {
            const qsizetype head = photo->isGSelected ? 1 : 0;
            col.setTop(drawColumn(p, col, badges.mid(0, head), false));
            const double d = sizes.labelDot;
            if (col.top() + d <= col.bottom() + 0.5) {
                drawLabelDot(p, col.left(), col.top(), d, GridCellRules::labelColor(photo->colorLabel));
                col.setTop(col.top() + d + 2);
            }
            badges = badges.mid(head);
        }
        drawColumn(p, col, badges, false);
    }
    if (ctx_.lazyLook && photo->isVideoFile()) {
        // Play mark in the middle, the duration at the bottom left.
        const QRectF box = parts.picture.translated(cell.topLeft());
        const double d = sizes.playIcon;
        const QRectF play(box.center().x() - d / 2, box.center().y() - d / 2, d, d);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 50));  // the shadow under it
        p.drawEllipse(play.adjusted(-1.5, -1.5, 1.5, 1.5));
        drawSymbol(p, QStringLiteral("play.circle.fill"), play, QColor(255, 255, 255, 204));
        if (photo->videoDuration && *photo->videoDuration > 0) {
            // Bold monospaced digits that grow with the cell, on a dark plate at the bottom left.
            const SizedFont& f = sized(sizes.durationLabel, QFont::Bold, true);
            const QString text = GridCellRules::formatDuration(*photo->videoDuration);
            const QSizeF sz(f.metrics.horizontalAdvance(text) + 8, f.metrics.height() + 4);
            const QRectF plate(QPointF(box.left() + 4, box.bottom() - 4 - sz.height()), sz);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 166));
            p.drawRoundedRect(plate, 3, 3);
            p.setPen(Qt::white);
            p.setFont(f.font);
            p.drawText(plate, Qt::AlignCenter, text);
        }
    }
    if (const auto grade = GridCellRules::gradeBadge(*photo)) {
        const QRectF r = parts.grade.translated(cell.topLeft());
        drawBadge(p, QRectF(r.topLeft(), QSizeF(badgeSize(grade->text).width(), r.height())), *grade);
    }
    if (ctx_.lazyLook) {
        if (const auto chip = GridCellRules::lazySceneChip(*photo)) {
            // The label, then the score in its colour, on one small plate at the bottom right.
            const SizedFont& lf = sized(sizes.sceneLabel, QFont::Medium);
            const SizedFont& sf = sized(sizes.aiScore, QFont::Bold, true);
            const QString score = chip->score ? QString::number(*chip->score) : QString();
            const double scoreWidth = score.isEmpty() ? 0 : sf.metrics.horizontalAdvance(score) + 2;
            const QRectF box = parts.picture.translated(cell.topLeft());
            const double maxLabel = std::max(0.0, box.width() * 0.6 - scoreWidth - 6);
            const QString label = lf.metrics.elidedText(chip->label, Qt::ElideRight, maxLabel);
            const double labelWidth = lf.metrics.horizontalAdvance(label);
            const double w = labelWidth + scoreWidth + 6;
            const double h = std::max(lf.metrics.height(), sf.metrics.height()) + 2;
            const QRectF plate(box.right() - 4 - w, box.bottom() - 4 - h, w, h);
            p.setPen(Qt::NoPen);
            p.setBrush(chip->background);
            p.drawRoundedRect(plate, 2, 2);
            p.setFont(lf.font);
            p.setPen(QColor(255, 255, 255, 217));
            p.drawText(QRectF(plate.left() + 3, plate.top(), labelWidth + 1, plate.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
            if (!score.isEmpty()) {
                p.setFont(sf.font);
                p.setPen(chip->scoreColor);
                p.drawText(QRectF(plate.left() + 3 + labelWidth + 2, plate.top(), scoreWidth, plate.height()),
                           Qt::AlignLeft | Qt::AlignVCenter, score);
            }
        }
    } else if (const auto scene = GridCellRules::sceneBadge(*photo)) {
        const QRectF r = parts.scene.translated(cell.topLeft());
        const double w = std::min(badgeSize(scene->text).width(), r.width());
        drawBadge(p, QRectF(r.right() - w, r.top(), w, r.height()), *scene);
    }
    if (ctx_.lazyLook && GridCellRules::showsDevelopBadge(*photo))
        drawDevelopBadge(p, parts.picture.translated(cell.topLeft()), ctx_.thumbnailSize);
    p.restore();
}
