#include "client-selection/ClientViewsStyle.h"

#include "model/Icons.h"
#include "model/AppTheme.h"

#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>

static void initClientViewsIcons() { Q_INIT_RESOURCE(client_views_icons); }

namespace ClientViewsStyle {

void loadIcons() {
    static const bool loaded = [] {
        initClientViewsIcons();
        return true;
    }();
    (void)loaded;
}

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

QColor secondaryText() { return AppTheme::textSecondary(); }

QLabel* label(const QString& text, double pt, QWidget* parent, QFont::Weight weight, const QColor& color) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(qRound(pt + 1));
    f.setWeight(weight);
    l->setFont(f);
    if (color.isValid()) l->setStyleSheet(QStringLiteral("color:%1;").arg(rgba(AppTheme::readable(color))));
    return l;
}

QLabel* monoLabel(const QString& text, double pt, QWidget* parent, const QColor& color) {
    QLabel* l = label(text, pt, parent, QFont::Normal, color);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(qRound(pt + 1));
    l->setFont(f);
    return l;
}

QLabel* symbol(const QString& name, const QColor& color, int size, QWidget* parent) {
    loadIcons();
    auto* l = new QLabel(parent);
    Icons::setPixmap(l, name, Icons::themed(color), size);
    l->setFixedSize(size, size);
    return l;
}

QPixmap gradientSymbol(const QString& name, const QColor& from, const QColor& to, int size, bool horizontal) {
    loadIcons();
    return Icons::gradientPixmap(name, from, to, size, 2.0, {0, 0}, horizontal ? QPointF(1, 0) : QPointF(0, 1));
}

QFrame* box(QWidget* parent, const QColor& fill, int radius, const QColor& stroke) {
    auto* f = new QFrame(parent);
    f->setObjectName(QStringLiteral("clientBox"));
    QString css = QStringLiteral("QFrame#clientBox{background:%1;border-radius:%2px;").arg(rgba(fill)).arg(radius);
    css += stroke.isValid() ? QStringLiteral("border:1px solid %1;}").arg(rgba(stroke)) : QStringLiteral("border:none;}");
    f->setStyleSheet(css);
    return f;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color:rgba(128,128,128,0.35);"));
    return line;
}

}  // namespace ClientViewsStyle
