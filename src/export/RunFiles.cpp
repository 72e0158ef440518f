#include "export/RunFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RunFiles::RunFiles(std::function<bool(const QString&)> isOurs) : isOurs_(std::move(isOurs)) {}

RunFiles::~RunFiles() {
    for (const auto& held : folders_) ::close(held.second);
}

void RunFiles::holdFolder(const QString& folder) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& held : folders_)
        if (held.first == folder) return;
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) folders_.append({folder, fd});
}

void RunFiles::made(const QString& temp, qint64 bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    temps_.insert(temp, bytes);
}

void RunFiles::gone(const QString& temp) {
    std::lock_guard<std::mutex> guard(lock_);
    temps_.remove(temp);
}

RunFiles::Left RunFiles::removeLeftovers() {
    std::lock_guard<std::mutex> guard(lock_);
    Left left;
    for (const auto& [folder, fd] : folders_) {
        struct stat held {}, now {};
        if (::fstat(fd, &held) != 0 || ::stat(QFile::encodeName(folder).constData(), &now) != 0 || held.st_dev != now.st_dev ||
            held.st_ino != now.st_ino)
            left.unreachable = true;
        // What the folder holds, and what the run knows it made there (a disk that no longer lists
        // its folders still had them).
        QSet<QString> names;
        const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr) {
            while (const dirent* entry = ::readdir(dir))
                if (const QString name = QFile::decodeName(entry->d_name); name.startsWith(QLatin1Char('.')) && isOurs_(name))
                    names.insert(name);
            ::closedir(dir);
        } else if (listing >= 0) {
            ::close(listing);
        }
        for (auto it = temps_.constBegin(); it != temps_.constEnd(); ++it)
            if (QFileInfo(it.key()).path() == folder) names.insert(QFileInfo(it.key()).fileName());
        for (const QString& name : std::as_const(names)) {
            const QByteArray native = QFile::encodeName(name);
            const QString path = folder + QLatin1Char('/') + name;
            struct stat st {};
            const bool seen = ::fstatat(fd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (!seen && errno == ENOENT) continue;
            if (seen && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) continue;
            if (::unlinkat(fd, native.constData(), 0) == 0 || errno == ENOENT) continue;
            left.files << path;
            left.bytes += seen ? qint64(st.st_size) : temps_.value(path, 0);
        }
    }
    left.files.sort();
    return left;
}
