#include "app/ShellTheme.h"

#include "model/AppTheme.h"
#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace ShellTheme {

namespace {
bool g_dark = true;

int scaled(double base) {
    return int(std::lround(base * displayScale()));
}
} // namespace

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

QColor accent() { return QColor(10, 132, 255); }
QColor starGold() { return QColor(255, 184, 0); }
QColor toolbarButtonBg() { return g_dark ? QColor(142, 142, 147, 38) : QColor(142, 142, 147, 30); }
QColor textSecondary() { return AppTheme::textSecondary(); }
QColor textDim() { return AppTheme::textDim(); }
QColor separator() { return g_dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 30); }

namespace {
QColor baseColor(const QByteArray& n) {
    if (n == "red") return QColor(255, 69, 58);
    if (n == "orange") return QColor(255, 159, 10);
    if (n == "yellow") return QColor(255, 214, 10);
    if (n == "green") return QColor(48, 209, 88);
    if (n == "blue") return QColor(10, 132, 255);
    if (n == "purple") return QColor(191, 90, 242);
    if (n == "cyan") return QColor(100, 210, 255);
    if (n == "gray") return QColor(142, 142, 147);
    return QColor(255, 255, 255);
}
} // namespace

// Deeper on the light window, so that a text in it stays readable there.
QColor systemColor(const char* name) { return AppTheme::readable(baseColor(QByteArray(name))); }

QColor labelColor(int labelIndex) {
    if (labelIndex <= 0 || labelIndex > 5)
        return Qt::transparent;
    return AppTheme::colorOfLabel(ColorLabel(labelIndex));
}

double displayScale() {
    static const double scale = [] {
        const double stored = UserDefaults::standard().doubleValue(QStringLiteral("uiScale"));
        if (stored > 0 && std::isfinite(stored))
            return std::clamp(stored, 0.7, 1.5);
        double w = 0.8;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            w = std::min(1.0, screen->geometry().width() / 3200.0);
        return std::max(w, 0.85);
    }();
    return scale;
}

int buttonHeight() { return scaled(30); }
int iconSmall() { return scaled(15); }
int fontMicro() { return scaled(12); }
int fontCaption() { return scaled(13); }
int fontBody() { return scaled(14); }

QFont font(int pixelSize, QFont::Weight weight, bool monospacedDigits) {
    QFont f = monospacedDigits ? QFont(QStringLiteral("DejaVu Sans Mono")) : QGuiApplication::font();
    if (monospacedDigits)
        f.setStyleHint(QFont::Monospace);
    f.setPixelSize(std::max(1, pixelSize));
    f.setWeight(weight);
    return f;
}

bool isDark() { return g_dark; }
void setDark(bool dark) { g_dark = dark; }

} // namespace ShellTheme
