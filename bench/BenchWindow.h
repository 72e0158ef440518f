#pragma once

// The application as it ships, for the benchmarks that drive its window.

#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "app/MainWindow.h"
#include "input/KeyCaptureView.h"
#include "store/PhotoStore.h"

#include <QSize>
#include <QString>
#include <QTest>
#include <QUrl>

namespace BenchSupport {

// The shipped window with its culling keys, shown at `size`.
struct ComposedWindow {
    AppWindow shell;
    AppComposition& parts = *shell.parts;
    MainWindow& window = *shell.window;

    explicit ComposedWindow(QSize size) {
        window.resize(size);
        shell.show();
        window.activateWindow();
    }
    PhotoStore& store() { return parts.store(); }
    // False when the window was not on the screen in time.
    bool exposed() { return QTest::qWaitForWindowExposed(&window); }
    // The folder dropped on the window, as the photographer opens it; false when it was refused.
    bool drop(const QString& folder) { return window.handleDrop({QUrl::fromLocalFile(folder)}); }
};

}  // namespace BenchSupport
