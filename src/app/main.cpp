#include "settings/SettingsEffects.h"
#include "app/ActionWiring.h"
#include "app/AppComposition.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/StartupTask.h"
#include "app/TestDriver.h"
#include "input/KeyCaptureView.h"
#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "platform/UserDefaults.h"
#include "store/PhotoStore.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {
// Tool tips after half a second.
class ShellStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_ToolTip_WakeUpDelay)
            return 500;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvanel"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANEL_VERSION));
    AppLogger::installQtMessageHandler();
    ExifService::initializeExiv2();

    // A second start brings the running window forward and leaves without touching any setting.
    SingleInstance instance;
    if (instance.activateRunningInstance())
        return 0;
    if (!instance.listen() && instance.activateRunningInstance())
        return 0;

    StartupTask::writeLaunchDefaults(UserDefaults::standard());
    StartupTask::installToolkitTranslations();
    AppComposition parts;
    MainWindow window(parts.store(), parts.actions(), parts.views());
    QApplication::setStyle(new ShellStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, &MainWindow::activateFromAnotherLaunch);

    // The culling keys. Ctrl+F and Ctrl+Return stay the window's own shortcuts.
    KeyCaptureView::install(&window, parts.store(), ActionWiring::install(parts.store(), window));
    SettingsEffects::showMainWindow(window, UserDefaults::standard());
    if (qEnvironmentVariableIsSet(TestDriver::environmentVariable))
        new TestDriver(parts.store(), window, [&parts] { return parts.marksSettled(); }, &window);
    return app.exec();
}
