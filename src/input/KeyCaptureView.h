#pragma once

#include "input/KeyBindings.h"
#include "input/KeyboardMap.h"

#include <QPointer>
#include <QWidget>

#include "store/PhotoStore.h"

class NativeTableListView;

// The main window's key handler: a tiny widget that holds the keyboard focus whenever no text
// field, dialog or list of its own has it, and runs the keyboard map. The store finds it again by
// its class name to hand the focus back after a click.
class KeyCaptureView : public QWidget {
    Q_OBJECT
public:
    explicit KeyCaptureView(PhotoStore* store, QWidget* parent = nullptr);

    // Adds a key view to `window` and gives it the focus once the window is shown.
    static KeyCaptureView* install(QWidget* window, PhotoStore& store, KeyHooks hooks = {});
    // Focuses the first key view under `root` (depth first); false when there is none.
    static bool restoreFocus(QWidget* root);
    // The same, unless the keyboard is in a field the user types into or already with a view of
    // the photos (grid, list, filmstrip, a key view), which keeps its own keys.
    static bool restoreFocusToPhotos(QWidget* root);
    // Time of the last arrow press handled by any key view (Clock seconds); the preview holds back
    // high-resolution work right after it.
    static double lastNavTime() { return NavigationTiming::shared().lastNavTime; }

    void setStore(PhotoStore* store) { store_ = store; }
    PhotoStore* store() const { return store_; }
    // An unset quickLook opens the application's quick look panel over this view's window.
    KeyHooks& hooks() { return hooks_; }

    // The key press path without the widget plumbing; true when consumed. Without a view given,
    // the view is the one holding the keyboard in this window.
    bool handleKey(const KeyStroke& stroke);
    bool handleKey(const KeyStroke& stroke, KeyBindings::View view);
    // A key typed in another window of the application (the dual viewer, quick look) goes to the
    // key view of `window`; true when consumed.
    static bool dispatch(QWidget* window, const QKeyEvent& event, KeyBindings::View view);
    static void dispatchRelease(QWidget* window, const QKeyEvent& event);
    // The view the keyboard is in now.
    KeyBindings::View currentView() const;

protected:
    // On the window: keys that the list, grid or filmstrip holding the keyboard left unused.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    bool bypassed() const;
    // The keyboard is with this view or a photo view (the grid, the list, the filmstrip).
    bool holdsCullingKeys() const;
    // The list view when it is the photo view on screen.
    NativeTableListView* listOnScreen() const;

    QPointer<PhotoStore> store_;
    KeyHooks hooks_;
    // The last key event this view passed on; the window filter leaves it alone. Compared only,
    // never dereferenced.
    const QEvent* passedOn_ = nullptr;
};
