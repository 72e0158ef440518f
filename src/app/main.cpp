#include "app/AppComposition.h"
#include "app/AppWindow.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/TestDriver.h"
#include "model/AppLogger.h"
#include "model/ExifService.h"
#include "platform/MemoryPressure.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvanel"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANEL_VERSION));
    // The desktop pairs the window with the installed entry (korvanel.desktop) and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("korvanel"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("korvanel"), QIcon(QStringLiteral(":/icons/app.svg"))));
    AppLogger::installQtMessageHandler();
    ExifService::initializeExiv2();

    // A second start brings the running window forward and leaves without touching any setting.
    SingleInstance instance;
    if (instance.activateRunningInstance())
        return 0;
    if (!instance.listen() && instance.activateRunningInstance())
        return 0;

    // Driven by a test, the application hears the test's memory pressure, not the machine's.
    const bool driven = qEnvironmentVariableIsSet(TestDriver::environmentVariable);
    if (driven)
        MemoryPressure::useTestSource();
    AppWindow shell;
    QObject::connect(&instance, &SingleInstance::activationRequested, shell.window.get(),
                     &MainWindow::activateFromAnotherLaunch);
    shell.show();
    if (driven)
        new TestDriver(shell.store(), *shell.window, [&shell] { return shell.parts->marksSettled(); }, shell.window.get());
    return app.exec();
}
