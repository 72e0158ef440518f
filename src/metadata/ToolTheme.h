#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QFrame;
class QLabel;
class QWidget;

// Look of the metadata and viewer-tool windows: type sizes are given in the points of the design
// and drawn a fifth larger, which reads like the design on a 96-dpi screen with Hangul.
namespace ToolTheme {

QFont font(double points, QFont::Weight weight = QFont::Normal);
QFont mono(double points, QFont::Weight weight = QFont::Normal);
int px(double points);

QColor secondary();  // secondary text on the window background
QColor teal();
QColor purple();

// A thin horizontal / vertical line.
QFrame* hLine(QWidget* parent = nullptr);
QFrame* vLine(QWidget* parent = nullptr);
// Plain text (never rich text: every value here may come from a file).
QLabel* text(const QString& value, QFont font, const QColor& color = {}, QWidget* parent = nullptr);
// A bundled symbol drawn in `color` at `points`.
QLabel* symbol(const QString& name, const QColor& color, double points, QWidget* parent = nullptr);
// A tool tip that shows `text` as it stands (a tool tip would otherwise read markup in it).
QString plainToolTip(const QString& text);
// Button text that shows `text` as it stands ("&" would otherwise mark a shortcut letter).
QString plainButtonText(const QString& text);
// "rgba(r,g,b,a)" for style sheets.
QString css(const QColor& color);

}  // namespace ToolTheme
