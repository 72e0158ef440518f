#pragma once

#include "input/DevelopAccess.h"
#include "input/GSelectControl.h"
#include "input/VideoPlayerControl.h"
#include "model/ColorLabel.h"
#include "platform/WorkQueue.h"

#include <QList>
#include <QSet>
#include <QUuid>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>

class PhotoStore;
class QKeyEvent;

namespace KeyBindings {
enum class View : unsigned;
}

// The main window's key map, kept free of widgets: a key press and a little of the store's state
// resolve to one command, which is then performed on the store or handed to a hook.
// Ctrl stands for the command modifier and Alt for the option modifier. Main thread.

enum class KeyAction {
    none,            // not ours: pass the event on
    zoomIn,
    zoomOut,
    zoomFit,
    selectAll,
    deselectAll,
    shortcutHelp,
    undo,
    showFullscreen,
    hideFullscreen,
    copyDevelop,
    copyFiles,
    cutFiles,
    pasteDevelop,
    pasteFiles,
    colorLabel,      // value: the ColorLabel
    rating,          // value: 0...5
    exposureDown,
    exposureUp,
    temperatureDown,
    temperatureUp,
    toggleExposureAuto,
    toggleWbAuto,
    resetDevelop,
    toggleCurveAuto,
    toggleCropMode,
    playPause,
    spacePick,
    togglePick,      // the pick flag (SP) of the selection, else of the focused photo
    toggleGMark,     // the G mark alone, no upload: the selection, else the focused photo
    videoScrub,      // value: the character 'j', 'k' or 'l'
    exportFrame,
    markIn,
    markOut,
    jumpToIn,
    jumpToOut,
    clearInMarker,
    clearOutMarker,
    clearMarkers,
    gSelect,
    toggleHistogram,
    toggleClippingOverlay,
    toggleMetadataOverlay,
    toggleClientPen,
    toggleDualViewer,
    compare,
    quickLook,
    navigateLeft,
    navigateRight,
    navigateDown,
    navigateUp,
    openEntry,
    removeSelection,
    trashSelection,  // asks to move the selection's files to the Trash, whatever the setting
    exportSheet,
    closeQuickLook,
};

struct KeyStroke {
    int key = 0;                       // Qt::Key
    Qt::KeyboardModifiers modifiers;
    quint32 scanCode = 0;              // platform key code (evdev + 8 on X11 and Wayland); 0 unknown
    bool autoRepeat = false;
    quint64 timestamp = 0;             // the event's own time in ms (the window system's); 0 unknown

    static KeyStroke from(const QKeyEvent& event);
    bool command() const { return modifiers & Qt::ControlModifier; }
    bool shift() const { return modifiers & Qt::ShiftModifier; }
    bool option() const { return modifiers & Qt::AltModifier; }
};

// What the map needs to know of the focused entry and the selection.
struct KeyContext {
    int selectionCount = 0;
    bool focusIsPhoto = false;         // a photo that is neither a folder row nor a video
    bool focusIsReadyVideo = false;    // a video whose player is ready
    bool focusIsVideo = false;         // a video, ready or not
    bool focusIsEntry = false;         // a folder row or the parent row
};

struct KeyCommand {
    KeyAction action = KeyAction::none;
    int value = 0;
    bool shift = false;
    bool command = false;
    QString row;                       // the key table's row
    bool repeats = false;              // held down, the key acts again on every auto-repeat
    // Pressed where one photo is shown (fullscreen, quick look, the dual viewer): the command acts
    // on the focused photo alone, never on the rest of a selection the photographer cannot see
    // there.
    bool onePhoto = false;

    bool isNavigationStage() const;    // arrows, Return, Delete and keys nobody took
    bool operator==(const KeyCommand&) const = default;
};

// Work that lives outside the store; an unset hook or service makes its key do nothing (the key
// is still consumed).
struct KeyHooks {
    std::function<void()> showFullscreen;  // Ctrl+F: toggles the fullscreen view
    std::function<void()> hideFullscreen;
    std::function<bool()> isFullscreen;
    // The entries to copy or cut (the selection, or the photo shown alone).
    std::function<void(PhotoStore&, const QSet<QUuid>&)> copyFiles;
    std::function<void(PhotoStore&, const QSet<QUuid>&)> cutFiles;
    std::function<void(PhotoStore&)> pasteFiles;
    std::function<void(PhotoStore&)> quickLook;
    std::function<void()> closeQuickLook;
    // The selected ids; `deleteOriginal` asks for the move to the Trash instead of the list removal.
    std::function<void(PhotoStore&, const QSet<QUuid>&, bool deleteOriginal)> removeSelection;
    // Adjustment settings of the photos (exposure and temperature steps, auto switches, reset,
    // copy and paste of settings).
    std::shared_ptr<DevelopAccess> develop;
    std::shared_ptr<GSelectControl> gSelect;
    // The player of the focused video (Space, J/K/L, frame export, IN and OUT markers).
    std::shared_ptr<VideoPlayerControl> videoPlayer;
    // Tells the user that a command's area is not there yet (develop and G-Select keys while
    // those areas are missing), so that a key never does nothing in silence.
    std::function<void(const QString& title)> notReady;
};

namespace KeyboardMap {

KeyContext contextOf(PhotoStore& store, const KeyHooks& hooks = {});

// Whether a key pressed in `view` meets one photo on screen rather than a visible selection: the
// grid, the list and the filmstrip show every selected photo as a tile, and so do the preview
// column (the multi-photo grid beside the thumbnail grid) and the filmstrip layout's large view,
// whose strip shows the selection below it; fullscreen, quick look and the dual viewer show the
// focused photo alone.
bool showsOnePhoto(const PhotoStore& store, KeyBindings::View view);
// What a command acts on: the focused entry alone for a one-photo view, else the selection.
QSet<QUuid> targets(const PhotoStore& store, const KeyCommand& command);

// The key table's row for a press in `view`; menu commands are left to their menu items.
KeyCommand resolve(const KeyStroke& stroke, const KeyContext& context, KeyBindings::View view);

// Adjustment steps, applied to the fields read before the change.
double steppedExposure(double exposure, int tenths);   // on the 0.1 EV grid, within +-3.0
double steppedTemperature(double temperature, int step); // within +-100

// Runs a resolved command; navigation commands call the store's arrow moves directly (the key
// view applies the repeat timing before).
void perform(PhotoStore& store, const KeyCommand& command, const KeyHooks& hooks = {});

// The G key: marks through the running G-Select session (so marks upload), or asks to start one;
// `onePhoto`: the focused photo alone, whatever else is selected.
void gSelect(PhotoStore& store, GSelectControl* service, bool onePhoto = false);

} // namespace KeyboardMap

// Rhythm of arrow navigation, shared by every key view of the process: the store's key-repeat
// flag, dropping of too-close or stale repeats and the slow-navigation cache flush.
class NavigationTiming {
public:
    static NavigationTiming& shared();

    // Runs for every key that reaches the navigation stage; false when the event is dropped.
    bool admit(PhotoStore& store, const KeyStroke& stroke, KeyAction action);
    // Clears the repeat flag on release; after a burst schedules the focus's idle work.
    static void release(PhotoStore& store);
    // A key let go, as the window system delivers it. X sends every auto-repeat of a held key as a
    // release and a press, often without flagging either: such a release ends the burst only when
    // no repeat follows it within a moment, so a held arrow's bursts stay whole. Events without a
    // key place or a time (synthetic ones) end it at once.
    static void keyReleased(PhotoStore& store, const QKeyEvent& event);

private:
    // Ends the burst after the grace moment, unless the key is still held by then.
    static void awaitRepeat(PhotoStore& store, quint32 scanCode);

public:

    double lastNavTime = 0;
    double lastAutoResetTime = 0;
    std::optional<int> lastNewDirKey;
    double lastNewDirKeyTime = 0;
    double lastRowMoveTime = 0;
    // The same two moments on the events' own clock (ms; 0 none): under load the main thread
    // handles queued repeats in a bunch, so only the events' timestamps tell their real spacing.
    quint64 lastNewDirKeyStamp = 0;
    quint64 lastRowMoveStamp = 0;
    QList<double> navIntervalSamples;
    // The cache flush; the default queues NavigationPerformanceMonitor's on the main thread.
    std::function<void()> flushCaches;
    // Releases that ended a burst (diagnostics: a held arrow ends one burst, not one per repeat).
    int burstEndsByRelease = 0;
    // A release waiting to see whether a repeat of its key follows.
    WorkSlot pendingRelease;

    void resetForTesting();
};
