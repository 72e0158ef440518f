#pragma once

#include "input/KeyboardMap.h"

#include <QKeySequence>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <limits>
#include <optional>

// The one table of the application's key bindings. Every key the windows answer is a row here:
// the key map resolves presses through it, the menus take their shortcuts from it, the settings'
// shortcut reference lists all of it and the "?" help its most used rows, so all of them say the
// same.
// Main thread.
namespace KeyBindings {

// Where a key is pressed: what holds the keyboard when it arrives.
enum class View : unsigned {
    grid = 1,         // the thumbnail grid
    list = 2,         // the table list
    filmstrip = 4,    // the filmstrip under the large preview
    preview = 8,      // the main window's key handler (after a click on the preview, or at start)
    fullscreen = 16,  // the fullscreen view
    dualViewer = 32,  // the second viewer window
    quickLook = 64,   // the quick look panel
};
using Views = unsigned;
inline constexpr Views allViews = 127;
// The grid, the list and the filmstrip each answer a small map of their own; the rest of the
// table is the main window's key handler's (and the windows that cull as it does).
inline constexpr Views photoViews = unsigned(View::grid) | unsigned(View::list) | unsigned(View::filmstrip);
inline constexpr Views mainViews = allViews & ~photoViews;
// "grid", "list" ... for messages.
const char* viewName(View view);

// What the focused entry must be for a row to answer; otherwise the next rows are tried.
enum class Needs { anything, photo, video, readyVideo, folderEntry };

// Sections of the settings' reference list, in display order.
enum class Section { navigation, selection, marks, pickAndView, view, adjustments, files, video };
QString sectionTitle(Section section);

struct Key {
    int key = 0;                     // Qt::Key
    QList<int> alternates;           // the same key typed with Shift, or another key for it
    quint32 position = 0;            // X11 key code of the key's place on the US layout; 0 none
    Qt::KeyboardModifiers modifiers; // held, every one of them
    Qt::KeyboardModifiers optional;  // may be held as well; any other modifier: no match
    int value = 0;                   // row-specific: a rating, a label, a step ...
    KeyAction action = KeyAction::none;  // a command of its own; none: the row's
    // The user may give this key another chord (settings, "커스텀"): the adjustment action's
    // stored name. `withShift` keys answer the user's chord with Shift added (the big steps).
    QString remap;
    bool withShift = false;
};

struct Binding {
    QString id;
    KeyAction action = KeyAction::none;
    QList<Key> keys;
    Needs needs = Needs::anything;
    int minSelection = 0;
    int maxSelection = std::numeric_limits<int>::max();
    Views views = allViews;
    // Where the keys match by the character typed alone: Shift+3 there is "#", not 3.
    Views byCharacter = 0;
    // Where a view's own map reads the modifiers otherwise (the list's P leaves Shift+P, its R
    // and I take Alt as well): the modifiers that may be held there besides the key's own.
    Views ownOptionalIn = 0;
    Qt::KeyboardModifiers ownOptional;
    Section section = Section::view;
    QString label;                   // Korean, as the help and the settings show it
    // Where another row answers the same key in other cases (Space, C, I): when this one does.
    QString when;
    // A command of the window's menus: its menu item carries the key (with an application-wide
    // reach), so the key map leaves the press to it.
    bool menu = false;
    // Held down, the key acts again on every auto-repeat (arrows, zoom, adjustment steps). Every
    // other key acts once per press: a held mark key must not flip its mark at the repeat rate.
    bool repeats = false;
};

const QList<Binding>& table();
const Binding* find(const QString& id);

// What a key press stands for in `view`, the first row that answers (remapped keys included).
struct Match {
    const Binding* row = nullptr;
    int keyIndex = 0;
    const Key& key() const { return row->keys.at(keyIndex); }
};
std::optional<Match> match(const KeyStroke& stroke, const KeyContext& context, View view);

// A key as it is pressed now (the user's chord for a remapped one).
struct Chord {
    int key = 0;
    quint32 position = 0;
    Qt::KeyboardModifiers modifiers;
    QString text;  // the key's own character, shown upper-cased; empty: from the Qt key
};
Chord effectiveChord(const Key& key);

// "Ctrl + 0", "1 ~ 5", "Shift + 방향키", "[ / ]".
QString keyText(const Binding& row);
QString chordText(const Chord& chord);
// The first key of a row as a menu shortcut.
QKeySequence sequence(const QString& id);

struct Line {
    QString keys;
    QString label;
    QString id;
    QString when;
};
using Lines = QList<Line>;
// The settings' reference list: every row, by section.
QList<QPair<QString, Lines>> referenceSections();

// The user's chords of the remappable keys (installed by the adjustments area); nullopt keeps the
// built-in key. Unset: every key is built-in.
using RemapLookup = std::function<std::optional<Chord>(const QString& remap)>;
void setRemapLookup(RemapLookup lookup);

// The row that already answers `chord` in some view and for some focus, leaving out the keys of
// the remappable action `except`: a new chord for that action must not be taken.
std::optional<Match> holderOf(const KeyStroke& chord, const QString& except);

}  // namespace KeyBindings
