#pragma once

// The application as main() puts it together, for the benchmarks that drive its window.

#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/MainWindow.h"
#include "input/KeyCaptureView.h"
#include "store/PhotoStore.h"

#include <QSize>
#include <QString>
#include <QTest>
#include <QUrl>

namespace BenchSupport {

// The composed parts and the main window with its culling keys, shown at `size`. The window goes
// before the parts it was built on.
struct ComposedWindow {
    AppComposition parts;
    MainWindow window{parts.store(), parts.actions(), parts.views()};

    explicit ComposedWindow(QSize size) {
        KeyCaptureView::install(&window, parts.store(), ActionWiring::install(parts.store(), window));
        window.resize(size);
        window.show();
        window.activateWindow();
    }
    PhotoStore& store() { return parts.store(); }
    // False when the window was not on the screen in time.
    bool exposed() { return QTest::qWaitForWindowExposed(&window); }
    // The folder dropped on the window, as the photographer opens it; false when it was refused.
    bool drop(const QString& folder) { return window.handleDrop({QUrl::fromLocalFile(folder)}); }
};

}  // namespace BenchSupport
