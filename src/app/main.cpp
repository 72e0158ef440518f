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
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int quitSignalPipe[2] = {-1, -1};

void askToQuit(int number) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(quitSignalPipe[1], &byte, 1);
    // A second signal of the same kind ends the process at once, as it would have without us.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(number, &plain, nullptr);
}

// A logout or shutdown (SIGTERM), a closed terminal (SIGHUP) and Ctrl+C (SIGINT) end the
// application as its own quit does: the marks still waiting for their save are written first,
// not left for the next opening of their folder.
void quitOnSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, quitSignalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(quitSignalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char bytes[16];
        while (::read(quitSignalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction handler {};
    handler.sa_handler = askToQuit;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(number, &handler, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvanel"));
    QApplication::setApplicationVersion(QStringLiteral(KORVANEL_VERSION));
    // The desktop pairs the window with the installed entry (korvanel.desktop) and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("korvanel"));
    // Not installed (run from the build), the drawing built into the program.
    Q_INIT_RESOURCE(app_icon);
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("korvanel"), QIcon(QStringLiteral(":/app-icon/korvanel.svg"))));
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
    quitOnSignals(app);
    if (driven) {
        auto* driver = new TestDriver(shell.store(), *shell.window, [&shell] { return shell.parts->marksSettled(); },
                                      [&shell] { return shell.parts->marksSavedThrough(); }, shell.window.get());
        driver->thumbnailsWorking = [&shell] { return shell.parts->thumbnailsWorking(); };
    }
    return app.exec();
}
