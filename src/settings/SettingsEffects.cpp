#include "settings/SettingsEffects.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsKeys.h"
#include "store/PhotoStore.h"

#include <QCloseEvent>
#include <QWidget>

SettingsEffects::SettingsEffects(PhotoStore& store, UserDefaults& defaults, QObject* parent)
    : QObject(parent), store_(store), defaults_(defaults) {
    token_ = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(SettingsKeys::settingsChanged), Delivery::MainThread, [this](const Notification&) { apply(); }, this);
    apply();
}

SettingsEffects::~SettingsEffects() { NotificationCenter::defaultCenter().removeObserver(token_); }

std::optional<SortMode> SettingsEffects::sortModeFor(const QString& value) {
    if (value == QLatin1String("captureTime")) return SortMode::dateDesc;
    if (value == QLatin1String("fileName")) return SortMode::nameAsc;
    if (value == QLatin1String("rating")) return SortMode::ratingDesc;
    return std::nullopt;
}

std::optional<LayoutMode> SettingsEffects::layoutModeFor(const QString& value) {
    if (value == QLatin1String("gridPreview")) return LayoutMode::gridPreview;
    if (value == QLatin1String("filmstrip")) return LayoutMode::filmstrip;
    return std::nullopt;
}

void SettingsEffects::apply() {
    const bool atStart = !started_;
    started_ = true;

    // "항상 다크" / "항상 라이트" hold at every start and whenever the choice changes; "시스템"
    // leaves the window's own switch alone.
    const QString appearance = defaults_.string(QStringLiteral("appearance")).value_or(QStringLiteral("system"));
    const QString appliedAppearance = defaults_.string(QStringLiteral("appliedAppearance")).value_or(QString());
    if (atStart || appearance != appliedAppearance) {
        if (appearance == QLatin1String("dark")) store_.isDarkMode = true;
        else if (appearance == QLatin1String("light")) store_.isDarkMode = false;
        defaults_.setString(QStringLiteral("appliedAppearance"), appearance);
    }

    // A default takes effect once, when it changes; the order or layout the user picks later stays.
    if (const auto value = defaults_.string(QStringLiteral("defaultSortMode"))) {
        if (*value != defaults_.string(QStringLiteral("appliedDefaultSortMode")).value_or(QString())) {
            if (const auto mode = sortModeFor(*value)) store_.sortMode = *mode;
            defaults_.setString(QStringLiteral("appliedDefaultSortMode"), *value);
        }
    }
    if (const auto value = defaults_.string(QStringLiteral("defaultViewMode"))) {
        if (*value != defaults_.string(QStringLiteral("appliedDefaultViewMode")).value_or(QString())) {
            if (const auto mode = layoutModeFor(*value)) store_.setLayoutMode(*mode);
            defaults_.setString(QStringLiteral("appliedDefaultViewMode"), *value);
        }
    }
}

namespace {
class WindowSizeKeeper : public QObject {
public:
    WindowSizeKeeper(UserDefaults& defaults, QWidget* window) : QObject(window), defaults_(defaults) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // What the window keeps of this session. Marks never wait for this switch: they are saved
        // as they are made and once more when the application quits.
        if (event->type() == QEvent::Close && SettingsKeys::boolValue(defaults_, QStringLiteral("autoSaveOnExit"), true)) {
            auto* w = static_cast<QWidget*>(watched);
            if (!w->isMaximized() && !w->isFullScreen()) {
                defaults_.setDouble(QStringLiteral("lastWindowWidth"), w->width());
                defaults_.setDouble(QStringLiteral("lastWindowHeight"), w->height());
            }
        }
        return false;
    }

private:
    UserDefaults& defaults_;
};
}  // namespace

void SettingsEffects::showMainWindow(QWidget& window, UserDefaults& defaults) {
    window.installEventFilter(new WindowSizeKeeper(defaults, &window));
    const QString mode = defaults.string(QStringLiteral("windowStartSize")).value_or(QStringLiteral("default"));
    if (mode == QLatin1String("maximized")) {
        window.showMaximized();
        return;
    }
    if (mode == QLatin1String("lastSize")) {
        const int w = int(defaults.doubleValue(QStringLiteral("lastWindowWidth")));
        const int h = int(defaults.doubleValue(QStringLiteral("lastWindowHeight")));
        if (w >= 400 && h >= 300 && w <= 20000 && h <= 20000) window.resize(w, h);
    }
    window.show();
}
