// Test entry shared by every test program: a QApplication on the offscreen platform; home, XDG
// folders, the runtime and the temporary folder in a throw-away directory; no message bus; memory-pressure
// events only from the tests. No test touches the user's settings or caches, and nothing another
// program or a busy machine does reaches a test.
#include "platform/MemoryPressure.h"
#include "support/ChildBodies.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                     : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir home;
    const QString root = home.path();
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
        const QString dir = root + QLatin1Char('/') + QString::fromLatin1(var).toLower();
        QDir().mkpath(dir);
        qputenv(var, dir.toLocal8Bit());
    }
    // The home folder too: the session's, not the account's of the machine (the folder pane and the
    // style profile read it).
    const QString homeDir = root + QStringLiteral("/home");
    QDir().mkpath(homeDir);
    qputenv("HOME", homeDir.toLocal8Bit());
    const QString runtime = root + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    // Temporary files too: no name in the shared /tmp meets another run's.
    const QString temporary = root + QStringLiteral("/tmp");
    QDir().mkpath(temporary);
    qputenv("TMPDIR", temporary.toLocal8Bit());
    qputenv("KORVANEL_TEST_ROOT", root.toLocal8Bit());
    // Neither the desktop's session bus (keyring, file manager, notifications) nor the system bus
    // (mounted volumes, sleep inhibition): tests that need a bus start one of their own.
    const QByteArray noBus = "unix:path=" + QFile::encodeName(root) + "/no-bus";
    qputenv("DBUS_SESSION_BUS_ADDRESS", noBus);
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", noBus);
    MemoryPressure::useTestSource();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvanel"));
    // A process a test started to run one of its bodies: it ends as the application does, main
    // returning, so the application object goes first and the statics after it.
    if (const std::optional<ChildBodies::Body> body = ChildBodies::requested()) return (*body)();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The verdict is in. Parts built alone by a test, without the window whose closing ends their
    // work, may still have workers running; the program ends here rather than tearing the toolkit
    // and the statics down under them.
    home.remove();
    std::fflush(nullptr);
    std::_Exit(result);
}
