#pragma once

#include <QColor>
#include <QFont>

// The few colours and fonts the tethering screens share.
namespace TetherTheme {
inline QColor orange() { return QColor(255, 149, 0); }
inline QColor red() { return QColor(255, 59, 48); }
inline QColor yellow() { return QColor(255, 204, 0); }
inline QColor alpha(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}
QFont font(double size, QFont::Weight weight = QFont::Normal, bool monospaced = false, bool rounded = false);
void registerIcons();
}  // namespace TetherTheme
