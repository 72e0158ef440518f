#pragma once

// Shared steps of the start-screen and matching tests: the real window on a generated folder,
// and the open panels the tools ask with.
#include "ShellTestSupport.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "app/MainWindow.h"
#include "app/SheetRegistry.h"
#include "input/KeyCaptureView.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QTest>

namespace MatchingTest {

inline bool waitFor(const std::function<bool()>& condition, int ms = 15000) { return QTest::qWaitFor(condition, ms); }

// The open panel of that name, once it is shown.
inline QFileDialog* panel(const QString& name) {
    QFileDialog* found = nullptr;
    waitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == name && w->isVisible()) found = qobject_cast<QFileDialog*>(w);
            return found != nullptr;
        },
        5000);
    return found;
}

// Chooses `path` in the panel `name` as a person would, then presses the accept button.
inline bool choose(const QString& name, const QString& path) {
    QFileDialog* p = panel(name);
    if (!p) return false;
    ShellTest::chooseInPanel(p, path);
    return true;
}

inline QString text(QWidget* root, const QString& objectName) {
    auto* l = root->findChild<QLabel*>(objectName);
    return l ? l->text() : QString();
}

using ShellTest::shoot;

struct Window {
    AppWindow shell;
    AppComposition& parts = *shell.parts;
    MainWindow& window = *shell.window;
    KeyCaptureView* keys = shell.keys;
    Window() {
        window.resize(1280, 800);
        shell.show();
    }
    PhotoStore& store() { return parts.store(); }
    bool exposed() { return QTest::qWaitForWindowExposed(&window); }
    bool open(const QString& folder) {
        if (!exposed() || !window.handleDrop({QUrl::fromLocalFile(folder)})) return false;
        return waitFor([&] {
            return store().folderURL() == QDir::cleanPath(folder) && !store().photos->isEmpty() &&
                   store().selectedPhotoID().has_value();
        });
    }
};

}  // namespace MatchingTest
