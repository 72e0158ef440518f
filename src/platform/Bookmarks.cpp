#include "platform/Bookmarks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kVersion = 1;

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

bool statPath(const QString& path, struct stat& st) {
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

QString normalised(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Birth time in nanoseconds, or nullopt where the file system keeps none. Inode numbers are
// handed out again as soon as they are freed; with the birth time an inode names one file.
std::optional<quint64> birthTime(const QString& path) {
    struct statx stx {};
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &stx) != 0 || !(stx.stx_mask & STATX_BTIME))
        return std::nullopt;
    return quint64(stx.stx_btime.tv_sec) * 1000000000ULL + stx.stx_btime.tv_nsec;
}

}  // namespace

namespace Bookmarks {

QByteArray create(const QString& path, QString* error) {
    if (path.isEmpty()) {
        setError(error, QStringLiteral("Empty path"));
        return {};
    }
    const QString abs = normalised(path);
    struct stat st {};
    if (!statPath(abs, st)) {
        setError(error, QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + abs);
        return {};
    }
    // Inode and device as text: JSON numbers would lose 64-bit precision in other readers.
    QJsonObject o{{QStringLiteral("v"), kVersion},
                  {QStringLiteral("path"), abs},
                  {QStringLiteral("dev"), QString::number(quint64(st.st_dev))},
                  {QStringLiteral("ino"), QString::number(quint64(st.st_ino))}};
    if (const auto born = birthTime(abs)) o.insert(QStringLiteral("born"), QString::number(*born));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Resolved> resolve(const QByteArray& data, QString* error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    const QJsonObject o = doc.object();
    const QString path = o.value(QStringLiteral("path")).toString();
    bool devOk = false;
    bool inoOk = false;
    const quint64 dev = o.value(QStringLiteral("dev")).toString().toULongLong(&devOk);
    const quint64 ino = o.value(QStringLiteral("ino")).toString().toULongLong(&inoOk);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject() ||
        o.value(QStringLiteral("v")).toInt() != kVersion || path.isEmpty() || !QDir::isAbsolutePath(path) ||
        !devOk || !inoOk) {
        setError(error, QStringLiteral("The bookmark data is not valid"));
        return std::nullopt;
    }

    struct stat st {};
    if (statPath(path, st)) {
        const bool same = quint64(st.st_dev) == dev && quint64(st.st_ino) == ino;
        return Resolved{path, !same};
    }

    // Renamed inside its folder: look for the inode among the siblings. Where the data holds a
    // birth time it must match too: a new entry given the freed inode number is not the old one.
    std::optional<quint64> born;
    if (const QString text = o.value(QStringLiteral("born")).toString(); !text.isEmpty()) {
        bool ok = false;
        born = text.toULongLong(&ok);
        if (!ok) {
            setError(error, QStringLiteral("The bookmark data is not valid"));
            return std::nullopt;
        }
    }
    const QString parent = QFileInfo(path).absolutePath();
    QDirIterator it(parent, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString candidate = it.next();
        struct stat cs {};
        if (statPath(candidate, cs) && quint64(cs.st_dev) == dev && quint64(cs.st_ino) == ino &&
            (!born || birthTime(candidate) == born))
            return Resolved{candidate, true};
    }
    setError(error, QStringLiteral("No such file or directory: ") + path);
    return std::nullopt;
}

bool startAccessing(const QString& path) {
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return false;
    const int mode = S_ISDIR(st.st_mode) ? (R_OK | X_OK) : R_OK;
    return ::access(native.constData(), mode) == 0;
}

}  // namespace Bookmarks
