#include "platform/Trash.h"

#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <unistd.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

namespace {

void tellError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QString errnoText(int err) { return SystemError::text(err); }

bool existsNoFollow(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Why the file could not go: its folder refuses a change (a read-only card), else the Trash
// itself could not take it. The toolkit gives no reason of its own.
QString refusalOf(const QString& abs) {
    const QString folder = QFileInfo(abs).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) return errnoText(errno);
    return QStringLiteral("휴지통 폴더를 만들거나 쓸 수 없습니다");
}

}  // namespace

namespace Trash {

std::optional<QString> moveToTrash(const QString& path, QString* error) {
    const QString abs = QFileInfo(path).absoluteFilePath();
    if (!existsNoFollow(abs)) {
        tellError(error, errnoText(errno));
        return std::nullopt;
    }
    QString inTrash;
    QFile file(abs);
    if (!file.moveToTrash() || (inTrash = file.fileName()).isEmpty() || inTrash == abs) {
        tellError(error, existsNoFollow(abs) ? refusalOf(abs) : errnoText(ENOENT));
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
        tellError(error, QStringLiteral("휴지통에 더 이상 없습니다"));
        return false;
    }
    const QString dest = QFileInfo(originalPath).absoluteFilePath();
    if (existsNoFollow(dest)) {
        tellError(error, QStringLiteral("같은 이름의 파일이 이미 있어 휴지통에 남겨 두었습니다"));
        return false;
    }
    const QString parent = QFileInfo(dest).absolutePath();
    if (!QDir().mkpath(parent)) {
        tellError(error, QStringLiteral("원래 폴더를 다시 만들 수 없어 휴지통에 남겨 두었습니다"));
        return false;
    }
    const QByteArray from = QFile::encodeName(trashedPath);
    const QByteArray to = QFile::encodeName(dest);
    // RENAME_NOREPLACE: a file that appears at the destination meanwhile is never overwritten.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        const int err = errno;
        if (err != EXDEV || QFileInfo(trashedPath).isDir()) {
            tellError(error, errnoText(err) + QStringLiteral(" (휴지통에 남겨 두었습니다)"));
            return false;
        }
        // Another file system: copy (refuses an existing target), then drop the trashed copy.
        QFile src(trashedPath);
        if (!src.copy(dest)) {
            tellError(error, QStringLiteral("원래 자리에 복사하지 못해 휴지통에 남겨 두었습니다"));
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
