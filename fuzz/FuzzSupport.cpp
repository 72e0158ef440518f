#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace FuzzSupport {

// Defined (FuzzLog.cpp) in the targets that link the application's logger: it starts the logger
// before the exit handler below is registered, so that at exit the application object goes first
// and the logger stops writing while Qt still lives, as in the application.
__attribute__((weak)) void startApplicationLog();

namespace {

QTemporaryDir* root = nullptr;
QCoreApplication* application = nullptr;

void finish() {
    delete application;
    application = nullptr;
    if (root) root->remove();
}

}  // namespace

void isolate() {
    static const bool done = [] {
        root = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/korvanel-fuzz-XXXXXX"));
        if (!root->isValid()) fail("no private folder under %s", qPrintable(QDir::tempPath()));
        const QString base = root->path();
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "HOME"}) {
            const QString dir = base + QLatin1Char('/') + QString::fromLatin1(var).toLower();
            QDir().mkpath(dir);
            qputenv(var, QFile::encodeName(dir));
        }
        // The application's log has no folder to go to (a file stands where it would be): log lines
        // only print, and stdout goes nowhere below.
        QDir().mkpath(base + QStringLiteral("/xdg_cache_home/Korvanel"));
        QFile(base + QStringLiteral("/xdg_cache_home/Korvanel/logs")).open(QIODevice::WriteOnly);
        const QString runtime = base + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const QByteArray noBus = "unix:path=" + QFile::encodeName(base) + "/no-bus";
        qputenv("DBUS_SESSION_BUS_ADDRESS", noBus);
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", noBus);
        static int argc = 1;
        static char name[] = "korvanel-fuzz";
        static char* argv[] = {name, nullptr};
        application = new QCoreApplication(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Korvanel"));
        if (startApplicationLog) startApplicationLog();
        std::atexit(finish);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        std::fflush(stdout);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::close(null);
        }
        return true;
    }();
    (void)done;
}

QString freshFolder() {
    isolate();
    const QString path = root->path() + QStringLiteral("/work");
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

QByteArray bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

void fail(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::fputs("fuzz: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::fflush(stderr);
    std::abort();
}

}  // namespace FuzzSupport
