#include "model/AppTheme.h"

#include <QEvent>
#include <QWidget>

#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <utility>

namespace AppTheme {

double computeDisplayScale(double uiScale, std::optional<double> mainScreenWidth) {
    if (uiScale > 0) return std::clamp(uiScale, 0.7, 1.5);
    const double w = mainScreenWidth ? std::min(*mainScreenWidth / 3200.0, 1.0) : 0.8;
    return std::max(w, 0.85);
}

double scaled(double base, double scale) {
    return std::round(base * scale);
}

double displayScale() {
    static const double scale = [] {
        const double uiScale = UserDefaults::standard().doubleValue(QStringLiteral("uiScale"));
        std::optional<double> width;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            if (const QScreen* screen = QGuiApplication::primaryScreen()) width = screen->geometry().width();
        }
        return computeDisplayScale(uiScale, width);
    }();
    return scale;
}

#define KORVANEL_SCALED(name, base)                               \
    double name() {                                               \
        static const double value = scaled(base, displayScale()); \
        return value;                                             \
    }
KORVANEL_SCALED(buttonHeight, 30)
KORVANEL_SCALED(iconSmall, 15)
KORVANEL_SCALED(iconMedium, 17)
KORVANEL_SCALED(fontMicro, 12)
KORVANEL_SCALED(fontCaption, 13)
KORVANEL_SCALED(fontBody, 14)
KORVANEL_SCALED(fontSubhead, 15)
KORVANEL_SCALED(fontHeading, 16)
#undef KORVANEL_SCALED

QFont systemFont(double size, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    // Interface sizes are logical pixels, so the font is sized in pixels, not typographic points.
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(weight);
    return font;
}

namespace {

QColor withAlpha(QColor c, double opacity) {
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

// The label colour of the current palette (white on a dark palette).
QColor labelColor() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
    return QColor(255, 255, 255, 217);
}

}  // namespace

QColor accent() { return QColor(10, 132, 255); }
QColor success() { return QColor(48, 209, 88); }
QColor warning() { return QColor(255, 159, 10); }
QColor error() { return QColor(255, 69, 58); }
QColor rawBadge() { return success(); }
QColor spBadge() { return error(); }
QColor pickBadge() { return QColor(175, 82, 222); }
QColor correctedBadge() { return systemTeal(); }
QColor starGold() { return QColor(255, 184, 0); }
QColor ratingFiveBorder() { return QColor(255, 110, 0); }
// Read from the palette each time: the light and the dark appearance have their own.
QColor textPrimary() { return labelColor(); }
QColor textSecondary() { return withAlpha(labelColor(), 0.55); }
QColor textDim() { return withAlpha(textSecondary(), 0.5); }
QColor selectionBorder() { return QColor(50, 140, 255); }
QColor focusBorder() { return QColor(80, 180, 255); }
QColor spPickBorder() { return error(); }
QColor starEmpty() { return withAlpha(systemGray(), 0.25); }
QColor toolbarButtonBg() { return withAlpha(systemGray(), 0.08); }
QColor hoverBg() { return withAlpha(systemGray(), 0.08); }

QColor gradeColor(QualityAnalysis::Grade grade) {
    switch (grade) {
    case QualityAnalysis::Grade::good: return success();
    case QualityAnalysis::Grade::average: return systemYellow();
    case QualityAnalysis::Grade::problem: return error();
    }
    return error();
}

QColor systemYellow() { return QColor(255, 214, 10); }
QColor systemOrange() { return QColor(255, 159, 10); }
QColor systemGreen() { return QColor(48, 209, 88); }
QColor systemTeal() { return QColor(106, 196, 220); }
QColor systemPurple() { return QColor(191, 90, 242); }
QColor systemBlue() { return QColor(10, 132, 255); }
QColor systemGray() { return QColor(152, 152, 157); }

QColor colorOfLabel(ColorLabel label) {
    switch (label) {
    case ColorLabel::red: return error();
    case ColorLabel::yellow: return systemYellow();
    case ColorLabel::green: return systemGreen();
    case ColorLabel::blue: return systemBlue();
    case ColorLabel::purple: return systemPurple();
    case ColorLabel::none: break;
    }
    return QColor();
}

QColor badgeColor(const QString& name) {
    if (name == QLatin1String("orange")) return systemOrange();
    if (name == QLatin1String("green")) return systemGreen();
    if (name == QLatin1String("purple")) return systemPurple();
    if (name == QLatin1String("teal")) return systemTeal();
    if (name == QLatin1String("gray")) return systemGray();
    return systemBlue();
}

}  // namespace AppTheme

namespace {

// Calls its function when the application's palette turns to another appearance (the widget is
// told of that by a palette change; its own style sheet or palette changes its palette too, which
// is not a new appearance). An appearance is told by its text and window colours.
class AppearanceFollower : public QObject {
public:
    AppearanceFollower(QWidget* widget, std::function<void()> restyle)
        : QObject(widget), restyle_(std::move(restyle)), colors_(appColors()) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) &&
            appColors() != colors_) {
            colors_ = appColors();
            restyle_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static std::pair<QRgb, QRgb> appColors() {
        const QPalette palette = QGuiApplication::palette();
        return {palette.color(QPalette::Active, QPalette::WindowText).rgba(),
                palette.color(QPalette::Active, QPalette::Window).rgba()};
    }

    std::function<void()> restyle_;
    std::pair<QRgb, QRgb> colors_;
};

}  // namespace

namespace AppTheme {

void followAppearance(QWidget* widget, std::function<void()> restyle) {
    if (!widget || !restyle) return;
    restyle();
    new AppearanceFollower(widget, std::move(restyle));
}

}  // namespace AppTheme
