#pragma once

#include "model/ColorLabel.h"
#include "model/QualityAnalysis.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Shared colours, sizes and font sizes of the interface. Sizes and font sizes are base values
// times displayScale(), which is fixed at its first use (a changed "uiScale" setting takes effect
// at the next start). Sizes are logical pixels, which play the role of points here.
namespace AppTheme {

// ---- display factor ----
double displayScale();
// uiScale > 0: clamped to 0.7-1.5. Otherwise from the main screen's width (min(width/3200, 1),
// 0.8 without a screen), never below 0.85.
double computeDisplayScale(double uiScale, std::optional<double> mainScreenWidth);
// base x scale rounded to a whole number, halves away from zero.
double scaled(double base, double scale);

// ---- sizes (scaled) ----
double buttonHeight();  // 30
double iconSmall();     // 15
double iconMedium();    // 17
double fontMicro();     // 12
double fontCaption();   // 13
double fontBody();      // 14
double fontSubhead();   // 15
double fontHeading();   // 16

// A system (UI) font of `size` points; a point here is one logical pixel.
QFont systemFont(double size, QFont::Weight weight = QFont::Normal);

// Runs `restyle` now and again whenever the application's palette changes (the light and the dark
// appearance), for as long as `widget` lives: colours written into a style sheet follow the
// appearance.
void followAppearance(QWidget* widget, std::function<void()> restyle);

// ---- colours ----
QColor accent();
QColor success();
QColor warning();
QColor error();
QColor rawBadge();
QColor spBadge();
QColor pickBadge();
QColor correctedBadge();
QColor starGold();
QColor ratingFiveBorder();
QColor textPrimary();
QColor textSecondary();
QColor textDim();
QColor selectionBorder();
QColor focusBorder();
QColor spPickBorder();
QColor starEmpty();
QColor toolbarButtonBg();
QColor hoverBg();

// good: success, average: the system yellow, problem: error.
QColor gradeColor(QualityAnalysis::Grade grade);

// The named system colours of the dark appearance the theme's own colours come from.
QColor systemYellow();
QColor systemOrange();
QColor systemGreen();
QColor systemTeal();
QColor systemPurple();
QColor systemBlue();
QColor systemGray();

// ---- reading ----
// Every text stands at least this far (the WCAG contrast ratio) from what lies behind it.
constexpr double minimumContrast = 4.5;
// The WCAG contrast ratio of two colours (their opaque parts).
double contrast(const QColor& a, const QColor& b);
// `top` laid over the opaque `under`, as it shows.
QColor composite(const QColor& top, const QColor& under);
// True while the light appearance is on (read from the palette: its window is light).
bool isLight();
// `color` as the colour of a text on the window or a field of the current appearance: the same
// hue, darkened (light appearance) or lightened (dark) until it stands out enough, with room for a
// faint tint of its own colour behind it. A colour with some transparency is taken as it shows
// on the window. Greys (white and black too) are left as they are: the theme's greys already
// read, and white is meant for what lies under it (a fill, an overlay).
QColor readable(const QColor& color);
// `color` as the colour of a text on `background` (opaque): moved away from it until it stands out.
QColor readableOn(const QColor& color, const QColor& background);
// `color` as the fill behind white text: the same hue, darkened until the white stands out.
QColor underWhite(const QColor& color);

// The colour of a photo's colour label; an invalid colour for none.
QColor colorOfLabel(ColorLabel label);

// Colour of a file-type badge name: "orange", "green", "purple", "teal", "gray"; blue otherwise.
QColor badgeColor(const QString& name);

}  // namespace AppTheme
