#pragma once

// The application as main() puts it together, with a folder of generated files opened by a
// drop on the window: what the end-to-end tests of the culling road drive.
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "app/BrowsingView.h"
#include "app/FilterControlsBar.h"
#include "app/MainWindow.h"
#include "app/ToolbarRow1Bar.h"
#include "app/ToolbarRow2Bar.h"
#include "grid/ThumbnailCollectionView.h"
#include "input/KeyCaptureView.h"
#include "preview/PhotoPreviewView.h"
#include "platform/WorkQueue.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

struct ComposedApp {
    AppWindow shell;
    AppComposition& parts = *shell.parts;
    MainWindow& window = *shell.window;
    KeyCaptureView* keys = shell.keys;
    // Every toast the window was asked to show, in order (a toast replaces the one before it).
    QStringList toasts;

    explicit ComposedApp(const QString& folder, int expected, QSize size = QSize(1280, 800)) {
        QObject::connect(&store(), &PhotoStore::sheetsChanged, &window, [this] {
            const QString& t = store().toastMessage();
            if (!t.isEmpty() && (toasts.isEmpty() || toasts.last() != t)) toasts << t;
        });
        window.resize(size);
        shell.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        if (!folder.isEmpty()) EXPECT_TRUE(open(folder, expected));
    }
    // Drops `folder` on the window; true once `expected` photos (any, when negative) are listed
    // and the first is focused (the load does that one turn later).
    bool open(const QString& folder, int expected = -1, int timeoutMs = 60000) {
        if (!QTest::qWaitForWindowExposed(&window) || !window.handleDrop({QUrl::fromLocalFile(folder)})) return false;
        return QTest::qWaitFor([&] {
            const bool listed = expected < 0 ? store().photoCount() > 0 : store().photoCount() == expected;
            return listed && !store().isLoading() && store().selectedPhotoID().has_value();
        }, timeoutMs);
    }
    PhotoStore& store() { return parts.store(); }
    // Toasts seen that contain `text`.
    int toastsWith(const QString& text) const { return int(toasts.filter(text).size()); }
    // The preview on screen (the normal layout's or the fullscreen view's).
    PhotoPreviewView* preview() {
        for (PhotoPreviewView* v : window.findChildren<PhotoPreviewView*>())
            if (v->isVisible()) return v;
        return nullptr;
    }
    ThumbnailCollectionView* grid() { return window.findChild<ThumbnailCollectionView*>(); }
    // Position in the visible list (folder rows included) of its i-th photo.
    int rowOfShown(int i) {
        const QList<PhotoItem> list = store().filteredPhotos();
        for (int r = 0, n = 0; r < list.size(); ++r)
            if (!list[r].isFolder && !list[r].isParentFolder && n++ == i) return r;
        return -1;
    }
    // A right click on the grid's thumbnail of the i-th visible photo, then the item `text` of its
    // menu (as ShellTest::chooseFromMenu).
    bool chooseFromPhotoMenu(int i, const QString& text) {
        ThumbnailCollectionView* view = grid();
        if (!view) return false;
        view->flushUpdates();
        return ShellTest::chooseFromContextMenu(view->viewport(), view->itemViewportRect(rowOfShown(i)).center(), text);
    }
    // The i-th photo of the visible list, as the store holds it now.
    const PhotoItem& shown(int i) {
        const QUuid id = store().filteredPhotos().at(rowOfShown(i)).id;
        return store().photos()[store().idx(id).value()];
    }
    // A plain left click on the grid's thumbnail of the i-th visible photo.
    void clickThumbnail(int i) {
        ThumbnailCollectionView* g = grid();
        ASSERT_NE(g, nullptr);
        g->flushUpdates();
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->itemViewportRect(rowOfShown(i)).center());
    }
    // A plain left click on the large photo: the window's key handler takes the keyboard, and with
    // it every key of the main map (the grid answers only its own few).
    void clickPreview() {
        PhotoPreviewView* p = preview();
        ASSERT_NE(p, nullptr);
        const QRect area = p->imageArea();
        QTest::mouseClick(p, Qt::LeftButton, {}, area.isEmpty() ? p->rect().center() : area.center());
        ASSERT_EQ(QApplication::focusWidget(), keys);
    }
    // Escape in the toolbar's search field: the window's key handler takes the keyboard, whatever
    // the preview column shows.
    void escapeFromSearch() {
        QLineEdit* search = window.browsing()->row2()->filterControls()->searchEdit();
        QTest::mouseClick(search, Qt::LeftButton);
        QTest::keyClick(search, Qt::Key_Escape);
        ASSERT_EQ(QApplication::focusWidget(), keys);
    }
    // Runs what the last clicks queued for the next turns (a selection hands the keys to the
    // window now and once more a turn later).
    static void settle() {
        bool done = false;
        MainQueue::async([&done] { done = true; });
        (void)QTest::qWaitFor([&] { return done; }, 20000);
    }
    // A key as the keyboard delivers it: to whatever holds the focus.
    void type(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        QTest::keyClick(target ? target : static_cast<QWidget*>(&window), Qt::Key(key), mods);
    }
    void press(int key) {
        keys->setFocus();
        QTest::keyClick(keys, Qt::Key(key));
    }
    // Opens the folder browser with the collapsed sidebar's own button, as a person does.
    bool openSidebar() {
        for (QToolButton* b : window.findChildren<QToolButton*>())
            if (b->toolTip() == QStringLiteral("폴더 브라우저 열기") && b->isVisible()) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        return false;
    }
    // The value the sidebar's metadata tab shows in its row `label`, as on screen; empty when there
    // is no such row.
    QString sidebarValue(const QString& label) { return sidebarValues(label).value(0); }
    // Every such row's value, top to bottom.
    QStringList sidebarValues(const QString& label) {
        QStringList out;
        for (QWidget* view : window.findChildren<QWidget*>(QStringLiteral("sidebarMetadataView"))) {
            if (!view->isVisible()) continue;
            for (QWidget* row : view->findChildren<QWidget*>(QStringLiteral("row")))
                if (row->isVisible() && row->property("label").toString() == label)
                    if (auto* value = row->findChild<QLabel*>(QStringLiteral("value"))) out << value->text();
        }
        return out;
    }
    void clickButton(const char* name) {
        auto* button = preview()->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        button->click();
    }
};
