#pragma once

// Shared setup of the main-window tests: a store filled with photos and folder rows.
// Fixtures name only the fields they need.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include "QtPrinters.h"
#include "model/PhotoItem.h"
#include "store/PhotoStore.h"
#include "support/Settled.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace ShellTest {

struct Spec {
    int photos = 10;
    int folders = 0;
    bool parentRow = false;
    QList<int> ratings;           // by photo position; missing ones are 0
    QList<ColorLabel> labels;
};

inline QList<PhotoItem> makeList(const Spec& spec, const QString& folder = QStringLiteral("/shoot")) {
    QList<PhotoItem> list;
    if (spec.parentRow)
        list.append(PhotoItem{.jpgURL = QStringLiteral("/"), .isParentFolder = true});
    for (int i = 0; i < spec.folders; ++i)
        list.append(PhotoItem{.jpgURL = folder + QStringLiteral("/sub%1").arg(i + 1), .isFolder = true});
    for (int i = 0; i < spec.photos; ++i) {
        PhotoItem p{.jpgURL = folder + QStringLiteral("/IMG_%1.JPG").arg(1001 + i, 4, 10, QLatin1Char('0'))};
        p.rating = i < spec.ratings.size() ? spec.ratings[i] : 0;
        p.colorLabel = i < spec.labels.size() ? spec.labels[i] : ColorLabel::none;
        p.jpgFileSize = 2 * 1024 * 1024;
        list.append(p);
    }
    return list;
}

// Puts a listed folder into the store as a load would leave it.
inline void fill(PhotoStore& store, const Spec& spec, const QString& folder = QStringLiteral("/shoot")) {
    store.folderURL = folder;
    store.photos = makeList(spec, folder);
    store.startupMode = StartupMode::viewer;
}

inline QList<QUuid> photoIDs(PhotoStore& store) {
    QList<QUuid> ids;
    for (const PhotoItem& p : store.photos())
        if (!p.isFolder && !p.isParentFolder)
            ids.append(p.id);
    return ids;
}

// Chooses `file` in an open file panel as a person would: the path typed into the name field,
// then the panel accepted. (selectFile leaves the field alone once it has the keyboard, and the
// panel then opens the folder instead of taking the file.)
inline void chooseInPanel(QFileDialog* panel, const QString& file) {
    if (auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(QFileInfo(file).absoluteFilePath());
    else
        panel->selectFile(file);
    static_cast<QDialog*>(panel)->accept();
}

// The screen the main window shows now (start, browsing, fullscreen, tethering): the page of its
// root stack.
inline QWidget* currentScreen(const QWidget& window) {
    const auto* screens = window.findChild<QStackedWidget*>(QStringLiteral("rootScreens"));
    return screens ? screens->currentWidget() : nullptr;
}

// The settings window the main window opened, until it is gone.
template <class View = QWidget>
View* settingsWindow(const QWidget& window) {
    return window.findChild<View*>(QStringLiteral("settingsWindow"), Qt::FindDirectChildrenOnly);
}

inline QAbstractButton* buttonWithText(QWidget* root, const QString& text) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The first action whose text starts with `prefix` (menu titles carry their shortcut after it).
inline QAction* actionStartingWith(const QList<QAction*>& actions, const QString& prefix) {
    for (QAction* a : actions)
        if (a->text().startsWith(prefix)) return a;
    return nullptr;
}

inline QStringList actionTexts(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions)
        if (!a->isSeparator() && a->isVisible())
            out << a->text();
    return out;
}

// Lets the event loop handle every event posted so far (what a step queued for later, such as a
// sheet opened on the next turn): a marker posted now comes back after them.
inline bool handlePosted() {
    auto back = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(qApp, [back] { *back = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&] { return *back; }, 20000);
}

// Runs `answer` on the next modal dialog of type D once it is on screen (and `takes` it, when
// given), from the event loop the dialog runs. Armed before the step that opens the dialog:
// however long the way to it takes (a menu, a busy machine), it is neither answered too early nor
// missed. One dialog only.
template <class D = QDialog>
void answerWhenShown(std::function<void(D*)> answer, std::function<bool(D*)> takes = {}) {
    auto* look = new QTimer(qApp);
    look->setInterval(5);
    QObject::connect(look, &QTimer::timeout, look, [look, answer = std::move(answer), takes = std::move(takes)] {
        auto* dialog = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || (takes && !takes(dialog))) return;
        look->stop();
        look->deleteLater();
        answer(dialog);
    });
    look->start();
}

// Clicks the button `button` on the next modal message box that has one, once it is on screen;
// `seen` gets that box's "text|informative text", `before` looks at the box first.
inline void clickInNextAlert(const QString& button, QStringList* seen = nullptr, std::function<void(QMessageBox*)> before = {}) {
    answerWhenShown<QMessageBox>(
        [button, seen, before = std::move(before)](QMessageBox* box) {
            if (seen) *seen << box->text() + QLatin1Char('|') + box->informativeText();
            if (before) before(box);
            buttonWithText(box, button)->click();
        },
        [button](QMessageBox* box) { return buttonWithText(box, button) != nullptr; });
}

// The folder beside the test program that the pictures of the window tours are saved in.
inline QString shotDir() {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// A picture of `widget` where KORVANEL_SHOTS points, when set (looked at by hand); under a real
// X server, the whole screen as well.
inline void shoot(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("KORVANEL_SHOTS");
    if (dir.isEmpty() || !widget) return;
    QDir().mkpath(dir);
    Settled::onScreen(widget);
    widget->grab().save(dir + "/" + name + ".png");
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QCoreApplication::processEvents();  // what was drawn goes to the X server
        QProcess::execute(QStringLiteral("import"), {"-window", "root", dir + "/" + name + "-screen.png"});
    }
}

// A drag carrying `mime` entering `target` at `at`, hovering there and dropped; whether the drop
// was taken.
inline bool dropOn(QWidget* target, QPoint at, const QMimeData* mime) {
    QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent hover(at, Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &hover);
    QDropEvent drop(QPointF(at), Qt::MoveAction | Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// Opens `menu` as its button or title does (at `globalAt`) and clicks its item `text` ("text*": the
// item that starts so) as a person does. False when the menu does not offer the item, shown and
// enabled, as it opens; the menu closes then.
inline bool chooseFromMenu(QMenu* menu, const QString& text, QPoint globalAt = QPoint(0, 0)) {
    if (!menu) return false;
    if (!menu->isVisible()) menu->popup(globalAt);
    if (!QTest::qWaitFor([&] { return menu->isVisible() && QApplication::activePopupWidget() == menu; }, 20000)) return false;
    QAction* item = nullptr;
    for (QAction* a : menu->actions())
        if (a->isVisible() && !a->isSeparator() &&
            (a->text() == text || (text.endsWith(QLatin1Char('*')) && a->text().startsWith(text.chopped(1))))) {
            item = a;
            break;
        }
    if (!item || !item->isEnabled()) {
        menu->close();
        return false;
    }
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    return true;
}

// A right click on `target` at `at` (its own coordinates), then the item `text` of the menu that
// opens (as chooseFromMenu).
inline bool chooseFromContextMenu(QWidget* target, QPoint at, const QString& text) {
    if (!target) return false;
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &click);
    QMenu* menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 20000))
        return false;
    return chooseFromMenu(menu, text);
}

// The toolbar button that opens `menu` clicked, then its item `text` (as chooseFromMenu).
inline bool chooseFromToolbarMenu(QMenu* menu, const QString& text) {
    auto* button = menu ? qobject_cast<QAbstractButton*>(menu->parentWidget()) : nullptr;
    if (!button || !button->isVisible()) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return chooseFromMenu(menu, text);
}

// The window's menu `title` opened, then its item `text` clicked (as chooseFromMenu).
inline bool chooseFromMenuBar(QMainWindow& window, const QString& title, const QString& text) {
    QMenuBar* bar = window.menuBar();
    for (QAction* m : bar->actions()) {
        if (!m->menu() || m->text() != title) continue;
        // Opened below its title, where a click on the title opens it.
        const QPoint below = bar->isVisible() ? bar->mapToGlobal(bar->actionGeometry(m).bottomLeft()) : window.mapToGlobal(QPoint(0, 0));
        return chooseFromMenu(m->menu(), text, below);
    }
    return false;
}

} // namespace ShellTest


