#include "platform/AppPaths.h"


#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kAppName = QStringLiteral("Korvanel");

QString xdgBase(const char* var, const QString& fallbackRelativeToHome) {
    const QByteArray env = qgetenv(var);
    if (!env.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(env)))
        return QString::fromLocal8Bit(env);
    return QDir::homePath() + QLatin1Char('/') + fallbackRelativeToHome;
}

// Closed to others and nothing more: a folder the person made read-only (0555) stays read-only
// to them, and is then said to be unwritable where it is written.
mode_t ownerOnly(mode_t mode) { return mode & 0700; }

// The application's folders hold private photos' thumbnails, marks and history: owner-only,
// also when an older version made them readable by others.
QString madePrivate(const QString& path) {
    AppPaths::makePrivatePath(path);
    return path;
}

}  // namespace

namespace AppPaths {

QString cacheDir() { return madePrivate(xdgBase("XDG_CACHE_HOME", QStringLiteral(".cache")) + '/' + kAppName); }
QString cacheSubdir(const QString& sub) { return madePrivate(cacheDir() + '/' + sub); }
QString dataDir() { return madePrivate(xdgBase("XDG_DATA_HOME", QStringLiteral(".local/share")) + '/' + kAppName); }
QString configDir() { return madePrivate(xdgBase("XDG_CONFIG_HOME", QStringLiteral(".config")) + '/' + kAppName); }
QString logDir() { return cacheSubdir(QStringLiteral("logs")); }

bool ensurePrivateDir(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        if (::lstat(native.constData(), &st) != 0)
            return false;
    }
    // Refuse anything another user could have planted or redirected.
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(native.constData(), ownerOnly(st.st_mode)) != 0)
        return false;
    return true;
}

bool makePrivatePath(const QString& path) {
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    for (const QString& part : parts) {
        at += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(at);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    const QByteArray native = QFile::encodeName(clean);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if (st.st_uid == ::geteuid() && (st.st_mode & 0077) != 0)
        ::chmod(native.constData(), ownerOnly(st.st_mode));
    return true;
}

bool makePrivateFile(const QString& path, bool create) {
    const QByteArray native = QFile::encodeName(path);
    if (create) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
        if (fd >= 0) ::close(fd);
    }
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_uid == ::geteuid() && (st.st_mode & 0077) != 0)
        ::chmod(native.constData(), ownerOnly(st.st_mode));
    return true;
}

QString privateTempDir() {
    // Prefer the per-user runtime folder, then the cache folder; both belong to the user alone.
    QString base;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        base = QString::fromLocal8Bit(runtime) + QStringLiteral("/Korvanel-tmp");
    else
        base = cacheDir() + QStringLiteral("/tmp");
    return ensurePrivateDir(base) ? base : QString();
}

QString privateTempSubdir(const QString& sub) {
    const QString base = privateTempDir();
    if (base.isEmpty() || sub.isEmpty() || sub.contains(QLatin1Char('/')) || sub == QLatin1String("..") ||
        sub == QLatin1String("."))
        return QString();
    const QString path = base + QLatin1Char('/') + sub;
    return ensurePrivateDir(path) ? path : QString();
}

bool usableCacheFolder(const QString& path, QString* why) {
    auto refuse = [why](const QString& reason) {
        if (why) *why = reason;
        return false;
    };
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return refuse(QStringLiteral("절대 경로가 아닙니다"));
    const QString clean = QDir::cleanPath(path);
    for (const char* system : {"/", "/usr", "/proc", "/sys", "/dev", "/run", "/boot", "/etc"})
        if (clean == QLatin1String(system)) return refuse(QStringLiteral("시스템 폴더는 쓸 수 없습니다"));
    if (!QDir().mkpath(QFileInfo(clean).absolutePath())) return refuse(QStringLiteral("폴더를 만들 수 없습니다"));
    if (!ensurePrivateDir(clean)) return refuse(QStringLiteral("폴더를 만들 수 없거나 다른 사용자의 폴더입니다"));
    if (!QFileInfo(clean).isWritable()) return refuse(QStringLiteral("쓰기 권한이 없습니다"));
    return true;
}

}  // namespace AppPaths
