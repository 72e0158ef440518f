#pragma once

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

} // namespace Icons
