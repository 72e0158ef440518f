#pragma once

#include "model/ListSettings.h"

#include <QObject>
#include <QString>

#include <optional>

class PhotoStore;
class QWidget;
class UserDefaults;

// Makes the settings that only the settings window writes take effect in the main window: the
// appearance, the default sort and view mode (each applied when its value changed since it was
// last applied, so the user's own later choice is kept), and the window's start size.
class SettingsEffects : public QObject {
    Q_OBJECT
public:
    SettingsEffects(PhotoStore& store, UserDefaults& defaults, QObject* parent = nullptr);
    ~SettingsEffects() override;

    // Runs at creation and on every "SettingsChanged".
    void apply();

    static std::optional<SortMode> sortModeFor(const QString& value);
    static std::optional<LayoutMode> layoutModeFor(const QString& value);

    // Shows the main window as "windowStartSize" says ("default", "maximized", "lastSize") and
    // remembers its size when it closes, while "autoSaveOnExit" is on.
    static void showMainWindow(QWidget& window, UserDefaults& defaults);

private:
    PhotoStore& store_;
    UserDefaults& defaults_;
    quint64 token_ = 0;
    bool started_ = false;
};
