#pragma once

#include <QColor>
#include <QFont>

// Colours and sizes of the main window's controls. Sizes are in pixels, scaled once by the
// interface scale ("uiScale", else the screen width).
namespace ShellTheme {

QColor accent();          // 10, 132, 255
QColor starGold();        // 255, 184, 0
QColor toolbarButtonBg(); // grey at low opacity
QColor textSecondary();
QColor textDim();
QColor separator();
// "red", "yellow", "green", "blue", "purple", "orange", "cyan", as text on the current window.
QColor systemColor(const char* name);
QColor labelColor(int labelIndex);    // ColorLabel order; none is transparent

double displayScale();
int buttonHeight();
int iconSmall();
int fontMicro();
int fontCaption();
int fontBody();

// A system font at a pixel size.
QFont font(int pixelSize, QFont::Weight weight = QFont::Normal, bool monospacedDigits = false);

// True when the window is drawn dark (set when the appearance is applied).
bool isDark();
void setDark(bool dark);

QColor withAlpha(QColor c, double alpha);

} // namespace ShellTheme
