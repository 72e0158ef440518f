#include "input/KeyCaptureView.h"

#include "browser/FilmstripView.h"
#include "browser/NativeTableListView.h"
#include "grid/GridActions.h"
#include "grid/ThumbnailCollectionView.h"
#include "input/FileClipboard.h"
#include "input/PasteCommand.h"
#include "platform/PhysicalKeys.h"
#include "input/QuickLookPanel.h"
#include "store/PhotoStore.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>

KeyCaptureView::KeyCaptureView(PhotoStore* store, QWidget* parent) : QWidget(parent), store_(store) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setObjectName(QStringLiteral("KeyCaptureView"));
}

KeyCaptureView* KeyCaptureView::install(QWidget* window, PhotoStore& store, KeyHooks hooks) {
    PhysicalKeys::install();
    auto* view = new KeyCaptureView(&store, window);
    if (!hooks.copyFiles) hooks.copyFiles = FileClipboard::copy;
    if (!hooks.cutFiles) hooks.cutFiles = FileClipboard::cut;
    // Name clashes are settled by the conflict dialog before anything is touched.
    if (!hooks.pasteFiles) hooks.pasteFiles = [](PhotoStore& s) { PasteCommand::pasteFromClipboard(s, {}); };
    view->hooks_ = std::move(hooks);
    // Present but out of the way: a widget needs to be shown to hold the focus.
    view->setGeometry(0, 0, 1, 1);
    // The grid, the list and the filmstrip pass their keys up to the window; there the key table
    // answers them with the rows of the view that holds the keyboard, and only those.
    window->installEventFilter(view);
    view->lower();
    view->show();
    QTimer::singleShot(0, view, [view] {
        if (view->window()) view->setFocus(Qt::OtherFocusReason);
    });
    return view;
}

bool KeyCaptureView::restoreFocus(QWidget* root) {
    if (!root) return false;
    // findChildren walks depth first, each widget before its children.
    const auto views = root->findChildren<KeyCaptureView*>();
    if (views.isEmpty()) return false;
    views.first()->setFocus(Qt::OtherFocusReason);
    return true;
}

namespace {

bool takesTyping(const QWidget* w) {
    return w && (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
                 qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w));
}

// Whether the keyboard is with a view that takes the culling keys itself.
bool holdsPhotoKeys(const QWidget* w) {
    for (; w; w = w->parentWidget())
        if (qobject_cast<const KeyCaptureView*>(w) || qobject_cast<const ThumbnailCollectionView*>(w) ||
            qobject_cast<const NativeTableListView*>(w) || qobject_cast<const FilmstripView*>(w))
            return true;
    return false;
}

}  // namespace

bool KeyCaptureView::restoreFocusToPhotos(QWidget* root) {
    if (!root || QApplication::activeModalWidget()) return false;
    const QWidget* focus = root->window()->focusWidget();
    if (focus && (takesTyping(focus) || holdsPhotoKeys(focus))) return false;
    return restoreFocus(root);
}

bool KeyCaptureView::bypassed() const {
    if (!store_) return true;
    if (QApplication::activeModalWidget()) return true;
    // A key an open menu does not use goes on to the menu bar and from there to this window:
    // it would mark the photo behind the menu.
    if (QApplication::activePopupWidget()) return true;
    // Typing into a field never rates or navigates.
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus != this && takesTyping(focus);
}

KeyBindings::View KeyCaptureView::currentView() const {
    using View = KeyBindings::View;
    if (hooks_.isFullscreen && hooks_.isFullscreen()) return View::fullscreen;
    for (const QWidget* w = QApplication::focusWidget(); w && w != window(); w = w->parentWidget()) {
        if (qobject_cast<const ThumbnailCollectionView*>(w)) return View::grid;
        if (qobject_cast<const NativeTableListView*>(w)) return View::list;
        if (qobject_cast<const FilmstripView*>(w)) return View::filmstrip;
    }
    return View::preview;
}

bool KeyCaptureView::handleKey(const KeyStroke& stroke) { return handleKey(stroke, currentView()); }

NativeTableListView* KeyCaptureView::listOnScreen() const {
    if (!store_ || store_->viewMode.get() != ViewMode::list || !window()) return nullptr;
    for (NativeTableListView* list : window()->findChildren<NativeTableListView*>())
        if (list->isVisible()) return list;
    return nullptr;
}

bool KeyCaptureView::holdsCullingKeys() const {
    const QWidget* focus = QApplication::focusWidget();
    return !focus || focus == this || currentView() != KeyBindings::View::preview;
}

bool KeyCaptureView::handleKey(const KeyStroke& stroke, KeyBindings::View view) {
    if (bypassed()) return false;
    PhotoStore& store = *store_;
    // Escape closes quick look first, also when the key reaches this window before the window
    // manager has handed the panel the keyboard (P then Escape in quick succession).
    if (view != KeyBindings::View::quickLook && stroke.key == Qt::Key_Escape && !stroke.autoRepeat)
        if (const QuickLookPanel* panel = QuickLookPanel::instance(); panel && panel->isVisible()) {
            if (hooks_.closeQuickLook)
                hooks_.closeQuickLook();
            else
                QuickLookPanel::close();
            return true;
        }
    KeyCommand command = KeyboardMap::resolve(stroke, KeyboardMap::contextOf(store, hooks_), view);
    // A held key acts once unless its row steps (arrows, zoom, adjustment steps): a mark or a
    // switch flipped at the repeat rate ends wherever the release happens to fall.
    if (stroke.autoRepeat && command.action != KeyAction::none && !command.repeats) return true;
    command.onePhoto = KeyboardMap::showsOnePhoto(store, view);
    // The list shows no photo to reset: R there resets every selected photo's adjustments.
    if (view == KeyBindings::View::list && command.action == KeyAction::resetDevelop) {
        if (const auto& reset = GridActions::shared().resetDevelopSettings) reset(store);
        return true;
    }
    if (command.isNavigationStage()) {
        if (!NavigationTiming::shared().admit(store, stroke, command.action)) return true;
        if (command.action == KeyAction::none) return false;
    }
    if (command.action == KeyAction::quickLook && !hooks_.quickLook) {
        // Closing gives the keyboard back to the view that held it.
        QWidget* anchor = QApplication::focusWidget();
        if (!anchor || anchor->window() != window()) anchor = this;
        QuickLookPanel::toggle(store, anchor);
        return true;
    }
    if (view == KeyBindings::View::list || view == KeyBindings::View::preview) {
        // With the list on screen the arrows step through its rows as they stand (its header may
        // sort differently), also when the keyboard is with this view.
        int offset = 0;
        if (command.action == KeyAction::navigateLeft || command.action == KeyAction::navigateUp) offset = -1;
        if (command.action == KeyAction::navigateRight || command.action == KeyAction::navigateDown) offset = 1;
        if (offset != 0)
            if (NativeTableListView* list = listOnScreen()) {
                list->moveSelection(offset, command.shift, command.command);
                return true;
            }
    }
    if (command.action == KeyAction::closeQuickLook && !hooks_.closeQuickLook) {
        QuickLookPanel::close();
        return true;
    }
    KeyboardMap::perform(store, command, hooks_);
    return true;
}

bool KeyCaptureView::dispatch(QWidget* window, const QKeyEvent& event, KeyBindings::View view) {
    if (!window) return false;
    const auto views = window->findChildren<KeyCaptureView*>();
    return !views.isEmpty() && views.first()->handleKey(KeyStroke::from(event), view);
}

void KeyCaptureView::dispatchRelease(QWidget* window, const QKeyEvent& event) {
    if (!window) return;
    const auto views = window->findChildren<KeyCaptureView*>();
    if (!views.isEmpty() && views.first()->store_) NavigationTiming::keyReleased(*views.first()->store_, event);
}

bool KeyCaptureView::eventFilter(QObject* watched, QEvent* event) {
    // Keys that the widget holding the keyboard left unused travel up to the window (this view's
    // own unused keys too: those it has already looked at).
    if (watched == window() && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        // This view is the window's direct child: what it passed on arrives here next.
        if (event == passedOn_) {
            passedOn_ = nullptr;
            return QWidget::eventFilter(watched, event);
        }
        auto* key = static_cast<QKeyEvent*>(event);
        // Tab does not carry the culling keys off to a field or a button of the window.
        if (event->type() == QEvent::KeyPress && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            holdsCullingKeys()) {
            key->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress && handleKey(KeyStroke::from(*key))) {
            key->accept();
            return true;
        }
        if (event->type() == QEvent::KeyRelease && store_) NavigationTiming::keyReleased(*store_, *key);
    }
    return QWidget::eventFilter(watched, event);
}

void KeyCaptureView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        event->accept();
        return;
    }
    // A key delivered here is this view's: the main map's (or fullscreen's), whatever view
    // held the keyboard before.
    const bool fullscreen = hooks_.isFullscreen && hooks_.isFullscreen();
    if (handleKey(KeyStroke::from(*event), fullscreen ? KeyBindings::View::fullscreen : KeyBindings::View::preview)) {
        event->accept();
        return;
    }
    passedOn_ = event;
    QWidget::keyPressEvent(event);
}

void KeyCaptureView::keyReleaseEvent(QKeyEvent* event) {
    // Held keys send a release before every repeat; only the real release ends the burst.
    if (store_) NavigationTiming::keyReleased(*store_, *event);
    passedOn_ = event;
    QWidget::keyReleaseEvent(event);
}
