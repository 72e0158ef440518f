#include "input/KeyCaptureView.h"

#include "input/FileClipboard.h"
#include "input/PasteCommand.h"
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
    auto* view = new KeyCaptureView(&store, window);
    if (!hooks.copyFiles) hooks.copyFiles = FileClipboard::copySelection;
    if (!hooks.cutFiles) hooks.cutFiles = FileClipboard::cutSelection;
    // Name clashes are settled by the conflict dialog before anything is touched.
    if (!hooks.pasteFiles) hooks.pasteFiles = [](PhotoStore& s) { PasteCommand::pasteFromClipboard(s, {}); };
    view->hooks_ = std::move(hooks);
    // Present but out of the way: a widget needs to be shown to hold the focus.
    view->setGeometry(0, 0, 1, 1);
    // A key that a view with its own key map does not use travels up to the window and goes on
    // to the main map from there (undo, overlays, help, quick look ...).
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

bool KeyCaptureView::bypassed() const {
    if (!store_) return true;
    if (QApplication::activeModalWidget()) return true;
    // Typing into a field never rates or navigates.
    const QWidget* focus = QApplication::focusWidget();
    if (focus && focus != this &&
        (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
         qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus)))
        return true;
    return false;
}

bool KeyCaptureView::handleKey(const KeyStroke& stroke) {
    if (bypassed()) return false;
    PhotoStore& store = *store_;
    const KeyCommand command = KeyboardMap::resolve(stroke, KeyboardMap::contextOf(store, hooks_));
    if (command.isNavigationStage()) {
        if (!NavigationTiming::shared().admit(store, stroke, command.action)) return true;
        if (command.action == KeyAction::none) return false;
    }
    if (command.action == KeyAction::quickLook && !hooks_.quickLook) {
        QuickLookPanel::toggle(store, this);
        return true;
    }
    KeyboardMap::perform(store, command, hooks_);
    return true;
}

bool KeyCaptureView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == window() && QApplication::focusWidget() != this) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (handleKey(KeyStroke::from(*key))) {
            key->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void KeyCaptureView::keyPressEvent(QKeyEvent* event) {
    if (handleKey(KeyStroke::from(*event)))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void KeyCaptureView::keyReleaseEvent(QKeyEvent* event) {
    // Held keys send a release before every repeat; only the real release ends the burst.
    if (store_ && !event->isAutoRepeat()) NavigationTiming::release(*store_);
    QWidget::keyReleaseEvent(event);
}
