#pragma once

#include <QAction>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Bundled line icons, keyed by the symbol names the toolbars use ("star.fill", "display.2"...).
namespace Icons {

// True when a bundled drawing exists for the name.
bool has(const QString& name);

// The icon drawn in one colour at the given logical size (device pixel ratio applied).
QPixmap pixmap(const QString& name, const QColor& color, int size, qreal dpr = 1.0);
QIcon icon(const QString& name, const QColor& color, int size = 16);

// A filled circle of the given logical diameter (colour-label and marker dots).
QPixmap dot(const QColor& color, int size, qreal dpr = 1.0);

// A menu entry's icon: the menu text colour at 16 px, or red for an entry that destroys files.
QIcon menuIcon(const QString& name, bool destructive = false);

// Gives a menu action its symbol: the drawing and a "symbol" property naming it (and "destructive").
void setMenuSymbol(QAction* action, const QString& name, bool destructive = false);

} // namespace Icons
