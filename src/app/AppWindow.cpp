#include "app/AppWindow.h"

#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/MainWindow.h"
#include "app/StartupTask.h"
#include "input/KeyCaptureView.h"
#include "platform/UserDefaults.h"
#include "settings/SettingsEffects.h"
#include "store/PhotoStore.h"

AppWindow::AppWindow() {
    StartupTask::writeLaunchDefaults(UserDefaults::standard());
    static const bool translated = StartupTask::installToolkitTranslations();
    Q_UNUSED(translated);
    parts = std::make_unique<AppComposition>();
    window = std::make_unique<MainWindow>(parts->store(), parts->actions(), parts->views());
    keys = KeyCaptureView::install(window.get(), parts->store(), ActionWiring::install(parts->store(), *window));
}

AppWindow::~AppWindow() {
    window.reset();
    parts.reset();
}

PhotoStore& AppWindow::store() { return parts->store(); }

void AppWindow::show() { SettingsEffects::showMainWindow(*window, UserDefaults::standard()); }
