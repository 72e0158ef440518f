#include "metadata/ToolTheme.h"

#include "model/AppTheme.h"
#include "model/Icons.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLabel>

#include <cmath>

namespace ToolTheme {

int px(double points) {
    return std::max(1, int(std::lround(points * 1.2)));
}

QFont font(double points, QFont::Weight weight) {
    return AppTheme::systemFont(points * 1.2, weight);
}

QFont mono(double points, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(px(points));
    f.setWeight(weight);
    return f;
}

QColor secondary() {
    return AppTheme::textSecondary();
}

QColor teal() {
    return AppTheme::systemTeal();
}

QColor purple() {
    return AppTheme::systemPurple();
}

QFrame* hLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(css(QColor(128, 128, 128, 90))));
    return line;
}

QFrame* vLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedWidth(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(css(QColor(128, 128, 128, 90))));
    return line;
}

QLabel* text(const QString& value, QFont font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    label->setFont(font);
    // The secondary grey is a role of the palette: read when painted, so it follows a switch of
    // the appearance.
    if (color == secondary()) label->setForegroundRole(QPalette::PlaceholderText);
    else if (color.isValid()) label->setStyleSheet(QStringLiteral("color: %1;").arg(css(color)));
    return label;
}

QLabel* symbol(const QString& name, const QColor& color, double points, QWidget* parent) {
    auto* label = new QLabel(parent);
    const int size = px(points);
    Icons::setPixmap(label, name, Icons::themed(color), size);
    label->setFixedSize(size, size);
    label->setProperty("symbol", name);
    return label;
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return QStringLiteral("<qt style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

QString plainButtonText(const QString& text) {
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace ToolTheme
