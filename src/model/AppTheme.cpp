#include "model/AppTheme.h"

#include <QEvent>
#include <QWidget>

#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QHash>
#include <QPalette>
#include <QScreen>

#include <algorithm>
#include <array>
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
// Read from the palette each time: the light and the dark appearance have their own. The grey
// texts still stand 4.5:1 from the window, the fields and the buttons of their appearance.
QColor textPrimary() { return labelColor(); }
QColor textSecondary() { return withAlpha(labelColor(), isLight() ? 0.7 : 0.64); }
QColor textDim() { return withAlpha(labelColor(), isLight() ? 0.66 : 0.6); }
QColor selectionBorder() { return QColor(50, 140, 255); }
QColor focusBorder() { return QColor(80, 180, 255); }
QColor spPickBorder() { return error(); }
QColor starEmpty() { return withAlpha(systemGray(), 0.25); }
QColor toolbarButtonBg() { return withAlpha(systemGray(), 0.08); }
QColor hoverBg() { return withAlpha(systemGray(), 0.08); }

namespace {

// Linear light of each 8-bit sRGB value, from a table: a text's colour is sought step by step
// against every background each time a bar refreshes, many times a second while a folder loads.
const std::array<double, 256>& linearTable() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            t[size_t(v)] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

double luminance(const QColor& color) {
    const QColor c = color.spec() == QColor::Rgb ? color : color.toRgb();
    const auto& linear = linearTable();
    return 0.2126 * linear[size_t(c.red())] + 0.7152 * linear[size_t(c.green())] + 0.0722 * linear[size_t(c.blue())];
}


// What texts lie on: the window, the fields and the buttons.
QList<QColor> backgrounds() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {QColor(30, 30, 32)};
    const QPalette p = QGuiApplication::palette();
    return {p.color(QPalette::Active, QPalette::Window), p.color(QPalette::Active, QPalette::Base),
            p.color(QPalette::Active, QPalette::AlternateBase), p.color(QPalette::Active, QPalette::Button)};
}

double worst(const QColor& c, const QList<QColor>& behind) {
    double least = 21;
    for (const QColor& b : behind) least = std::min(least, contrast(c, b));
    return least;
}

// Room for a tint of the text's own colour (a badge, a panel) behind it.
constexpr double kTintRoom = 1.0;

}  // namespace

QColor composite(const QColor& top, const QColor& under) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)), float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool isLight() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Window).lightness() > 128;
}

namespace {

// `color` (opaque) moved in lightness, darker on light backgrounds and lighter on dark ones,
// until it stands `target` from each of `behind`.
QColor movedAway(QColor c, const QList<QColor>& behind, double target) {
    if (worst(c, behind) >= target) return c;
    // Bars ask for the same few colours on every refresh: the answers are kept per thread.
    thread_local QHash<QByteArray, QColor> found;
    QByteArray key;
    key.reserve(8 * (behind.size() + 2));
    const auto add = [&key](quint64 v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    add(c.rgba64());
    for (const QColor& b : behind) add(b.rgba64());
    add(quint64(std::llround(target * 1000)));
    if (const auto hit = found.constFind(key); hit != found.constEnd()) return *hit;
    if (found.size() > 512) found.clear();
    const bool darker = luminance(behind.first()) > 0.18;
    float h, s, l, a;
    c.getHslF(&h, &s, &l, &a);
    for (int step = 0; step < 100 && worst(c, behind) < target; ++step) {
        l = std::clamp(l + (darker ? -0.01f : 0.01f), 0.0f, 1.0f);
        c = QColor::fromHslF(h, s, l);
    }
    found.insert(key, c);
    return c;
}

}  // namespace

QColor readable(const QColor& color) {
    if (!color.isValid() || color.hslSaturation() == 0) return color;
    const QList<QColor> behind = backgrounds();
    const QColor shown = color.alpha() < 255 ? composite(color, behind.first()) : color;
    if (worst(shown, behind) >= minimumContrast + kTintRoom) return color;
    return movedAway(shown, behind, minimumContrast + kTintRoom);
}

QColor readableOn(const QColor& color, const QColor& background) {
    if (!color.isValid() || !background.isValid()) return color;
    const QColor shown = color.alpha() < 255 ? composite(color, background) : color;
    if (contrast(shown, background) >= minimumContrast + 0.1) return color;
    return movedAway(shown, {background}, minimumContrast + 0.1);
}

QColor underWhite(const QColor& color) {
    if (!color.isValid()) return color;
    QColor c = color.alpha() < 255 ? composite(color, backgrounds().first()) : color;
    const QColor white(255, 255, 255);
    const double target = minimumContrast + 0.2;
    if (contrast(white, c) >= target) return color;
    float h, s, l, a;
    c.getHslF(&h, &s, &l, &a);
    for (int step = 0; step < 100 && contrast(white, c) < target; ++step) {
        l = std::max(0.0f, l - 0.01f);
        c = QColor::fromHslF(h, s, l);
    }
    return c;
}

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
