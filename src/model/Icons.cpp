#include "model/Icons.h"

#include "model/AppTheme.h"

#include <QFile>
#include <algorithm>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

static void initIconResources() {
    Q_INIT_RESOURCE(icons);
}

namespace Icons {

namespace {

QByteArray svgSource(const QString& name) {
    static bool loaded = false;
    if (!loaded) {
        initIconResources();
        loaded = true;
    }
    static QHash<QString, QByteArray> sources;
    auto it = sources.find(name);
    if (it != sources.end())
        return *it;
    QFile file(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    sources.insert(name, data);
    return data;
}

// Draws its symbol in the colour its tint gives at the moment it is painted: a widget repainted
// after the appearance changed shows the new colour with no one setting the icon again.
class TintedEngine : public QIconEngine {
public:
    TintedEngine(QString name, Tint tint, int size) : name_(std::move(name)), tint_(std::move(tint)), size_(size) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = std::min(rect.width(), rect.height());
        painter->drawPixmap(QRect(rect.center() - QPoint(side / 2, side / 2), QSize(side, side)),
                            Icons::pixmap(name_, color(mode), side, dpr));
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return Icons::pixmap(name_, color(mode), std::max(1, std::min(size.width(), size.height())), 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        return Icons::pixmap(name_, color(mode), std::max(1, std::min(size.width(), size.height())), scale);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(size_, size_)}; }
    QIconEngine* clone() const override { return new TintedEngine(name_, tint_, size_); }
    QString key() const override { return QStringLiteral("korvanel.tinted"); }
    QString iconName() override { return name_; }
    bool isNull() override { return svgSource(name_).isEmpty(); }

private:
    QColor color(QIcon::Mode mode) const {
        QColor c = tint_ ? tint_() : QColor(Qt::black);
        // A disabled control's symbol recedes as its text does.
        if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.4f);
        return c;
    }

    QString name_;
    Tint tint_;
    int size_;
};

// What a label shows: its symbol, redrawn in the tint's colour when the appearance changes.
class LabelSymbol : public QObject {
public:
    explicit LabelSymbol(QLabel* label) : QObject(label) { setObjectName(QStringLiteral("korvanelLabelSymbol")); }
    void apply(QLabel* label) const {
        const QColor from = tint ? tint() : QColor(Qt::black);
        const qreal dpr = label->devicePixelRatioF();
        label->setPixmap(to ? Icons::gradientPixmap(name, from, to(), size, dpr) : Icons::pixmap(name, from, size, dpr));
    }
    QString name;
    Tint tint;
    Tint to;  // set: a gradient from `tint` to this
    int size = 16;
};

} // namespace

bool has(const QString& name) {
    return !svgSource(name).isEmpty();
}

QPixmap pixmap(const QString& name, const QColor& color, int size, qreal dpr) {
    static QHash<QString, QPixmap> cache;
    const QString key = name + QLatin1Char('|') + color.name(QColor::HexArgb) + QLatin1Char('|') +
                        QString::number(size) + QLatin1Char('|') + QString::number(dpr);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    const int px = qMax(1, qRound(size * dpr));
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    QByteArray svg = svgSource(name);
    if (!svg.isEmpty()) {
        // The drawings paint in currentColor; colour and opacity are put in before rendering.
        svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(svg);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(color.alphaF());
        renderer.render(&p, QRectF(0, 0, px, px));
    }
    pm.setDevicePixelRatio(dpr);
    cache.insert(key, pm);
    return pm;
}

QIcon icon(const QString& name, const QColor& color, int size) {
    QIcon result;
    result.addPixmap(pixmap(name, color, size, 1.0));
    result.addPixmap(pixmap(name, color, size, 2.0));
    return result;
}

Tint role(QPalette::ColorRole role) {
    return [role] { return QGuiApplication::palette().color(QPalette::Active, role); };
}

Tint themed(const QColor& color) {
    if (color == AppTheme::textPrimary()) return [] { return AppTheme::textPrimary(); };
    if (color == AppTheme::textSecondary()) return [] { return AppTheme::textSecondary(); };
    if (color == AppTheme::textDim()) return [] { return AppTheme::textDim(); };
    if (color.isValid() && color.hslSaturation() > 60) return [color] { return AppTheme::readable(color); };
    return [color] { return color; };
}

QIcon icon(const QString& name, Tint tint, int size) {
    return QIcon(new TintedEngine(name, std::move(tint), size));
}

namespace {

void showSymbol(QLabel* label, const QString& name, Tint tint, Tint to, int size) {
    if (!label) return;
    auto* symbol = static_cast<LabelSymbol*>(
        label->findChild<QObject*>(QStringLiteral("korvanelLabelSymbol"), Qt::FindDirectChildrenOnly));
    const bool fresh = !symbol;
    if (fresh) symbol = new LabelSymbol(label);
    symbol->name = name;
    symbol->tint = std::move(tint);
    symbol->to = std::move(to);
    symbol->size = size;
    if (fresh) AppTheme::followAppearance(label, [label, symbol] { symbol->apply(label); });
    else symbol->apply(label);
}

} // namespace

void setPixmap(QLabel* label, const QString& name, Tint tint, int size) {
    showSymbol(label, name, std::move(tint), {}, size);
}

QPixmap gradientPixmap(const QString& name, const QColor& from, const QColor& to, int size, qreal dpr, QPointF start,
                       QPointF end) {
    QPixmap drawing = pixmap(name, Qt::white, size, dpr);
    drawing.setDevicePixelRatio(1);  // painted in device pixels
    const qreal w = drawing.width(), h = drawing.height();
    QImage out(drawing.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    QLinearGradient g(start.x() * w, start.y() * h, end.x() * w, end.y() * h);
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(QRectF(0, 0, w, h), g);
    // What the drawing paints white takes the gradient; its own dark strokes (a check mark on a
    // disc) stay dark; where it paints nothing stays clear.
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.drawPixmap(0, 0, drawing);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawPixmap(0, 0, drawing);
    p.end();
    QPixmap pm = QPixmap::fromImage(out);
    pm.setDevicePixelRatio(dpr);
    return pm;
}

void setGradientPixmap(QLabel* label, const QString& name, Tint from, Tint to, int size) {
    showSymbol(label, name, std::move(from), std::move(to), size);
}

QIcon menuIcon(const QString& name, bool destructive) {
    if (destructive) return icon(name, QColor(255, 59, 48), 16);
    return icon(name, role(QPalette::WindowText), 16);
}

void setMenuSymbol(QAction* action, const QString& name, bool destructive) {
    if (!action) return;
    action->setProperty("symbol", name);
    if (destructive) action->setProperty("destructive", true);
    action->setIcon(menuIcon(name, destructive));
}

QPixmap dot(const QColor& color, int size, qreal dpr) {
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(0, 0, size, size));
    return pixmap;
}

} // namespace Icons
