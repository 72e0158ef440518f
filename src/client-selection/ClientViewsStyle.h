#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class QLabel;
class QFrame;
class QWidget;

// Small building blocks shared by the session list and the proxy setup sheet.
namespace ClientViewsStyle {

// The system colours both views mark states with.
inline const QColor kGreen{48, 209, 88};
inline const QColor kOrange{255, 159, 10};
inline const QColor kRed{255, 69, 58};
inline const QColor kBlue{10, 132, 255};

// A label of `pt` design points (drawn as pixels, as elsewhere in the sheets).
QLabel* label(const QString& text, double pt, QWidget* parent, QFont::Weight weight = QFont::Normal,
              const QColor& color = QColor());
QLabel* monoLabel(const QString& text, double pt, QWidget* parent, const QColor& color = QColor());
// A bundled symbol in one colour, or filled with a gradient from `from` to `to` (leading to
// trailing when `horizontal`, else top to bottom).
QLabel* symbol(const QString& name, const QColor& color, int size, QWidget* parent);
QPixmap gradientSymbol(const QString& name, const QColor& from, const QColor& to, int size, bool horizontal = true);
// A rounded box filled with `fill` and, when valid, outlined by a 1-point `stroke`.
QFrame* box(QWidget* parent, const QColor& fill, int radius, const QColor& stroke = QColor());
QFrame* divider(QWidget* parent);
QString rgba(const QColor& c);
QColor withAlpha(QColor c, double alpha);
QColor secondaryText();
// Makes the bundled symbols of these views available.
void loadIcons();

}  // namespace ClientViewsStyle
