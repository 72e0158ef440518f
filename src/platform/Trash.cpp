#include "platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace {

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

bool existsNoFollow(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

}  // namespace

namespace Trash {

std::optional<QString> moveToTrash(const QString& path, QString* error) {
    const QString abs = QFileInfo(path).absoluteFilePath();
    if (!existsNoFollow(abs)) {
        setError(error, QStringLiteral("No such file or directory: ") + abs);
        return std::nullopt;
    }
    QString inTrash;
    QFile file(abs);
    if (!file.moveToTrash() || (inTrash = file.fileName()).isEmpty() || inTrash == abs) {
        setError(error, file.errorString().isEmpty() ? QStringLiteral("Cannot move to the Trash: ") + abs
                                                     : file.errorString());
        return std::nullopt;
    }
    return inTrash;
}

QString infoPathFor(const QString& trashedPath) {
    const QFileInfo fi(trashedPath);
    const QDir filesDir = fi.dir();
    if (filesDir.dirName() != QLatin1String("files") || fi.fileName().isEmpty())
        return QString();
    return QDir::cleanPath(filesDir.absolutePath() + QStringLiteral("/../info/") + fi.fileName() +
                           QStringLiteral(".trashinfo"));
}

bool restore(const QString& trashedPath, const QString& originalPath, QString* error) {
    if (!existsNoFollow(trashedPath)) {
        setError(error, QStringLiteral("No longer in the Trash: ") + trashedPath);
        return false;
    }
    const QString dest = QFileInfo(originalPath).absoluteFilePath();
    if (existsNoFollow(dest)) {
        setError(error, QStringLiteral("A file already exists at ") + dest);
        return false;
    }
    const QString parent = QFileInfo(dest).absolutePath();
    if (!QDir().mkpath(parent)) {
        setError(error, QStringLiteral("Cannot create folder ") + parent);
        return false;
    }
    const QByteArray from = QFile::encodeName(trashedPath);
    const QByteArray to = QFile::encodeName(dest);
    // RENAME_NOREPLACE: a file that appears at the destination meanwhile is never overwritten.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        if (err != EXDEV || QFileInfo(trashedPath).isDir()) {
            setError(error, errnoText(err));
            return false;
        }
        // Another file system: copy (refuses an existing target), then drop the trashed copy.
        QFile src(trashedPath);
        if (!src.copy(dest)) {
            setError(error, src.errorString());
            return false;
        }
        if (!QFile::remove(trashedPath)) {
            // Both copies exist; keep the trash record so the trashed one can still be found.
            return true;
        }
    }
    const QString info = infoPathFor(trashedPath);
    if (!info.isEmpty())
        QFile::remove(info);
    return true;
}

}  // namespace Trash
