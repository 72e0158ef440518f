// The adjustment shortcuts: stored form, labels, loading, resets, and the key map following an
// override.
#include "adjustments/KeyBindingStore.h"

#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

using Action = KeyBindingStore::Action;
using Binding = KeyBindingStore::Binding;

namespace {

KeyStroke stroke(int key, Qt::KeyboardModifiers mods = {}, quint32 scan = 0) {
    KeyStroke s;
    s.key = key;
    s.modifiers = mods;
    s.scanCode = scan;
    return s;
}

class KeyBindingStoreTest : public ::testing::Test {
protected:
    void SetUp() override { defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/d.json")); }
    void TearDown() override { KeyBindings::setRemapLookup({}); }
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
};

}  // namespace

TEST_F(KeyBindingStoreTest, TableAndLabels) {
    EXPECT_EQ(KeyBindingStore::allActions().size(), 11u);
    EXPECT_EQ(KeyBindingStore::rawValue(Action::autoWB), QStringLiteral("autoWB"));
    EXPECT_EQ(KeyBindingStore::actionFromRawValue(QStringLiteral("cropMode")), Action::cropMode);
    EXPECT_FALSE(KeyBindingStore::actionFromRawValue(QStringLiteral("CropMode")));
    EXPECT_EQ(KeyBindingStore::displayName(Action::tempWarmer), QStringLiteral("색온도 따뜻하게"));

    struct Case {
        Action action;
        const char* label;
    };
    for (const Case c : {Case{Action::exposureUp, "]"}, Case{Action::autoExposure, "Alt+E"},
                         Case{Action::resetAdjustments, "R"}, Case{Action::copyAdjust, "Ctrl+Shift+C"},
                         Case{Action::pasteAdjust, "Ctrl+Shift+V"}})
        EXPECT_EQ(KeyBindingStore::builtInBinding(c.action).displayLabel(), QString::fromLatin1(c.label));
    EXPECT_EQ((Binding{QString(), 0, 0}).displayLabel(), QString());
    EXPECT_EQ((Binding{QStringLiteral("a"), 0, 15}).displayLabel(), QStringLiteral("Ctrl+Alt+Shift+Meta+A"));

    EXPECT_EQ(KeyBindingStore::builtInBinding(Action::autoExposure).toJSON(), QByteArray(R"({"key":"e","keyCode":14,"modifiers":4})"));
    EXPECT_EQ(Binding::fromJSON(R"({"modifiers":4,"keyCode":14,"key":"e"})"), KeyBindingStore::builtInBinding(Action::autoExposure));
    EXPECT_FALSE(Binding::fromJSON(R"({"key":"e","keyCode":14})"));

    // Recording by position: the US place of ']' on any layout.
    EXPECT_EQ(Binding::fromKeyStroke(stroke(Qt::Key_Udiaeresis, {}, 35)), (Binding{QStringLiteral("]"), 30, 0}));
    EXPECT_EQ(Binding::fromKeyStroke(stroke(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier)),
              (Binding{QStringLiteral("k"), 40, Binding::command | Binding::shift}));
}

TEST_F(KeyBindingStoreTest, OverridesPersistAndReset) {
    // A stored value missing "modifiers" is ignored at load and left in place.
    defaults->setData(QStringLiteral("keybinding:autoWB"), R"({"key":"w","keyCode":13})");
    {
        KeyBindingStore store(*defaults);
        EXPECT_TRUE(store.overrides().isEmpty());
        EXPECT_TRUE(defaults->contains(QStringLiteral("keybinding:autoWB")));
        QSignalSpy changed(&store, &KeyBindingStore::changed);
        store.setBinding(std::nullopt, Action::autoCurve);  // nothing to remove, still announced
        EXPECT_EQ(changed.count(), 1);
        store.setBinding(Binding{QStringLiteral("b"), 11, Binding::option}, Action::autoWB);
        EXPECT_EQ(store.binding(Action::autoWB).displayLabel(), QStringLiteral("Alt+B"));
    }
    KeyBindingStore again(*defaults);  // a fresh start finds the override
    EXPECT_EQ(again.binding(Action::autoWB), (Binding{QStringLiteral("b"), 11, Binding::option}));
    again.resetAll();
    EXPECT_TRUE(again.overrides().isEmpty());
    for (const Action a : KeyBindingStore::allActions())
        EXPECT_FALSE(defaults->contains(QStringLiteral("keybinding:") + KeyBindingStore::rawValue(a)));
}

TEST_F(KeyBindingStoreTest, TheKeyMapFollowsOverrides) {
    KeyBindingStore store(*defaults);
    store.setBinding(Binding{QStringLiteral("u"), 32, 0}, Action::exposureUp);
    store.installIntoKeyboardMap();
    KeyContext photo;
    photo.focusIsPhoto = true;
    photo.selectionCount = 1;
    EXPECT_EQ(KeyboardMap::resolve(stroke(Qt::Key_U), photo, KeyBindings::View::preview).action, KeyAction::exposureUp);
    // Shift still gives the big step.
    const KeyCommand big = KeyboardMap::resolve(stroke(Qt::Key_U, Qt::ShiftModifier), photo, KeyBindings::View::preview);
    EXPECT_EQ(big.action, KeyAction::exposureUp);
    EXPECT_TRUE(big.shift);
    // The built-in key no longer does it; the others keep theirs.
    EXPECT_NE(KeyboardMap::resolve(stroke(Qt::Key_BracketRight), photo, KeyBindings::View::preview).action, KeyAction::exposureUp);
    EXPECT_EQ(KeyboardMap::resolve(stroke(Qt::Key_BracketLeft), photo, KeyBindings::View::preview).action, KeyAction::exposureDown);
    // Without a focused photo the user's key is an ordinary key again.
    EXPECT_NE(KeyboardMap::resolve(stroke(Qt::Key_U), KeyContext{}, KeyBindings::View::preview).action, KeyAction::exposureUp);

    store.setBinding(Binding{QStringLiteral("j"), 38, Binding::command | Binding::shift}, Action::copyAdjust);
    EXPECT_EQ(KeyboardMap::resolve(stroke(Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier), KeyContext{}, KeyBindings::View::preview).action,
              KeyAction::copyDevelop);
    EXPECT_NE(KeyboardMap::resolve(stroke(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier), photo, KeyBindings::View::preview).action,
              KeyAction::copyDevelop);
    store.resetAll();
    EXPECT_EQ(KeyboardMap::resolve(stroke(Qt::Key_BracketRight), photo, KeyBindings::View::preview).action, KeyAction::exposureUp);
}
