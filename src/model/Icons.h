#pragma once

#include <QAction>
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QPixmap>
#include <QPointF>
#include <QString>

#include <functional>

class QLabel;

// Bundled line icons, keyed by the symbol names the toolbars use ("star.fill", "display.2"...).
namespace Icons {

// True when a bundled drawing exists for the name.
bool has(const QString& name);

// The icon drawn in one colour at the given logical size (device pixel ratio applied).
QPixmap pixmap(const QString& name, const QColor& color, int size, qreal dpr = 1.0);
QIcon icon(const QString& name, const QColor& color, int size = 16);

// A colour asked for each time the icon is drawn, so that it follows the appearance of the moment.
using Tint = std::function<QColor()>;
// The colour of a role of the application's palette.
Tint role(QPalette::ColorRole role);
// A colour of the theme as the tint that follows it: the text colour and the secondary and dim
// greys as they are in the appearance of the moment, a hue made readable on its window; other
// greys (white on a fill, a faint placeholder) as given.
Tint themed(const QColor& color);
// The icon drawn in the tint's colour of the moment: every switch of the appearance repaints it.
QIcon icon(const QString& name, Tint tint, int size = 16);
// Shows the icon in `label` and draws it again in the tint's colour on every switch of the
// appearance; a later call replaces the icon shown.
void setPixmap(QLabel* label, const QString& name, Tint tint, int size);

// The icon filled with a linear gradient from `from` at `start` to `to` at `end`, both points in
// fractions of the icon's square ({0, 0} top-leading, {1, 1} bottom-trailing).
QPixmap gradientPixmap(const QString& name, const QColor& from, const QColor& to, int size, qreal dpr = 1.0,
                       QPointF start = {0, 0}, QPointF end = {1, 1});
// Shows the icon in `label` filled with a gradient from top-leading to bottom-trailing, in the
// tints' colours of the moment (as setPixmap does).
void setGradientPixmap(QLabel* label, const QString& name, Tint from, Tint to, int size);

// A filled circle of the given logical diameter (colour-label and marker dots).
QPixmap dot(const QColor& color, int size, qreal dpr = 1.0);

// A menu entry's icon: the menu text colour at 16 px, or red for an entry that destroys files.
QIcon menuIcon(const QString& name, bool destructive = false);

// Gives a menu action its symbol: the drawing and a "symbol" property naming it (and "destructive").
void setMenuSymbol(QAction* action, const QString& name, bool destructive = false);

} // namespace Icons
