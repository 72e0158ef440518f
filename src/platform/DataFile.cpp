#include "platform/DataFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DataFile {

qint64 maxBytes(Kind kind) {
    constexpr qint64 MiB = 1024 * 1024;
    switch (kind) {
    case Kind::sidecar: return 16 * MiB;        // a sidecar with a long edit history is a few MB
    case Kind::selectionFile: return 32 * MiB;
    case Kind::exchangeFile: return 64 * MiB;
    case Kind::settings: return 64 * MiB;
    case Kind::lut: return 64 * MiB;            // a 65-point cube as text is ~10 MB
    case Kind::cacheIndex: return 256 * MiB;    // ~110 bytes a thumbnail: over two million
    case Kind::cacheImage: return 64 * MiB;     // a cached preview is a few MB
    case Kind::profile: return 16 * MiB;        // learned profiles are small JSON
    }
    return 16 * MiB;
}

QString Contents::reason() const {
    switch (status) {
    case Status::ok: return QStringLiteral("ok");
    case Status::missing: return QStringLiteral("missing");
    case Status::notRegularFile: return QStringLiteral("not a regular file");
    case Status::tooLarge: return QStringLiteral("too large");
    case Status::unreadable: return QStringLiteral("unreadable: ") + qt_error_string(error);
    }
    return QString();
}

Contents read(const QString& path, Kind kind) { return read(path, maxBytes(kind)); }

Contents read(const QString& path, qint64 cap) {
    Contents out;
    if (path.isEmpty()) {
        out.status = Status::missing;
        return out;
    }
    // O_NONBLOCK: opening a pipe would otherwise wait for a writer forever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        out.error = errno;
        out.status = (errno == ENOENT || errno == ENOTDIR) ? Status::missing : Status::unreadable;
        return out;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        out.error = errno;
        ::close(fd);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        out.status = Status::notRegularFile;
        return out;
    }
    if (st.st_size > cap) {
        ::close(fd);
        out.status = Status::tooLarge;
        return out;
    }
    // One byte more than the cap tells a file that grew past it since the fstat.
    QByteArray bytes(qsizetype(std::min<qint64>(st.st_size, cap) + 1), Qt::Uninitialized);
    qint64 used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > cap) {
                ::close(fd);
                out.status = Status::tooLarge;
                return out;
            }
            bytes.resize(qsizetype(std::min<qint64>(used * 2 + 4096, cap + 1)));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
        if (n < 0) {
            if (errno == EINTR) continue;
            out.error = errno;
            ::close(fd);
            return out;
        }
        if (n == 0) break;
        used += n;
    }
    ::close(fd);
    if (used > cap) {
        out.status = Status::tooLarge;
        return out;
    }
    bytes.truncate(qsizetype(used));
    out.bytes = std::move(bytes);
    out.status = Status::ok;
    return out;
}

bool jsonNestingWithin(const QByteArray& bytes, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : bytes) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"': inString = true; break;
        case '[':
        case '{':
            if (++depth > maxDepth) return false;
            break;
        case ']':
        case '}':
            if (depth > 0) --depth;
            break;
        default: break;
        }
    }
    return true;
}

QString setAside(const QString& path) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = path + QStringLiteral(".bad-") + stamp;
    // By the names themselves: a link that leads nowhere is moved too, and never moved onto one.
    const auto taken = [](const QString& name) {
        struct stat st {};
        return ::lstat(QFile::encodeName(name).constData(), &st) == 0;
    };
    for (int n = 1; taken(aside); ++n)
        aside = path + QStringLiteral(".bad-") + stamp + QLatin1Char('-') + QString::number(n);
    return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0 ? aside : QString();
}

}  // namespace DataFile
