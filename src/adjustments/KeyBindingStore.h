#pragma once

#include "input/KeyBindings.h"
#include "input/KeyboardMap.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

class UserDefaults;

// The user's own shortcuts of the eleven adjustment actions. Only overrides are kept; an action
// without one keeps its built-in key. Each override is stored on its own as the user default
// "keybinding:<action>" holding compact JSON {"key", "keyCode", "modifiers"}. Key codes are the
// stored format's own positional codes (the US layout's places, see keyCodeOf); modifier bits are
// 1 Command (Ctrl here), 2 Shift, 4 Option (Alt), 8 Control (Meta). The key table asks the shared
// store through KeyBindings::setRemapLookup. Main thread.
class KeyBindingStore : public QObject {
    Q_OBJECT
public:
    enum class Action {
        exposureDown,
        exposureUp,
        tempCooler,
        tempWarmer,
        autoExposure,
        autoWB,
        autoCurve,
        resetAdjustments,
        cropMode,
        copyAdjust,
        pasteAdjust,
    };
    static const std::vector<Action>& allActions();
    static QString rawValue(Action action);
    static std::optional<Action> actionFromRawValue(const QString& text);
    static QString displayName(Action action);

    struct Binding {
        enum Modifier { command = 1, shift = 2, option = 4, control = 8 };
        QString key;        // the key's character without modifiers; may be empty
        int keyCode = 0;
        int modifiers = 0;  // Modifier bits

        // "Ctrl+Shift+C", "Alt+E", "]"
        QString displayLabel() const;
        QByteArray toJSON() const;
        static std::optional<Binding> fromJSON(const QByteArray& json);
        // The binding a key press records (the shortcut settings' recorder).
        static std::optional<Binding> fromKeyStroke(const KeyStroke& stroke);
        bool operator==(const Binding&) const = default;
    };
    static Binding builtInBinding(Action action);

    // The stored format's key code of a key press: by position when known, else by Qt key.
    static std::optional<int> keyCodeOf(const KeyStroke& stroke);

    static constexpr const char* prefix = "keybinding:";

    static KeyBindingStore& shared();
    explicit KeyBindingStore(UserDefaults& defaults, QObject* parent = nullptr);

    const QMap<Action, Binding>& overrides() const { return overrides_; }
    // The action's shortcut: its override, else its built-in one.
    Binding binding(Action action) const;
    // nullopt removes the override.
    void setBinding(const std::optional<Binding>& binding, Action action);
    void resetAll();

    // Installs this store into the key table: an overridden action answers its user's chord only.
    void installIntoKeyboardMap();
    // The chord a stored binding stands for; nullopt for a key code the table does not know.
    static std::optional<KeyBindings::Chord> chordOf(const Binding& binding);

signals:
    void changed();

private:
    void load();

    UserDefaults& defaults_;
    QMap<Action, Binding> overrides_;
};

// Whether an adjustment panel is expanded; nothing in this application expands one, so Escape
// never asks to collapse it.
class AdjustmentPanelState : public QObject {
    Q_OBJECT
public:
    static AdjustmentPanelState& shared();
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool on);

signals:
    void expandedChanged(bool on);

private:
    bool expanded_ = false;
};
