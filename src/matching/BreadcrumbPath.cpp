#include "matching/BreadcrumbPath.h"

#include <QFileInfo>

namespace BreadcrumbPath {

namespace {

QString stripTrailingSlash(QString p) {
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

bool insideHome(const QString& path, const QString& home) {
    return !home.isEmpty() && home != QLatin1String("/") &&
           (path == home || path.startsWith(home + QLatin1Char('/')));
}

}  // namespace

QStringList components(const QString& rawPath, const QString& rawHome) {
    const QString path = stripTrailingSlash(rawPath);
    const QString home = stripTrailingSlash(rawHome);
    if (insideHome(path, home)) {
        QStringList out{QStringLiteral("~")};
        out += path.mid(home.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        return out;
    }
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString folderAt(const QString& rawPath, const QString& rawHome, int index) {
    const QString path = stripTrailingSlash(rawPath);
    const QString home = stripTrailingSlash(rawHome);
    if (insideHome(path, home)) {
        if (index <= 0) return home;
        const QStringList rest = path.mid(home.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        return home + QLatin1Char('/') + rest.mid(0, index).join(QLatin1Char('/'));
    }
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return QLatin1Char('/') + parts.mid(0, index + 1).join(QLatin1Char('/'));
}

bool isOpenable(const QString& folder, const QString& userName) {
    static const QStringList system{
        QStringLiteral("/"),     QStringLiteral("/usr"),  QStringLiteral("/proc"), QStringLiteral("/sys"),
        QStringLiteral("/dev"),  QStringLiteral("/run"),  QStringLiteral("/boot"), QStringLiteral("/etc"),
        QStringLiteral("/media"), QStringLiteral("/mnt"), QStringLiteral("/run/media")};
    const QString path = stripTrailingSlash(folder);
    if (system.contains(path)) return false;
    if (!userName.isEmpty() && (path == QStringLiteral("/media/") + userName ||
                                path == QStringLiteral("/run/media/") + userName))
        return false;
    return QFileInfo(path).isDir();
}

}  // namespace BreadcrumbPath
