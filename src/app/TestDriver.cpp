#include "app/TestDriver.h"

#include "analysis/OnnxModel.h"
#include "app/FilterControlsBar.h"
#include "app/ToolbarButtonsView.h"
#include "browser/ListTableModel.h"
#include "browser/NativeTableListView.h"
#include "grid/ThumbnailCollectionView.h"
#include "input/KeyCaptureView.h"
#include "input/KeyboardMap.h"
#include "preview/PhotoPreviewView.h"
#include "selection/MarksJournal.h"
#include "selection/RatingsSaver.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QKeySequence>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

namespace {

QString nameOf(const PhotoItem& p) { return QFileInfo(p.jpgURL).fileName(); }

QByteArray marksOf(const PhotoItem& p) {
    return QFileInfo(p.jpgURL).fileName().toUtf8() + ' ' + QByteArray::number(p.rating) + ' ' +
           (p.colorLabel == ColorLabel::none ? QByteArray("-") : rawValue(p.colorLabel).toUtf8()) + ' ' +
           (p.isSpacePicked ? "1" : "0");
}

template <typename T>
T* visibleChild(QWidget& root, const QString& name = {}) {
    for (T* w : root.findChildren<T*>(name))
        if (w->isVisible()) return w;
    return nullptr;
}

QJsonArray names(const QList<PhotoItem>& list) {
    QJsonArray out;
    for (const PhotoItem& p : list)
        if (!p.isFolder && !p.isParentFolder) out.append(nameOf(p));
    return out;
}

QByteArray at(const QWidget* w, QPoint local) {
    // A window shown but not yet mapped by the X server (a sheet that just opened) takes no click.
    const QWindow* window = w->window()->windowHandle();
    if (!window || !window->isExposed()) return "hidden";
    const QPoint global = w->mapToGlobal(local);
    return QByteArray::number(global.x()) + ' ' + QByteArray::number(global.y());
}

} // namespace

TestDriver::TestDriver(PhotoStore& store, QWidget& window, std::function<bool()> settled,
                       std::function<quint64()> savedThrough, QObject* parent)
    : QObject(parent), store_(store), window_(window), settled_(std::move(settled)), savedThrough_(std::move(savedThrough)) {
    notifier_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TestDriver::readInput);
}

void TestDriver::readInput() {
    char chunk[4096];
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
        notifier_->setEnabled(false);  // the test closed its end
        return;
    }
    buffer_.append(chunk, n);
    qsizetype end;
    while ((end = buffer_.indexOf('\n')) >= 0) {
        const QByteArray line = buffer_.left(end).trimmed();
        buffer_.remove(0, end + 1);
        const QByteArray answer = "@@ " + handle(line) + '\n';
        if (::write(STDOUT_FILENO, answer.constData(), size_t(answer.size())) < 0) return;
    }
}

QByteArray TestDriver::handle(const QByteArray& line) {
    if (line.startsWith("key ")) {
        const QKeySequence sequence = QKeySequence::fromString(QString::fromUtf8(line.mid(4)));
        if (sequence.isEmpty()) return "error key";
        const QKeyCombination combination = sequence[0];
        // With no window active (a box just closed, and no window manager to hand the activation
        // back) the person would click into the main window first.
        if (!QApplication::activeWindow()) {
            window_.activateWindow();
            QApplication::processEvents();
        }
        // The focused widget; in a window that is not active (no window manager) the widget
        // that has the window's focus, which is where the key would go once it is.
        QWidget* target = QApplication::focusWidget();
        if (!target) target = window_.focusWidget() ? window_.focusWidget() : &window_;
        const Qt::Key key = combination.key();
        const QString text = key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde && combination.keyboardModifiers() == Qt::NoModifier
                                 ? QString(QChar(key == Qt::Key_Space ? ' ' : key))
                                 : QString();
        QKeyEvent press(QEvent::KeyPress, key, combination.keyboardModifiers(), text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, combination.keyboardModifiers(), text);
        QApplication::sendEvent(target, &release);
        const auto focus = store_.selectedPhotoID.get();
        const auto at = focus ? store_.idx(*focus) : std::nullopt;
        return at ? "ok " + marksOf(store_.photos->at(*at)) : QByteArray("ok -");
    }
    if (line.startsWith("hold-save ")) {
        const int after = line.mid(10).trimmed().toInt();
        if (after < 1) return "error hold-save";
        auto written = std::make_shared<std::atomic<int>>(0);
        RatingsSaver::setSidecarWrittenHookForTesting([written, after, held = saveHeld_](const QString&) {
            if (++*written < after) return;
            held->store(true);
            for (;;) ::pause();  // the save job's thread stays here until the kill
        });
        return "ok";
    }
    if (line.startsWith("where ")) return where(QString::fromUtf8(line.mid(6)));
    if (line.startsWith("open ")) {
        // As a folder chosen in the folder pane or the open dialog.
        store_.loadFolder(QString::fromUtf8(line.mid(5)), true);
        return "ok";
    }
    if (line == "state") {
        QJsonArray photos;
        for (const PhotoItem& p : store_.photos.get()) {
            if (p.isFolder || p.isParentFolder) continue;
            photos.append(QJsonObject{{QStringLiteral("name"), QFileInfo(p.jpgURL).fileName()},
                                      {QStringLiteral("rating"), p.rating},
                                      {QStringLiteral("label"), p.colorLabel == ColorLabel::none ? QString() : rawValue(p.colorLabel)},
                                      {QStringLiteral("pick"), p.isSpacePicked}});
        }
        QJsonArray messages;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) messages.append(box->text());
        QStringList selection;
        for (const QUuid& id : store_.selectedPhotoIDs.get())
            if (const auto i = store_.idx(id)) selection << nameOf(store_.photos->at(*i));
        selection.sort();
        const auto focus = store_.selectedPhoto();
        // The rows of the list view as they stand on screen, top to bottom.
        QJsonArray rows;
        if (auto* list = visibleChild<NativeTableListView>(window_)) {
            list->refreshIfNeeded();
            QList<PhotoItem> ordered;
            for (int v = 0; v < list->listModel().rowCount(); ++v)
                if (const PhotoItem* p = list->listModel().photoAt(list->verticalHeader()->logicalIndex(v))) ordered << *p;
            rows = names(ordered);
        }
        const QWidget* keys = QApplication::focusWidget();
        QJsonObject state{{QStringLiteral("folder"), store_.folderURL.get().value_or(QString())},
                                {QStringLiteral("loading"), bool(store_.isLoading)},
                                {QStringLiteral("settled"), settled_ ? settled_() : true},
                                {QStringLiteral("marksMade"), double(MarksJournal::shared().lastSequence())},
                                {QStringLiteral("marksSaved"), double(savedThrough_ ? savedThrough_() : 0)},
                                {QStringLiteral("photos"), photos},
                                {QStringLiteral("messages"), messages},
                                {QStringLiteral("toast"), store_.showToast ? store_.toastMessage.get() : QString()}};
        state.insert(QStringLiteral("focus"), focus ? nameOf(*focus) : QString());
        // The folder the listed photos lie in: a list just asked for may not have replaced the
        // one before yet.
        QString listed;
        for (const PhotoItem& p : store_.photos.get())
            if (!p.isFolder && !p.isParentFolder) {
                listed = QFileInfo(p.jpgURL).absolutePath();
                break;
            }
        state.insert(QStringLiteral("listFolder"), listed);
        state.insert(QStringLiteral("selection"), QJsonArray::fromStringList(selection));
        state.insert(QStringLiteral("shown"), names(store_.filteredPhotos()));
        state.insert(QStringLiteral("rows"), rows);
        state.insert(QStringLiteral("active"), QApplication::activeWindow() != nullptr);
        state.insert(QStringLiteral("keys"), keys ? QString::fromLatin1(keys->metaObject()->className()) : QString());
        state.insert(QStringLiteral("window"), QString::number(window_.winId()));
        state.insert(QStringLiteral("undoSteps"), int(store_.undoStack.size()));
        state.insert(QStringLiteral("saveHeld"), saveHeld_->load());
        state.insert(QStringLiteral("burstEnds"), NavigationTiming::shared().burstEndsByRelease);
        // The folder's thumbnail pass: made of all (read as done at once), and whether the thumbnails
        // around the focus are still being made.
        state.insert(QStringLiteral("thumbnails"), QJsonArray{store_.thumbsLoaded.get(), store_.thumbsTotal.get()});
        if (thumbnailsWorking) state.insert(QStringLiteral("thumbnailsWorking"), thumbnailsWorking());
        state.insert(QStringLiteral("modelFolders"), QJsonArray::fromStringList(ModelResources::searchFolders()));
        const QWidget* active = QApplication::activeWindow();
        state.insert(QStringLiteral("activeWindow"), active ? QString::fromLatin1(active->metaObject()->className()) : QString());
        // Every window on screen, by class, so a test sees one opened twice or one left behind.
        QStringList windows;
        for (const QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->isWindow() && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip)
                windows << QString::fromLatin1(w->metaObject()->className());
        windows.sort();
        state.insert(QStringLiteral("windows"), QJsonArray::fromStringList(windows));
        // The photo the preview on screen shows, whether it is still loading it, and what it says over
        // it (that the file cannot be opened and why, or that it is damaged).
        if (const auto* preview = visibleChild<PhotoPreviewView>(window_)) {
            state.insert(QStringLiteral("preview"), preview->photo() ? nameOf(*preview->photo()) : QString());
            state.insert(QStringLiteral("previewLoading"), preview->isLoading());
            state.insert(QStringLiteral("notice"), preview->failureNoticeText());
        }
        if (const auto* keyView = window_.findChild<KeyCaptureView*>())
            state.insert(QStringLiteral("keyView"), QString::fromLatin1(KeyBindings::viewName(keyView->currentView())));
        return QJsonDocument(state).toJson(QJsonDocument::Compact);
    }
    return "error unknown";
}

QByteArray TestDriver::where(const QString& what) {
    const QString kind = what.section(QLatin1Char(' '), 0, 0);
    const QString name = what.section(QLatin1Char(' '), 1);
    if (kind == QLatin1String("photo")) {
        std::optional<QUuid> id;
        for (const PhotoItem& p : store_.photos.get())
            if (nameOf(p) == name) id = p.id;
        if (!id) return "none";
        if (auto* list = visibleChild<NativeTableListView>(window_)) {
            list->refreshIfNeeded();
            const auto row = list->listModel().rowOf(*id);
            if (!row) return "none";
            const QRect r = list->visualRect(list->listModel().index(*row, 0));
            if (!list->viewport()->rect().contains(r.center())) return "hidden";
            return at(list->viewport(), r.center());
        }
        if (auto* grid = visibleChild<ThumbnailCollectionView>(window_)) {
            grid->flushUpdates();
            const QList<PhotoItem> shown = store_.filteredPhotos();
            for (int r = 0; r < shown.size(); ++r)
                if (shown.at(r).id == *id) {
                    const QRect rect = grid->itemViewportRect(r);
                    if (!grid->viewport()->rect().contains(rect.center())) return "hidden";
                    return at(grid->viewport(), rect.center());
                }
        }
        return "none";
    }
    if (auto* filters = visibleChild<FilterControlsBar>(window_)) {
        if (kind == QLatin1String("search")) return at(filters->searchEdit(), filters->searchEdit()->rect().center());
        if (kind == QLatin1String("searchClear"))
            return filters->searchClearButton()->isVisible()
                       ? at(filters->searchClearButton(), filters->searchClearButton()->rect().center())
                       : QByteArray("hidden");
        if (kind == QLatin1String("star")) {
            const ChipButton* star = filters->starButton(name.toInt());
            return star ? at(star, star->rect().center()) : QByteArray("none");
        }
        if (kind == QLatin1String("starClear")) {
            const ChipButton* clear = filters->starClearButton();
            return clear->isVisible() ? at(clear, clear->rect().center()) : QByteArray("hidden");
        }
    }
    if (kind == QLatin1String("widget"))
        if (const QWidget* w = visibleChild<QWidget>(window_, name)) return at(w, w->rect().center());
    if (kind == QLatin1String("menu"))
        if (const QMenuBar* bar = visibleChild<QMenuBar>(window_))
            for (QAction* a : bar->actions())
                if (a->text() == name) return at(bar, bar->actionGeometry(a).center());
    if (kind == QLatin1String("action"))
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible())
                for (QAction* a : menu->actions())
                    if (a->objectName() == name && a->isVisible()) return at(menu, menu->actionGeometry(a).center());
    return "none";
}
