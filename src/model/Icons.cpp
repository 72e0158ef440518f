#include "model/Icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QHash>
#include <QPainter>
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

QIcon menuIcon(const QString& name, bool destructive) {
    const QColor color = destructive ? QColor(255, 59, 48) : QGuiApplication::palette().color(QPalette::WindowText);
    return icon(name, color, 16);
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
